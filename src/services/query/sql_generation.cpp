#include "services/query/sql_generation.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "database/client.hpp"
#include "database/statement_readers.hpp"
#include "utils/record_fields.hpp"
#include "utils/rfc3339.hpp"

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

const database::StatementReader& influxql() {
  return database::statement_reader(database::StatementLanguage::InfluxQL);
}
std::string influxql_identifier(std::string_view name) { return influxql().identifier(name); }
std::string iotdb_path(std::string_view path) {
  return database::statement_reader(database::StatementLanguage::IoTDBSql).identifier(path);
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

bool digits(std::string_view text, std::size_t count) {
  return text.size() == count && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

//! The other time literals InfluxQL reads: a date alone (2024-01-01) and a date with a time after a
//! blank (2024-01-01 12:30:00, with an optional fraction of a second).
bool is_influxql_date(std::string_view text) {
  auto date = text.substr(0, 10);
  if (!(date.size() == 10 && digits(date.substr(0, 4), 4) && date[4] == '-' && digits(date.substr(5, 2), 2) &&
        date[7] == '-' && digits(date.substr(8, 2), 2)))
    return false;
  auto month = std::stoi(std::string(date.substr(5, 2)));
  auto day = std::stoi(std::string(date.substr(8, 2)));
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (text.size() == 10) return true;
  auto time = text.substr(10);
  if (time.size() < 9 || time[0] != ' ' || !digits(time.substr(1, 2), 2) || time[3] != ':' ||
      !digits(time.substr(4, 2), 2) || time[6] != ':' || !digits(time.substr(7, 2), 2))
    return false;
  auto fraction = time.substr(9);
  return fraction.empty() || (fraction.size() >= 2 && fraction.size() <= 10 && fraction[0] == '.' &&
                              digits(fraction.substr(1), fraction.size() - 1));
}

//! A time as it goes into InfluxQL: an RFC 3339 literal in quotes, or now() with an optional
//! duration added or taken away, written out again from its parts.
utils::Result<std::string> influxql_time(std::string_view text) {
  auto trimmed = trim_blanks(text);
  if (trimmed.starts_with("now()")) {
    auto rest = trim_blanks(trimmed.substr(5));
    if (rest.empty()) return std::string("now()");
    char sign = rest.front();
    auto duration = trim_blanks(rest.substr(1));
    if ((sign == '-' || sign == '+') && duration != "INF" && duration != "inf" && influxql().is_duration(duration))
      return fmt::format("now() {} {}", sign, duration);
  } else if ((utils::parse_rfc3339(trimmed) || is_influxql_date(trimmed)) &&
             trimmed.find_first_of("'\\") == std::string_view::npos) {
    return fmt::format("'{}'", trimmed);
  }
  return std::unexpected(utils::Error::invalid_input(fmt::format("时间范围格式无效: {}", text))
                             .with_key("time_range_format_invalid", {std::string(text)}));
}

std::string join(const std::vector<std::string>& items, auto&& quote) {
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += quote(item);
  }
  return joined;
}

//! A field the page wrote as an expression (a call or an alias) rather than a bare name:
//! it goes in as written, provided it reads as one expression (no statement separator, comment or
//! open quote that could carry more than the expression).
bool is_safe_expression(const std::string& text) {
  auto tokens = influxql().tokens(text);
  if (tokens.empty()) return false;
  bool expression = false;
  for (std::size_t index = 0; index < tokens.size(); ++index) {
    const auto& token = tokens[index];
    using Kind = database::StatementToken::Kind;
    if (token.kind == Kind::Separator || token.kind == Kind::Comment || token.unterminated) return false;
    // A call or an alias; a name with a hyphen or a slash in it stays a name.
    if (token.kind == Kind::Symbol && token.text == "(") expression = true;
    if (index > 0 && token.is_word("AS")) expression = true;
  }
  return expression;
}

std::string field_name(const std::string& name) {
  if (name == "*") return name;
  return is_safe_expression(name) ? name : influxql_identifier(name);
}

bool is_function_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return !(name.front() >= '0' && name.front() <= '9');
}

