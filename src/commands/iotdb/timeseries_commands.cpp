// Timeseries of an IoTDB connection: listing, creating, deleting, describing, counting, and inserting a row.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/iotdb/access.hpp"
#include "commands/iotdb/cells.hpp"
#include "commands/iotdb/families.hpp"
#include "commands/iotdb/log_target.hpp"
#include "database/client_backends.hpp"
#include "database/iotdb/paths.hpp"
#include "database/table_schema.hpp"
#include "ipc/command.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::commands::iotdb {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
namespace paths = ::tessaline::database::iotdb;

//! A path from the page as statement text; a refusal is the command's whole answer.
utils::Result<std::string> checked(std::string_view path) {
  auto text = paths::checked_iotdb_path(path);
  if (!text) return std::unexpected(utils::Error(text.error().message()));
  return *text;
}

ipc::CommandResult create_iotdb_timeseries(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                           std::string timeseries_path, std::string data_type,
                                           std::optional<std::string> encoding,
                                           std::optional<std::string> compression) {
  TESSALINE_LOG_DEBUG("创建 IoTDB 时间序列: {} - {}", connection_id, timeseries_path);
  if (!timeseries_path.starts_with("root.")) return std::unexpected(utils::Error("时间序列路径必须以 'root.' 开头"));
  auto path = checked(timeseries_path);
  if (!path) return std::unexpected(std::move(path).error());
  if (auto valid = validate_iotdb_data_type(data_type); !valid) return std::unexpected(std::move(valid).error());
  if (encoding)
    if (auto valid = validate_iotdb_encoding(*encoding); !valid) return std::unexpected(std::move(valid).error());
  if (compression)
    if (auto valid = validate_iotdb_compression(*compression); !valid) return std::unexpected(std::move(valid).error());
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  std::string statement = fmt::format("CREATE TIMESERIES {} WITH DATATYPE={}", *path, utils::to_upper_text(data_type));
  if (encoding) statement += ",ENCODING=" + utils::to_upper_text(*encoding);
  if (compression) statement += ",COMPRESSION=" + utils::to_upper_text(*compression);
  auto done = client->execute_query(statement);
  if (!done) return fail("创建时间序列失败", done.error());
  TESSALINE_LOG_INFO("时间序列 '{}' 创建成功", timeseries_path);
  return json(nullptr);
}

ipc::CommandResult delete_iotdb_timeseries(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                           std::string timeseries_path) {
  TESSALINE_LOG_DEBUG("删除 IoTDB 时间序列: {} - {}", connection_id, timeseries_path);
  auto path = checked(timeseries_path);
  if (!path) return std::unexpected(std::move(path).error());
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto done = client->execute_query("DELETE TIMESERIES " + *path);
  if (!done) return fail("删除时间序列失败", done.error());
  TESSALINE_LOG_INFO("时间序列 '{}' 删除成功", timeseries_path);
  return json(nullptr);
}

ipc::CommandResult get_iotdb_device_info(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                         std::string device_path) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 设备信息: {} - {}", connection_id, device_path);
  auto path = checked(device_path);
  if (!path) return std::unexpected(std::move(path).error());
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto result = client->execute_query(fmt::format("SHOW TIMESERIES {}.* ", *path));
  if (!result) return fail("获取设备信息失败", result.error());
  ordered_json info;
  info["device"] = device_path;
  info["timeseriesCount"] = first_table(*result).size();
  return ipc::JsonText{info.dump()};
}

