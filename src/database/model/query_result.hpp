#pragma once
// The one result shape of every statement. Only the members that the database layer fills are
// declared so far; the query service adds the others.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaline::database {

using Json = nlohmann::json;
//! One row: a JSON value per column.
using Row = std::vector<Json>;

struct Series {
  std::string name;
  std::vector<std::string> columns;
  std::vector<Row> values;
  std::optional<std::map<std::string, std::string>> tags;
};

//! The answer to one statement of a text.
struct QueryResultItem {
  std::optional<std::vector<Series>> series;
  std::optional<std::string> error;
};

struct QueryResult {
  std::vector<QueryResultItem> results;
  std::optional<std::uint64_t> execution_time;  //!< "executionTime", milliseconds
  std::optional<std::uint64_t> row_count;       //!< "rowCount"
  std::optional<std::string> error;
  std::optional<std::string> sql_type;  //!< "sqlType"
  std::optional<std::vector<Row>> data;
  std::optional<std::vector<std::string>> columns;
};

}  // namespace tessaline::database
