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
#include "ipc/command.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::commands::iotdb {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Below = ::tessaline::database::SeriesStatements::Below;

// Checks the path, builds the statement, runs it, and answers null on success. Encoding and
// compression are optional and reach the builder as given; no default is chosen here.
ipc::CommandResult create_iotdb_timeseries(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                           std::string timeseries_path, std::string data_type,
                                           std::optional<std::string> encoding,
                                           std::optional<std::string> compression) {
  TESSALINE_LOG_DEBUG("创建 IoTDB 时间序列: {} - {}", connection_id, timeseries_path);
  // The dot is part of the test and case counts: "root.sg.d1.s1" passes, while "root" and
  // "Root.sg.d1.s1" are refused. This happens before the connection is looked up.
  if (!timeseries_path.starts_with("root."))
    return std::unexpected(
        utils::Error::invalid_input("时间序列路径必须以 'root.' 开头").with_key("timeseries_path_not_root"));
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto statement = series(*client).create_timeseries(timeseries_path, data_type, encoding, compression);
  // A refusal by the builder is returned unchanged; only a failure of the query below gets the
  // creation message.
  if (!statement) return std::unexpected(std::move(statement).error());
  auto done = client->execute_query(*statement);
  if (!done) return fail("创建时间序列失败", done.error());
  TESSALINE_LOG_INFO("时间序列 '{}' 创建成功", timeseries_path);
  return json(nullptr);
}

ipc::CommandResult delete_iotdb_timeseries(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                           std::string timeseries_path) {
  TESSALINE_LOG_DEBUG("删除 IoTDB 时间序列: {} - {}", connection_id, timeseries_path);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // There is no prefix test here as there is in creation; whatever the builder objects to in the
  // path comes back as its own error.
  auto statement = series(*client).delete_timeseries(timeseries_path);
  if (!statement) return std::unexpected(std::move(statement).error());
  auto done = client->execute_query(*statement);
  if (!done) return fail("删除时间序列失败", done.error());
  TESSALINE_LOG_INFO("时间序列 '{}' 删除成功", timeseries_path);
  return json(nullptr);
}

// Joins two answers: the list of series below the device, then the device listing for its
// alignment. Both queries must succeed, so a failure of the second drops what the first has
// gathered.
ipc::CommandResult get_iotdb_device_info(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                         std::string device_path) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 设备信息: {} - {}", connection_id, device_path);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Children asks for the series under the device path, where get_iotdb_timeseries_info uses
  // Itself for the one series the path names.
  auto statement = series(*client).list_timeseries(device_path, Below::Children);
  if (!statement) return std::unexpected(std::move(statement).error());
  auto result = client->execute_query(*statement);
  if (!result) return fail("获取设备信息失败", result.error());
  auto table = first_table(*result);
  ordered_json info;
  info["device"] = device_path;
  // The count is the number of rows listed, so it matches the length of "timeseries" below.
  info["timeseriesCount"] = table.size();
  // The device's own series as the server lists them, each with its kind.
  ordered_json listed = ordered_json::array();
  // An answer without rows has size 0, so the loop body, which reaches through table.rows, is not
  // entered.
  for (std::size_t index = 0; index < table.size(); ++index) {
    auto row = (*table.rows)[index];
    // Gives null for a missing column or a cell without text, so the page can tell "not stated"
    // from an empty text.
    auto cell = [&](std::initializer_list<std::string_view> names, std::size_t position) -> json {
      auto column = table.column_or(names, position);
      auto text = column ? iotdb_cell_to_string(row, *column) : std::nullopt;
      return text ? json(*text) : json(nullptr);
    };
    // A braced list of name and value pairs becomes one JSON object here, not an array of arrays.
    // The fallback positions skip 1 and 2, which hold alias and database in the same listing, as
    // get_iotdb_timeseries_info reads them.
    listed.push_back({{"path", cell({"Timeseries", "timeseries"}, 0)},
                      {"data_type", cell({"DataType", "dataType"}, 3)},
                      {"encoding", cell({"Encoding", "encoding"}, 4)},
                      {"compression", cell({"Compression", "compression"}, 5)}});
  }
  info["timeseries"] = std::move(listed);
  // Whether the device is aligned is the device listing's to say; a server without the column says nothing.
  info["aligned"] = nullptr;
  // The statement below is put together by hand, so the path first goes through the kind's own
  // path(), which can refuse it. Joining device_path directly would bypass that step.
  auto path = series(*client).path(device_path);
  if (!path) return std::unexpected(std::move(path).error());
  auto devices = client->execute_query("SHOW DEVICES " + *path);
  if (!devices) return fail("获取设备信息失败", devices.error());
  auto device_table = first_table(*devices);
  // Both the column and a first row are needed; otherwise "aligned" stays null. The column is
  // looked up by name only, since a guess by position could read some other column as the answer.
  if (auto column = device_table.column({"IsAligned", "isAligned"}); column && device_table.size() > 0)
    if (auto aligned = iotdb_cell_to_string((*device_table.rows)[0], *column))
      info["aligned"] = utils::to_lower_text(*aligned) == "true";
  return ipc::JsonText{info.dump()};
}

