// The data-export family: a query's rows written to a file, the catalogue of export formats and
// the size estimate of an export.
#include "commands/register.hpp"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/database/access.hpp"
#include "database/client.hpp"
#include "database/influxdb/influxql.hpp"
#include "ipc/command.hpp"
#include "services/connection_service.hpp"
#include "services/data_export/export_writers.hpp"
#include "services/file_grants.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::commands {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::data_export";

using nlohmann::json;
using services::ConnectionService;
namespace exporting = services::data_export;

enum class ExportFormat { Csv, Excel, Json, Sql };

struct ExportOptions {
  std::optional<bool> include_headers;
  std::optional<std::string> delimiter;
  std::optional<std::string> encoding;
  std::optional<bool> compression;
  std::optional<std::uint64_t> chunk_size;
  //! Names a long export for its progress events and for a cancel call.
  std::optional<std::string> export_id;
};

struct DataExportRequest {
  std::string connection_id;
  std::string database;
  std::string query;
  ExportFormat format = ExportFormat::Csv;
  std::string file_path;
  std::optional<ExportOptions> options;
};

struct ExportResult {
  bool success = false;
  std::string message;
  std::optional<std::string> file_path;
  std::uint64_t row_count = 0;
  std::uint64_t file_size = 0;
  std::uint64_t duration = 0;
  std::vector<std::string> errors;
};

//! Keys in byte order, as the dialog expects them.
struct ExportFormatInfo {
  std::string description;
  std::string extension;
  std::string id;
  std::string mime_type;  //!< "mimeType"
  std::string name;
};

struct ExportSizeEstimate {
  std::uint64_t estimated_duration = 1;  //!< "estimatedDuration"
  std::uint64_t estimated_size = 0;      //!< "estimatedSize"
  std::string estimated_size_formatted;  //!< "estimatedSizeFormatted"
  std::uint64_t row_count = 0;           //!< "rowCount"
};

TESSALINE_RECORD(ExportFormatInfo) {
  using R = ExportFormatInfo;
  static const utils::RecordCodec codec{
      "ExportFormatInfo",
      utils::field<&R::description>("description"),
      utils::field<&R::extension>("extension"),
      utils::field<&R::id>("id"),
      utils::field<&R::mime_type>("mimeType"),
      utils::field<&R::name>("name"),
  };
  return codec;
}

TESSALINE_RECORD(ExportSizeEstimate) {
  using R = ExportSizeEstimate;
  static const utils::RecordCodec codec{
      "ExportSizeEstimate",
      utils::field<&R::estimated_duration>("estimatedDuration"),
      utils::field<&R::estimated_size>("estimatedSize"),
      utils::field<&R::estimated_size_formatted>("estimatedSizeFormatted"),
      utils::field<&R::row_count>("rowCount"),
  };
  return codec;
}

TESSALINE_ENUM(ExportFormat) {
  static const utils::EnumCodec codec{"Csv", "Excel", "Json", "Sql"};
  return codec;
}

TESSALINE_RECORD(ExportOptions) {
  using R = ExportOptions;
  static const utils::RecordCodec codec{
      "ExportOptions",
      utils::field<&R::include_headers>("include_headers"),
      utils::field<&R::delimiter>("delimiter"),
      utils::field<&R::encoding>("encoding"),
      utils::field<&R::compression>("compression"),
      utils::field<&R::chunk_size>("chunk_size"),
      utils::field<&R::export_id>("export_id"),
  };
  return codec;
}

TESSALINE_RECORD(DataExportRequest) {
  using R = DataExportRequest;
  static const utils::RecordCodec codec{
      "DataExportRequest",
      utils::field<&R::connection_id>("connection_id"),
      utils::field<&R::database>("database"),
      utils::field<&R::query>("query"),
      utils::field<&R::format>("format"),
      utils::field<&R::file_path>("file_path"),
      utils::field<&R::options>("options"),
  };
  return codec;
}

