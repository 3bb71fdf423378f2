// Creating and dropping a database (an InfluxDB database or bucket, an IoTDB storage group).
#include <memory>
#include <string>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/log_target.hpp"
#include "database/client_admin.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {
namespace {

using utils::Json;

// The service is taken as a shared pointer by value, so this call holds its own share of it while
// it runs. The client is looked up first, and a failed lookup ends the command before anything
// reaches the server.
ipc::CommandResult create_database(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                   std::string database_name) {
  TESSALINE_LOG_DEBUG("处理创建数据库命令: {} - {}", connection_id, database_name);
  auto client = lookup_client(*service, connection_id);
  // Returned without `fail`, because `lookup_client` has already logged the error and given it a
  // key; wrapping it would log it twice.
  if (!client) return std::unexpected(std::move(client).error());
  // The full qualification selects the client-level function rather than this handler, which has
  // the same name.
  if (auto created = ::tessaline::database::create_database(*client, database_name); !created) {
    return fail("创建数据库失败", std::move(created).error(), "create_database_failed", {database_name});
  }
  return Json(nullptr);
}

ipc::CommandResult drop_database(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                 std::string database_name) {
  TESSALINE_LOG_DEBUG("处理删除数据库命令: {} - {}", connection_id, database_name);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // An explicit action the user confirmed in the page: not subject to the editor's statement
  // switches, but always on record.
  if (auto dropped = ::tessaline::database::drop_database(*client, database_name); !dropped) {
    return fail("删除数据库失败", std::move(dropped).error(), "drop_database_failed", {database_name});
  }
  // Reached only after the drop succeeded; a failed drop is logged by `fail` instead.
  TESSALINE_LOG_WARN("已删除数据库 {} (连接 {})", database_name, connection_id);
  return Json(nullptr);
}

}  // namespace

// Each name list follows the order of its handler's parameters, so a change to one needs the same
// change in the other.
void register_database_admin_commands(ipc::CommandTable& table) {
  table.add_async("create_database", {"connectionService", "connectionId", "databaseName"}, create_database);
  table.add_async("drop_database", {"connectionService", "connectionId", "databaseName"}, drop_database);
}

}  // namespace tessaline::commands::database
