/*
 * Checks, tidies, explains and completes a statement text without running it. In validation the
 * guard from statement_guard.hpp alone decides whether the text is valid; the keyword rules after
 * it only add warnings and suggestions to the same result. Tidying asks the InfluxQL lexer which
 * line breaks belong to a token, and the explanation rests on detect_sql_type. Completion compares
 * an upper-cased prefix with a fixed list and with names the caller supplies. The codecs at the
 * top tie the result types to their field and value texts.
 */
#include "services/query/statement_text.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "utils/logger.hpp"
#include "utils/record_fields.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::services::query {

// The checks are part of validate_query, whose records belong to the query commands.
constexpr std::string_view LOG_TARGET = "Tessaline::commands::query";

using utils::field;
using utils::RecordCodec;

// The texts stand in the order of the enumerators in statement_text.hpp, so a new enumerator needs
// its text at the same position. The codec is a function-local static, built once on the first
// call, and C++ makes that initialisation thread-safe.
TESSALINE_ENUM(ValidationErrorType) {
  static const utils::EnumCodec codec{"SyntaxError", "SemanticError", "PermissionError", "ResourceError"};
  return codec;
}
TESSALINE_ENUM(ValidationWarningType) {
  static const utils::EnumCodec codec{"Performance", "Deprecation", "BestPractice"};
  return codec;
}
TESSALINE_ENUM(ValidationSuggestionType) {
  static const utils::EnumCodec codec{"Optimization", "Completion", "Alternative"};
  return codec;
}

// Pairs each member pointer with its key text, so renaming a member leaves the key as it was,
// while editing the quoted text changes the format.
TESSALINE_RECORD(ValidationError) {
  using R = ValidationError;
  static const RecordCodec codec{"ValidationError", field<&R::line>("line"), field<&R::column>("column"),
                                 field<&R::message>("message"), field<&R::error_type>("error_type")};
  return codec;
}
TESSALINE_RECORD(ValidationWarning) {
  using R = ValidationWarning;
  static const RecordCodec codec{"ValidationWarning", field<&R::line>("line"), field<&R::column>("column"),
                                 field<&R::message>("message"), field<&R::warning_type>("warning_type")};
  return codec;
}
TESSALINE_RECORD(ValidationSuggestion) {
  using R = ValidationSuggestion;
  static const RecordCodec codec{"ValidationSuggestion", field<&R::line>("line"), field<&R::column>("column"),
                                 field<&R::message>("message"), field<&R::suggestion_type>("suggestion_type")};
  return codec;
}
TESSALINE_RECORD(QueryValidationResult) {
  using R = QueryValidationResult;
  static const RecordCodec codec{"QueryValidationResult", field<&R::valid>("valid"), field<&R::errors>("errors"),
                                 field<&R::warnings>("warnings"), field<&R::suggestions>("suggestions")};
  return codec;
}

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string danger(std::string_view keyword) {
  return fmt::format("检测到潜在的危险操作: {}，请确认操作的安全性", keyword);
}

// The order here is the order of the candidates in keyword_suggestions. Entries must be upper
// case, because the comparison there is case-sensitive. The array size is written out: a twentieth
// entry does not compile until it is raised.
constexpr std::array<std::string_view, 19> KEYWORDS{"SELECT",
                                                    "FROM",
                                                    "WHERE",
                                                    "GROUP BY",
                                                    "ORDER BY",
                                                    "LIMIT",
                                                    "SHOW DATABASES",
                                                    "SHOW MEASUREMENTS",
                                                    "SHOW TIMESERIES",
                                                    "SHOW DEVICES",
                                                    "SHOW FIELD KEYS",
                                                    "SHOW TAG KEYS",
                                                    "SHOW STORAGE GROUP",
                                                    "CREATE DATABASE",
                                                    "DROP DATABASE",
                                                    "CREATE RETENTION POLICY",
                                                    "SHOW RETENTION POLICIES",
                                                    "SHOW SERIES",
                                                    "SHOW STATS"};

}  // namespace

