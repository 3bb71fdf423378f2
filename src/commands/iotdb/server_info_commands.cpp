// What an IoTDB server tells about itself: version and counts, cluster nodes, users, functions and
// triggers. Rows are read by column name, so the 0.x and the 1.x/2.x layouts both come out right.
#include <charconv>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "commands/iotdb/access.hpp"
#include "commands/iotdb/cells.hpp"
#include "commands/iotdb/families.hpp"
#include "commands/iotdb/log_target.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::iotdb {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

//! The number of a COUNT answer: its count cell, not its number of rows.
std::uint64_t count_of(const ::tessaline::database::QueryResult& result) {
  auto table = first_table(result);
  // An empty answer counts as 0 and ends here, before the first row is reached for below.
  if (table.size() == 0) return 0;
  auto row = (*table.rows)[0];
  auto column = table.column_or({"count", "Count"}, 0);
  // A row may hold fewer cells than the column index asks for, so the index is checked first. A
  // cell that is not an integer does not end the search; it falls through to the scan.
  if (column && *column < row.size() && row[*column].is_integer()) return row[*column].unsigned_integer();
  // Takes the first integer cell wherever it stands. With no column named count and a row of
  // ("root.sg", 7), position 0 is text, so the scan goes on and returns 7.
  for (auto cell : row)
    if (cell.is_integer()) return cell.unsigned_integer();
  // A row without an integer cell gives 0, the same answer as a true count of zero.
  return 0;
}

// Runs three queries one after another and answers only when all three succeed; the first failure
// ends the command with its own message, and no partial info goes out.
ipc::CommandResult get_iotdb_server_info(std::shared_ptr<ConnectionService> service, std::string connection_id) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 服务器信息: {}", connection_id);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto version = client->execute_query(series(*client).version());
  if (!version) return fail("查询版本信息失败", version.error());
  // The version has to be asked first: its answer tells the server's generation, which the
  // statement counting the databases depends on.
  auto groups = client->execute_query(series(*client).count_databases(generation_of(*version)));
  if (!groups) return fail("查询存储组数量失败", groups.error());
  auto timeseries = client->execute_query(series(*client).count_timeseries());
  if (!timeseries) return fail("查询时间序列数量失败", timeseries.error());
  json info = json::object();
  info["connection_id"] = connection_id;
  info["storage_group_count"] = count_of(*groups);
  info["timeseries_count"] = count_of(*timeseries);
  auto table = first_table(*version);
  // The version goes out as the rows of its answer in JSON, not as a single text, and as null when
  // the answer holds no table.
  info["version"] = table.rows ? json(table.rows->to_json()) : json(nullptr);
  return info;
}

//! A port cell: an integer, or a text of decimal digits; anything else is 0.
std::int32_t port_of(::tessaline::database::RowRef row, std::optional<std::size_t> column) {
  // An absent column and a row too short to reach it both read as port 0.
  if (!column || *column >= row.size()) return 0;
  auto cell = row[*column];
  std::int64_t value = 0;
  if (cell.kind() == ::tessaline::database::CellKind::Integer) {
    value = cell.integer();
  } else if (cell.is_text()) {
    std::string_view text = cell.text();
    // std::from_chars takes no leading plus sign, so one is removed first: "+6667" is read as
    // 6667.
    if (text.starts_with('+')) text.remove_prefix(1);
    // from_chars stops quietly at the first character it cannot use, so the end is compared as
    // well: "6667x" parses 6667 but leaves the x, and becomes 0. An empty text or a number too
    // large for 64 bits becomes 0 too.
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size()) value = 0;
  }
  // Keeps the low 32 bits instead of clamping: 4294973963, which is 2^32 + 6667, comes out as
  // 6667.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Turns each usable row of the cluster answer into one node object. The objects are ordered_json
// and leave as finished text, so the keys stay in the order they are set here; plain json would
// sort them.
ipc::CommandResult get_iotdb_cluster_info(std::shared_ptr<ConnectionService> service, std::string connection_id) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 集群信息: {}", connection_id);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto result = client->execute_query(series(*client).cluster());
  if (!result) return fail("获取集群信息失败", result.error());
  auto table = first_table(*result);
  // Columns are resolved once for the whole table, by name first and by the given position when no
  // name matches. The same indexes then serve every row.
  const auto id = table.column_or({"NodeID"}, 0), type = table.column_or({"NodeType"}, 1);
  const auto status = table.column_or({"Status"}, 2);
  const auto host = table.column_or({"InternalAddress", "Host"}, 3),
             port = table.column_or({"InternalPort", "Port"}, 4);
  ordered_json nodes = ordered_json::array();
  if (table.rows)
    for (auto row : *table.rows) {
      // A short row is logged and left out while the others are still listed. Port is the fifth
      // column by position, so a row of four cells passes this check and gets port 0 from port_of.
      if (row.size() < 4) {
        TESSALINE_LOG_WARN("IoTDB 集群节点数据格式不正确，期望至少 4 列，实际 {} 列", row.size());
        continue;
      }
      // The fallback stands in both for a column the answer lacks and for a cell that yields no
      // text. The lambda captures the current row, so it is made anew for each one.
      auto text = [&](std::optional<std::size_t> column, std::string fallback) {
        return column ? iotdb_cell_to_string(row, *column).value_or(fallback) : fallback;
      };
      ordered_json node;
      node["node_id"] = text(id, "");
      node["node_type"] = text(type, "");
      node["host"] = text(host, "");
      // The port goes out as a number, while the other fields of a node are texts.
      node["port"] = port_of(row, port);
      node["status"] = text(status, "UNKNOWN");
      nodes.push_back(std::move(node));
    }
  return ipc::JsonText{nodes.dump()};
}

