#pragma once
// The one way names go into SQL statements.
#include <string>
#include <string_view>

namespace tessaline::database::influxdb {

//! A double-quoted identifier with every inner double quote doubled.
std::string sql_identifier(std::string_view name);

}  // namespace tessaline::database::influxdb
