#pragma once
// What the query editor asks of a statement text without running it: validation with keyword
// rules, tidying, a short explanation and completion candidates.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/query/statement_guard.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::services::query {

enum class ValidationErrorType { SyntaxError, SemanticError, PermissionError, ResourceError };
enum class ValidationWarningType { Performance, Deprecation, BestPractice };
enum class ValidationSuggestionType { Optimization, Completion, Alternative };
TESSALINE_ENUM(ValidationErrorType);
TESSALINE_ENUM(ValidationWarningType);
TESSALINE_ENUM(ValidationSuggestionType);

struct ValidationError {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::string message;
  ValidationErrorType error_type = ValidationErrorType::SyntaxError;
};
TESSALINE_RECORD(ValidationError);

struct ValidationWarning {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::string message;
  ValidationWarningType warning_type = ValidationWarningType::Performance;
};
TESSALINE_RECORD(ValidationWarning);

struct ValidationSuggestion {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::string message;
  ValidationSuggestionType suggestion_type = ValidationSuggestionType::Optimization;
};
TESSALINE_RECORD(ValidationSuggestion);

struct QueryValidationResult {
  bool valid = true;
  std::vector<ValidationError> errors;
  std::vector<ValidationWarning> warnings;
  std::vector<ValidationSuggestion> suggestions;
};
TESSALINE_RECORD(QueryValidationResult);

//! The guard without switches, reading the text in `dialect` as execute_query's guard does, plus
//! the fixed keyword rules (InfluxQL-style).
QueryValidationResult validate_statement(std::string_view statement,
                                         StatementDialect dialect = StatementDialect::InfluxQL);

//! Every line trimmed, blank lines dropped, joined by line feeds.
std::string format_statement(std::string_view statement);

//! The fixed four-line analysis.
std::string explain_statement(std::string_view statement);

//! The keywords that begin with the upper-cased partial text, in their fixed order.
std::vector<std::string> keyword_suggestions(std::string_view upper_partial);

//! Appends the names whose upper-cased form begins with `upper_partial`, as received.
void append_matching_names(std::vector<std::string>& suggestions, const std::vector<std::string>& names,
                           std::string_view upper_partial);

inline constexpr std::size_t MAX_SUGGESTIONS = 20;

}  // namespace tessaline::services::query
