#pragma once
// Readers of the rows that InfluxDB answers schema statements with. Each `next_*` takes one step
// over rows the caller holds: it passes over rows that do not fit and gives the next record, or
// nothing once the rows are used up.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "database/model/query_result.hpp"
#include "database/model/schema.hpp"

namespace tessaline::database::influxdb {

//! What is left of the rows; each step moves its front on.
class RowCursor {
 public:
  explicit RowCursor(const Rows& rows) : rows_(&rows) {}
  bool empty() const { return next_ >= rows_->size(); }
  RowRef front() const { return (*rows_)[next_]; }
  void pop_front() { ++next_; }

 private:
  const Rows* rows_;
  std::size_t next_ = 0;
};

struct FieldEntry {
  std::string name;
  FieldType type = FieldType::Unknown;
};

//! "float"/"double", "int"/"long"/"integer", "text"/"string", "bool"/"boolean" in any case.
FieldType parse_field_type_name(std::string_view type_name);

//! Rows of at least two cells whose first is a string: (name, type of the second cell, or of
//! "unknown" when that is not a string).
std::optional<FieldEntry> next_field_from_row(RowCursor& rows);

//! Rows whose first cell is a string; the type is the exact second cell ("integer", "string",
//! "boolean"), anything else Float.
std::optional<FieldInfo> next_field_key_info(RowCursor& rows);

//! Rows [name, duration, shard-group duration, replica count >= 0, default?] of SHOW RETENTION POLICIES.
std::optional<RetentionPolicy> next_retention_policy_row(RowCursor& rows);

}  // namespace tessaline::database::influxdb
