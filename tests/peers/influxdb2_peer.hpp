#pragma once
// The real InfluxDB 2.x server of the tests (influxd v2.7.12, built by tests/peers/influxdb2.sh).
// Under ctest it is started once for the whole run (TESSALINE_PEERS names its state folder);
// otherwise the first test that needs it starts one in a temporary folder, stopped when the test
// process ends. Without a built influxd the tests that need it are skipped.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

namespace tessaline::testing {

struct InfluxDb2Peer {
  std::uint16_t port = 0;
  std::string token;
  std::string org;
  std::string bucket;
};

namespace peer2_detail {

inline std::string script() { return std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/influxdb2.sh"; }

inline std::string binary() {
  std::string cache;
  if (const char* set = std::getenv("TESSALINE_PEER_CACHE"))
    cache = set;
  else if (const char* xdg = std::getenv("XDG_CACHE_HOME"))
    cache = std::string(xdg) + "/tessaline-peers";
  else if (const char* home = std::getenv("HOME"))
    cache = std::string(home) + "/.cache/tessaline-peers";
  return cache + "/influxdb2/bin/influxd";
}

inline std::optional<InfluxDb2Peer> read_peer(const std::filesystem::path& dir) {
  std::ifstream file(dir / "peer");
  InfluxDb2Peer peer;
  unsigned port = 0;
  if (!(file >> port >> peer.token >> peer.org >> peer.bucket) || port == 0 || port > 65535) return std::nullopt;
  peer.port = static_cast<std::uint16_t>(port);
  return peer;
}

//! A server this process started; stopped with the process.
struct OwnServer {
  std::filesystem::path dir;
  std::optional<InfluxDb2Peer> peer;
  OwnServer() {
    dir = std::filesystem::temp_directory_path() / ("tessaline-influxdb2-" + std::to_string(::getpid()));
    std::string command = "bash '" + script() + "' start '" + dir.string() + "' >&2";
    if (std::system(command.c_str()) == 0) peer = read_peer(dir);
  }
  ~OwnServer() {
    std::string command = "bash '" + script() + "' stop '" + dir.string() + "' >&2";
    (void)std::system(command.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace peer2_detail

//! The server, or nothing when none could be started.
inline const std::optional<InfluxDb2Peer>& influxdb2_peer() {
  static std::mutex mutex;
  static std::optional<std::optional<InfluxDb2Peer>> cached;
  static std::optional<peer2_detail::OwnServer> own;
  std::lock_guard lock(mutex);
  if (!cached) {
    if (const char* folder = std::getenv("TESSALINE_PEERS"))
      cached = peer2_detail::read_peer(std::filesystem::path(folder) / "influxdb2");
    if (!cached || !*cached) {
      if (::access(peer2_detail::binary().c_str(), X_OK) == 0) {
        own.emplace();
        cached = own->peer;
      } else {
        cached = std::optional<InfluxDb2Peer>();
      }
    }
  }
  return *cached;
}

}  // namespace tessaline::testing

//! In a test body: the peer; the test is skipped when influxd 2.x is not built and fails when it is
//! but did not start.
#define TESSALINE_REQUIRE_INFLUXDB2(variable)                                                                       \
  const auto& variable##_slot = ::tessaline::testing::influxdb2_peer();                                             \
  if (!variable##_slot && ::access(::tessaline::testing::peer2_detail::binary().c_str(), X_OK) != 0)                \
    GTEST_SKIP() << "InfluxDB 2.x is not built (tests/peers/influxdb2.sh install)";                                 \
  ASSERT_TRUE(variable##_slot.has_value()) << "influxd 2.x is built but tests/peers/influxdb2.sh did not start it"; \
  const ::tessaline::testing::InfluxDb2Peer& variable = *variable##_slot
