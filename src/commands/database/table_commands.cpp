// The views of one table (an InfluxDB measurement, an IoTDB device): canned queries, its field
// and tag structure, a few figures about it, and its first rows.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/listing.hpp"
#include "commands/database/log_target.hpp"
#include "database/influxdb/admin_statements.hpp"
#include "database/model/series_columns.hpp"
#include "database/iotdb/paths.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {
namespace {

namespace influxdb = ::tessaline::database::influxdb;
namespace iotdb = ::tessaline::database::iotdb;
using ::tessaline::database::QueryResult;
using ::tessaline::database::StatementLanguage;
using utils::Json;

constexpr StatementLanguage INFLUXQL = StatementLanguage::InfluxQL;

ipc::JsonText result_answer(const QueryResult& result) {
  return ipc::JsonText{::tessaline::database::query_answer_to_json(result)};
}

//! An IoTDB table below its database: a table that already names the database is its full path.
utils::Result<std::string> iotdb_table_path(const std::string& database, const std::string& table) {
  return iotdb::iotdb_child_path(database, table);
}

utils::Result<std::string> iotdb_table_statement(std::string_view query_type, const std::string& path,
                                                 std::optional<std::uint32_t> limit) {
  std::string limit_text = limit ? fmt::format(" LIMIT {}", *limit) : "";
  if (query_type == "SELECT") return fmt::format("SELECT * FROM {}{}", path, limit_text);
  if (query_type == "COUNT") return fmt::format("SELECT COUNT(*) FROM {}", path);
  if (query_type == "FIRST") return fmt::format("SELECT * FROM {} LIMIT 1", path);
  return fmt::format("SELECT * FROM {} ORDER BY time DESC LIMIT 1", path);
}

bool known_query_type(std::string_view query_type) {
  return query_type == "SELECT" || query_type == "COUNT" || query_type == "FIRST" || query_type == "LAST";
}

ipc::CommandResult execute_table_query(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                       std::string database, std::string table, std::string query_type,
                                       std::optional<std::uint32_t> limit) {
  TESSALINE_LOG_DEBUG("处理表查询命令: {} - {} - {} - {}", connection_id, database, table, query_type);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  if (!known_query_type(query_type)) return std::unexpected(fmt::format("不支持的查询类型: {}", query_type));
  std::string statement;
  std::optional<StatementLanguage> language;
  if (is_iotdb(*client)) {
    auto path = iotdb_table_path(database, table);
    if (!path) return fail("执行表查询失败", path.error(), "table_query_failed");
    statement = iotdb_table_statement(query_type, *path, limit).value();
  } else {
    statement = *influxdb::table_query_statement(query_type, table, limit);
    language = INFLUXQL;
  }
  auto result = client->execute_query(statement, database, language);
  if (!result) return fail("执行表查询失败", result.error(), "table_query_failed");
  return result_answer(*result);
}

//! What an IoTDB device answers for tags: it has none.
QueryResult no_tags_result() {
  QueryResult result;
  result.execution_time = 1;
  result.row_count = 0;
  result.columns = std::vector<std::string>{};
  return result;
}

ipc::CommandResult get_table_structure(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                       std::string database, std::string table) {
  TESSALINE_LOG_DEBUG("处理获取表结构命令: {} - {} - {}", connection_id, database, table);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  QueryResult fields;
  QueryResult tags;
  if (is_iotdb(*client)) {
    auto path = iotdb_table_path(database, table);
    if (!path) return fail("获取字段信息失败", path.error(), "field_info_failed");
    auto listed = client->execute_query(fmt::format("SHOW TIMESERIES {}.*", *path), database);
    if (!listed) return fail("获取字段信息失败", listed.error(), "field_info_failed");
    fields = std::move(*listed);
    tags = no_tags_result();
  } else {
    auto listed = client->execute_query(influxdb::show_field_keys_statement(database, table), database, INFLUXQL);
    if (!listed) return fail("获取字段信息失败", listed.error(), "field_info_failed");
    fields = std::move(*listed);
    auto tag_keys = client->execute_query(influxdb::show_tag_keys_statement(database, table), database, INFLUXQL);
    if (!tag_keys) return fail("获取标签信息失败", tag_keys.error(), "tag_info_failed");
    tags = std::move(*tag_keys);
  }
  return Json{{"fields", ::tessaline::database::query_result_to_value(fields)},
              {"measurement", table},
              {"tags", ::tessaline::database::query_result_to_value(tags)}};
}

//! A count that could not be taken is no measurement either.
PointCount counted_points(const utils::Result<QueryResult>& counted) {
  if (!counted) return PointCount{.points = 0, .estimated = true};
  return point_count(*counted);
}

//! The time of the only row of an edge-point query, read from its time column.
Json edge_time(const utils::Result<QueryResult>& answer) {
  if (!answer) return nullptr;
  auto series = first_series(*answer);
  if (!series || series->rows->empty()) return nullptr;
  auto time = ::tessaline::database::text_in(series->rows->front(),
                                             ::tessaline::database::column_index(*series->columns, "time"));
  if (!time) return nullptr;
  return std::string(*time);
}

ipc::CommandResult get_table_statistics(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                        std::string database, std::string table) {
  TESSALINE_LOG_DEBUG("处理获取表统计信息命令: {} - {} - {}", connection_id, database, table);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  if (client->object_storage() != nullptr)
    return Json{{"message", "Statistics not yet implemented"}, {"object", table}, {"type", "ObjectStorage"}};
  if (is_iotdb(*client)) {
    auto path = iotdb_table_path(database, table);
    PointCount count{.points = 0, .estimated = true};
    if (path) count = counted_points(client->execute_query(fmt::format("SELECT COUNT(*) FROM {}", *path)));
    return Json{{"timeseries", table},
                {"totalRecords", count.points},
                {"totalRecordsEstimated", count.estimated},
                {"type", "IoTDB"}};
  }
  auto count = counted_points(client->execute_query(influxdb::count_statement(table), database, INFLUXQL));
  auto first = edge_time(client->execute_query(influxdb::edge_point_statement(table, false), database, INFLUXQL));
  auto last = edge_time(client->execute_query(influxdb::edge_point_statement(table, true), database, INFLUXQL));
  auto rows_of = [&](const std::string& statement) -> std::size_t {
    auto answer = client->execute_query(statement, database, INFLUXQL);
    return answer ? first_series_row_count(*answer) : 0;
  };
  auto field_count = rows_of(influxdb::show_field_keys_statement(database, table));
  auto tag_count = rows_of(influxdb::show_tag_keys_statement(database, table));
  return Json{{"database", database},
              {"fieldCount", field_count},
              {"firstTimestamp", std::move(first)},
              {"lastTimestamp", std::move(last)},
              {"measurement", table},
              {"tagCount", tag_count},
              {"totalRecords", count.points},
              {"totalRecordsEstimated", count.estimated},
              {"type", "InfluxDB"}};
}

ipc::CommandResult preview_table_data(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                      std::string database, std::string table, std::optional<std::int64_t> limit) {
  TESSALINE_LOG_DEBUG("处理预览表数据命令: {} - {} - {}", connection_id, database, table);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  std::int64_t rows = limit.value_or(100);
  std::string statement;
  std::optional<StatementLanguage> language;
  if (is_iotdb(*client)) {
    auto path = iotdb_table_path(database, table);
    if (!path) return fail("预览表数据失败", path.error(), "table_preview_failed");
    statement = fmt::format("SELECT * FROM {} LIMIT {}", *path, rows);
  } else {
    statement = influxdb::preview_statement(table, rows);
    language = INFLUXQL;
  }
  auto result = client->execute_query(statement, database, language);
  if (!result) return fail("预览表数据失败", result.error(), "table_preview_failed");
  return result_answer(*result);
}

}  // namespace

void register_table_commands(ipc::CommandTable& table) {
  table.add_async("execute_table_query",
                  {"connectionService", "connectionId", "database", "table", "queryType", "limit"},
                  execute_table_query);
  table.add_async("get_table_structure", {"connectionService", "connectionId", "database", "table"},
                  get_table_structure);
  table.add_async("get_table_statistics", {"connectionService", "connectionId", "database", "table"},
                  get_table_statistics);
  table.add_async("preview_table_data", {"connectionService", "connectionId", "database", "table", "limit"},
                  preview_table_data);
}

}  // namespace tessaline::commands::database
