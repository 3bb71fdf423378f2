#pragma once
// Readers of the answers of the InfluxDB 1.x query endpoint to schema statements.
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/influxdb/influx_rows.hpp"
#include "database/model/query_result.hpp"
#include "database/model/schema.hpp"
#include "utils/error.hpp"

namespace tessaline::database::influxdb {

//! The "tagKey" cell of every row of every series that is a text, in answer order. Text that is not
//! JSON gives no keys; a statement error fails with "InfluxDB 查询错误: {}".
utils::Result<std::vector<std::string>> parse_tag_keys_result(std::string_view body);
//! (field key, type code) of every row whose "fieldKey" and "fieldType" cells are texts; otherwise
//! as above.
utils::Result<std::vector<FieldEntry>> parse_field_keys_result(std::string_view body);

//! Passes over keys already in `seen`; a type code without a field type becomes String.
std::optional<FieldInfo> next_typed_field_name(std::span<const FieldEntry>& entries, std::set<std::string>& seen);

//! The rows of the first series of the first item (none when that item has no series).
Rows first_series_rows(const std::vector<QueryResultItem>& results);

}  // namespace tessaline::database::influxdb