//! Whether the inside of a call holds more than one name: an argument list or a nested call.
bool holds_arguments(std::string_view inner) {
  auto tokens = influxql().tokens(inner);
  return std::ranges::any_of(tokens, [](const auto& token) {
    return token.kind == database::StatementToken::Kind::Symbol && (token.text == "," || token.text == "(");
  });
}

//! An aggregate written as FUNC(field) or FUNC(*) keeps its call with the field quoted (the field
//! as named, blanks and all); a call with arguments (PERCENTILE(value, 95)) and any other
//! expression (mean(value) AS m) go in as written; anything else is taken as a field name.
std::string aggregate_expression(const std::string& expression) {
  auto open = expression.find('(');
  if (open != std::string::npos && expression.back() == ')' && is_function_name(expression.substr(0, open))) {
    auto inner = std::string_view(expression).substr(open + 1, expression.size() - open - 2);
    if (inner == "*") return fmt::format("{}(*)", expression.substr(0, open));
    auto tokens = influxql().tokens(inner);
    bool quoted_name = tokens.size() == 1 && tokens.front().kind == database::StatementToken::Kind::QuotedIdentifier &&
                       !tokens.front().unterminated && tokens.front().text == inner;
    if (quoted_name) return expression;
    if (!holds_arguments(inner)) return fmt::format("{}({})", expression.substr(0, open), influxql_identifier(inner));
  }
  return field_name(expression);
}

//! The request's names, each in the form its statements take.
struct Target {
  std::string database;
  std::string measurement;
  std::uint32_t limit;
  bool iotdb_by_names;
  bool iotdb_by_database;
  std::string path;
  std::string m;
  std::string d;
};

Target target_of(const SqlGenerationRequest& request) {
  Target target;
  target.database = request.database.value_or("");
  target.measurement = request.measurement.value_or("");
  target.limit = request.limit.value_or(100);
  const auto& database = target.database;
  const auto& measurement = target.measurement;
  using database::DatabaseClientKind;
  target.iotdb_by_names =
      database::kind_of_names(request.database_type, {database, measurement}) == DatabaseClientKind::IoTDB;
  target.iotdb_by_database = database::kind_of_names(request.database_type, {database}) == DatabaseClientKind::IoTDB;
  target.path = database.empty() || measurement.starts_with(database)
                    ? iotdb_path(measurement)
                    : iotdb_path(fmt::format("{}.{}", database, measurement));
  target.m = influxql_identifier(measurement);
  target.d = influxql_identifier(database);
  return target;
}

utils::Result<SqlGenerationResult> time_series_sql(const SqlGenerationRequest& request, const Target& target) {
  std::string sql;
  if (request.time_range) {
    auto start = influxql_time(request.time_range->start);
    if (!start) return std::unexpected(std::move(start).error());
    auto end = influxql_time(request.time_range->end);
    if (!end) return std::unexpected(std::move(end).error());
    sql =
        fmt::format("SELECT * FROM {} WHERE time >= {} AND time <= {} LIMIT {}", target.m, *start, *end, target.limit);
  } else {
    sql = fmt::format("SELECT * FROM {} WHERE time >= now() - 1h LIMIT {}", target.m, target.limit);
  }
  return SqlGenerationResult{.sql = sql, .description = "查询指定时间范围的时序数据"};
}

SqlGenerationResult aggregation_sql(const SqlGenerationRequest& request, const Target& target) {
  auto expression = request.fields ? join(*request.fields, aggregate_expression) : std::string("COUNT(*)");
  auto sql = fmt::format("SELECT {} FROM {}", expression, target.m);
  if (request.group_by && !request.group_by->empty())
    sql += " GROUP BY " + join(*request.group_by, [](const std::string& name) { return influxql_identifier(name); });
  return SqlGenerationResult{.sql = sql, .description = "执行聚合查询"};
}

SqlGenerationResult select_fields_sql(const SqlGenerationRequest& request, const Target& target) {
  std::string sql;
  if (target.iotdb_by_names) {
    auto fields = request.fields ? join(*request.fields, [](const std::string& name) { return iotdb_path(name); })
                                 : std::string("*");
    sql = fmt::format("SELECT {} FROM {} LIMIT {}", fields, target.path, target.limit);
  } else {
    auto fields = request.fields ? join(*request.fields, field_name) : std::string("*");
    sql = fmt::format("SELECT {} FROM {} LIMIT {}", fields, target.m, target.limit);
  }
  return SqlGenerationResult{.sql = sql, .description = "查询指定字段的数据"};
}