TESSALINE_RECORD(ExportResult) {
  using R = ExportResult;
  static const utils::RecordCodec codec{
      "ExportResult",
      utils::field<&R::success>("success"),
      utils::field<&R::message>("message"),
      utils::field<&R::file_path>("file_path"),
      utils::field<&R::row_count>("row_count"),
      utils::field<&R::file_size>("file_size"),
      utils::field<&R::duration>("duration"),
      utils::field<&R::errors>("errors"),
  };
  return codec;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

//! The Excel writer, logging as the export family does.
utils::Result<std::unique_ptr<exporting::SeriesWriter>> write_excel_export(const std::filesystem::path& path,
                                                                           const exporting::ExportControl& control) {
  TESSALINE_LOG_DEBUG("开始导出Excel文件: {}", path.string());
  return exporting::open_xlsx(path, control);
}

utils::Result<std::unique_ptr<exporting::SeriesWriter>> open_writer(const DataExportRequest& request,
                                                                    const std::filesystem::path& path,
                                                                    const exporting::ExportControl& control) {
  switch (request.format) {
    case ExportFormat::Csv: {
      exporting::CsvStyle style;
      if (request.options) {
        style.include_headers = request.options->include_headers.value_or(true);
        style.delimiter = request.options->delimiter.value_or(",");
      }
      return exporting::open_csv(path, style, control);
    }
    case ExportFormat::Json:
      return exporting::open_json_rows(path, control);
    case ExportFormat::Sql:
      return exporting::open_sql(path, control);
    case ExportFormat::Excel:
      return write_excel_export(path, control);
  }
  return std::unexpected(utils::Error::invalid_input("不支持的导出格式"));
}

ipc::CommandResult export_query_result_to_file(ConnectionService& service, services::FileGrants& grants,
                                               ipc::ShellHandle* shell, const DataExportRequest& request) {
  TESSALINE_LOG_DEBUG("开始导出数据: {} -> {}", request.query, request.file_path);
  const auto start = std::chrono::steady_clock::now();
  auto client = database::lookup_client(service, request.connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto path = grants.check(request.file_path, services::FileAccess::Write);
  if (!path) return std::unexpected(std::move(path).error());

  const std::string export_id = request.options ? request.options->export_id.value_or("") : std::string();
  std::function<void(std::string_view, std::uint64_t)> progress;
  if (shell && !export_id.empty())
    progress = [shell, &export_id](std::string_view phase, std::uint64_t rows) {
      shell->emit("data-export-progress", json{{"exportId", export_id}, {"phase", phase}, {"rowsWritten", rows}});
    };
  exporting::RunningExport running(export_id, std::move(progress));
  const auto& control = running.control();

  // The rows go from the server's answer into the file as they arrive; none is held whole.
  auto writer = open_writer(request, *path, control);
  utils::Status written;
  if (!writer) written = std::unexpected(writer.error());
  std::uint64_t rows = 0;
  auto sink = [&](const ::tessaline::database::Series& piece) {
    rows += piece.values.size();
    // After a failed write the rows are only counted; a cancel stops the query.
    if (written) written = (*writer)->rows(piece);
    return written || written.error() != exporting::CANCELLED_TEXT;
  };
  control.report("querying", 0);
  auto result = client->execute_query_streamed(request.query, request.database, sink);
  if (!result && !control.stopped()) return database::fail("查询执行失败", database::outer_text(result.error()));

  ExportResult answer;
  answer.row_count = rows;
  if (written && control.stopped()) written = std::unexpected(utils::Error(std::string(exporting::CANCELLED_TEXT)));
  if (written) {
    auto size = (*writer)->finish(exporting::first_series(*result));
    if (size) {
      answer.file_size = *size;
      if (request.format == ExportFormat::Excel)
        TESSALINE_LOG_INFO("Excel导出完成: {} 行数据导出到 {}", rows, request.file_path);
    } else {
      written = std::unexpected(std::move(size).error());
    }
  }
  if (!written) {
    TESSALINE_LOG_ERROR("导出失败: {}", written.error());
    answer.errors.push_back(written.error().render());
  }
  answer.duration = elapsed_ms(start);
  answer.success = answer.errors.empty();
  if (answer.success) {
    answer.message = fmt::format("成功导出 {} 行数据到 {}", answer.row_count, request.file_path);
    answer.file_path = request.file_path;
  } else {
    answer.message = fmt::format("导出失败: {}", fmt::join(answer.errors, ", "));
  }
  TESSALINE_LOG_INFO("数据导出完成: {} 行，耗时 {}ms", answer.row_count, answer.duration);
  return answer;
}

std::vector<ExportFormatInfo> export_formats() {
  return {
      {"逗号分隔值文件", ".csv", "csv", "text/csv", "CSV"},
      {"Microsoft Excel 文件", ".xlsx", "excel", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       "Excel"},
      {"JavaScript 对象表示法", ".json", "json", "application/json", "JSON"},
      {"SQL 插入语句", ".sql", "sql", "text/sql", "SQL"},
  };
}

std::uint64_t counted_rows(const ::tessaline::database::QueryResult& result) {
  const auto* series = exporting::first_series(result);
  if (!series || series->values.empty()) return 0;
  auto row = series->values.front();
  // The first column named like a count, else the first value.
  std::size_t position = 0;
  for (std::size_t i = 0; i < series->columns.size(); ++i)
    if (series->columns[i].find("count") != std::string::npos) {
      position = i;
      break;
    }
  if (position >= row.size()) return 0;
  auto cell = row[position];
  return cell.is_number() ? exporting::saturating_count(cell.number()) : 0;
}

ipc::CommandResult estimate_export_size(ConnectionService& service, const std::string& connection_id,
                                        const std::string& database, const std::string& query, ExportFormat format) {
  TESSALINE_LOG_DEBUG("预估导出文件大小");
  auto client = database::lookup_client(service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto head = query.substr(std::min(query.size(), query.find_first_not_of(" \t\r\n\f\v")));
  std::string upper = head.substr(0, 6);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A name goes into the statement quoted, so a hostile measurement name stays a name.
  auto statement = upper == "SELECT" ? fmt::format("SELECT COUNT(*) FROM ({})", query)
                                     : fmt::format("SELECT COUNT(*) FROM {}",
                                                   ::tessaline::database::influxdb::influxql_identifier(query));
  auto result = client->execute_query(statement, database);
  if (!result) return std::unexpected(fmt::format("统计查询失败: {}", database::outer_text(result.error())));

  const auto number = static_cast<std::uint64_t>(format);
  const std::uint64_t bytes_per_row = 100 + 50 * number;
  static constexpr std::uint64_t ROWS_PER_UNIT[] = {10000, 5000, 8000, 3000};
  const auto rows = counted_rows(*result);
  // A saturated count must not wrap around to a small size.
  const auto size = exporting::saturating_product(rows, bytes_per_row);
  return ExportSizeEstimate{std::max<std::uint64_t>(1, rows / ROWS_PER_UNIT[number]), size,
                            exporting::formatted_size(size), rows};
}

}  // namespace

void register_data_export_commands(ipc::CommandTable& table) {
  using Service = std::shared_ptr<ConnectionService>;
  using Grants = std::shared_ptr<services::FileGrants>;
  table.add_async("export_query_data", {"connectionService", "grants", "app", "request", "cancel"},
                  [](Service service, Grants grants, ipc::ShellHandle* shell, json request,
                     std::optional<bool> cancel) -> ipc::CommandResult {
                    // The page stops a running export (this command's or a table export's) by calling again
                    // with its id and `cancel`.
                    if (cancel.value_or(false)) {
                      auto id = request.is_object() && request.contains("options") && request["options"].is_object()
                                    ? request["options"].value("export_id", std::string())
                                    : std::string();
                      bool stopped = exporting::running_exports().cancel(id);
                      TESSALINE_LOG_INFO("取消数据导出: {} ({})", id, stopped ? "进行中" : "未在进行");
                      return json{{"cancelled", stopped}};
                    }
                    auto decoded = utils::from_json_value<DataExportRequest>(request);
                    if (!decoded)
                      return std::unexpected(
                          ipc::command_detail::invalid_args("request", "export_query_data", decoded.error().render()));
                    return export_query_result_to_file(*service, *grants, shell, *decoded);
                  });
  table.add_async("get_export_formats", []() { return export_formats(); });
  table.add_async(
      "estimate_export_size", {"connectionService", "connectionId", "database", "query", "format"},
      [](Service service, std::string connection_id, std::string database, std::string query, ExportFormat format) {
        return estimate_export_size(*service, connection_id, database, query, format);
      });
}

}  // namespace tessaline::commands
