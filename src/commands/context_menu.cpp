// The statement generator behind the tree's quick statements.
#include "commands/register.hpp"

#include "ipc/command.hpp"
#include "services/query/sql_generation.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands {

using ipc::CommandResult;
using services::query::SqlGenerationRequest;

namespace {

CommandResult generate_smart_sql(const SqlGenerationRequest& request) {
  TESSALINE_LOG_DEBUG("生成智能 SQL: {}", utils::to_json_text(request));
  auto generated = services::query::generate_sql(request);
  if (!generated) return std::unexpected(std::move(generated).error());
  return ipc::JsonText{utils::to_json_text(*generated)};
}

}  // namespace

void register_context_menu_commands(ipc::CommandTable& table) {
  table.add_async("generate_smart_sql", {"request"},
                  [](SqlGenerationRequest request) { return generate_smart_sql(request); });
}

}  // namespace tessaline::commands
