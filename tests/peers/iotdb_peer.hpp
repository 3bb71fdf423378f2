#pragma once
// The real Apache IoTDB servers of the tests (2.0.1-beta, ConfigNode + DataNode, installed by
// tests/peers/iotdb.sh): the plain one, one with compressed RPC (the Thrift compact protocol) and
// one whose RPC port speaks TLS only, each shared by the run or started by the first test that
// needs it. Without the server's jars in the cache the tests are skipped.
#include <unistd.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/iotdb/iotdb_official_client.hpp"
#include "peers/script_peer.hpp"
#include "support/peer_process.hpp"
#include "utils/config.hpp"

namespace tessaline::testing {

struct IotdbPeer {
  std::uint16_t port = 0;
  std::string username;
  std::string password;
  bool compact = false;  //!< compressed RPC: the Thrift compact protocol
  //! The server's certificate (made for 127.0.0.1) when its RPC port speaks TLS.
  std::optional<std::string> ca_file;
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
  if (std::string ca_file; file >> ca_file) peer.ca_file = std::move(ca_file);
  return peer;
}

inline std::optional<IotdbPeer> read_compact_peer(const std::filesystem::path& dir) {
  auto peer = read_peer(dir);
  if (peer) peer->compact = true;
  return peer;
}

inline std::optional<IotdbPeer> read_tls_peer(const std::filesystem::path& dir) {
  auto peer = read_peer(dir);
  if (peer && !peer->ca_file) return std::nullopt;
  return peer;
}

}  // namespace iotdb_detail

//! The server, or nothing when none could be started.
inline const std::optional<IotdbPeer>& iotdb_peer() {
  static ScriptPeer<IotdbPeer> peer("iotdb", "iotdb", "", iotdb_detail::read_peer);
  return peer.get(iotdb_detail::installed());
}

//! The server with compressed RPC.
inline const std::optional<IotdbPeer>& iotdb_compact_peer() {
  static ScriptPeer<IotdbPeer> peer("iotdb", "iotdb_compact", "--compact", iotdb_detail::read_compact_peer);
  return peer.get(iotdb_detail::installed());
}

//! The server whose RPC port speaks TLS.
inline const std::optional<IotdbPeer>& iotdb_tls_peer() {
  static ScriptPeer<IotdbPeer> peer("iotdb", "iotdb_tls", "--tls", iotdb_detail::read_tls_peer);
  return peer.get(iotdb_detail::installed());
}

//! A connection record for the server, under `id`, set to speak as the server does.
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
  config.ssl = peer.ca_file.has_value();
  if (peer.compact) {
    utils::IoTDBConfig driver;
    driver.enable_compression = true;
    config.driver_config = utils::DatabaseDriverConfig{.iotdb = driver, .s3 = std::nullopt};
  }
  return config;
}

//! The client settings that trust the server's certificate.
inline database::IoTDBClientLimits iotdb_limits(const IotdbPeer& peer) {
  database::IoTDBClientLimits limits;
  limits.ca_file = peer.ca_file;
  return limits;
}

//! Runs `statements` on the server through the official Python client (tests/peers/iotdb_client.py):
//! for each, the rows of a query as cell texts, null otherwise; or what the client printed when it
//! failed.
inline std::expected<std::vector<nlohmann::json>, std::string> iotdb_official(
    const IotdbPeer& peer, const std::vector<std::string>& statements) {
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  std::string command =
      fmt::format("{} {}/tests/peers/iotdb_client.py {} {} {}", quoted(peer_python()), quoted(TESSALINE_SOURCE_DIR),
                  peer.port, quoted(peer.username), quoted(peer.password));
  if (peer.compact) command += " --compact";
  if (peer.ca_file) command += " --ca " + quoted(*peer.ca_file);
  for (const auto& statement : statements) command += " " + quoted(statement);
  const std::string output = command_output(command + " 2>&1");
  std::vector<nlohmann::json> answers;
  std::size_t start = 0;
  while (start < output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    auto parsed = nlohmann::json::parse(output.substr(start, end - start), nullptr, false);
    if (parsed.is_discarded()) return std::unexpected(output);
    answers.push_back(std::move(parsed));
    start = end + 1;
  }
  if (answers.size() != statements.size()) return std::unexpected(output);
  return answers;
}

}  // namespace tessaline::testing

//! In a test body: the peer of `accessor`; the test is skipped when the server is not installed and
//! fails when it is but did not start.
#define TESSALINE_REQUIRE_IOTDB_PEER(variable, accessor)                                                      \
  const auto& variable##_slot = accessor();                                                                   \
  if (!variable##_slot && !::tessaline::testing::iotdb_detail::installed())                                   \
    GTEST_SKIP() << "IoTDB is not installed (tests/peers/iotdb.sh install)";                                  \
  ASSERT_TRUE(variable##_slot.has_value()) << "IoTDB is installed but tests/peers/iotdb.sh did not start it"; \
  const ::tessaline::testing::IotdbPeer& variable = *variable##_slot

#define TESSALINE_REQUIRE_IOTDB(variable) TESSALINE_REQUIRE_IOTDB_PEER(variable, ::tessaline::testing::iotdb_peer)
#define TESSALINE_REQUIRE_IOTDB_COMPACT(variable) \
  TESSALINE_REQUIRE_IOTDB_PEER(variable, ::tessaline::testing::iotdb_compact_peer)
#define TESSALINE_REQUIRE_IOTDB_TLS(variable) \
  TESSALINE_REQUIRE_IOTDB_PEER(variable, ::tessaline::testing::iotdb_tls_peer)
