// export_table_data: the newest rows of one measurement written to a file as CSV or JSON, piece by
// piece as the server answers, with progress events and a cancel by the export's id.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/log_target.hpp"
#include "database/influxdb/influxql.hpp"
#include "ipc/command.hpp"
#include "ipc/shell_handle.hpp"
#include "services/data_export/export_writers.hpp"
#include "services/file_grants.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {

namespace {

namespace exporting = services::data_export;

struct TableExport {
  std::string connection_id, database, table, format;
  std::optional<std::uint32_t> limit;
  std::string file_path;
  //! Names the export for its progress events and for a cancel call (export_query_data with `cancel`).
  std::string export_id;
};

ipc::CommandResult export_table_to_file(ConnectionService& service, services::FileGrants& grants,
                                        ipc::ShellHandle* shell, const TableExport& request) {
  TESSALINE_LOG_DEBUG("处理导出表数据命令: {} - {} - {} - {}", request.connection_id, request.database, request.table,
                      request.format);
  auto client = lookup_client(service, request.connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto path = grants.check(request.file_path, services::FileAccess::Write);
  if (!path) return std::unexpected(std::move(path).error());
  // Checked before the statement runs: rows are written as they arrive, so a wrong format would
  // otherwise read the whole measurement for nothing.
  if (request.format != "json" && request.format != "csv")
    return std::unexpected(fmt::format("不支持的导出格式: {}", request.format));
  // The name is quoted and escaped: a measurement called `x" ; DROP ...` stays one name.
  auto statement = fmt::format("SELECT * FROM {} ORDER BY time DESC{}",
                               ::tessaline::database::influxdb::influxql_identifier(request.table),
                               request.limit ? fmt::format(" LIMIT {}", *request.limit) : std::string());

  const std::string& id = request.export_id;
  std::function<void(std::string_view, std::uint64_t)> progress;
  if (shell && !id.empty())
    progress = [shell, &id](std::string_view phase, std::uint64_t rows) {
      shell->emit("data-export-progress", utils::Json{{"exportId", id}, {"phase", phase}, {"rowsWritten", rows}});
    };
  exporting::RunningExport running(id, std::move(progress));
  const auto& control = running.control();

  std::unique_ptr<exporting::SeriesWriter> csv;
  std::unique_ptr<exporting::ResultJsonWriter> json;
  if (request.format == "csv") {
    exporting::CsvStyle style{.quote_all_text = true, .fit_to_columns = false};
    auto opened = exporting::open_csv(*path, style, control);
    if (!opened) return std::unexpected(std::move(opened).error());
    csv = std::move(*opened);
  } else {
    auto opened = exporting::ResultJsonWriter::open(*path, control);
    if (!opened) return std::unexpected(std::move(opened).error());
    json = std::move(*opened);
  }
  // The rows go from the server's answer into the part file as they arrive; none is held whole.
  utils::Status written_rows;
  auto sink = [&](const ::tessaline::database::Series& piece) {
    written_rows = csv ? csv->rows(piece) : json->rows(piece);
    return written_rows.has_value();
  };
  control.report("querying", 0);
  auto result = client->execute_query_streamed(statement, request.database, sink);
  if (written_rows && control.stopped())
    written_rows = std::unexpected(utils::Error(std::string(exporting::CANCELLED_TEXT)));
  if (!written_rows) return std::unexpected(std::move(written_rows).error());
  if (!result) return fail("查询数据失败", outer_text(result.error()));

  auto written = csv ? csv->finish(exporting::first_series(*result)) : json->finish(*result);
  if (!written) return std::unexpected(std::move(written).error());
  const auto rows = csv ? csv->rows_written() : json->rows_written();
  return ipc::CommandValue(utils::Json(fmt::format("成功导出 {} 行数据到 {}", rows, request.file_path)));
}

}  // namespace

void register_export_commands(ipc::CommandTable& table) {
  table.add_async("export_table_data",
                  {"connectionService", "grants", "app", "connectionId", "database", "table", "format", "limit",
                   "filePath", "exportId"},
                  [](std::shared_ptr<ConnectionService> service, std::shared_ptr<services::FileGrants> grants,
                     ipc::ShellHandle* shell, std::string connection_id, std::string database, std::string table,
                     std::string format, std::optional<std::uint32_t> limit, std::string file_path,
                     std::optional<std::string> export_id) {
                    return export_table_to_file(
                        *service, *grants, shell,
                        TableExport{std::move(connection_id), std::move(database), std::move(table), std::move(format),
                                    limit, std::move(file_path), export_id.value_or("")});
                  });
}

}  // namespace tessaline::commands::database
