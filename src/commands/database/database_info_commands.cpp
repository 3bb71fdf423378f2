// What the database views show of one database: its retention policies and measurements.
#include <memory>
#include <string>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/log_target.hpp"
#include "database/model/schema.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {
namespace {

namespace model = ::tessaline::database;

std::unexpected<std::string> fail(std::string_view context, const std::string& text) {
  auto message = fmt::format("{}: {}", context, text);
  TESSALINE_LOG_ERROR("{}", message);
  return std::unexpected(std::move(message));
}

ipc::CommandResult get_database_info(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                     std::string database) {
  TESSALINE_LOG_DEBUG("处理获取数据库信息命令: {} - {}", connection_id, database);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto policies = client->get_retention_policies(database);
  if (!policies) return fail("获取保留策略失败", outer_text(policies.error()));
  auto names = client->get_measurements(database);
  if (!names) return fail("获取测量列表失败", outer_text(names.error()));
  model::DatabaseInfo info{.name = database, .retention_policies = std::move(*policies)};
  for (auto& name : *names) info.measurements.push_back(model::Measurement{.name = std::move(name)});
  TESSALINE_LOG_INFO("数据库信息获取成功: {}", database);
  return ipc::JsonText{utils::to_json_text(info)};
}

}  // namespace

void register_database_info_commands(ipc::CommandTable& table) {
  table.add_async("get_database_info", {"connectionService", "connectionId", "database"}, get_database_info);
}

}  // namespace tessaline::commands::database
