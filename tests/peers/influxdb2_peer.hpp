#pragma once
// The real InfluxDB 2.x server of the tests (influxd v2.7.12, built by tests/peers/influxdb2.sh),
// shared by the run or started by the first test that needs it. Without a built influxd the tests
// that need it are skipped.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "peers/script_peer.hpp"

namespace tessaline::testing {

struct InfluxDb2Peer {
  std::uint16_t port = 0;
  std::string token;
  std::string org;
  std::string bucket;
};

namespace peer2_detail {

inline std::string binary() { return peer_cache_dir() + "/influxdb2/bin/influxd"; }

inline std::optional<InfluxDb2Peer> read_peer(const std::filesystem::path& dir) {
  std::ifstream file(dir / "peer");
  InfluxDb2Peer peer;
  unsigned port = 0;
  if (!(file >> port >> peer.token >> peer.org >> peer.bucket) || port == 0 || port > 65535) return std::nullopt;
  peer.port = static_cast<std::uint16_t>(port);
  return peer;
}

}  // namespace peer2_detail

//! The server, or nothing when none could be started.
inline const std::optional<InfluxDb2Peer>& influxdb2_peer() {
  static ScriptPeer<InfluxDb2Peer> peer("influxdb2", "influxdb2", "", peer2_detail::read_peer);
  return peer.get(::access(peer2_detail::binary().c_str(), X_OK) == 0);
}

//! Whether this test command asked for the 2.x server: TESSALINE_REQUIRE_INFLUXDB2=1, or the shared
//! peers' folder (TESSALINE_PEERS) says start_all.sh set out to start it. Then a missing server is
//! a failure, not a skip.
inline bool influxdb2_wanted() {
  if (const char* required = std::getenv("TESSALINE_REQUIRE_INFLUXDB2"); required && std::string(required) == "1")
    return true;
  const char* peers = std::getenv("TESSALINE_PEERS");
  std::error_code ignored;
  return peers != nullptr && std::filesystem::exists(std::filesystem::path(peers) / "influxdb2.wanted", ignored);
}

}  // namespace tessaline::testing

//! In a test body: the peer; the test is skipped when influxd 2.x is not built and nobody asked for
//! it, and fails when it was asked for or is built but did not start.
#define TESSALINE_REQUIRE_INFLUXDB2(variable)                                                                 \
  const auto& variable##_slot = ::tessaline::testing::influxdb2_peer();                                       \
  if (!variable##_slot && !::tessaline::testing::influxdb2_wanted() &&                                        \
      ::access(::tessaline::testing::peer2_detail::binary().c_str(), X_OK) != 0)                              \
    GTEST_SKIP() << "InfluxDB 2.x is not built (tests/peers/influxdb2.sh install)";                           \
  ASSERT_TRUE(variable##_slot.has_value()) << "InfluxDB 2.x was asked for or is built, but it did not start"; \
  const ::tessaline::testing::InfluxDb2Peer& variable = *variable##_slot
