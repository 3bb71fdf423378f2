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
#include "database/table_schema.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {
namespace {

using ::tessaline::database::KindStatement;
using ::tessaline::database::QueryResult;
using utils::Json;

//! The names a listing's answer holds, where its statement says they stand.
std::vector<std::string> listed_names(const QueryResult& result, const KindStatement& statement) {
  // A kind that matches by any case may offer several column names, and the first one present in
  // the answer is used. The views point into `statement`, which outlives the call.
  if (statement.names_by_any_case)
    return collect_iotdb_column_texts(
        result, std::vector<std::string_view>(statement.name_columns.begin(), statement.name_columns.end()));
  // Reads only the first name of the list, so a statement that is not matched by any case must
  // name at least one column. A key found in two series comes back twice: series cpu with "host"
  // and series mem with "host" give host, host.
  return collect_column_texts(result, std::string_view(statement.name_columns.front()), SeriesScope::All);
}

//! Runs a listing the kind built and reads its names; the failure under `what`.
ipc::CommandResult run_listing(const DatabaseClient& client, const std::string& database,
                               const utils::Result<KindStatement>& statement, const char* what, const char* key) {
  // Takes the statement still wrapped in its result, so a caller can pass on what the kind built
  // without testing it. A refusal to build and a failed query then reach the page under the same
  // `what` and `key`.
  if (!statement) return fail(what, statement.error(), key);
  auto result = client.execute_query(statement->text, database, statement->language);
  if (!result) return fail(what, result.error(), key);
  // An answer that holds no names is a success with an empty list, not a failure.
  return Json(listed_names(*result, *statement));
}

//! None, or Some("name"), as the entry lines show an optional measurement.
std::string debug_option(const std::optional<std::string>& value) {
  // Borrows the quoting and escaping of debug_list and cuts off its brackets: for cpu the list
  // text is ["cpu"], 7 characters, and substr(1, 5) leaves "cpu" in quotes, which gives
  // Some("cpu").
  if (!value) return "None";
  return fmt::format("Some({})", debug_list({*value}).substr(1, debug_list({*value}).size() - 2));
}

// Serves both listing commands registered below. The kind is asked first whether the name stands
// for a management node; only when it has no such listing is the name read as a database.
ipc::CommandResult list_measurements(ConnectionService& service, const std::string& connection_id,
                                     const std::string& database) {
  auto client = lookup_client(service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Once the kind gives a management listing, its outcome is final: a failing query is returned as
  // the failure and the name is not tried again as a database.
  if (auto listing = client->statements().management_listing(database)) {
    TESSALINE_LOG_DEBUG("处理管理节点查询: {}", database);
    TESSALINE_LOG_DEBUG("执行管理查询: {}", listing->text);
    return run_listing(*client, database, *listing, "管理查询失败", "admin_query_failed");
  }
  auto names = client->get_measurements(database);
  if (!names) return fail("获取测量列表失败", names.error(), "list_measurements_failed");
  return Json(*names);
}

// Checks the name against the current listing, then removes the measurement in one of two ways,
// and answers null on success. The arguments are held by value, so the call keeps its own share of
// the service and its own strings for as long as it runs.
ipc::CommandResult drop_measurement(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                    std::string database, std::string measurement) {
  TESSALINE_LOG_DEBUG("处理删除测量命令: {} - {} - {}", connection_id, database, measurement);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Only a measurement the server lists, and only one: the user picked it from that list.
  auto names = client->get_measurements(database);
  if (!names) return fail("删除测量失败", names.error(), "drop_measurement_failed");
  // The comparison is exact, letter case included. With cpu wanted, a listing of cpu and CPU
  // counts 1 and goes on; cpu listed twice counts 2 and is refused, and nothing has been removed
  // at that point.
  auto matches = std::ranges::count(*names, measurement);
  if (matches == 0) return fail("删除测量失败", fmt::format("测量不存在: {}", measurement));
  if (matches > 1) return fail("删除测量失败", fmt::format("测量名称匹配多个测量: {}", measurement));
  // Two layers are tested here. The outer one tells whether the administration handles the removal
  // itself, the inner one whether that worked. Only an empty outer layer leads to the drop
  // statement, so a failed removal is reported and not tried again by statement.
  if (auto removed = client->administration().remove_table(database, measurement)) {
    if (!*removed) return fail("删除测量失败", removed->error(), "drop_measurement_failed");
  } else {
    // The drop statement may be refused by the kind, in which case nothing is sent to the server.
    auto statement = client->statements().drop_table(measurement);
    if (!statement) return fail("删除测量失败", statement.error(), "drop_measurement_failed");
    auto result = client->execute_query(statement->text, database, statement->language);
    if (!result) return fail("删除测量失败", result.error(), "drop_measurement_failed");
  }
  // Both ways of removal meet here, and each failure has returned before, so these log lines stand
  // for a removal that was carried out.
  TESSALINE_LOG_INFO("测量 '{}' 删除成功", measurement);
  // An explicit action confirmed in the page: not subject to the editor's statement switches.
  TESSALINE_LOG_WARN("已删除数据库 {} 的测量 {} (连接 {})", database, measurement, connection_id);
  return Json(nullptr);
}

// Lists the field keys of one measurement, or of the database when `measurement` is absent, in the
// form the kind's field listing gives them.
ipc::CommandResult get_field_keys(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                  std::string database, std::optional<std::string> measurement) {
  TESSALINE_LOG_DEBUG("处理获取字段键命令: {} - {} - {}", connection_id, database, debug_option(measurement));
  // Tested before the connection is looked up, so a management node answers an empty list even
  // when the connection id is unknown.
  if (::tessaline::database::is_management_node_name(database)) {
    TESSALINE_LOG_DEBUG("管理节点不支持字段查询: {}", database);
    return Json::array();
  }
  // A database name may hold blanks (InfluxDB allows them), so a blank is no sign of a system node.
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  TESSALINE_LOG_DEBUG("🔍 commands/database.rs字段查询 - 数据库类型: {}, database: {}, measurement: {}",
                      kind_name(*client), database, debug_option(measurement));
  auto statement = client->statements().field_listing(database, measurement);
  // Only the log line needs this test, because it reads the statement's text. A refused statement
  // still goes to run_listing, which turns it into the failure.
  if (statement) TESSALINE_LOG_DEBUG("🔍 commands/database.rs生成{}字段查询: {}", kind_name(*client), statement->text);
  return run_listing(*client, database, statement, "获取字段键失败", "list_field_keys_failed");
}

ipc::CommandResult get_tag_keys(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                std::string database, std::optional<std::string> measurement) {
  TESSALINE_LOG_DEBUG("处理获取标签键命令: {} - {} - {}", connection_id, database, debug_option(measurement));
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  TESSALINE_LOG_DEBUG("🔍 commands/database.rs标签查询 - 数据库类型: {}, database: {}, measurement: {}",
                      kind_name(*client), database, debug_option(measurement));
  auto statement = client->statements().tag_listing(database, measurement);
  // An absent listing means that the kind has no tags, which is an ordinary answer here: the page
  // gets an empty list and no query is run.
  if (!statement) {
    TESSALINE_LOG_DEBUG("🔍 commands/database.rs {}不支持标签，返回空结果", kind_name(*client));
    return Json::array();
  }
  TESSALINE_LOG_DEBUG("🔍 commands/database.rs生成{}标签查询: {}", kind_name(*client), statement->text);
  return run_listing(*client, database, *statement, "获取标签键失败", "list_tag_keys_failed");
}

// Unlike get_tag_keys, this has no empty answer for a kind that cannot list: a refused statement
// comes back as a failure through run_listing.
ipc::CommandResult get_tag_values(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                  std::string database, std::string tag_key, std::optional<std::string> measurement) {
  TESSALINE_LOG_DEBUG("处理获取标签值命令: {} - {} - {} - {}", connection_id, database, tag_key,
                      debug_option(measurement));
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  return run_listing(*client, database, client->statements().tag_value_listing(database, tag_key, measurement),
                     "获取标签值失败", "list_tag_values_failed");
}

ipc::CommandResult get_table_schema(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                    std::string database, std::string measurement) {
  TESSALINE_LOG_DEBUG("处理获取表结构命令: {} - {} - {}", connection_id, database, measurement);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto schema = ::tessaline::database::get_table_schema(*client, database, measurement);
  if (!schema) return fail("获取表结构失败", schema.error(), "table_schema_failed");
  // The schema is handed on as finished JSON text, not as a Json value like the listings above.
  return ipc::JsonText{utils::to_json_text(*schema)};
}

// Counts the values of one tag by running the same value listing as get_tag_values and counting
// its rows, so the server sends every value of the listing even though only the number is
// answered.
ipc::CommandResult get_tag_cardinality(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                       std::string database, std::string table, std::string tag) {
  TESSALINE_LOG_DEBUG("处理获取标签基数命令: {} - {} - {} - {}", connection_id, database, table, tag);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Only tables with tags have values to count.
  if (!client->statements().tag_listing(database, table))
    return std::unexpected(
        utils::Error(fmt::format("获取标签值失败: {} 的表没有标签", kind_name(*client)), utils::ErrorKind::Unsupported)
            .with_key("tag_values_no_tags", {std::string(kind_name(*client))}));
  auto statement = client->statements().tag_value_listing(database, tag, table);
  if (!statement)
    return std::unexpected(
        utils::Error::wrap("获取标签值失败", std::move(statement).error()).with_key("list_tag_values_failed"));
  auto result = client->execute_query(statement->text, database, statement->language);
  // The page shows this failure itself; it is not logged here.
  if (!result)
    return std::unexpected(
        utils::Error::wrap("获取标签值失败", std::move(result).error()).with_key("list_tag_values_failed"));
  // Each row of the first series counts as one value, whatever its cell holds: rows web1, web2 and
  // web3 give 3. An answer without a series gives 0, not a failure.
  return Json{{"cardinality", first_series_row_count(*result)}, {"database", database}, {"table", table}, {"tag", tag}};
}

}  // namespace

// The names of each entry stand in the same order as the parameters of its handler. Several of
// those are plain strings, so exchanging two names would still compile; change both sides
// together.
void register_measurement_commands(ipc::CommandTable& table) {
  // This command and the next differ only in their log line; both answer through
  // list_measurements.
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
  // Here the tag key stands between the database and the measurement, as in the signature of
  // get_tag_values.
  table.add_async("get_tag_values", {"connectionService", "connectionId", "database", "tagKey", "measurement"},
                  get_tag_values);
}

}  // namespace tessaline::commands::database
