#pragma once
// Quick statements built from a structured request, in the dialect of the kind the request names
// (by the page's word for it, else by its names); the kind writes them, quoting every name with its
// own helpers and taking times only as RFC 3339 texts or now() expressions, so that no request can
// change what a statement does.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "utils/error.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::services::query {

struct TimeRange {
  std::string start;
  std::string end;
};
TESSALINE_RECORD(TimeRange);

struct OrderBy {
  std::string field;
  std::string direction;
};
TESSALINE_RECORD(OrderBy);

struct SqlGenerationRequest {
  std::string sql_type;
  std::optional<std::string> database;
  std::optional<std::string> measurement;
  std::optional<std::vector<std::string>> fields;
  std::optional<std::vector<std::string>> tags;
  std::optional<TimeRange> time_range;
  std::optional<std::uint32_t> limit;
  std::optional<std::vector<std::string>> group_by;
  std::optional<OrderBy> order_by;
  std::optional<std::string> database_type;
};
TESSALINE_RECORD(SqlGenerationRequest);

struct SqlGenerationResult {
  std::string sql;
  std::string description;
};
TESSALINE_RECORD(SqlGenerationResult);

//! The statement and its description, or "不支持的 SQL 类型", or the refusal of a time that is
//! neither RFC 3339 nor a now() expression.
utils::Result<SqlGenerationResult> generate_sql(const SqlGenerationRequest& request);

}  // namespace tessaline::services::query
