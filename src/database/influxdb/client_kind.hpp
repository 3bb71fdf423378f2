#pragma once
// The InfluxDB kind of a connection's client: every capability answered by the driver of the
// server's generation.
#include <memory>

#include "database/client_kind.hpp"
#include "database/influxdb/driver.hpp"

namespace tessaline::database::influxdb {

std::shared_ptr<const KindClient> make_client_kind(ConnectionConfig config, ConnectedDriver driver);

//! The kind's registration: detects the server's generation (see `connect_driver`). Blocks.
utils::Result<std::shared_ptr<const KindClient>> make_client_kind(const ConnectionConfig& config);

}  // namespace tessaline::database::influxdb