ipc::CommandResult get_iotdb_timeseries_info(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                             std::string timeseries_path) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 时间序列信息: {} - {}", connection_id, timeseries_path);
  auto path = checked(timeseries_path);
  if (!path) return std::unexpected(std::move(path).error());
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto result = client->execute_query("SHOW TIMESERIES " + *path);
  if (!result) return fail("获取时间序列信息失败", result.error());
  auto table = first_table(*result);
  if (table.size() == 0) return std::unexpected(utils::Error("时间序列不存在"));
  auto row = (*table.rows)[0];
  auto cell = [&](std::initializer_list<std::string_view> names, std::size_t position) -> std::optional<std::string> {
    auto column = table.column_or(names, position);
    return column ? iotdb_cell_to_string(row, *column) : std::nullopt;
  };
  auto name = cell({"Timeseries", "timeseries"}, 0);
  if (!name) return std::unexpected(utils::Error("时间序列名称不存在"));
  ordered_json info;
  info["name"] = *name;
  auto alias = cell({"Alias", "alias"}, 1);
  info["alias"] = alias ? json(*alias) : json(nullptr);
  info["storage_group"] = cell({"Database", "storage group"}, 2).value_or("");
  info["data_type"] = cell({"DataType", "dataType"}, 3).value_or("UNKNOWN");
  info["encoding"] = cell({"Encoding", "encoding"}, 4).value_or("PLAIN");
  info["compression"] = cell({"Compression", "compression"}, 5).value_or("UNCOMPRESSED");
  info["tags"] = nullptr;
  info["attributes"] = nullptr;
  return ipc::JsonText{info.dump()};
}

ipc::CommandResult get_iotdb_timeseries_statistics(std::shared_ptr<ConnectionService> service,
                                                   std::string connection_id, std::string timeseries_path) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 时间序列统计信息: {} - {}", connection_id, timeseries_path);
  auto nodes = paths::parse_iotdb_path(timeseries_path);
  if (!nodes) return std::unexpected(utils::Error(nodes.error().message()));
  if (nodes->size() < 2) return std::unexpected(utils::Error("时间序列路径必须包含设备和测量点"));
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // The aggregates name the measurement; FROM names its device.
  const std::string measurement = paths::iotdb_node_text(nodes->back());
  nodes->pop_back();
  const std::string device = paths::iotdb_path_text(*nodes);
  auto result = client->execute_query(
      fmt::format("SELECT COUNT({0}), MAX_VALUE({0}), MIN_VALUE({0}), AVG({0}) FROM {1}", measurement, device));
  bool count_only = false;
  std::optional<utils::Error> refusal;
  if (!result) {
    // Text and boolean series have a count but no maximum, minimum or average. The first refusal
    // is the one that tells why, should the count be refused as well.
    refusal = result.error();
    result = client->execute_query(fmt::format("SELECT COUNT({}) FROM {}", measurement, device));
    count_only = true;
  }
  if (!result) return fail("获取统计信息失败", refusal ? *refusal : result.error());
  auto table = first_table(*result);
  // A series that does not exist has no aggregate column at all: that is no count of 0.
  bool counted = false;
  for (std::size_t column = 0; table.columns && column < table.columns->size(); ++column)
    counted = counted || utils::to_lower_text((*table.columns)[column]).starts_with("count(");
  if (!counted)
    return fail("获取统计信息失败",
                refusal ? *refusal : utils::Error(fmt::format("时间序列不存在: {}", timeseries_path)));
  const std::size_t first = table.column({"Time"}) == std::optional<std::size_t>(0) ? 1 : 0;
  json statistics = json::object();
  statistics["timeseries"] = timeseries_path;
  statistics["count"] = 0;
  statistics["max"] = nullptr;
  statistics["min"] = nullptr;
  statistics["avg"] = nullptr;
  if (table.size() > 0) {
    auto row = (*table.rows)[0];
    if (first < row.size() && row[first].is_integer()) statistics["count"] = row[first].integer();
    if (!count_only) {
      const char* keys[] = {"max", "min", "avg"};
      for (std::size_t index = 0; index < 3; ++index)
        if (first + 1 + index < row.size()) statistics[keys[index]] = row[first + 1 + index].to_json();
    }
  }
  return statistics;
}