ipc::CommandResult get_iotdb_users(std::shared_ptr<ConnectionService> service, std::string connection_id) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 用户列表: {}", connection_id);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto result = client->execute_query(series(*client).users());
  if (!result) return fail("获取用户列表失败", result.error());
  auto table = first_table(*result);
  const auto name = table.column_or({"User", "user"}, 0);
  ordered_json users = ordered_json::array();
  // With no table or no name column the answer is an empty list, not an error.
  if (table.rows && name)
    for (auto row : *table.rows) {
      auto user = iotdb_cell_to_string(row, *name);
      if (!user) continue;
      ordered_json entry;
      entry["username"] = *user;
      // Judged from the name alone, not from any grant: exactly "root", or "admin" anywhere in it,
      // case-sensitive. So "db_admin" is true and "Admin" is false.
      entry["is_admin"] = *user == "root" || user->find("admin") != std::string::npos;
      entry["privileges"] = ordered_json::array();
      users.push_back(std::move(entry));
    }
  return ipc::JsonText{users.dump()};
}

ipc::CommandResult get_iotdb_functions(std::shared_ptr<ConnectionService> service, std::string connection_id) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 函数列表: {}", connection_id);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto result = client->execute_query(series(*client).functions());
  if (!result) return fail("获取函数列表失败", result.error());
  auto table = first_table(*result);
  const auto name = table.column_or({"FunctionName", "function name"}, 0);
  const auto type = table.column_or({"FunctionType", "function type"}, 1);
  const auto class_name = table.column_or({"ClassName(UDF)", "ClassName", "class name"}, 2);
  // Looked up by name only, with no position to fall back on: a server without this column gets a
  // null description, not the text of some other column.
  const auto description = table.column({"Description"});
  ordered_json functions = ordered_json::array();
  if (table.rows)
    for (auto row : *table.rows) {
      // Three cells are the least a row needs, because the fallback positions above run from 0 to
      // 2. Description is not counted, being optional.
      if (row.size() < 3) {
        TESSALINE_LOG_WARN("IoTDB 函数数据格式不正确，期望至少 3 列，实际 {} 列", row.size());
        continue;
      }
      // Returns an optional instead of a filled-in default, so that each field below chooses its
      // own: an empty text, "UDF" or null.
      auto text = [&](std::optional<std::size_t> column) {
        return column ? iotdb_cell_to_string(row, *column) : std::nullopt;
      };
      ordered_json entry;
      entry["name"] = text(name).value_or("");
      entry["function_type"] = text(type).value_or("UDF");
      entry["class_name"] = text(class_name).value_or("");
      auto described = text(description);
      // Null means the server gave no description; an empty text it did send stays an empty text.
      entry["description"] = described ? ordered_json(*described) : ordered_json(nullptr);
      functions.push_back(std::move(entry));
    }
  return ipc::JsonText{functions.dump()};
}

ipc::CommandResult get_iotdb_triggers(std::shared_ptr<ConnectionService> service, std::string connection_id) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 触发器列表: {}", connection_id);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto result = client->execute_query(series(*client).triggers());
  if (!result) return fail("获取触发器列表失败", result.error());
  auto table = first_table(*result);
  // The five lookups fall back on positions 0 to 4, which is why a row below must have at least
  // five cells. A change to these positions has to be matched there.
  const auto name = table.column_or({"TriggerName", "trigger"}, 0), status = table.column_or({"State", "status"}, 1);
  const auto event = table.column_or({"Event", "event"}, 2), path = table.column_or({"PathPattern", "path"}, 3);
  const auto class_name = table.column_or({"ClassName", "class name"}, 4);
  ordered_json triggers = ordered_json::array();
  if (table.rows)
    for (auto row : *table.rows) {
      if (row.size() < 5) {
        TESSALINE_LOG_WARN("IoTDB 触发器数据格式不正确，期望至少 5 列，实际 {} 列", row.size());
        continue;
      }
      auto text = [&](std::optional<std::size_t> column, std::string fallback) {
        return column ? iotdb_cell_to_string(row, *column).value_or(fallback) : fallback;
      };
      ordered_json entry;
      entry["name"] = text(name, "");
      // A missing state is shown as "UNKNOWN"; the other fields fall back on an empty text.
      entry["status"] = text(status, "UNKNOWN");
      entry["event"] = text(event, "");
      entry["path"] = text(path, "");
      entry["class_name"] = text(class_name, "");
      triggers.push_back(std::move(entry));
    }
  return ipc::JsonText{triggers.dump()};
}

}  // namespace

// The argument names of each command stand in the order of its handler's parameters. Reordering or
// adding a parameter means changing the list here as well.
void register_server_info_commands(ipc::CommandTable& table) {
  table.add_async("get_iotdb_server_info", {"connectionService", "connectionId"}, get_iotdb_server_info);
  table.add_async("get_iotdb_cluster_info", {"connectionService", "connectionId"}, get_iotdb_cluster_info);
  table.add_async("get_iotdb_users", {"connectionService", "connectionId"}, get_iotdb_users);
  table.add_async("get_iotdb_functions", {"connectionService", "connectionId"}, get_iotdb_functions);
  table.add_async("get_iotdb_triggers", {"connectionService", "connectionId"}, get_iotdb_triggers);
}

}  // namespace tessaline::commands::iotdb
