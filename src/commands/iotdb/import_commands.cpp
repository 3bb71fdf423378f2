// import_iotdb_csv: CSV rows (typed text or a file the user chose) inserted into one IoTDB device.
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
#include "ipc/command.hpp"
#include "services/data_write/formats.hpp"
#include "services/data_write/line_protocol.hpp"
#include "services/data_write/typing.hpp"
#include "services/file_grants.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::commands::iotdb {
namespace {

//! "测量点 '{name}' 的值 "{cell}" 无法转换为 {type} 类型".
utils::Error value_misfit(const std::string& name, std::string_view cell, const std::string& type) {
  const auto value = fmt::format("\"{}\"", cell);
  return utils::Error::invalid_input(fmt::format("测量点 '{}' 的值 {} 无法转换为 {} 类型", name, value, type))
      .with_key("iotdb_value_misfit", {name, value, type});
}

using nlohmann::json;
using ::tessaline::database::SeriesStatements;

//! Rows per INSERT: one statement per batch keeps a large file to a few round trips.
constexpr std::size_t BATCH_ROWS = 1000;

bool is_time_name(std::string_view name) {
  auto lower = utils::to_lower_text(name);
  return lower == "time" || lower == "timestamp";
}

//! A time cell as statement text: a whole number as it stands (the server's own unit); a date and
//! time as IoTDB reads it, with an offset written as one ("Z" is not, so it becomes "+00:00"), or
//! without one (the server's zone). Nothing else reaches the statement, so a cell cannot add to it.
std::optional<std::string> time_literal(std::string_view cell) {
  if (cell.empty()) return std::nullopt;
  std::size_t start = cell.front() == '-' ? 1 : 0;
  bool digits = start < cell.size();
  for (std::size_t index = start; index < cell.size(); ++index)
    digits = digits && std::isdigit(static_cast<unsigned char>(cell[index]));
  if (digits) return std::string(cell);
  if (!services::data_write::parse_import_timestamp(cell, services::data_write::Precision::Nanoseconds))
    return std::nullopt;
  std::string text(cell);
  if (text.size() > 10 && text[10] == 't') text[10] = 'T';
  if (text.ends_with('Z') || text.ends_with('z')) text.replace(text.size() - 1, 1, "+00:00");
  return text;
}

//! The type a new series gets from the cells of its column: INT64 for whole numbers only (the
//! server would make them DOUBLE and lose digits past 2^53), DOUBLE for other numbers, BOOLEAN for
//! true and false alone, TEXT otherwise; and the first cell that does not fit it.
std::pair<std::string, std::pair<std::uint64_t, std::string_view>> new_series_type(
    const services::data_write::Observed& observed, std::string_view name) {
  using services::data_write::FieldKind;
  auto kind = services::data_write::decide_column(observed, name, {}, services::data_write::Hint::Cells);
  if (kind.tag) kind = services::data_write::ColumnKind{.field = FieldKind::String};
  const auto misfit = services::data_write::first_misfit(observed, kind);
  switch (kind.field) {
    case FieldKind::Integer:
      return {"INT64", misfit};
    case FieldKind::Boolean:
      return {"BOOLEAN", misfit};
    case FieldKind::String:
      return {"TEXT", misfit};
    case FieldKind::Float:
    case FieldKind::Unsigned:
      break;
  }
  return {"DOUBLE", misfit};
}

class CsvInsert {
 public:
  //! `series_types`: the types the device's series already have, by measurement name.
  CsvInsert(DatabaseClient client, std::string device, bool has_header, std::map<std::string, std::string> series_types)
      : client_(std::move(client)),
        statements_(series(client_)),
        device_(std::move(device)),
        has_header_(has_header),
        series_types_(std::move(series_types)) {}

  //! First pass: one record is checked against the series' types, or its cells' looks noted for
  //! a series still to be made. The header when it is the first and the file has one.
  utils::Status check(const services::data_write::CsvRecord& record, std::size_t line) {
    if (!columns_ready_) {
      if (has_header_) return take_header(record.cells);
      TESSALINE_RETURN_IF_ERROR(name_columns(record.cells.size()));
    }
    TESSALINE_ASSIGN_OR_RETURN(auto time, row_time(record.cells, line));
    (void)time;
    observed_.resize(names_.size());
    for (std::size_t column = 0; column < names_.size() && column < record.cells.size(); ++column) {
      const auto cell = record.cells[column];
      if (column == time_column_ || cell.empty()) continue;
      if (types_[column]) {
        auto literal = statements_.value_literal(json(std::string(cell)), types_[column], names_[column]);
        if (!literal) return std::unexpected(services::data_write::row_error(line, std::move(literal).error()));
      } else {
        observed_[column].note(services::data_write::look_of(cell), line, cell);
      }
    }
    return {};
  }

