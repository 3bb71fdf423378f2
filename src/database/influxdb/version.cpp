/*
 * Strips a product prefix, then blanks and one "v", and reads the digits that follow as the major
 * number.
 */
#include "database/influxdb/version.hpp"

#include <charconv>

namespace tessaline::database::influxdb {

std::optional<unsigned> leading_major_version(std::string_view version) {
  while (!version.empty() && (version.front() == ' ' || version.front() == '\t')) version.remove_prefix(1);
  if (version.starts_with('v') || version.starts_with('V')) version.remove_prefix(1);
  unsigned major = 0;
  auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), major);
  // from_chars stops at the first non-digit, so "2.x" gives 2; a text without digits, or a number
  // too large for unsigned, gives nothing.
  if (error != std::errc() || end == version.data()) return std::nullopt;
  return major;
}

std::optional<unsigned> influx_generation(std::string_view version) {
  for (std::string_view prefix : {"InfluxDB-", "influxdb-", "InfluxDB ", "influxdb "})
    if (version.starts_with(prefix)) version.remove_prefix(prefix.size());
  return leading_major_version(version);
}

}  // namespace tessaline::database::influxdb
