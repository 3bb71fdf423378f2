#pragma once
// The real S3 store of the tests: moto's server mode (tests/peers/moto.sh), one instance checking
// keys and rights, one open instance for presigned URLs (which moto cannot check). Under ctest both
// are started once for the whole run (TESSALINE_PEERS names their state folder); otherwise the first
// test that needs one starts it in a temporary folder, stopped when the test process ends.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace tessaline::testing {

struct MotoPeer {
  std::uint16_t port = 0;
  std::string access_key;
  std::string secret_key;
  std::string limited_access_key;  //!< a user without any rights
  std::string limited_secret_key;
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port); }
};

namespace moto_detail {

inline std::string script() { return std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/moto.sh"; }

inline std::optional<MotoPeer> read_peer(const std::filesystem::path& dir) {
  std::ifstream file(dir / "peer");
  MotoPeer peer;
  unsigned port = 0;
  if (!(file >> port >> peer.access_key >> peer.secret_key >> peer.limited_access_key >> peer.limited_secret_key) ||
      port == 0 || port > 65535)
    return std::nullopt;
  peer.port = static_cast<std::uint16_t>(port);
  return peer;
}

struct OwnServer {
  std::filesystem::path dir;
  std::optional<MotoPeer> peer;
  explicit OwnServer(bool open) {
    dir = std::filesystem::temp_directory_path() /
          ("tessaline-moto-" + std::string(open ? "open-" : "") + std::to_string(::getpid()));
    std::string command = "bash '" + script() + "' start '" + dir.string() + "'" + (open ? " --open" : "") + " >&2";
    if (std::system(command.c_str()) == 0) peer = read_peer(dir);
  }
  ~OwnServer() {
    std::string command = "bash '" + script() + "' stop '" + dir.string() + "' >&2";
    (void)std::system(command.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

inline const std::optional<MotoPeer>& peer_of(bool open) {
  static std::mutex mutex;
  static std::optional<std::optional<MotoPeer>> cached[2];
  static std::optional<OwnServer> own[2];
  std::lock_guard lock(mutex);
  auto& slot = cached[open ? 1 : 0];
  if (!slot) {
    if (const char* folder = std::getenv("TESSALINE_PEERS"))
      slot = read_peer(std::filesystem::path(folder) / (open ? "moto_open" : "moto"));
    if (!slot || !*slot) {
      own[open ? 1 : 0].emplace(open);
      slot = own[open ? 1 : 0]->peer;
    }
  }
  return *slot;
}

}  // namespace moto_detail

//! The store that checks keys and rights.
inline const std::optional<MotoPeer>& moto_peer() { return moto_detail::peer_of(false); }
//! The store that takes any keys.
inline const std::optional<MotoPeer>& moto_open_peer() { return moto_detail::peer_of(true); }

}  // namespace tessaline::testing

//! In a test body: the peer, or a failure when moto did not start.
#define TESSALINE_REQUIRE_MOTO(variable, accessor)                                      \
  const auto& variable##_slot = ::tessaline::testing::accessor();                       \
  ASSERT_TRUE(variable##_slot.has_value()) << "tests/peers/moto.sh did not start moto"; \
  const ::tessaline::testing::MotoPeer& variable = *variable##_slot
