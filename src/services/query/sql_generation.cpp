/*
 * Turns a structured request into one statement and a description for the page. generate_sql looks
 * the type up in a fixed table, converts the request to the generator's own form with defaults for
 * what is absent, and hands it to the database layer, which writes the text. A type missing from
 * the table and an empty answer from that layer give the same error; a failure inside the answer
 * is passed on with its own reason. The codecs at the top tie the records' members to their field
 * names.
 */
#include "services/query/sql_generation.hpp"

#include <algorithm>
#include <string>

#include "database/client.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::services::query {

using utils::field;
using utils::RecordCodec;

TESSALINE_RECORD(TimeRange) {
  using R = TimeRange;
  static const RecordCodec codec{"TimeRange", field<&R::start>("start"), field<&R::end>("end")};
  return codec;
}
TESSALINE_RECORD(OrderBy) {
  using R = OrderBy;
  static const RecordCodec codec{"OrderBy", field<&R::field>("field"), field<&R::direction>("direction")};
  return codec;
}
TESSALINE_RECORD(SqlGenerationRequest) {
  using R = SqlGenerationRequest;
  static const RecordCodec codec{"SqlGenerationRequest",
                                 field<&R::sql_type>("sql_type"),
                                 field<&R::database>("database"),
                                 field<&R::measurement>("measurement"),
                                 field<&R::fields>("fields"),
                                 field<&R::tags>("tags"),
                                 field<&R::time_range>("time_range"),
                                 field<&R::limit>("limit"),
                                 field<&R::group_by>("group_by"),
                                 field<&R::order_by>("order_by"),
                                 field<&R::database_type>("database_type")};
  return codec;
}
TESSALINE_RECORD(SqlGenerationResult) {
  using R = SqlGenerationResult;
  static const RecordCodec codec{"SqlGenerationResult", field<&R::sql>("sql"), field<&R::description>("description")};
  return codec;
}

namespace {

//! A type of statement, what the page says of it, and whether the table's name tells the kind as
//! well as the database's (a listing of a database is told by the database alone).
struct GeneratedType {
  std::string_view sql_type;
  std::string_view description;
  bool told_by_table;
};

// A type must be listed here to be generated at all: the lookup runs before the database layer is
// asked. The first column is matched exactly, letter case included.
constexpr GeneratedType TYPES[] = {
    {"select_all", "查询测量中的所有数据", true},
    {"time_series", "查询指定时间范围的时序数据", true},
    {"aggregation", "执行聚合查询", true},
    {"select_fields", "查询指定字段的数据", true},
    {"count_records", "统计记录总数", true},
    {"show_tag_keys", "显示测量中的所有标签键", false},
    {"show_tag_values", "显示指定标签的所有值", false},
    {"show_field_keys", "显示测量中的所有字段键", false},
    {"show_measurements", "显示数据库中的所有测量", false},
    {"describe_measurement", "描述测量的结构信息", true},
};

// Shared by both ways a type can turn out unsupported, so the page receives one key for them.
utils::Error unsupported_type() {
  return utils::Error("不支持的 SQL 类型", utils::ErrorKind::Unsupported).with_key("sql_type_unsupported");
}

// Absent names become empty strings and an absent limit becomes 100, while a given limit is passed
// on as it is, 0 included. Fields, tags and grouping stay optional, so the generator can tell an
// absent list from an empty one.
database::GeneratorRequest generator_request(const SqlGenerationRequest& request) {
  database::GeneratorRequest generated{.sql_type = request.sql_type,
                                       .database = request.database.value_or(""),
                                       .measurement = request.measurement.value_or(""),
                                       .fields = request.fields,
                                       .tags = request.tags,
                                       .limit = request.limit.value_or(100),
                                       .group_by = request.group_by};
  if (request.time_range)
    generated.time_range =
        database::GeneratorRequest::TimeRange{.start = request.time_range->start, .end = request.time_range->end};
  return generated;
}

}  // namespace

utils::Result<SqlGenerationResult> generate_sql(const SqlGenerationRequest& request) {
  const auto type = std::ranges::find(TYPES, std::string_view(request.sql_type), &GeneratedType::sql_type);
  if (type == std::end(TYPES)) return std::unexpected(unsupported_type());
  const auto generated = generator_request(request);
  // The names passed in braces help to tell the kind of database. For "count_records" both
  // database and measurement go in; for "show_tag_keys" only the database does, though the
  // measurement still reaches the generator inside `generated`.
  auto statement =
      type->told_by_table
          ? database::generated_statement(request.database_type, {generated.database, generated.measurement}, generated)
          : database::generated_statement(request.database_type, {generated.database}, generated);
  // The answer has two layers: the outer one is empty when there is no statement for this type,
  // the inner one carries either the text or the reason it was refused.
  if (!statement) return std::unexpected(unsupported_type());
  if (!*statement) return std::unexpected(std::move(*statement).error());
  return SqlGenerationResult{.sql = std::move(**statement), .description = std::string(type->description)};
}

}  // namespace tessaline::services::query
