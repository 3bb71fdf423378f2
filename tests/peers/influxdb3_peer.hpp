#pragma once
// The real InfluxDB 3 Core server of the tests (3.6.0, unpacked by tests/peers/influxdb3.sh), once
// with authentication (an admin token made with the server's own CLI) and once without
// (influxdb3_open_peer). Under ctest both are started once for the run (TESSALINE_PEERS); otherwise
// the first test that needs one starts it. Without the server's archive the tests are skipped.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/script_peer.hpp"
#include "utils/http_client.hpp"

namespace tessaline::testing {

struct InfluxDb3Peer {
  std::uint16_t port = 0;
  std::optional<std::string> token;  //!< the admin token; nothing when authentication is off
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

namespace peer3_detail {

inline std::string binary() { return peer_cache_dir() + "/influxdb3/influxdb3"; }

inline std::optional<InfluxDb3Peer> read_peer(const std::filesystem::path& dir) {
  std::ifstream file(dir / "peer");
  unsigned port = 0;
  std::string token;
  if (!(file >> port >> token) || port == 0 || port > 65535) return std::nullopt;
  InfluxDb3Peer peer;
  peer.port = static_cast<std::uint16_t>(port);
  if (token != "-") peer.token = token;
  return peer;
}

inline bool installed() { return ::access(binary().c_str(), X_OK) == 0; }

//! Whether the shared peers' folder says start_all.sh set out to start the server: then a missing
//! server is a failure, not a skip.
inline bool wanted() {
  const char* peers = std::getenv("TESSALINE_PEERS");
  std::error_code ignored;
  return peers != nullptr && std::filesystem::exists(std::filesystem::path(peers) / "influxdb3.wanted", ignored);
}

}  // namespace peer3_detail

inline const std::optional<InfluxDb3Peer>& influxdb3_peer() {
  static ScriptPeer<InfluxDb3Peer> peer("influxdb3", "influxdb3", "", peer3_detail::read_peer);
  return peer.get(peer3_detail::installed());
}

inline const std::optional<InfluxDb3Peer>& influxdb3_open_peer() {
  static ScriptPeer<InfluxDb3Peer> peer("influxdb3", "influxdb3_open", "--without-auth", peer3_detail::read_peer);
  return peer.get(peer3_detail::installed());
}

//! A request to the server's own HTTP API, with the peer's token; an error status fails the test.
inline std::string influxdb3_api(const InfluxDb3Peer& peer, utils::HttpMethod method, const std::string& path,
                                 const std::string& body = {}) {
  auto http = utils::HttpClient::build({}).value();
  utils::HttpRequest request{.method = method, .url = peer.url() + path};
  if (peer.token) request.headers.emplace_back("Authorization", "Bearer " + *peer.token);
  request.body = body;
  auto response = http.send(request);
  EXPECT_TRUE(response && response->is_success())
      << path << ": "
      << (response ? std::to_string(response->status) + " " + response->body : response.error().render());
  return response ? response->body : std::string();
}

//! Line protocol written with the server's own write API (nanosecond times).
inline void influxdb3_write(const InfluxDb3Peer& peer, const std::string& database, const std::string& lines) {
  influxdb3_api(peer, utils::HttpMethod::Post, "/api/v3/write_lp?db=" + utils::percent_encode(database), lines);
}

//! The rows the server itself answers for `sql` in `database`, as its JSON.
inline nlohmann::json influxdb3_sql(const InfluxDb3Peer& peer, const std::string& database, const std::string& sql) {
  auto body = influxdb3_api(
      peer, utils::HttpMethod::Get,
      "/api/v3/query_sql?format=json&db=" + utils::percent_encode(database) + "&q=" + utils::percent_encode(sql));
  return nlohmann::json::parse(body, nullptr, false);
}

//! The database the tests share: the server holds at most five at once, so each test writes tables
//! of its own names (`influxdb3_name`) into this one.
inline const std::string INFLUXDB3_DATABASE = "tessaline";

//! A table or database name no other test of this run uses.
inline std::string influxdb3_name(const std::string& stem) {
  static int next = 0;
  return stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(next++);
}

}  // namespace tessaline::testing

//! In a test body: `variable` bound to the server (`which` is influxdb3_peer or influxdb3_open_peer);
//! skipped when the server is not installed and nobody asked for it.
#define TESSALINE_REQUIRE_INFLUXDB3(variable, which)                                                         \
  const auto& variable##_slot = ::tessaline::testing::which();                                               \
  if (!variable##_slot && !::tessaline::testing::peer3_detail::wanted() &&                                   \
      !::tessaline::testing::peer3_detail::installed())                                                      \
    GTEST_SKIP() << "InfluxDB 3 is not installed (tests/peers/influxdb3.sh install)";                        \
  ASSERT_TRUE(variable##_slot.has_value()) << "InfluxDB 3 was asked for or is installed, but did not start"; \
  const ::tessaline::testing::InfluxDb3Peer& variable = *variable##_slot
