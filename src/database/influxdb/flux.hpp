#pragma once
// The one way names go into Flux programs.
#include <string>
#include <string_view>

namespace tessaline::database::influxdb {

//! A Flux string literal: double quotes around the text, a backslash before each backslash, each
//! double quote and each "${" that would open an interpolation.
std::string flux_string(std::string_view text);

}  // namespace tessaline::database::influxdb
