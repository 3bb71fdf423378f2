#pragma once
// The real InfluxDB 1.x servers of the tests: Debian's 1.6.7 with authentication off, with it on,
// and with it on speaking HTTPS only (influxdb1_tls_peer); and a current 1.x (1.13, built from
// source by tests/peers/influxdb1_current.sh) with authentication on, with Flux on and off
// (influxdb1_current_peer). Under ctest they are started once for the whole run (TESSALINE_PEERS
// names their state folder); otherwise the first test that needs one starts it through its script
// and it stops when the test process ends. Without influxd (or, for the current one, without its
// build) the tests that need it are skipped.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "peers/script_peer.hpp"
#include "support/source_dir.hpp"

extern char** environ;

namespace tessaline::testing {

struct InfluxDb1Peer {
  std::uint16_t port = 0;
  std::optional<std::string> username;  //!< the admin, on the server with authentication
  std::optional<std::string> password;
  std::optional<std::string> ca_file;  //!< the HTTPS-only server's self-signed certificate
};

namespace peer_detail {

inline std::optional<InfluxDb1Peer> parse_peer_line(const std::string& line) {
  std::istringstream fields(line);
  unsigned port = 0;
  std::string user, password, ca_file;
  if (!(fields >> port >> user >> password) || port == 0 || port > 65535) return std::nullopt;
  InfluxDb1Peer peer;
  peer.port = static_cast<std::uint16_t>(port);
  if (user != "-") peer.username = user;
  if (password != "-") peer.password = password;
  if (fields >> ca_file) peer.ca_file = ca_file;
  return peer;
}

//! A server this process started; closing its stdin makes the script stop it.
class OwnServer {
 public:
  explicit OwnServer(std::vector<std::string> flags) : OwnServer("influxdb1.sh", std::move(flags)) {}
  OwnServer(const char* script_name, std::vector<std::string> flags) {
    int to_child[2], from_child[2];
    // Close-on-exec, so that a server started later does not hold this one's stdin open and the
    // servers can be stopped in any order.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::string script = std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/" + script_name;
    std::string bash = "/bin/bash";
    std::vector<char*> argv{bash.data(), script.data()};
    for (auto& flag : flags) argv.push_back(flag.data());
    argv.push_back(nullptr);
    bool spawned = posix_spawn(&pid_, bash.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    if (!spawned) {
      pid_ = -1;
      ::close(from_child[0]);
      return;
    }
    std::string line;
    char c;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(from_child[0]);
    peer_ = parse_peer_line(line);
  }

  ~OwnServer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  const std::optional<InfluxDb1Peer>& peer() const { return peer_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::optional<InfluxDb1Peer> peer_;
};

enum class Kind { Plain, Auth, Tls, Current, CurrentNoFlux };
constexpr int KINDS = 5;

struct KindSetup {
  const char* folder;  //!< under TESSALINE_PEERS
  const char* script;
  std::vector<std::string> flags;
};

inline const KindSetup& setup_of(Kind kind) {
  static const KindSetup SETUPS[KINDS] = {
      {"influxdb1", "influxdb1.sh", {}},
      {"influxdb1_auth", "influxdb1.sh", {"--auth"}},
      {"influxdb1_tls", "influxdb1.sh", {"--auth", "--tls"}},
      {"influxdb1_current", "influxdb1_current.sh", {"--auth"}},
      {"influxdb1_current_noflux", "influxdb1_current.sh", {"--auth", "--no-flux"}},
  };
  return SETUPS[static_cast<int>(kind)];
}

inline bool is_current(Kind kind) { return kind == Kind::Current || kind == Kind::CurrentNoFlux; }

//! The current server's build in the peers' cache.
inline std::string current_binary() { return peer_cache_dir() + "/influxdb1-current/bin/influxd"; }

inline std::optional<InfluxDb1Peer> shared_peer(Kind kind) {
  const char* folder = std::getenv("TESSALINE_PEERS");
  if (folder == nullptr) return std::nullopt;
  std::ifstream file(std::string(folder) + "/" + setup_of(kind).folder + "/peer");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  return parse_peer_line(line);
}

inline const std::optional<InfluxDb1Peer>& peer_of(Kind kind) {
  static std::mutex mutex;
  static std::optional<std::optional<InfluxDb1Peer>> cached[KINDS];
  static std::optional<OwnServer> own[KINDS];
  std::lock_guard lock(mutex);
  auto index = static_cast<int>(kind);
  auto& slot = cached[index];
  if (!slot) {
    if (auto shared = shared_peer(kind)) {
      slot = shared;
    } else if (is_current(kind) && ::access(current_binary().c_str(), X_OK) != 0) {
      // Never built here: a test does not wait minutes for a build.
      slot = std::optional<InfluxDb1Peer>();
    } else {
      const auto& setup = setup_of(kind);
      own[index].emplace(setup.script, setup.flags);
      slot = own[index]->peer();
    }
  }
  return *slot;
}

}  // namespace peer_detail

//! The server, or nothing when none can be started (influxd is not installed).
inline const std::optional<InfluxDb1Peer>& influxdb1_peer(bool auth) {
  return peer_detail::peer_of(auth ? peer_detail::Kind::Auth : peer_detail::Kind::Plain);
}

//! The HTTPS-only server with authentication on; `ca_file` holds its certificate.
inline const std::optional<InfluxDb1Peer>& influxdb1_tls_peer() { return peer_detail::peer_of(peer_detail::Kind::Tls); }

//! The current 1.x server with authentication on, with Flux on (or off); nothing when it is not built.
inline const std::optional<InfluxDb1Peer>& influxdb1_current_peer(bool flux = true) {
  return peer_detail::peer_of(flux ? peer_detail::Kind::Current : peer_detail::Kind::CurrentNoFlux);
}

//! Whether a missing current 1.x server is a failure rather than a skip: it is built, or the shared
//! peers' folder says start_all.sh set out to start it.
inline bool influxdb1_current_wanted() {
  if (::access(peer_detail::current_binary().c_str(), X_OK) == 0) return true;
  const char* peers = std::getenv("TESSALINE_PEERS");
  std::error_code ignored;
  return peers != nullptr &&
         std::filesystem::exists(std::filesystem::path(peers) / "influxdb1_current.wanted", ignored);
}

//! The two 1.x lines that behaviours are checked on, both with authentication on: Debian's 1.6.7
//! and the current one.
enum class Influx1Line { Debian, Current };

inline const char* influx1_line_name(Influx1Line line) { return line == Influx1Line::Debian ? "V1_6" : "V1_13"; }

//! The server of that line; for a parameterised test, name the rows with influx1_line_name.
inline const std::optional<InfluxDb1Peer>& influxdb1_auth_peer(Influx1Line line) {
  return line == Influx1Line::Debian ? influxdb1_peer(true) : influxdb1_current_peer();
}

}  // namespace tessaline::testing

//! In a test body: the peer; the test is skipped when influxd is not installed and fails when it is
//! but did not start.
#define TESSALINE_REQUIRE_INFLUXDB1(variable, auth) \
  TESSALINE_REQUIRE_INFLUXDB1_PEER(variable, ::tessaline::testing::influxdb1_peer(auth))
//! The same for the HTTPS-only server.
#define TESSALINE_REQUIRE_INFLUXDB1_TLS(variable) \
  TESSALINE_REQUIRE_INFLUXDB1_PEER(variable, ::tessaline::testing::influxdb1_tls_peer())
#define TESSALINE_REQUIRE_INFLUXDB1_PEER(variable, lookup)                                                          \
  const auto& variable##_slot = lookup;                                                                             \
  if (!variable##_slot && ::access("/usr/bin/influxd", X_OK) != 0)                                                  \
    GTEST_SKIP() << "InfluxDB 1.x (/usr/bin/influxd) is not installed";                                             \
  ASSERT_TRUE(variable##_slot.has_value()) << "influxd is installed but tests/peers/influxdb1.sh did not start it"; \
  const ::tessaline::testing::InfluxDb1Peer& variable = *variable##_slot
//! The current 1.x server (Flux on, or off with `flux` false): skipped when it is not built and
//! nobody set out to start it (no go or cargo), a failure when it did not start.
#define TESSALINE_REQUIRE_INFLUXDB1_CURRENT(variable, flux)                                                     \
  const auto& variable##_slot = ::tessaline::testing::influxdb1_current_peer(flux);                             \
  if (!variable##_slot && !::tessaline::testing::influxdb1_current_wanted())                                    \
    GTEST_SKIP() << "the current InfluxDB 1.x is not built (tests/peers/influxdb1_current.sh install)";         \
  ASSERT_TRUE(variable##_slot.has_value()) << "the current InfluxDB 1.x was asked for or is built, but it did " \
                                              "not start";                                                      \
  const ::tessaline::testing::InfluxDb1Peer& variable = *variable##_slot
//! The server of an Influx1Line, with authentication on; skipped or failed as above.
#define TESSALINE_REQUIRE_INFLUXDB1_LINE(variable, line)                                                         \
  const auto& variable##_slot = ::tessaline::testing::influxdb1_auth_peer(line);                                 \
  if (!variable##_slot) {                                                                                        \
    if ((line) == ::tessaline::testing::Influx1Line::Debian ? ::access("/usr/bin/influxd", X_OK) != 0            \
                                                            : !::tessaline::testing::influxdb1_current_wanted()) \
      GTEST_SKIP() << ::tessaline::testing::influx1_line_name(line) << " is not installed or built";             \
    FAIL() << ::tessaline::testing::influx1_line_name(line) << " was asked for or is there, but did not start";  \
  }                                                                                                              \
  const ::tessaline::testing::InfluxDb1Peer& variable = *variable##_slot