// Describes a single series from the first row of its listing. An empty listing, or a row without
// a name, is a not-found error; other missing details are filled with defaults.
ipc::CommandResult get_iotdb_timeseries_info(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                             std::string timeseries_path) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 时间序列信息: {} - {}", connection_id, timeseries_path);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto statement = series(*client).list_timeseries(timeseries_path, Below::Itself);
  if (!statement) return std::unexpected(std::move(statement).error());
  auto result = client->execute_query(*statement);
  if (!result) return fail("获取时间序列信息失败", result.error());
  auto table = first_table(*result);
  // This check also has to come before the first row is taken below.
  if (table.size() == 0)
    return std::unexpected(utils::Error::not_found("时间序列不存在").with_key("timeseries_missing"));
  auto row = (*table.rows)[0];
  auto cell = [&](std::initializer_list<std::string_view> names, std::size_t position) -> std::optional<std::string> {
    auto column = table.column_or(names, position);
    return column ? iotdb_cell_to_string(row, *column) : std::nullopt;
  };
  auto name = cell({"Timeseries", "timeseries"}, 0);
  if (!name) return std::unexpected(utils::Error::not_found("时间序列名称不存在").with_key("timeseries_name_missing"));
  ordered_json info;
  // The name is the one the server lists, not the path the page sent.
  info["name"] = *name;
  auto alias = cell({"Alias", "alias"}, 1);
  // A series without an alias answers null, while a missing storage group just below becomes an
  // empty text.
  info["alias"] = alias ? json(*alias) : json(nullptr);
  info["storage_group"] = cell({"Database", "storage group"}, 2).value_or("");
  // The last three defaults stand for details the server did not state, so "PLAIN" or
  // "UNCOMPRESSED" in the answer may be either the server's word or this fallback.
  info["data_type"] = cell({"DataType", "dataType"}, 3).value_or("UNKNOWN");
  info["encoding"] = cell({"Encoding", "encoding"}, 4).value_or("PLAIN");
  info["compression"] = cell({"Compression", "compression"}, 5).value_or("UNCOMPRESSED");
  info["tags"] = nullptr;
  info["attributes"] = nullptr;
  return ipc::JsonText{info.dump()};
}

// Asks for count, maximum, minimum and average together, and for the count alone when that fails.
// The page gets the same five keys either way, with null for whatever could not be had.
ipc::CommandResult get_iotdb_timeseries_statistics(std::shared_ptr<ConnectionService> service,
                                                   std::string connection_id, std::string timeseries_path) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 时间序列统计信息: {} - {}", connection_id, timeseries_path);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto statement = series(*client).series_statistics(timeseries_path, false);
  if (!statement) return std::unexpected(std::move(statement).error());
  auto result = client->execute_query(*statement);
  bool count_only = false;
  std::optional<utils::Error> refusal;
  // Every failure of the first query leads here, not only a refusal over the series' type; a
  // broken connection is tried a second time as well.
  if (!result) {
    // Text and boolean series have a count but no maximum, minimum or average. The first refusal
    // is the one that tells why, should the count be refused as well.
    refusal = result.error();
    // This overwrites the failed result, so its error had to be kept in `refusal` beforehand.
    result = client->execute_query(*series(*client).series_statistics(timeseries_path, true));
    count_only = true;
  }
  // Reached with a failed result only after both queries failed, so the message carries the first
  // error.
  if (!result) return fail("获取统计信息失败", refusal ? *refusal : result.error());
  auto table = first_table(*result);
  // A series that does not exist has no aggregate column at all: that is no count of 0.
  bool counted = false;
  // Looks for a heading that begins with "count(" in any case, such as "COUNT(root.sg.d1.s1)".
  // Without a column list the loop does not run and `counted` stays false.
  for (std::size_t column = 0; table.columns && column < table.columns->size(); ++column)
    counted = counted || utils::to_lower_text((*table.columns)[column]).starts_with("count(");
  // If the fallback was used, the first refusal explains more than a missing series would, so it
  // is preferred. Only when the full query succeeded without a count column is the series reported
  // as not found.
  if (!counted)
    return fail("获取统计信息失败", refusal
                                        ? *refusal
                                        : utils::Error::not_found(fmt::format("时间序列不存在: {}", timeseries_path))
                                              .with_key("timeseries_missing", {timeseries_path}));
  // The index of the count cell. When Time leads the columns everything moves by one: for Time,
  // count, max, min, avg it is 1, and max, min and avg are read at 2, 3 and 4.
  const std::size_t first = table.column({"Time"}) == std::optional<std::size_t>(0) ? 1 : 0;
  json statistics = json::object();
  statistics["timeseries"] = timeseries_path;
  // These values stand when the answer has its count column but no row: a count of 0, and null for
  // the rest.
  statistics["count"] = 0;
  statistics["max"] = nullptr;
  statistics["min"] = nullptr;
  statistics["avg"] = nullptr;
  if (table.size() > 0) {
    auto row = (*table.rows)[0];
    // A count cell that is not an integer leaves the 0 set above.
    if (first < row.size() && row[first].is_integer()) statistics["count"] = row[first].integer();
    // After the count-only query the row holds no further aggregates, so the three keys keep their
    // null.
    if (!count_only) {
      // The order must match the order in which series_statistics asks for the aggregates, because
      // the cells are read by position and not by heading.
      const char* keys[] = {"max", "min", "avg"};
      // A row that ends early leaves the remaining keys at null. The cells go out through to_json,
      // so they are not turned into text first.
      for (std::size_t index = 0; index < 3; ++index)
        if (first + 1 + index < row.size()) statistics[keys[index]] = row[first + 1 + index].to_json();
    }
  }
  return statistics;
}

