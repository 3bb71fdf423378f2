#include "database/influxdb/generated_statements.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "database/influxdb/statement_readers.hpp"
#include "database/model/statement_reader.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::database::influxdb {
namespace {

using utils::Result;

const StatementReader& influxql() { return *statement_reader(StatementLanguage::InfluxQL); }
std::string identifier(std::string_view name) { return influxql().identifier(name); }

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
Result<std::string> influxql_time(std::string_view text) {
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
    using Kind = StatementToken::Kind;
    if (token.kind == Kind::Separator || token.kind == Kind::Comment || token.unterminated) return false;
    // A call or an alias; a name with a hyphen or a slash in it stays a name.
    if (token.kind == Kind::Symbol && token.text == "(") expression = true;
    if (index > 0 && token.is_word("AS")) expression = true;
  }
  return expression;
}

std::string field_name(const std::string& name) {
  if (name == "*") return name;
  return is_safe_expression(name) ? name : identifier(name);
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
    return token.kind == StatementToken::Kind::Symbol && (token.text == "," || token.text == "(");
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
    bool quoted_name = tokens.size() == 1 && tokens.front().kind == StatementToken::Kind::QuotedIdentifier &&
                       !tokens.front().unterminated && tokens.front().text == inner;
    if (quoted_name) return expression;
    if (!holds_arguments(inner)) return fmt::format("{}({})", expression.substr(0, open), identifier(inner));
  }
  return field_name(expression);
}

Result<std::string> time_series(const GeneratorRequest& request, const std::string& m) {
  if (!request.time_range) return fmt::format("SELECT * FROM {} WHERE time >= now() - 1h LIMIT {}", m, request.limit);
  TESSALINE_ASSIGN_OR_RETURN(auto start, influxql_time(request.time_range->start));
  TESSALINE_ASSIGN_OR_RETURN(auto end, influxql_time(request.time_range->end));
  return fmt::format("SELECT * FROM {} WHERE time >= {} AND time <= {} LIMIT {}", m, start, end, request.limit);
}

std::string aggregation(const GeneratorRequest& request, const std::string& m) {
  auto expression = request.fields ? join(*request.fields, aggregate_expression) : std::string("COUNT(*)");
  auto sql = fmt::format("SELECT {} FROM {}", expression, m);
  if (request.group_by && !request.group_by->empty())
    sql += " GROUP BY " + join(*request.group_by, [](const std::string& name) { return identifier(name); });
  return sql;
}

class InfluxQLGenerator final : public StatementGenerator {
 public:
  std::optional<Result<std::string>> generate(const GeneratorRequest& request) const override {
    const auto& type = request.sql_type;
    const auto& measurement = request.measurement;
    const auto m = identifier(measurement);
    const auto d = identifier(request.database);
    const bool whole_database = measurement.empty();
    if (type == "select_all") return fmt::format("SELECT * FROM {} LIMIT {}", m, request.limit);
    if (type == "time_series") return time_series(request, m);
    if (type == "aggregation") return aggregation(request, m);
    if (type == "select_fields") {
      auto fields = request.fields ? join(*request.fields, field_name) : std::string("*");
      return fmt::format("SELECT {} FROM {} LIMIT {}", fields, m, request.limit);
    }
    if (type == "count_records") return fmt::format("SELECT COUNT(*) FROM {}", m);
    if (type == "show_tag_keys")
      return whole_database ? fmt::format("SHOW TAG KEYS ON {}", d) : fmt::format("SHOW TAG KEYS ON {} FROM {}", d, m);
    if (type == "show_tag_values") {
      auto sql =
          whole_database ? fmt::format("SHOW TAG VALUES ON {}", d) : fmt::format("SHOW TAG VALUES ON {} FROM {}", d, m);
      if (request.tags && !request.tags->empty())
        sql += fmt::format(" WITH KEY = {}", identifier(request.tags->front()));
      return sql;
    }
    if (type == "show_field_keys")
      return whole_database ? fmt::format("SHOW FIELD KEYS ON {}", d)
                            : fmt::format("SHOW FIELD KEYS ON {} FROM {}", d, m);
    if (type == "show_measurements")
      return request.database.empty() ? std::string("SHOW MEASUREMENTS") : fmt::format("SHOW MEASUREMENTS ON {}", d);
    if (type == "describe_measurement") return fmt::format("SHOW SERIES FROM {} LIMIT 1", m);
    return std::nullopt;
  }
};

}  // namespace

const StatementGenerator& statement_generator() {
  static const InfluxQLGenerator generator;
  return generator;
}

}  // namespace tessaline::database::influxdb
