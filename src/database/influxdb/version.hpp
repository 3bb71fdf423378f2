#pragma once
#include <optional>
#include <string_view>

namespace tessaline::database::influxdb {

//! The leading major number of a version text, after an optional "v": "1.8.10" and "1.x" give 1,
//! "v2.7.1" and "2x" give 2, "1.2.0" gives 1 (never 2); texts without leading digits give nothing.
std::optional<unsigned> leading_major_version(std::string_view version);

//! The generation a version text names, with or without the product's name before it: "v2.7.12",
//! "2.x" and "InfluxDB-2.x" are 2, "2.3.1" is 2 (never 3), "InfluxDB-3.x" is 3.
std::optional<unsigned> influx_generation(std::string_view version);

}  // namespace tessaline::database::influxdb
