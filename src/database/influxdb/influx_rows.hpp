#pragma once
// Readers of the rows that InfluxDB answers schema statements with. Each `next_*` takes one step
// over rows the caller holds: it passes over rows that do not fit and gives the next record, or
// nothing once the rows are used up. Rows of a series are read by column name, so that columns a
// newer server adds anywhere are passed over; bare rows (answers of fixed shape) by position.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "database/model/query_result.hpp"
#include "database/model/schema.hpp"
#include "database/model/series_columns.hpp"

namespace tessaline::database::influxdb {

//! The column names of InfluxDB 1.x's answers to its schema statements.
namespace influxql_column {
inline constexpr std::string_view NAME = "name";  //!< SHOW DATABASES, MEASUREMENTS, RETENTION POLICIES
inline constexpr std::string_view TAG_KEY = "tagKey";
inline constexpr std::string_view FIELD_KEY = "fieldKey";
inline constexpr std::string_view FIELD_TYPE = "fieldType";
inline constexpr std::string_view TAG_VALUE = "value";  //!< SHOW TAG VALUES, beside "key"
inline constexpr std::string_view DURATION = "duration";
inline constexpr std::string_view SHARD_GROUP_DURATION = "shardGroupDuration";
inline constexpr std::string_view REPLICA_N = "replicaN";
inline constexpr std::string_view DEFAULT = "default";
}  // namespace influxql_column

//! What is left of the rows; each step moves its front on.
class RowCursor {
 public:
  //! Bare rows, read by position.
  explicit RowCursor(const Rows& rows) : rows_(&rows) {}
  //! The rows of a series, read by column name.
  explicit RowCursor(const Series& series) : rows_(&series.values), columns_(&series.columns) {}
  bool empty() const { return next_ >= rows_->size(); }
  RowRef front() const { return (*rows_)[next_]; }
  void pop_front() { ++next_; }
  //! Where a reader finds the column `name`: by that name in a series, at `position` in bare rows.
  std::optional<std::size_t> column(std::string_view name, std::size_t position) const {
    if (columns_ == nullptr) return position;
    return column_index(*columns_, name);
  }
  bool named() const { return columns_ != nullptr; }

 private:
  const Rows* rows_;
  const std::vector<std::string>* columns_ = nullptr;
  std::size_t next_ = 0;
};

//! The texts of one column in every series of the answers, in answer order; series without that
//! column give nothing, nor do cells that are not texts.
std::vector<std::string> column_texts(const std::vector<QueryResultItem>& results, std::string_view column);

struct FieldEntry {
  std::string name;
  FieldType type = FieldType::Unknown;
};

//! "float"/"double", "int"/"long"/"integer", "text"/"string", "bool"/"boolean" in any case.
FieldType parse_field_type_name(std::string_view type_name);

//! Rows whose name ("fieldKey"; bare rows: of at least two cells, the first) is a string: (name,
//! type of the "fieldType" (second) cell, or of "unknown" when that is not a string).
std::optional<FieldEntry> next_field_from_row(RowCursor& rows);

//! Rows whose name ("fieldKey", first) is a string; the type is the exact "fieldType" (second)
//! cell ("integer", "string", "boolean"), anything else Float.
std::optional<FieldInfo> next_field_key_info(RowCursor& rows);

//! Rows of SHOW RETENTION POLICIES: "name", "duration" and "shardGroupDuration" strings, a
//! "replicaN" count >= 0 and "default" when it is a boolean (false otherwise). Bare rows hold them
//! in that order, at least five cells.
std::optional<RetentionPolicy> next_retention_policy_row(RowCursor& rows);

}  // namespace tessaline::database::influxdb