// The keyword rules run even when the guard has refused the text, so one result can carry an error
// and hints together. For "select * from cpu" they add two warnings (the star, no time range) and
// two suggestions (LIMIT, aggregates).
QueryValidationResult validate_statement(std::string_view statement, StatementDialect dialect) {
  QueryValidationResult result;
  if (auto safe = validate_query_safety(statement, std::nullopt, dialect); !safe) {
    result.valid = false;
    // The position is not set, so line and column keep their default of 1.
    result.errors.push_back({.message = safe.error().render(), .error_type = ValidationErrorType::SyntaxError});
  } else {
    TESSALINE_LOG_DEBUG("查询验证通过");
  }
  // The rules below search this lower-cased copy, so their search texts must be lower case too.
  // They match plain substrings and do not use the dialect.
  auto text = utils::to_lower_text(statement);
  auto warn = [&](ValidationWarningType type, std::string message) {
    result.warnings.push_back({.message = std::move(message), .warning_type = type});
  };
  auto suggest = [&](ValidationSuggestionType type, std::string message) {
    result.suggestions.push_back({.message = std::move(message), .suggestion_type = type});
  };
  // "time >" also covers "time >=", and likewise for "<". An equality such as "time = 0" does not
  // count as a bound.
  bool time_bound = contains(text, "time >") || contains(text, "time <");
  if (contains(text, "select *"))
    warn(ValidationWarningType::Performance, "建议避免使用 SELECT *，明确指定需要的字段可以提高查询性能");
  // Both parts are needed to stay quiet: a WHERE on a tag alone still gets this warning.
  if (!contains(text, "where") || !time_bound)
    warn(ValidationWarningType::Performance, "建议添加时间范围限制以提高查询性能和减少资源消耗");
  if (!contains(text, "limit"))
    suggest(ValidationSuggestionType::Optimization, "考虑添加 LIMIT 子句来限制返回的结果数量");
  if (contains(text, "\""))
    suggest(ValidationSuggestionType::Alternative, "字段名包含特殊字符时使用双引号是正确的做法");
  // One of these five calls anywhere in the text is enough to silence the warning.
  if (contains(text, "group by") && !contains(text, "mean(") && !contains(text, "sum(") && !contains(text, "count(") &&
      !contains(text, "max(") && !contains(text, "min("))
    warn(ValidationWarningType::BestPractice, "使用 GROUP BY 时通常需要配合聚合函数使用");
  // Fires for a bare number, as in "time > 1700000000000", but not for "time > now() - 1h". A
  // single quote anywhere in the text is taken as the absolute form.
  if (time_bound && !contains(text, "now()") && !contains(text, "'"))
    suggest(ValidationSuggestionType::Alternative,
            "时间值建议使用 now() 相对时间或 '2023-01-01T00:00:00Z' 格式的绝对时间");
  // These four add a warning but leave `valid` alone; refusing a statement is up to the guard
  // above.
  if (contains(text, "drop")) warn(ValidationWarningType::BestPractice, danger("DROP"));
  if (contains(text, "delete")) warn(ValidationWarningType::BestPractice, danger("DELETE"));
  if (contains(text, "truncate")) warn(ValidationWarningType::BestPractice, danger("TRUNCATE"));
  if (contains(text, "alter")) warn(ValidationWarningType::BestPractice, danger("ALTER"));
  // Comes on top of the missing-range warning: "where host = 'a'" without any "time" gets both.
  if (contains(text, "where") && !contains(text, "time"))
    suggest(ValidationSuggestionType::Optimization, "建议在 WHERE 子句中包含时间字段，这是 InfluxDB 的主要索引");
  if (contains(text, "select") && !contains(text, "mean(") && !contains(text, "sum("))
    suggest(ValidationSuggestionType::Optimization,
            "对于时序数据，考虑使用聚合函数如 mean(), sum(), count() 来减少返回的数据量");
  if (contains(text, "group by time("))
    suggest(ValidationSuggestionType::Optimization, "GROUP BY time() 的时间间隔应该根据数据密度和查询时间范围来选择");
  return result;
}

