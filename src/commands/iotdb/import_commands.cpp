// import_iotdb_csv: CSV rows (typed text or a file the user chose) inserted into one IoTDB device.
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/iotdb/access.hpp"
#include "commands/iotdb/cells.hpp"
#include "commands/iotdb/families.hpp"
#include "commands/iotdb/log_target.hpp"
#include "database/iotdb/paths.hpp"
#include "ipc/command.hpp"
#include "services/data_write/csv_reader.hpp"
#include "services/file_grants.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::commands::iotdb {
namespace {

using nlohmann::json;
namespace paths = ::tessaline::database::iotdb;

//! Rows per INSERT: one statement per batch keeps a large file to a few round trips.
constexpr std::size_t BATCH_ROWS = 1000;
constexpr std::size_t READ_CHUNK = 1 << 20;

bool is_time_name(std::string_view name) {
  auto lower = utils::to_lower_text(name);
  return lower == "time" || lower == "timestamp";
}

//! A time cell as statement text: a whole number as it stands (the server's own unit), or a date
//! and time that IoTDB reads bare ("2024-01-02T03:04:05.678+08:00"). Nothing else reaches the
//! statement, so a cell cannot add to it.
std::optional<std::string> time_literal(std::string_view cell) {
  if (cell.empty()) return std::nullopt;
  std::size_t start = cell.front() == '-' ? 1 : 0;
  bool digits = start < cell.size();
  for (std::size_t index = start; index < cell.size(); ++index)
    digits = digits && std::isdigit(static_cast<unsigned char>(cell[index]));
  if (digits) return std::string(cell);
  if (cell.size() < 10 || !std::isdigit(static_cast<unsigned char>(cell[0])) || cell[4] != '-') return std::nullopt;
  for (char c : cell)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != ':' && c != '.' && c != 'T' && c != '+' &&
        c != 'Z')
      return std::nullopt;
  return std::string(cell);
}

class CsvInsert {
 public:
  //! `series_types`: the types the device's series already have, by measurement name.
  CsvInsert(DatabaseClient client, std::string device, bool has_header, std::map<std::string, std::string> series_types)
      : client_(std::move(client)),
        device_(std::move(device)),
        has_header_(has_header),
        series_types_(std::move(series_types)) {}

  //! One record of the file; the header when it is the first and the file has one.
  utils::Status add(std::vector<std::string>& cells, std::size_t line) {
    if (cells.size() == 1 && cells.front().empty()) return {};  // a blank line
    if (!columns_ready_) {
      if (has_header_) return take_header(cells);
      if (auto named = name_columns(cells.size()); !named) return named;
    }
    if (cells.size() > names_.size()) return std::unexpected(utils::Error(fmt::format("第 {} 行列数不匹配", line)));
    auto time = time_column_ < cells.size() ? time_literal(cells[time_column_]) : std::nullopt;
    if (!time)
      return std::unexpected(utils::Error(fmt::format(
          "第 {} 行: 无法解析时间戳: {}", line, time_column_ < cells.size() ? cells[time_column_] : std::string())));
    std::string row = "(" + *time;
    for (std::size_t column = 0; column < names_.size(); ++column) {
      if (column == time_column_) continue;
      json value = column < cells.size() && !cells[column].empty() ? json(cells[column]) : json(nullptr);
      auto literal = iotdb_value_literal(value, types_[column], names_[column]);
      if (!literal) return std::unexpected(utils::Error(fmt::format("第 {} 行", line), std::move(literal).error()));
      row += "," + *literal;
    }
    row += ")";
    rows_.push_back(std::move(row));
    if (rows_.size() >= BATCH_ROWS) return flush();
    return {};
  }

  utils::Status flush() {
    if (rows_.empty()) return {};
    std::string statement = fmt::format("INSERT INTO {}({}) VALUES ", device_, column_list_);
    for (std::size_t index = 0; index < rows_.size(); ++index) {
      if (index) statement += ",";
      statement += rows_[index];
    }
    auto done = client_.execute_query(statement);
    if (!done) return std::unexpected(utils::Error(fail("写入数据失败", done.error()).error()));
    imported_ += rows_.size();
    rows_.clear();
    return {};
  }

  bool has_columns() const { return columns_ready_; }
  std::uint64_t imported() const { return imported_; }

 private:
  utils::Status take_header(const std::vector<std::string>& cells) {
    names_ = cells;
    time_column_ = 0;
    for (std::size_t column = 0; column < names_.size(); ++column)
      if (is_time_name(names_[column])) {
        time_column_ = column;
        break;
      }
    return finish_columns();
  }

  // Without a header the first column is the time and column i is named "field" and i.
  utils::Status name_columns(std::size_t count) {
    names_.assign(1, "time");
    for (std::size_t column = 1; column < count; ++column) names_.push_back(fmt::format("field{}", column));
    time_column_ = 0;
    return finish_columns();
  }