ipc::CommandResult insert_iotdb_data(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                     std::string device_path, std::int64_t timestamp,
                                     std::vector<std::string> measurements, std::vector<json> values) {
  TESSALINE_LOG_DEBUG("插入 IoTDB 数据: {} - {}", connection_id, device_path);
  if (measurements.size() != values.size()) return std::unexpected(utils::Error("测量点和值的数量不匹配"));
  auto device = checked(device_path);
  if (!device) return std::unexpected(std::move(device).error());
  std::vector<std::string> nodes;
  for (const auto& measurement : measurements) {
    auto name = paths::parse_iotdb_path(measurement);
    if (!name) return std::unexpected(utils::Error(name.error().message()));
    if (name->size() != 1) return std::unexpected(utils::Error(fmt::format("名称 '{}' 只能是一个节点", measurement)));
    nodes.push_back(std::move(name->front()));
  }
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Each value is written as its series' type reads it.
  auto listed = client->execute_query(fmt::format("SHOW TIMESERIES {}.*", *device));
  if (!listed) return fail("插入数据失败", listed.error());
  std::map<std::string, std::string> types;
  {
    auto table = first_table(*listed);
    auto name_column = table.column({"Timeseries", "timeseries"});
    auto type_column = table.column({"DataType", "dataType"});
    for (std::size_t row = 0; name_column && type_column && row < table.size(); ++row) {
      auto name = iotdb_cell_to_string((*table.rows)[row], *name_column);
      auto type = iotdb_cell_to_string((*table.rows)[row], *type_column);
      if (!name || !type) continue;
      if (auto series = paths::parse_iotdb_path(*name); series && !series->empty())
        types[series->back()] = std::move(*type);
    }
  }
  std::string names = "timestamp";
  std::string literals = std::to_string(timestamp);
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    auto type = types.find(nodes[index]);
    auto literal = iotdb_value_literal(values[index],
                                       type == types.end() ? std::nullopt : std::optional<std::string>(type->second),
                                       measurements[index]);
    if (!literal) return std::unexpected(std::move(literal).error());
    names += "," + paths::iotdb_node_text(nodes[index]);
    literals += "," + *literal;
  }
  auto done = client->execute_query(fmt::format("INSERT INTO {}({}) VALUES({})", *device, names, literals));
  if (!done) return fail("插入数据失败", done.error());
  TESSALINE_LOG_INFO("数据插入成功: {} 个测量点", measurements.size());
  return json(nullptr);
}

ipc::CommandResult get_iotdb_timeseries(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                        std::string storage_group, std::string device) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 时间序列列表: {} - {}.{}", connection_id, storage_group, device);
  auto client = database::lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  if (auto locked = client->lock_iotdb()) {
    // Node by node, and always below the storage group.
    auto group = paths::iotdb_database_path(storage_group);
    if (!group) return std::unexpected(utils::Error(group.error().message()));
    auto path = device.empty() ? group : paths::iotdb_child_path(*group, device);
    if (!path) return std::unexpected(utils::Error(path.error().message()));
    auto names = locked->get_timeseries(*path);
    if (!names) return fail("获取时间序列列表失败", names.error());
    return json(*names);
  }
  if (client->object_storage()) return json::array();
  auto schema = ::tessaline::database::get_table_schema(*client, storage_group, device);
  if (!schema) return fail("获取时间序列列表失败", schema.error());
  json names = json::array();
  for (const auto& field : schema->fields) names.push_back(field.name);
  return names;
}

}  // namespace

void register_timeseries_commands(ipc::CommandTable& table) {
  table.add_async("create_iotdb_timeseries",
                  {"connectionService", "connectionId", "timeseriesPath", "dataType", "encoding", "compression"},
                  create_iotdb_timeseries);
  table.add_async("delete_iotdb_timeseries", {"connectionService", "connectionId", "timeseriesPath"},
                  delete_iotdb_timeseries);
  table.add_async("get_iotdb_timeseries", {"connectionService", "connectionId", "storageGroup", "device"},
                  get_iotdb_timeseries);
  table.add_async("get_iotdb_device_info", {"connectionService", "connectionId", "devicePath"}, get_iotdb_device_info);
  table.add_async("get_iotdb_timeseries_info", {"connectionService", "connectionId", "timeseriesPath"},
                  get_iotdb_timeseries_info);
  table.add_async("get_iotdb_timeseries_statistics", {"connectionService", "connectionId", "timeseriesPath"},
                  get_iotdb_timeseries_statistics);
  table.add_async("insert_iotdb_data",
                  {"connectionService", "connectionId", "devicePath", "timestamp", "measurements", "values"},
                  insert_iotdb_data);
}

}  // namespace tessaline::commands::iotdb
