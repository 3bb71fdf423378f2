#pragma once
// The query string of an InfluxDB 1.x write beyond its database.
#include <optional>
#include <string>

namespace tessaline::database::influxdb {

//! "&precision=..&rp=..&consistency=.." for the options given, each encoded; "" for none. The
//! precision is given as "ns", "us", "ms" or "s" and sent in the 1.x spelling ("n", "u", ...):
//! 1.x takes an unknown unit, "us" among them, silently as nanoseconds.
std::string v1_write_parameters(const std::optional<std::string>& precision,
                                const std::optional<std::string>& retention_policy,
                                const std::optional<std::string>& consistency);

}  // namespace tessaline::database::influxdb
