// export_table_data: the newest rows of one measurement written to a file as CSV or JSON.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/log_target.hpp"
#include "database/influxdb/influxql.hpp"
#include "ipc/command.hpp"
#include "services/data_export/export_writers.hpp"
#include "services/file_grants.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {

namespace {

namespace exporting = services::data_export;

ipc::CommandResult export_table_to_file(ConnectionService& service, services::FileGrants& grants,
                                        const std::string& connection_id, const std::string& database,
                                        const std::string& table, const std::string& format,
                                        std::optional<std::uint32_t> limit, const std::string& file_path) {
  TESSALINE_LOG_DEBUG("处理导出表数据命令: {} - {} - {} - {}", connection_id, database, table, format);
  auto client = lookup_client(service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto path = grants.check(file_path, services::FileAccess::Write);
  if (!path) return std::unexpected(std::move(path).error());
  // The name is quoted and escaped: a measurement called `x" ; DROP ...` stays one name.
  auto statement =
      fmt::format("SELECT * FROM {} ORDER BY time DESC{}", ::tessaline::database::influxdb::influxql_identifier(table),
                  limit ? fmt::format(" LIMIT {}", *limit) : std::string());
  auto result = client->execute_query(statement, database);
  if (!result) return fail("查询数据失败", outer_text(result.error()));

  std::expected<std::uint64_t, std::string> written;
  if (format == "json") {
    written = exporting::write_text(::tessaline::database::query_result_to_pretty_json(*result), *path);
  } else if (format == "csv") {
    exporting::CsvStyle style{.quote_all_text = true, .fit_to_columns = false};
    written = exporting::write_csv(exporting::first_series(*result), style, *path);
  } else {
    return std::unexpected(fmt::format("不支持的导出格式: {}", format));
  }
  if (!written) return std::unexpected(std::move(written).error());
  return ipc::CommandValue(
      utils::Json(fmt::format("成功导出 {} 行数据到 {}", result->row_count.value_or(0), file_path)));
}

}  // namespace

void register_export_commands(ipc::CommandTable& table) {
  table.add_async("export_table_data",
                  {"connectionService", "grants", "connectionId", "database", "table", "format", "limit", "filePath"},
                  [](std::shared_ptr<ConnectionService> service, std::shared_ptr<services::FileGrants> grants,
                     std::string connection_id, std::string database, std::string table, std::string format,
                     std::optional<std::uint32_t> limit, std::string file_path) {
                    return export_table_to_file(*service, *grants, connection_id, database, table, format, limit,
                                                file_path);
                  });
}

}  // namespace tessaline::commands::database
