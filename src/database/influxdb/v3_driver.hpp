#pragma once
// The driver of InfluxDB 3.x servers: SQL over Arrow Flight SQL on one shared gRPC channel, line
// protocol over the HTTP write API, and the schema operations as SQL statements.
#include <memory>

#include "database/influxdb/driver.hpp"

namespace tessaline::database::influxdb {

//! Fails when the connection's address, proxy or token cannot be used.
DriverResult<std::shared_ptr<const InfluxDriver>> make_v3_driver(const ConnectionConfig& config);

}  // namespace tessaline::database::influxdb
