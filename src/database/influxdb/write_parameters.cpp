/*
 * Builds the optional tail of a 1.x write address, each piece starting with "&" so that it can
 * follow a parameter already there.
 */
#include "database/influxdb/write_parameters.hpp"

#include "utils/http_client.hpp"

namespace tessaline::database::influxdb {

std::string v1_write_parameters(const std::optional<std::string>& precision,
                                const std::optional<std::string>& retention_policy,
                                const std::optional<std::string>& consistency) {
  std::string query;
  if (precision) {
    const std::string& unit = *precision;
    // Only "ns" and "us" are respelled, to "n" and "u"; "ms", "s" and other texts pass through.
    std::string wire = unit == "ns" ? "n" : unit == "us" ? "u" : unit;
    query += "&precision=" + utils::percent_encode(wire);
  }
  if (retention_policy && !retention_policy->empty()) query += "&rp=" + utils::percent_encode(*retention_policy);
  if (consistency && !consistency->empty()) query += "&consistency=" + utils::percent_encode(*consistency);
  return query;
}

}  // namespace tessaline::database::influxdb
