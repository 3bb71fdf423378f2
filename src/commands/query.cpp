// The statement commands of the query editor.
#include "commands/register.hpp"

#include "ipc/command.hpp"
#include "services/query/statement_text.hpp"
#include "utils/logger.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::commands {

using ipc::CommandResult;
using utils::Json;

namespace {

CommandResult validate_query(const std::string& query) {
  TESSALINE_LOG_DEBUG("处理验证查询命令");
  return ipc::JsonText{utils::to_json_text(services::query::validate_statement(query))};
}

CommandResult format_query(const std::string& query) {
  TESSALINE_LOG_DEBUG("处理格式化查询命令");
  return Json(services::query::format_statement(query));
}

CommandResult explain_query(const std::string& connection_id, const std::string& query) {
  TESSALINE_LOG_DEBUG("处理解释查询命令: {}", connection_id);
  return Json(services::query::explain_statement(query));
}

}  // namespace

void register_query_commands(ipc::CommandTable& table) {
  table.add_async("validate_query", {"query"}, [](std::string query) { return validate_query(query); });
  table.add_async("format_query", {"query"}, [](std::string query) { return format_query(query); });
  table.add_async("explain_query", {"connectionId", "query"},
                  [](std::string connection_id, std::string query) { return explain_query(connection_id, query); });
}

}  // namespace tessaline::commands