// Writes one row in two queries: the first lists the device's series to learn their types, the
// second inserts. All names and values are checked before the insert, so a refused one leaves
// nothing written.
ipc::CommandResult insert_iotdb_data(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                     std::string device_path, std::int64_t timestamp,
                                     std::vector<std::string> measurements, std::vector<json> values) {
  TESSALINE_LOG_DEBUG("插入 IoTDB 数据: {} - {}", connection_id, device_path);
  // Names and values are paired by index throughout, so unequal lengths are refused before
  // anything else is done.
  if (measurements.size() != values.size())
    return std::unexpected(utils::Error::invalid_input("测量点和值的数量不匹配").with_key("measurement_value_count"));
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  const auto& statements = series(*client);
  // Holds the parsed form of each name, in the order of `measurements`, for looking up its type
  // further down.
  std::vector<std::string> nodes;
  for (const auto& measurement : measurements) {
    auto name = statements.path_nodes(measurement);
    if (!name) return std::unexpected(std::move(name).error());
    // A measurement is one step below the device. "a.b" parses into two nodes and would name a
    // series of another device, so it is refused, with the text as it was given.
    if (name->size() != 1)
      return std::unexpected(utils::Error::invalid_input(fmt::format("名称 '{}' 只能是一个节点", measurement))
                                 .with_key("name_one_node", {measurement}));
    nodes.push_back(std::move(name->front()));
  }
  // Each value is written as its series' type reads it.
  auto listing = statements.list_timeseries(device_path, Below::Children);
  if (!listing) return std::unexpected(std::move(listing).error());
  auto listed = client->execute_query(*listing);
  if (!listed) return fail("插入数据失败", listed.error());
  // Maps a series' node name to its type. Its keys are compared with the parsed names in `nodes`,
  // not with the raw measurement texts.
  const auto types = listed_series_types(*listed, statements);
  // The row starts with the timestamp and then takes one literal per measurement, so literal i
  // stands at index i + 1.
  std::vector<std::string> row{std::to_string(timestamp)};
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    // A series the device does not list yet has no known type. That is no error: value_literal is
    // given nullopt and has to go by the value itself.
    auto type = types.find(nodes[index]);
    auto literal = statements.value_literal(
        values[index], type == types.end() ? std::nullopt : std::optional<std::string>(type->second),
        measurements[index]);
    // The first value that cannot be written as a literal ends the command, with the insert not
    // yet built.
    if (!literal) return std::unexpected(std::move(literal).error());
    row.push_back(std::move(*literal));
  }
  // insert_rows takes a list of rows and gets just one here. The column names are the measurements
  // as the page sent them, in the same order as the literals.
  auto statement = statements.insert_rows(device_path, measurements, {std::move(row)});
  if (!statement) return std::unexpected(std::move(statement).error());
  auto done = client->execute_query(*statement);
  if (!done) return fail("插入数据失败", done.error());
  TESSALINE_LOG_INFO("数据插入成功: {} 个测量点", measurements.size());
  return json(nullptr);
}

ipc::CommandResult get_iotdb_timeseries(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                        std::string storage_group, std::string device) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 时间序列列表: {} - {}.{}", connection_id, storage_group, device);
  auto client = database::lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Goes through the general schema interface, where the storage group takes the place of the
  // schema, the device that of the table, and the series that of the columns.
  auto names = client->schema().column_names(storage_group, device);
  // A path refused as it stands is the whole answer; a server's failure is the listing's.
  if (!names && names.error().kind() == utils::ErrorKind::InvalidInput)
    return std::unexpected(utils::Error(names.error().message(), names.error()).quiet_causes());
  // Reached only for failures other than invalid input, which has been answered above in its own
  // words; these get the listing's message in front.
  if (!names) return fail("获取时间序列列表失败", names.error());
  return json(*names);
}

}  // namespace

// The argument names follow the order of each handler's parameters, without the language checking
// it. Several handlers take texts side by side, such as storage group and device, so a swap here
// would still compile.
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
