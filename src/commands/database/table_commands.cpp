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
#include "database/model/series_columns.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"
#include "utils/error.hpp"

namespace tessaline::commands::database {
namespace {

using ::tessaline::database::KindStatement;
using ::tessaline::database::QueryResult;
using utils::Json;

// Hands on the query's answer as finished JSON text; shared by the table query and the preview.
ipc::JsonText result_answer(const QueryResult& result) {
  return ipc::JsonText{::tessaline::database::query_answer_to_json(result)};
}

// The comparison is exact, so SELECT passes and select is refused.
bool known_query_type(std::string_view query_type) {
  return query_type == "SELECT" || query_type == "COUNT" || query_type == "FIRST" || query_type == "LAST";
}

ipc::CommandResult execute_table_query(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                       std::string database, std::string table, std::string query_type,
                                       std::optional<std::uint32_t> limit) {
  TESSALINE_LOG_DEBUG("处理表查询命令: {} - {} - {} - {}", connection_id, database, table, query_type);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Tested before the statement is built, so the kind's table_query is asked only for these four
  // types. The connection comes first: with an unknown connection and an unknown type, the
  // connection is what gets reported.
  if (!known_query_type(query_type))
    return std::unexpected(utils::Error(fmt::format("不支持的查询类型: {}", query_type), utils::ErrorKind::Unsupported)
                               .with_key("query_type_unsupported", {std::string(query_type)}));
  // The limit goes to the kind as it came, absent or not; no default is filled in here as
  // preview_table_data does.
  auto statement = client->statements().table_query(query_type, database, table, limit);
  if (!statement) return fail("执行表查询失败", statement.error(), "table_query_failed");
  auto result = client->execute_query(statement->text, database, statement->language);
  if (!result) return fail("执行表查询失败", result.error(), "table_query_failed");
  return result_answer(*result);
}

//! What a table without tags (an IoTDB device) answers for them.
QueryResult no_tags_result() {
  QueryResult result;
  result.execution_time = 1;
  result.row_count = 0;
  result.columns = std::vector<std::string>{};
  return result;
}

// Runs the field listing and then, where the kind has one, the tag listing, and answers both as
// whole query results and not as lists of names. If either query fails, the command fails and no
// half structure is returned.
ipc::CommandResult get_table_structure(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                       std::string database, std::string table) {
  TESSALINE_LOG_DEBUG("处理获取表结构命令: {} - {} - {}", connection_id, database, table);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto listing = client->statements().field_listing(database, table);
  if (!listing) return fail("获取字段信息失败", listing.error(), "field_info_failed");
  auto fields = client->execute_query(listing->text, database, listing->language);
  if (!fields) return fail("获取字段信息失败", fields.error(), "field_info_failed");
  // Tables without tags answer an empty tag listing.
  QueryResult tags = no_tags_result();
  // Without a tag listing the prepared empty result stays in place. A listing that exists but
  // fails is an error, so the page can tell no tags from tags that could not be read.
  if (auto tag_listing = client->statements().tag_listing(database, table)) {
    auto tag_keys = client->execute_query(tag_listing->text, database, tag_listing->language);
    if (!tag_keys) return fail("获取标签信息失败", tag_keys.error(), "tag_info_failed");
    tags = std::move(*tag_keys);
  }
  return Json{{"fields", ::tessaline::database::query_result_to_value(*fields)},
              {"measurement", table},
              {"tags", ::tessaline::database::query_result_to_value(tags)}};
}

//! A count that could not be taken is no measurement either.
PointCount counted_points(const utils::Result<QueryResult>& counted) {
  // The estimated mark keeps this 0 from being read as an exact count of an empty table. A count
  // that succeeds is judged by point_count: a single count of 120 is exact, while 120 and 80 give
  // an estimated 120.
  if (!counted) return PointCount{.points = 0, .estimated = true};
  return point_count(*counted);
}

//! The time of the only row of an edge-point query, read from its time column.
Json edge_time(const utils::Result<QueryResult>& answer) {
  // Whatever is missing on the way, be it the answer, a series, a row or the time text, ends in
  // null, so an unknown time does not fail the statistics.
  if (!answer) return nullptr;
  auto series = first_series(*answer);
  // The test for rows has to come before front() below, which needs at least one.
  if (!series || series->rows->empty()) return nullptr;
  auto time = ::tessaline::database::text_in(series->rows->front(),
                                             ::tessaline::database::column_index(*series->columns, "time"));
  if (!time) return nullptr;
  // Copies the text out, because the series only points into `answer`, which the callers pass as a
  // temporary.
  return std::string(*time);
}

// Takes one of three ways: the kind answers the statistics itself, or it has no edge points and
// only the points are counted, or the figures are gathered here one query after another.
ipc::CommandResult get_table_statistics(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                        std::string database, std::string table) {
  TESSALINE_LOG_DEBUG("处理获取表统计信息命令: {} - {} - {}", connection_id, database, table);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // The outer layer tells whether the kind answers for itself, the inner one whether that
  // succeeded. Only an empty outer layer leads on to the queries below; a failure is returned.
  if (auto answered = client->schema().table_statistics(database, table)) {
    if (!*answered) return fail("获取表统计信息失败", answered->error(), "table_statistics_failed");
    return std::move(**answered);
  }
  const auto& statements = client->statements();
  // Turns a statement that could not be built into a failed result, so that counted_points and
  // edge_time treat it just like a query that failed.
  auto run = [&](const utils::Result<KindStatement>& statement) -> utils::Result<QueryResult> {
    if (!statement) return std::unexpected(statement.error());
    return client->execute_query(statement->text, database, statement->language);
  };
  // Built first because it decides between the two answers below; the statement is kept and run
  // later for the first timestamp.
  auto first_statement = statements.edge_point(table, false);
  if (!first_statement) {
    // A kind without edge points (IoTDB) counts its device's points only.
    auto counting = statements.point_count(database, table);
    // Stays as it is when no counting statement can be built, which gives the same figures as a
    // count that failed.
    PointCount count{.points = 0, .estimated = true};
    if (counting) count = counted_points(client->execute_query(counting->text, std::nullopt, counting->language));
    // This answer names the table under "timeseries" instead of "measurement" and has no
    // timestamps and no field or tag counts, so a reader of it must not expect those keys.
    return Json{{"timeseries", table},
                {"totalRecords", count.points},
                {"totalRecordsEstimated", count.estimated},
                {"type", std::string(client->kind_name())}};
  }
  // From here on a failing query costs only its own figure: the count becomes an estimated 0, a
  // time becomes null, and a field or tag count becomes 0.
  auto count = counted_points(run(statements.point_count(database, table)));
  auto first = edge_time(run(*first_statement));
  // The test of the first edge point stands for both ends: a kind that offers the first is taken
  // to offer the last.
  auto last = edge_time(run(*statements.edge_point(table, true)));
  // Gives 0 for an absent statement as well as for a failed query, so a count of 0 does not tell
  // the two apart.
  auto rows_of = [&](const std::optional<KindStatement>& statement) -> std::size_t {
    if (!statement) return 0;
    auto answer = run(*statement);
    return answer ? first_series_row_count(*answer) : 0;
  };
  auto fields = statements.field_listing(database, table);
  // The field listing is a result and the tag listing an optional, so a refused field listing is
  // turned into 0 here, while rows_of itself deals with an absent tag listing. Rows usage and idle
  // give a field count of 2.
  auto field_count = fields ? rows_of(*fields) : 0;
  auto tag_count = rows_of(statements.tag_listing(database, table));
  return Json{{"database", database},
              {"fieldCount", field_count},
              {"firstTimestamp", std::move(first)},
              {"lastTimestamp", std::move(last)},
              {"measurement", table},
              {"tagCount", tag_count},
              {"totalRecords", count.points},
              {"totalRecordsEstimated", count.estimated},
              {"type", std::string(client->kind_name())}};
}

ipc::CommandResult preview_table_data(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                      std::string database, std::string table, std::optional<std::int64_t> limit) {
  TESSALINE_LOG_DEBUG("处理预览表数据命令: {} - {} - {}", connection_id, database, table);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Only an absent limit becomes 100; a given one, such as 20, goes to the kind unchanged.
  std::int64_t rows = limit.value_or(100);
  auto statement = client->statements().preview(database, table, rows);
  if (!statement) return fail("预览表数据失败", statement.error(), "table_preview_failed");
  auto result = client->execute_query(statement->text, database, statement->language);
  if (!result) return fail("预览表数据失败", result.error(), "table_preview_failed");
  return result_answer(*result);
}

}  // namespace

// As with the other families, the names stand in the order of the handler's parameters. The two
// entries that end in "limit" take it as an optional, but of different types: unsigned 32-bit for
// the table query, signed 64-bit for the preview.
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
