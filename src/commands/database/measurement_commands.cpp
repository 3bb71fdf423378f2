// Measurements of a database, their field and tag keys and tag values, and the IoTDB management
// nodes that a listing request may name instead of a database.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/listing.hpp"
#include "commands/database/log_target.hpp"
#include "database/influxdb/admin_statements.hpp"
#include "database/influxdb/influx_rows.hpp"
#include "database/iotdb/paths.hpp"
#include "database/table_schema.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {
namespace {

namespace influxdb = ::tessaline::database::influxdb;
namespace iotdb = ::tessaline::database::iotdb;
using ::tessaline::database::StatementLanguage;
using utils::Json;

constexpr StatementLanguage INFLUXQL = StatementLanguage::InfluxQL;

//! None, or Some("name"), as the entry lines show an optional measurement.
std::string debug_option(const std::optional<std::string>& value) {
  if (!value) return "None";
  return fmt::format("Some({})", debug_list({*value}).substr(1, debug_list({*value}).size() - 2));
}

ipc::CommandResult query_management_node(ConnectionService& service, const std::string& connection_id,
                                         const std::string& node_name) {
  auto client = lookup_client(service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto statement = management_node_statement(node_name);
  if (!statement) {
    TESSALINE_LOG_DEBUG("未知的管理节点类型: {}", node_name);
    return Json::array();
  }
  TESSALINE_LOG_DEBUG("执行管理查询: {}", *statement);
  auto result = client->execute_query(std::string(*statement), std::nullopt);
  if (!result) return fail("管理查询失败", result.error(), "admin_query_failed");
  auto items = is_iotdb(*client) ? collect_iotdb_column_texts(*result, management_node_columns(*statement))
                                 : collect_column_texts(*result, 0);
  TESSALINE_LOG_DEBUG("管理查询 '{}' 返回 {} 个项目", *statement, items.size());
  return Json(items);
}

ipc::CommandResult list_measurements(ConnectionService& service, const std::string& connection_id,
                                     const std::string& database) {
  if (is_iotdb_management_node(database)) {
    TESSALINE_LOG_DEBUG("处理管理节点查询: {}", database);
    return query_management_node(service, connection_id, database);
  }
  auto client = lookup_client(service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto names = client->get_measurements(database);
  if (!names) return fail("获取测量列表失败", names.error(), "list_measurements_failed");
  return Json(*names);
}

ipc::CommandResult drop_measurement(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                    std::string database, std::string measurement) {
  TESSALINE_LOG_DEBUG("处理删除测量命令: {} - {} - {}", connection_id, database, measurement);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Only a measurement the server lists, and only one: the user picked it from that list.
  auto names = client->get_measurements(database);
  if (!names) return fail("删除测量失败", names.error(), "drop_measurement_failed");
  auto matches = std::ranges::count(*names, measurement);
  if (matches == 0) return fail("删除测量失败", fmt::format("测量不存在: {}", measurement));
  if (matches > 1) return fail("删除测量失败", fmt::format("测量名称匹配多个测量: {}", measurement));
  auto result = client->execute_query(influxdb::drop_measurement_statement(measurement), database, INFLUXQL);
  if (!result) return fail("删除测量失败", result.error(), "drop_measurement_failed");
  TESSALINE_LOG_INFO("测量 '{}' 删除成功", measurement);
  // An explicit action confirmed in the page: not subject to the editor's statement switches.
  TESSALINE_LOG_WARN("已删除数据库 {} 的测量 {} (连接 {})", database, measurement, connection_id);
  return Json(nullptr);
}

//! "{path}.*" below a device, "{path}.**" below a database.
utils::Result<std::string> iotdb_timeseries_statement(const std::string& database,
                                                      const std::optional<std::string>& measurement) {
  if (!measurement) {
    TESSALINE_ASSIGN_OR_RETURN(auto path, iotdb::checked_iotdb_path(database));
    return fmt::format("SHOW TIMESERIES {}.**", path);
  }
  TESSALINE_ASSIGN_OR_RETURN(auto device, iotdb::iotdb_child_path(database, *measurement));
  return fmt::format("SHOW TIMESERIES {}.*", device);
}

utils::Result<std::string> iotdb_devices_statement(const std::string& database,
                                                   const std::optional<std::string>& measurement) {
  if (!measurement) {
    TESSALINE_ASSIGN_OR_RETURN(auto path, iotdb::checked_iotdb_path(database));
    return fmt::format("SHOW DEVICES {}.**", path);
  }
  TESSALINE_ASSIGN_OR_RETURN(auto device, iotdb::iotdb_child_path(database, *measurement));
  return fmt::format("SHOW DEVICES {}", device);
}

ipc::CommandResult get_field_keys(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                  std::string database, std::optional<std::string> measurement) {
  TESSALINE_LOG_DEBUG("处理获取字段键命令: {} - {} - {}", connection_id, database, debug_option(measurement));
  if (is_iotdb_management_node(database)) {
    TESSALINE_LOG_DEBUG("管理节点不支持字段查询: {}", database);
    return Json::array();
  }
  // A database name may hold blanks (InfluxDB allows them), so a blank is no sign of a system node.
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  bool iotdb_kind = is_iotdb(*client);
  TESSALINE_LOG_DEBUG("🔍 commands/database.rs字段查询 - 数据库类型: {}, database: {}, measurement: {}",
                      kind_name(*client), database, debug_option(measurement));
  std::string statement;
  std::optional<StatementLanguage> language;
  if (iotdb_kind) {
    auto built = iotdb_timeseries_statement(database, measurement);
    if (!built) return fail("获取字段键失败", built.error(), "list_field_keys_failed");
    statement = std::move(*built);
    TESSALINE_LOG_DEBUG("🔍 commands/database.rs生成IoTDB字段查询: {}", statement);
  } else {
    statement = influxdb::show_field_keys_statement(database, measurement);
    language = INFLUXQL;
    TESSALINE_LOG_DEBUG("🔍 commands/database.rs生成InfluxDB字段查询: {}", statement);
  }
  auto result = client->execute_query(statement, database, language);
  if (!result) return fail("获取字段键失败", result.error(), "list_field_keys_failed");
  if (iotdb_kind) return Json(collect_iotdb_column_texts(*result, {"Timeseries"}));
  return Json(collect_column_texts(*result, influxdb::influxql_column::FIELD_KEY, SeriesScope::All));
}

ipc::CommandResult get_tag_keys(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                std::string database, std::optional<std::string> measurement) {
  TESSALINE_LOG_DEBUG("处理获取标签键命令: {} - {} - {}", connection_id, database, debug_option(measurement));
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  TESSALINE_LOG_DEBUG("🔍 commands/database.rs标签查询 - 数据库类型: {}, database: {}, measurement: {}",
                      kind_name(*client), database, debug_option(measurement));
  if (is_iotdb(*client)) {
    TESSALINE_LOG_DEBUG("🔍 commands/database.rs IoTDB不支持标签，返回空结果");
    return Json::array();
  }
  auto statement = influxdb::show_tag_keys_statement(database, measurement);
  TESSALINE_LOG_DEBUG("🔍 commands/database.rs生成InfluxDB标签查询: {}", statement);
  auto result = client->execute_query(statement, database, INFLUXQL);
  if (!result) return fail("获取标签键失败", result.error(), "list_tag_keys_failed");
  return Json(collect_column_texts(*result, influxdb::influxql_column::TAG_KEY, SeriesScope::All));
}

ipc::CommandResult get_tag_values(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                  std::string database, std::string tag_key, std::optional<std::string> measurement) {
  TESSALINE_LOG_DEBUG("处理获取标签值命令: {} - {} - {} - {}", connection_id, database, tag_key,
                      debug_option(measurement));
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  bool iotdb_kind = is_iotdb(*client);
  std::string statement;
  std::optional<StatementLanguage> language;
  if (iotdb_kind) {
    auto built = iotdb_devices_statement(database, measurement);
    if (!built) return fail("获取标签值失败", built.error(), "list_tag_values_failed");
    statement = std::move(*built);
  } else {
    statement = influxdb::show_tag_values_statement(database, tag_key, measurement);
    language = INFLUXQL;
  }
  auto result = client->execute_query(statement, database, language);
  if (!result) return fail("获取标签值失败", result.error(), "list_tag_values_failed");
  if (iotdb_kind) return Json(collect_iotdb_column_texts(*result, {"Device"}));
  return Json(collect_column_texts(*result, influxdb::influxql_column::TAG_VALUE, SeriesScope::All));
}

ipc::CommandResult get_table_schema(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                    std::string database, std::string measurement) {
  TESSALINE_LOG_DEBUG("处理获取表结构命令: {} - {} - {}", connection_id, database, measurement);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto schema = ::tessaline::database::get_table_schema(*client, database, measurement);
  if (!schema) return fail("获取表结构失败", schema.error(), "table_schema_failed");
  return ipc::JsonText{utils::to_json_text(*schema)};
}

ipc::CommandResult get_tag_cardinality(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                       std::string database, std::string table, std::string tag) {
  TESSALINE_LOG_DEBUG("处理获取标签基数命令: {} - {} - {} - {}", connection_id, database, table, tag);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto statement = influxdb::show_tag_values_statement(database, tag, table);
  auto result = client->execute_query(statement, database, INFLUXQL);
  // The page shows this failure itself; it is not logged here.
  if (!result)
    return std::unexpected(
        utils::Error::wrap("获取标签值失败", std::move(result).error()).with_key("list_tag_values_failed"));
  return Json{{"cardinality", first_series_row_count(*result)}, {"database", database}, {"table", table}, {"tag", tag}};
}

}  // namespace

void register_measurement_commands(ipc::CommandTable& table) {
  table.add_async("get_measurements", {"connectionService", "connectionId", "database"},
                  [](std::shared_ptr<ConnectionService> service, std::string connection_id, std::string database) {
                    TESSALINE_LOG_DEBUG("处理获取测量列表命令: {} - {}", connection_id, database);
                    return list_measurements(*service, connection_id, database);
                  });
  table.add_async("show_measurements", {"connectionService", "connectionId", "database"},
                  [](std::shared_ptr<ConnectionService> service, std::string connection_id, std::string database) {
                    TESSALINE_LOG_DEBUG("处理显示测量列表命令: {} - {}", connection_id, database);
                    return list_measurements(*service, connection_id, database);
                  });
  table.add_async("drop_measurement", {"connectionService", "connectionId", "database", "measurement"},
                  drop_measurement);
  table.add_async("get_field_keys", {"connectionService", "connectionId", "database", "measurement"}, get_field_keys);
  table.add_async("get_tag_keys", {"connectionService", "connectionId", "database", "measurement"}, get_tag_keys);
  table.add_async("get_table_schema", {"connectionService", "connectionId", "database", "measurement"},
                  get_table_schema);
  table.add_async("get_tag_cardinality", {"connectionService", "connectionId", "database", "table", "tag"},
                  get_tag_cardinality);
  table.add_async("get_tag_values", {"connectionService", "connectionId", "database", "tagKey", "measurement"},
                  get_tag_values);
}

}  // namespace tessaline::commands::database
