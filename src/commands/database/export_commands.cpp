// export_table_data: the newest rows of one table written to a file as CSV, JSON or an Excel
// workbook, read with the kind's own statement and written piece by piece as the server answers,
// with progress events and a cancel by the export's id.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/log_target.hpp"
#include "ipc/command.hpp"
#include "ipc/shell_handle.hpp"
#include "services/data_export/export_run.hpp"
#include "services/data_export/export_writers.hpp"
#include "services/settings/app_settings.hpp"
#include "services/file_grants.hpp"
#include "utils/logger.hpp"
#include "utils/error.hpp"

namespace tessaline::commands::database {

namespace {

namespace exporting = services::data_export;

struct TableExport {
  std::string connection_id, database, table, format;
  std::optional<std::uint32_t> limit;
  std::string file_path;
  //! Names the export for its progress events and for a cancel call (export_query_data with `cancel`).
  std::string export_id;
  //! CSV only: the header line and the cell separator (a header and "," when absent).
  std::optional<bool> include_headers;
  std::optional<std::string> delimiter;
  //! The page's language, for the texts written into a workbook (its sheet names).
  std::optional<std::string> ui_language;
};

utils::Result<std::unique_ptr<exporting::SeriesWriter>> open_table_writer(const TableExport& request,
                                                                          const std::filesystem::path& path,
                                                                          const exporting::ExportControl& control,
                                                                          const exporting::ExportSettings& stored) {
  if (request.format == "json") return exporting::open_result_json(path, control);
  if (request.format == "excel")
    return exporting::open_xlsx(path, control, exporting::export_texts(request.ui_language.value_or(stored.language)));
  return exporting::open_csv(path,
                             exporting::CsvStyle{.delimiter = request.delimiter.value_or(","),
                                                 .include_headers = request.include_headers.value_or(true),
                                                 .quote_all_text = true,
                                                 .fit_to_columns = false,
                                                 .empty_header_line = true},
                             control);
}

ipc::CommandResult export_table_to_file(ConnectionService& service, services::settings::SettingsStorage& settings,
                                        services::FileGrants& grants, ipc::ShellHandle* shell,
                                        const TableExport& request) {
  TESSALINE_LOG_DEBUG("处理导出表数据命令: {} - {} - {} - {}", request.connection_id, request.database, request.table,
                      request.format);
  auto client = lookup_client(service, request.connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto path = grants.check(request.file_path, services::FileAccess::Write);
  if (!path) return std::unexpected(std::move(path).error());
  // Checked before the statement runs: rows are written as they arrive, so a wrong format would
  // otherwise read the whole measurement for nothing.
  if (request.format != "json" && request.format != "csv" && request.format != "excel")
    return std::unexpected(utils::Error::invalid_input(fmt::format("不支持的导出格式: {}", request.format))
                               .with_key("export_format_unsupported", {request.format}));
  // The kind's own statement, its names quoted: a measurement called `x" ; DROP ...` stays one name.
  auto statement = exporting::table_statement(*client, request.database, request.table, request.limit);
  if (!statement) return fail("查询数据失败", statement.error(), "read_data_failed");
  auto stored = exporting::export_settings(settings);
  if (!stored) return std::unexpected(std::move(stored).error());
  if (auto allowed = exporting::check_export_statement(statement->text, statement->language, stored->switches);
      !allowed)
    return std::unexpected(std::move(allowed).error());

  const std::string& id = request.export_id;
  std::function<void(std::string_view, std::uint64_t)> progress;
  if (shell && !id.empty())
    progress = [shell, &id](std::string_view phase, std::uint64_t rows) {
      shell->emit("data-export-progress", utils::Json{{"exportId", id}, {"phase", phase}, {"rowsWritten", rows}});
    };
  exporting::RunningExport running(id, std::move(progress));
  const auto& control = running.control();

  auto writer = open_table_writer(request, *path, control, *stored);
  if (!writer) return std::unexpected(std::move(writer).error());
  // The rows go from the server's answer into the part file as they arrive; none is held whole.
  auto run = exporting::run_export(*client, statement->text, request.database, statement->language, **writer, control);
  if (!run.written) return std::unexpected(std::move(run.written).error());
  if (!run.result) return fail("查询数据失败", run.result.error(), "read_data_failed");
  auto written = (*writer)->finish(*run.result);
  if (!written) return std::unexpected(std::move(written).error());
  return ipc::CommandValue(
      utils::Json(fmt::format("成功导出 {} 行数据到 {}", (*writer)->rows_written(), request.file_path)));
}

}  // namespace

void register_export_commands(ipc::CommandTable& table) {
  table.add_async(
      "export_table_data",
      {"connectionService", "settingsStorage", "grants", "app", "connectionId", "database", "table", "format", "limit",
       "filePath", "exportId", "includeHeaders", "delimiter", "uiLanguage"},
      [](std::shared_ptr<ConnectionService> service, std::shared_ptr<services::settings::SettingsStorage> settings,
         std::shared_ptr<services::FileGrants> grants, ipc::ShellHandle* shell, std::string connection_id,
         std::string database, std::string table, std::string format, std::optional<std::uint32_t> limit,
         std::string file_path, std::optional<std::string> export_id, std::optional<bool> include_headers,
         std::optional<std::string> delimiter, std::optional<std::string> ui_language) {
        return export_table_to_file(*service, *settings, *grants, shell,
                                    TableExport{std::move(connection_id), std::move(database), std::move(table),
                                                std::move(format), limit, std::move(file_path), export_id.value_or(""),
                                                include_headers, std::move(delimiter), std::move(ui_language)});
      });
}

}  // namespace tessaline::commands::database