  //! Between the passes: each new series' type from its column, and the first cell that does not fit
  //! it. Series of whole numbers are made INT64 before the first row goes.
  utils::Result<std::vector<std::string>> settle() {
    if (!columns_ready_) return std::unexpected(utils::Error::invalid_input("CSV 文件为空").with_key("csv_empty"));
    observed_.resize(names_.size());
    std::optional<std::pair<std::uint64_t, utils::Error>> misfit;
    std::vector<std::string> to_create;
    for (std::size_t column = 0; column < names_.size(); ++column) {
      if (column == time_column_ || types_[column]) continue;
      const auto& seen = observed_[column];
      if (std::none_of(seen.first.begin(), seen.first.end(), [](std::uint64_t line) { return line != 0; })) continue;
      auto [type, first] = new_series_type(seen, names_[column]);
      if (first.first != 0 && (!misfit || first.first < misfit->first))
        misfit.emplace(first.first,
                       services::data_write::row_error(first.first, value_misfit(names_[column], first.second, type)));
      types_[column] = type;
      if (type == "INT64") to_create.push_back(names_[column]);
    }
    if (misfit) return std::unexpected(std::move(misfit->second));
    return to_create;
  }

  //! Second pass: one record into the current batch.
  utils::Status add(const services::data_write::CsvRecord& record, std::size_t line) {
    if (has_header_ && !header_skipped_) {
      header_skipped_ = true;
      return {};
    }
    TESSALINE_ASSIGN_OR_RETURN(auto time, row_time(record.cells, line));
    std::vector<std::string> row{std::move(time)};
    for (std::size_t column = 0; column < names_.size(); ++column) {
      if (column == time_column_) continue;
      json value = column < record.cells.size() && !record.cells[column].empty()
                       ? json(std::string(record.cells[column]))
                       : json(nullptr);
      auto literal = statements_.value_literal(value, types_[column], names_[column]);
      if (!literal) return std::unexpected(services::data_write::row_error(line, std::move(literal).error()));
      row.push_back(std::move(*literal));
    }
    rows_.push_back(std::move(row));
    if (rows_.size() >= BATCH_ROWS) return flush();
    return {};
  }

  utils::Status flush() {
    if (rows_.empty()) return {};
    auto statement = statements_.insert_rows(device_, measurements_, rows_);
    if (!statement) return std::unexpected(std::move(statement).error());
    auto done = client_.execute_query(*statement);
    if (!done) return std::unexpected(utils::Error(fail("写入数据失败", done.error()).error()));
    imported_ += rows_.size();
    rows_.clear();
    return {};
  }

  bool has_columns() const { return columns_ready_; }
  std::uint64_t imported() const { return imported_; }
  const std::string& device() const { return device_; }

 private:
  utils::Result<std::string> row_time(const std::vector<std::string_view>& cells, std::size_t line) const {
    if (cells.size() > names_.size()) return std::unexpected(services::data_write::column_count_error(line));
    const auto cell = time_column_ < cells.size() ? cells[time_column_] : std::string_view();
    auto time = time_literal(cell);
    if (!time)
      return std::unexpected(services::data_write::row_error(line, services::data_write::time_unreadable_error(cell)));
    return std::move(*time);
  }

  utils::Status take_header(const std::vector<std::string_view>& cells) {
    names_.assign(cells.begin(), cells.end());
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
    if (names_.size() < 2)
      return std::unexpected(
          utils::Error::invalid_input("CSV 至少需要时间列和一个测量点列").with_key("iotdb_csv_columns"));
    measurements_.clear();
    std::vector<std::optional<std::string>> types(names_.size());
    for (std::size_t column = 0; column < names_.size(); ++column) {
      if (column == time_column_) continue;
      auto node = statements_.single_node(names_[column]);
      if (!node) return std::unexpected(std::move(node).error());
      measurements_.push_back(names_[column]);
      if (auto found = series_types_.find(names_[column]); found != series_types_.end()) types[column] = found->second;
    }
    types_ = std::move(types);
    columns_ready_ = true;
    return {};
  }

