#pragma once
// The IoTDB statements of the page's generator: the selections of a device and the listings of
// its devices and timeseries, every path written node by node by the kind's own quoting.
#include "database/client_kind.hpp"

namespace tessaline::database::iotdb {

//! Writes "select_all", "select_fields", "count_records", "show_tag_keys" (the devices) and
//! "show_field_keys" (the timeseries); nothing for the other types.
const StatementGenerator& statement_generator();

}  // namespace tessaline::database::iotdb
