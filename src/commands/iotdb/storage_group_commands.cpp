// Storage groups, devices and free statements of an IoTDB connection.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/iotdb/access.hpp"
#include "commands/iotdb/families.hpp"
#include "commands/iotdb/log_target.hpp"
#include "ipc/command.hpp"
#include "services/query/query_execution.hpp"
#include "services/settings/app_settings.hpp"
#include "utils/logger.hpp"
#include "services/query/statement_guard.hpp"
#include "utils/error.hpp"

namespace tessaline::commands::iotdb {
namespace {

using nlohmann::json;

// Uses the general client and its own database listing instead of a statement from series(), so
// nothing specific to IoTDB is built here.
ipc::CommandResult get_iotdb_storage_groups(std::shared_ptr<ConnectionService> service, std::string connection_id) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 存储组列表: {}", connection_id);
  auto client = database::lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto groups = client->get_databases();
  if (!groups) return fail("获取存储组列表失败", groups.error());
  return json(*groups);
}

ipc::CommandResult get_iotdb_devices(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                     std::string storage_group) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 设备列表: {} - {}", connection_id, storage_group);
  auto client = database::lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // The general schema interface is reused: the storage group stands where a schema name would,
  // and the devices come back as its tables.
  auto devices = client->schema().table_names(storage_group);
  if (!devices) return fail("获取设备列表失败", devices.error());
  return json(*devices);
}

//! The statement controller's verdict on `statement` under the current switches.
utils::Status statement_allowed(services::settings::SettingsStorage& settings, std::string_view statement) {
  services::query::StatementSwitches switches;
  {
    // The lock lives only inside this block. The switches are taken into a local first, so the
    // statement is checked after the settings have been released again.
    auto locked = settings.lock();
    if (!locked)
      return std::unexpected(
          utils::Error("获取设置锁失败", std::move(locked).error()).with_key("settings_lock_failed"));
    switches = services::query::statement_switches(**locked);
  }
  // The verdict depends on the dialect, so the statement is judged as IoTDB text. A refusal is
  // handed on as an error of its own, without a message added in front.
  if (auto safe = services::query::validate_query_safety(statement, switches, services::query::StatementDialect::IoTDB);
      !safe)
    return std::unexpected(utils::Error(std::move(safe).error()));
  return {};
}

// Runs a statement the user wrote. The order is check, client, query: a refused statement returns
// before the connection is even looked up.
ipc::CommandResult execute_iotdb_query(std::shared_ptr<ConnectionService> service,
                                       std::shared_ptr<services::settings::SettingsStorage> settings,
                                       std::string connection_id, std::string query,
                                       std::optional<std::string> storage_group) {
  // The statement is logged only in its redacted form, since what the user typed may carry a
  // password. Logging the query itself would put that in the log.
  TESSALINE_LOG_DEBUG("执行 IoTDB 查询: {} - {}", connection_id,
                      services::query::redact_statement_secrets(query, services::query::StatementDialect::IoTDB));
  if (auto allowed = statement_allowed(*settings, query); !allowed) return std::unexpected(std::move(allowed).error());
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // The storage group is optional and is passed on as it came, so a missing one reaches the client
  // as nullopt.
  auto result = client->execute_query(query, storage_group);
  if (!result) return fail("查询执行失败", result.error());
  // The answer is already serialized JSON, hence JsonText and not a json value.
  return ipc::JsonText{::tessaline::database::query_answer_to_json(*result)};
}

// The common body of creating and deleting; `create` picks the statement, the failure message and
// the log lines. The ttl matters only when creating.
ipc::CommandResult change_storage_group(std::shared_ptr<ConnectionService> service, const std::string& connection_id,
                                        const std::string& storage_group, std::optional<std::int64_t> ttl,
                                        bool create) {
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  const auto& statements = series(*client);
  // A drop is asked of the user by the page, as every drop of the explorer is; the statement
  // switches are the editor's.
  const char* failure = create ? "创建存储组失败" : "删除存储组失败";
  // The statement is written differently for different server generations, so the generation must
  // be known before anything is built. Failing to learn it is reported as the create or drop
  // having failed.
  auto generation = server_generation(*client);
  if (!generation) return fail(failure, generation.error());
  auto statement = create ? statements.create_database(storage_group, ttl, *generation)
                          : statements.drop_database(storage_group, *generation);
  // A refusal by the statement builder goes back unchanged and nothing is sent. Only what fails on
  // the server is wrapped in the message chosen above.
  if (!statement) return std::unexpected(std::move(statement).error());
  auto done = client->execute_query(*statement);
  if (!done) return fail(failure, done.error());
  if (create) {
    TESSALINE_LOG_INFO("存储组 '{}' 创建成功", storage_group);
  } else {
    // A drop is logged twice: as information like a creation, and as a warning that also names the
    // connection, so it still shows in a log kept at warning level.
    TESSALINE_LOG_INFO("存储组 '{}' 删除成功", storage_group);
    TESSALINE_LOG_WARN("已删除存储组 {} (连接 {})", storage_group, connection_id);
  }
  // Null is the whole answer of a change that succeeded.
  return json(nullptr);
}

ipc::CommandResult create_iotdb_storage_group(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                              std::string storage_group, std::optional<std::int64_t> ttl) {
  TESSALINE_LOG_DEBUG("创建 IoTDB 存储组: {} - {}", connection_id, storage_group);
  // A ttl left out stays nullopt all the way to create_database.
  return change_storage_group(std::move(service), connection_id, storage_group, ttl, true);
}

ipc::CommandResult delete_iotdb_storage_group(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                              std::string storage_group) {
  TESSALINE_LOG_DEBUG("删除 IoTDB 存储组: {} - {}", connection_id, storage_group);
  // A drop has no ttl, so nullopt fills the parameter it shares with creation.
  return change_storage_group(std::move(service), connection_id, storage_group, std::nullopt, false);
}

}  // namespace

// The names follow the order of each handler's parameters. Only execute_iotdb_query asks for the
// settings storage, because it is the only command here that consults the statement switches.
void register_storage_group_commands(ipc::CommandTable& table) {
  table.add_async("get_iotdb_storage_groups", {"connectionService", "connectionId"}, get_iotdb_storage_groups);
  table.add_async("get_iotdb_devices", {"connectionService", "connectionId", "storageGroup"}, get_iotdb_devices);
  table.add_async("execute_iotdb_query",
                  {"connectionService", "settingsStorage", "connectionId", "query", "storageGroup"},
                  execute_iotdb_query);
  table.add_async("create_iotdb_storage_group", {"connectionService", "connectionId", "storageGroup", "ttl"},
                  create_iotdb_storage_group);
  table.add_async("delete_iotdb_storage_group", {"connectionService", "connectionId", "storageGroup"},
                  delete_iotdb_storage_group);
}

}  // namespace tessaline::commands::iotdb
