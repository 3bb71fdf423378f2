#pragma once
// The real Apache IoTDB server of the tests (2.0.1-beta, ConfigNode + DataNode, installed by
// tests/peers/iotdb.sh), shared by the run or started by the first test that needs it. Without the
// server's jars in the cache the tests are skipped.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "peers/script_peer.hpp"
#include "utils/config.hpp"

namespace tessaline::testing {

struct IotdbPeer {
  std::uint16_t port = 0;
  std::string username;
  std::string password;
};

namespace iotdb_detail {

inline std::string classpath() { return peer_cache_dir() + "/iotdb-2.0.1-beta/classpath.txt"; }

inline bool installed() { return ::access(classpath().c_str(), R_OK) == 0; }

inline std::optional<IotdbPeer> read_peer(const std::filesystem::path& dir) {
  std::ifstream file(dir / "peer");
  IotdbPeer peer;
  unsigned port = 0;
  if (!(file >> port >> peer.username >> peer.password) || port == 0 || port > 65535) return std::nullopt;
  peer.port = static_cast<std::uint16_t>(port);
  return peer;
}

}  // namespace iotdb_detail

//! The server, or nothing when none could be started.
inline const std::optional<IotdbPeer>& iotdb_peer() {
  static ScriptPeer<IotdbPeer> peer("iotdb", "iotdb", "", iotdb_detail::read_peer);
  return peer.get(iotdb_detail::installed());
}

//! A connection record for the server, under `id`.
inline utils::ConnectionConfig iotdb_connection(const IotdbPeer& peer, std::string id = "iotdb-test") {
  utils::ConnectionConfig config;
  config.id = std::move(id);
  config.db_type = utils::DbType::IoTDb;
  config.host = "127.0.0.1";
  config.port = peer.port;
  config.username = peer.username;
  config.password = peer.password;
  config.connection_timeout = 10;
  config.query_timeout = 30;
  return config;
}

}  // namespace tessaline::testing

//! In a test body: the peer; the test is skipped when the server is not installed and fails when it
//! is but did not start.
#define TESSALINE_REQUIRE_IOTDB(variable)                                                                     \
  const auto& variable##_slot = ::tessaline::testing::iotdb_peer();                                           \
  if (!variable##_slot && !::tessaline::testing::iotdb_detail::installed())                                   \
    GTEST_SKIP() << "IoTDB is not installed (tests/peers/iotdb.sh install)";                                  \
  ASSERT_TRUE(variable##_slot.has_value()) << "IoTDB is installed but tests/peers/iotdb.sh did not start it"; \
  const ::tessaline::testing::IotdbPeer& variable = *variable##_slot