SqlGenerationResult show_tag_keys_sql(const Target& target) {
  const auto& database = target.database;
  const auto& measurement = target.measurement;
  std::string sql;
  if (target.iotdb_by_database)
    sql = measurement.empty() ? fmt::format("SHOW DEVICES {}.**", iotdb_path(database))
                              : fmt::format("SHOW DEVICES {}", iotdb_path(fmt::format("{}.{}", database, measurement)));
  else
    sql = measurement.empty() ? fmt::format("SHOW TAG KEYS ON {}", target.d)
                              : fmt::format("SHOW TAG KEYS ON {} FROM {}", target.d, target.m);
  return SqlGenerationResult{.sql = sql, .description = "显示测量中的所有标签键"};
}

SqlGenerationResult show_tag_values_sql(const SqlGenerationRequest& request, const Target& target) {
  std::string sql = target.measurement.empty() ? fmt::format("SHOW TAG VALUES ON {}", target.d)
                                               : fmt::format("SHOW TAG VALUES ON {} FROM {}", target.d, target.m);
  if (request.tags && !request.tags->empty())
    sql += fmt::format(" WITH KEY = {}", influxql_identifier(request.tags->front()));
  return SqlGenerationResult{.sql = sql, .description = "显示指定标签的所有值"};
}

SqlGenerationResult show_field_keys_sql(const Target& target) {
  const auto& database = target.database;
  const auto& measurement = target.measurement;
  std::string sql;
  if (target.iotdb_by_database)
    sql = measurement.empty()
              ? fmt::format("SHOW TIMESERIES {}.**", iotdb_path(database))
              : fmt::format("SHOW TIMESERIES {}.*", iotdb_path(fmt::format("{}.{}", database, measurement)));
  else
    sql = measurement.empty() ? fmt::format("SHOW FIELD KEYS ON {}", target.d)
                              : fmt::format("SHOW FIELD KEYS ON {} FROM {}", target.d, target.m);
  return SqlGenerationResult{.sql = sql, .description = "显示测量中的所有字段键"};
}

}  // namespace

utils::Result<SqlGenerationResult> generate_sql(const SqlGenerationRequest& request) {
  const Target target = target_of(request);
  const auto& type = request.sql_type;
  const auto& m = target.m;
  const auto& path = target.path;

  if (type == "select_all") {
    auto sql = target.iotdb_by_names ? fmt::format("SELECT * FROM {} LIMIT {}", path, target.limit)
                                     : fmt::format("SELECT * FROM {} LIMIT {}", m, target.limit);
    return SqlGenerationResult{.sql = sql, .description = "查询测量中的所有数据"};
  }
  if (type == "time_series") return time_series_sql(request, target);
  if (type == "aggregation") return aggregation_sql(request, target);
  if (type == "select_fields") return select_fields_sql(request, target);
  if (type == "count_records") {
    auto sql = target.iotdb_by_names ? fmt::format("SELECT COUNT(*) FROM {}", path)
                                     : fmt::format("SELECT COUNT(*) FROM {}", m);
    return SqlGenerationResult{.sql = sql, .description = "统计记录总数"};
  }
  if (type == "show_tag_keys") return show_tag_keys_sql(target);
  if (type == "show_tag_values") return show_tag_values_sql(request, target);
  if (type == "show_field_keys") return show_field_keys_sql(target);
  if (type == "show_measurements") {
    auto sql =
        target.database.empty() ? std::string("SHOW MEASUREMENTS") : fmt::format("SHOW MEASUREMENTS ON {}", target.d);
    return SqlGenerationResult{.sql = sql, .description = "显示数据库中的所有测量"};
  }
  if (type == "describe_measurement")
    return SqlGenerationResult{.sql = fmt::format("SHOW SERIES FROM {} LIMIT 1", m),
                               .description = "描述测量的结构信息"};
  return std::unexpected(
      utils::Error("不支持的 SQL 类型", utils::ErrorKind::Unsupported).with_key("sql_type_unsupported"));
}

}  // namespace tessaline::services::query