// Cuts the text at line feeds that lie outside multi-line tokens, then trims and joins the pieces.
// Blank lines between statements vanish, while a multi-line string or comment keeps its inner
// lines as written.
std::string format_statement(std::string_view statement) {
  // A line break inside a string, a quoted name, a regex or a comment is part of it, not the end
  // of a line to tidy.
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  // Only tokens that contain a line feed matter here, so the list stays short and is empty for
  // most one-line statements.
  for (const auto& token : lex_statement(statement, StatementDialect::InfluxQL))
    if (token.kind != database::StatementToken::Kind::Word && token.text.find('\n') != std::string_view::npos)
      kept.emplace_back(token.offset_in(statement), token.offset_in(statement) + token.text.size());
  auto inside_kept = [&](std::size_t position) {
    // The range end is one past the token: a token of 5 bytes at offset 7 gives 7 and 12, so
    // breaks at 8 to 11 are kept and one at 12 ends the line.
    return std::ranges::any_of(kept,
                               [&](const auto& range) { return position > range.first && position < range.second; });
  };
  std::string formatted;
  std::size_t start = 0;
  // `start` may equal the size after a trailing line feed; substr then returns an empty piece,
  // which is dropped.
  while (start <= statement.size()) {
    auto end = statement.find('\n', start);
    while (end != std::string_view::npos && inside_kept(end)) end = statement.find('\n', end + 1);
    if (end == std::string_view::npos) end = statement.size();
    auto line = utils::trim_white_space(statement.substr(start, end - start));
    if (!line.empty()) {
      if (!formatted.empty()) formatted.push_back('\n');
      formatted += line;
    }
    // Steps over the line feed. For the last piece `end` is the size, so this goes past it and
    // ends the loop: "a\n\n b" has size 5, and `start` runs 0, 2, 3, 6.
    start = end + 1;
  }
  return formatted;
}

// The kind is read in the default InfluxQL dialect. Kinds without a case here, INSERT or DROP for
// instance, keep the "other" text set at the start.
std::string explain_statement(std::string_view statement) {
  std::string_view kind = "其他操作";
  switch (detect_sql_type(statement)) {
    case SqlType::Select:
    case SqlType::SelectGroup:
    case SqlType::SelectAggregate:
      kind = "数据查询";
      break;
    case SqlType::Show:
      kind = "元数据查询";
      break;
    default:
      break;
  }
  return fmt::format(
      "查询分析:\n- 查询长度: {} 字符\n- 查询类型: {}\n- 建议: 使用适当的时间范围和 LIMIT 子句来优化性能",
      utils::count_characters(statement), kind);
}

// The caller must upper-case the partial text first. "SHOW S" yields SHOW STORAGE GROUP, SHOW
// SERIES and SHOW STATS, and an empty text yields the whole list.
std::vector<std::string> keyword_suggestions(std::string_view upper_partial) {
  std::vector<std::string> suggestions;
  for (auto keyword : KEYWORDS)
    if (keyword.starts_with(upper_partial)) suggestions.emplace_back(keyword);
  return suggestions;
}

// Upper-cases a copy for the comparison only, so "CP" matches "cpu" and "cpu" is what gets added.
// Existing entries stay, duplicates are not removed, and MAX_SUGGESTIONS is not applied here.
void append_matching_names(std::vector<std::string>& suggestions, const std::vector<std::string>& names,
                           std::string_view upper_partial) {
  for (const auto& name : names)
    if (utils::to_upper_text(name).starts_with(upper_partial)) suggestions.push_back(name);
}

}  // namespace tessaline::services::query