  utils::Status finish_columns() {
    if (names_.size() < 2) return std::unexpected(utils::Error("CSV 至少需要时间列和一个测量点列"));
    column_list_ = "timestamp";
    std::vector<std::optional<std::string>> types(names_.size());
    for (std::size_t column = 0; column < names_.size(); ++column) {
      if (column == time_column_) continue;
      auto node = iotdb_single_node(names_[column]);
      if (!node) return std::unexpected(std::move(node).error());
      column_list_ += "," + *node;
      if (auto found = series_types_.find(names_[column]); found != series_types_.end()) types[column] = found->second;
    }
    types_ = std::move(types);
    columns_ready_ = true;
    return {};
  }

  DatabaseClient client_;
  std::string device_;
  bool has_header_;
  std::map<std::string, std::string> series_types_;
  std::vector<std::optional<std::string>> types_;
  std::vector<std::string> names_;
  std::size_t time_column_ = 0;
  std::string column_list_;
  bool columns_ready_ = false;
  std::vector<std::string> rows_;
  std::uint64_t imported_ = 0;
};

std::map<std::string, std::string> series_types(DatabaseClient& client, const std::string& device) {
  std::map<std::string, std::string> types;
  auto listed = client.execute_query(fmt::format("SHOW TIMESERIES {}.*", device));
  if (!listed) return types;  // a new device has none yet; the server types them from the values
  auto table = first_table(*listed);
  auto name_column = table.column({"Timeseries", "timeseries"});
  auto type_column = table.column({"DataType", "dataType"});
  for (std::size_t row = 0; name_column && type_column && row < table.size(); ++row) {
    auto name = iotdb_cell_to_string((*table.rows)[row], *name_column);
    auto type = iotdb_cell_to_string((*table.rows)[row], *type_column);
    if (!name || !type) continue;
    if (auto series = paths::parse_iotdb_path(*name); series && !series->empty())
      types[series->back()] = std::move(*type);
  }
  return types;
}

ipc::CommandResult import_iotdb_csv(std::shared_ptr<ConnectionService> service,
                                    std::shared_ptr<services::FileGrants> grants, std::string connection_id,
                                    std::string storage_group, std::string device, std::optional<std::string> csv_data,
                                    std::optional<bool> has_header, std::optional<std::string> file_path) {
  TESSALINE_LOG_DEBUG("导入 IoTDB CSV: {} - {} - {}", connection_id, storage_group, device);
  if (!csv_data && !file_path) return std::unexpected(utils::Error("CSV 文件为空"));
  // The explorer names a device by its full path; a bare name belongs to the storage group.
  std::string full = device.starts_with("root.") ? device : storage_group + "." + device;
  auto path = paths::checked_iotdb_path(full);
  if (!path) return std::unexpected(utils::Error(path.error().message()));
  std::ifstream file;
  if (!csv_data) {
    auto granted = grants->check(*file_path);
    if (!granted) return std::unexpected(std::move(granted).error());
    file.open(*granted, std::ios::binary);
    if (!file) return std::unexpected(utils::Error(fmt::format("读取文件失败: {}", *file_path)));
  }
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());

  CsvInsert insert(*client, *path, has_header.value_or(true), series_types(*client, *path));
  services::data_write::CsvReader reader;
  std::vector<std::string> cells;
  std::string buffer = csv_data ? std::move(*csv_data) : std::string();
  std::size_t position = 0;
  bool at_end = csv_data.has_value();
  auto failed = [&](std::string text) {
    // What was written before the failure stays written; the text says how much.
    if (insert.imported()) {
      constexpr std::string_view prefix = "写入数据失败: ";
      if (text.starts_with(prefix)) text.erase(0, prefix.size());
      text = fmt::format("写入数据失败: {}（已写入 {} 行）", text, insert.imported());
    }
    TESSALINE_LOG_ERROR("IoTDB CSV 导入失败: {}", text);
    return std::unexpected(utils::Error(std::move(text)));
  };
  while (true) {
    auto read = reader.next(buffer, position, at_end, cells);
    if (!read) return failed(read.error().message());
    if (*read) {
      if (auto added = insert.add(cells, reader.record_line()); !added) return failed(added.error().render());
      continue;
    }
    if (at_end) break;
    buffer.erase(0, position);
    position = 0;
    std::string chunk(READ_CHUNK, '\0');
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) return failed(fmt::format("读取文件失败: {}", *file_path));
    at_end = chunk.empty();
    buffer += chunk;
  }
  if (!insert.has_columns()) return std::unexpected(utils::Error("CSV 文件为空"));
  if (auto done = insert.flush(); !done) return failed(done.error().render());
  if (insert.imported() == 0) return std::unexpected(utils::Error("CSV 文件为空"));
  TESSALINE_LOG_INFO("IoTDB CSV 导入完成: {} 行写入 {}", insert.imported(), *path);
  return json{{"imported", insert.imported()}};
}

}  // namespace

void register_import_commands(ipc::CommandTable& table) {
  table.add_async(
      "import_iotdb_csv",
      {"connectionService", "grants", "connectionId", "storageGroup", "device", "csvData", "hasHeader", "filePath"},
      import_iotdb_csv);
}

}  // namespace tessaline::commands::iotdb
