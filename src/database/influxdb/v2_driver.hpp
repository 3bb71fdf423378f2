#pragma once
// The driver of InfluxDB 2.x servers: Flux over the 2.x query API (annotated CSV answers) or
// InfluxQL over the 1.x-compatible query endpoint, buckets as the databases, line protocol over the
// 2.x write API, the schema through Flux's schema package. Every request carries the API token.
#include <memory>

#include "database/influxdb/driver.hpp"

namespace tessaline::database::influxdb {

//! Fails when the connection's address, proxy or token cannot be used.
DriverResult<std::shared_ptr<const InfluxDriver>> make_v2_driver(const ConnectionConfig& config);

}  // namespace tessaline::database::influxdb
