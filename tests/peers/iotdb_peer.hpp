#pragma once
// The real Apache IoTDB server of the tests (2.0.1-beta, ConfigNode + DataNode, installed by
// tests/peers/iotdb.sh). Under ctest it is started once for the whole run (TESSALINE_PEERS names
// its state folder); otherwise the first test that needs it starts one in a temporary folder,
// stopped when the test process ends. Without the server's jars in the cache the tests are skipped.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace tessaline::testing {

struct IotdbPeer {
  std::uint16_t port = 0;
  std::string username;
  std::string password;
};

namespace iotdb_detail {

inline std::string script() { return std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/iotdb.sh"; }

inline std::string classpath() {
  std::string cache;
  if (const char* set = std::getenv("TESSALINE_PEER_CACHE"))
    cache = set;
  else if (const char* xdg = std::getenv("XDG_CACHE_HOME"))
    cache = std::string(xdg) + "/tessaline-peers";
  else if (const char* home = std::getenv("HOME"))
    cache = std::string(home) + "/.cache/tessaline-peers";
  return cache + "/iotdb-2.0.1-beta/classpath.txt";
}

inline bool installed() { return ::access(classpath().c_str(), R_OK) == 0; }

inline std::optional<IotdbPeer> read_peer(const std::filesystem::path& dir) {
  std::ifstream file(dir / "peer");
  IotdbPeer peer;
  unsigned port = 0;
  if (!(file >> port >> peer.username >> peer.password) || port == 0 || port > 65535) return std::nullopt;
  peer.port = static_cast<std::uint16_t>(port);
  return peer;
}

//! A server this process started; stopped with the process.
struct OwnServer {
  std::filesystem::path dir;
  std::optional<IotdbPeer> peer;
  OwnServer() {
    dir = std::filesystem::temp_directory_path() / ("tessaline-iotdb-" + std::to_string(::getpid()));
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

}  // namespace iotdb_detail

//! The server, or nothing when none could be started.
inline const std::optional<IotdbPeer>& iotdb_peer() {
  static std::mutex mutex;
  static std::optional<std::optional<IotdbPeer>> cached;
  static std::optional<iotdb_detail::OwnServer> own;
  std::lock_guard lock(mutex);
  if (!cached) {
    if (const char* folder = std::getenv("TESSALINE_PEERS"))
      cached = iotdb_detail::read_peer(std::filesystem::path(folder) / "iotdb");
    if (!cached || !*cached) {
      if (iotdb_detail::installed()) {
        own.emplace();
        cached = own->peer;
      } else {
        cached = std::optional<IotdbPeer>();
      }
    }
  }
  return *cached;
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
