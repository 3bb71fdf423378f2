#pragma once
// The driver of InfluxDB 1.x servers: InfluxQL over the HTTP query endpoint, line protocol over the
// write endpoint, and the schema operations built on its own queries.
#include <memory>

#include "database/influxdb/driver.hpp"

namespace tessaline::database::influxdb {

//! Fails with the HTTP library's text when the host or the connection's proxy is refused.
DriverResult<std::shared_ptr<const InfluxDriver>> make_v1_driver(const ConnectionConfig& config);

}  // namespace tessaline::database::influxdb
