#pragma once
// Saved connections to the test peers on loopback, as the connection editor makes them.
#include <cstdint>
#include <optional>
#include <string>

#include "peers/influxdb2_peer.hpp"
#include "utils/config.hpp"

namespace tessaline::testing {

//! A 1.x connection named `id` to the server on `port`; `timeout` in seconds (0: none set).
inline utils::ConnectionConfig influx1_connection(const std::string& id, std::uint16_t port,
                                                  std::uint64_t timeout = 30) {
  utils::ConnectionConfig config;
  config.id = config.name = id;
  config.host = "127.0.0.1";
  config.port = port;
  config.version = "1.x";
  config.timeout = timeout;
  return config;
}

//! A 2.x connection named `id` to `peer` with its token and organisation and no bucket of its own.
inline utils::ConnectionConfig influx2_connection(const std::string& id, const InfluxDb2Peer& peer) {
  utils::ConnectionConfig config;
  config.id = config.name = id;
  config.host = "127.0.0.1";
  config.port = peer.port;
  config.version = "2.x";
  config.timeout = 30;
  config.v2_config = utils::InfluxDBV2Config{peer.token, peer.org, std::nullopt, false};
  return config;
}

}  // namespace tessaline::testing