  DatabaseClient client_;
  const SeriesStatements& statements_;
  std::string device_;
  bool has_header_;
  bool header_skipped_ = false;
  std::map<std::string, std::string> series_types_;
  std::vector<std::optional<std::string>> types_;
  std::vector<std::string> names_;
  std::vector<services::data_write::Observed> observed_;
  std::size_t time_column_ = 0;
  std::vector<std::string> measurements_;
  bool columns_ready_ = false;
  std::vector<std::vector<std::string>> rows_;
  std::uint64_t imported_ = 0;
};

std::map<std::string, std::string> series_types(DatabaseClient& client, const std::string& device) {
  auto statement = series(client).list_timeseries(device, SeriesStatements::Below::Children);
  if (!statement) return {};
  auto listed = client.execute_query(*statement);
  if (!listed) return {};  // a new device has none yet; the server types them from the values
  return listed_series_types(*listed, series(client));
}

ipc::CommandResult import_iotdb_csv(std::shared_ptr<ConnectionService> service,
                                    std::shared_ptr<services::FileGrants> grants, std::string connection_id,
                                    std::string storage_group, std::string device, std::optional<std::string> csv_data,
                                    std::optional<bool> has_header, std::optional<std::string> file_path) {
  TESSALINE_LOG_DEBUG("导入 IoTDB CSV: {} - {} - {}", connection_id, storage_group, device);
  if (!csv_data && !file_path)
    return std::unexpected(utils::Error::invalid_input("CSV 文件为空").with_key("csv_empty"));
  // The explorer names a device by its full path; a bare name belongs to the storage group.
  std::string full = device.starts_with("root.") ? device : storage_group + "." + device;
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto path = series(*client).path(full);
  if (!path) return std::unexpected(std::move(path).error());
  std::unique_ptr<services::data_write::CsvRecordStream> records;
  std::optional<std::filesystem::path> chosen;
  if (csv_data) {
    records = services::data_write::CsvRecordStream::of_text(*csv_data);
  } else {
    auto granted = grants->check(*file_path);
    if (!granted) return std::unexpected(std::move(granted).error());
    chosen = *granted;
    auto opened = services::data_write::CsvRecordStream::of_file(*granted);
    if (!opened) return std::unexpected(std::move(opened).error());
    records = std::move(*opened);
  }

  auto failed = [&](const CsvInsert& insert, utils::Error error) {
    // What was written before the failure stays written; the text says how much, the failure
    // travels under it.
    if (insert.imported()) {
      auto text = error.render();
      constexpr std::string_view prefix = "写入数据失败: ";
      if (text.starts_with(prefix)) text.erase(0, prefix.size());
      error = utils::Error(fmt::format("写入数据失败: {}（已写入 {} 行）", text, insert.imported()), std::move(error))
                  .quiet_causes()
                  .with_key("import_written_before", {std::to_string(insert.imported())});
    }
    TESSALINE_LOG_ERROR("IoTDB CSV 导入失败: {}", error);
    return std::unexpected(std::move(error));
  };
  CsvInsert insert(*client, *path, has_header.value_or(true), series_types(*client, *path));
  services::data_write::CsvRecord record;
  // Every row is checked before the first is written, so that a bad one leaves the device as it was.
  while (true) {
    auto read = records->next(record);
    if (!read) return failed(insert, std::move(read).error());
    if (!*read) break;
    if (auto checked = insert.check(record, records->line()); !checked)
      return failed(insert, std::move(checked).error());
  }
  auto to_create = insert.settle();
  if (!to_create) return failed(insert, std::move(to_create).error());
  for (const auto& node : *to_create) {
    auto statement = series(*client).create_series_below(*path, node, "INT64");
    if (!statement) return failed(insert, std::move(statement).error());
    auto created = client->execute_query(*statement);
    if (!created) return failed(insert, fail("创建时间序列失败", created.error()).error());
  }
  if (auto rewound = records->rewind(); !rewound) return failed(insert, std::move(rewound).error());
  while (true) {
    auto read = records->next(record);
    if (!read) return failed(insert, std::move(read).error());
    if (!*read) break;
    if (auto added = insert.add(record, records->line()); !added) return failed(insert, std::move(added).error());
  }
  if (auto done = insert.flush(); !done) return failed(insert, std::move(done).error());
  if (insert.imported() == 0) return std::unexpected(utils::Error::invalid_input("CSV 文件为空").with_key("csv_empty"));
  TESSALINE_LOG_INFO("IoTDB CSV 导入完成: {} 行写入 {}", insert.imported(), *path);
  if (chosen) grants->done_with(*chosen);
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
