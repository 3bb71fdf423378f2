// Sessions against the three real IoTDB servers (uncompressed RPC, compressed RPC, TLS), each asked
// in every way the connection's compression and SSL switches allow: only the matching way opens a
// session, and every other one fails saying which setting differs.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "database/iotdb/server_probe.hpp"
#include "database/iotdb/iotdb_official_client.hpp"
#include "peers/iotdb_peer.hpp"
#include "support/tcp_listener.hpp"
#include "utils/config.hpp"

namespace tessaline::database {
namespace {

using iotdb::HINT_SERVER_BINARY;
using iotdb::HINT_SERVER_COMPACT;
using iotdb::HINT_SERVER_PLAIN;
using iotdb::HINT_SERVER_TLS;

//! The connection record of `peer` with the switches set as the user set them.
utils::ConnectionConfig switched(const testing::IotdbPeer& peer, bool compression, bool ssl) {
  // The two switches live in different places: SSL on the connection record, compression in the
  // IoTDB driver's part of it.
  auto config = testing::iotdb_connection(peer);
  config.ssl = ssl;
  utils::IoTDBConfig driver;
  driver.enable_compression = compression;
  // Replaces the whole driver part, so its other IoTDB options are at their defaults whatever
  // iotdb_connection had set.
  config.driver_config = utils::DatabaseDriverConfig{.iotdb = driver, .s3 = std::nullopt};
  // A plain server waits out a TLS greeting, which it reads as the start of a long frame.
  config.connection_timeout = 2;
  return config;
}

std::string both(std::string_view first, std::string_view second) {
  // Callers give the TLS or plain hint first and the protocol hint second, the order in which the
  // client reports two wrong settings.
  return std::string(first) + "；" + std::string(second);
}

// Three servers times four switch settings make twelve rows, of which three open a session, one
// for each server.
TEST(IotdbRpcModes, EachServerOpensASessionOnlyInItsOwnWay) {
  TESSALINE_REQUIRE_IOTDB(plain);
  TESSALINE_REQUIRE_IOTDB_COMPACT(compact);
  TESSALINE_REQUIRE_IOTDB_TLS(tls);
  // The prefix tells the step that failed. With SSL on, the TLS handshake is part of connecting,
  // so a server without TLS fails there; in the other failing rows the connection stands and the
  // session is refused.
  const std::string session = "打开IoTDB会话失败: ";
  const std::string connect = "连接IoTDB服务器失败: ";
  struct Case {
    const char* name;
    const testing::IotdbPeer* server;
    bool compression;
    bool ssl;
    std::optional<std::string> failure;  //!< nothing: the session opens
  };
  // Where both switches are wrong, both hints are expected, and where one is wrong, only that one.
  // So with SSL off and compression on, the TLS server has to be recognised as TLS and as binary
  // in a single attempt.
  const Case cases[] = {
      {"plain server, as set", &plain, false, false, std::nullopt},
      {"plain server, compression on", &plain, true, false, session + std::string(HINT_SERVER_BINARY)},
      {"plain server, SSL on", &plain, false, true, connect + std::string(HINT_SERVER_PLAIN)},
      {"plain server, both on", &plain, true, true, connect + both(HINT_SERVER_PLAIN, HINT_SERVER_BINARY)},
      {"compact server, compression off", &compact, false, false, session + std::string(HINT_SERVER_COMPACT)},
      {"compact server, as set", &compact, true, false, std::nullopt},
      {"compact server, SSL on, compression off", &compact, false, true,
       connect + both(HINT_SERVER_PLAIN, HINT_SERVER_COMPACT)},
      {"compact server, SSL on", &compact, true, true, connect + std::string(HINT_SERVER_PLAIN)},
      {"TLS server, SSL off", &tls, false, false, session + std::string(HINT_SERVER_TLS)},
      {"TLS server, SSL off, compression on", &tls, true, false, session + both(HINT_SERVER_TLS, HINT_SERVER_BINARY)},
      {"TLS server, as set", &tls, false, true, std::nullopt},
      {"TLS server, compression on", &tls, true, true, session + std::string(HINT_SERVER_BINARY)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The TLS server's certificate is trusted throughout: only the switches differ.
    auto client =
        make_iotdb_official_client(switched(*row.server, row.compression, row.ssl), testing::iotdb_limits(tls));
    auto connected = client->connect();
    if (row.failure) {
      ASSERT_FALSE(connected.has_value());
      // Compares the whole rendered text, so a surplus hint about a setting that is right would
      // fail the row as well.
      EXPECT_EQ(connected.error().render(), *row.failure);
      EXPECT_FALSE(client->has_session());
      continue;
    }
    ASSERT_TRUE(connected.has_value()) << connected.error().render();
    // Asks the same server through its official client, so no release has to be written down here.
    // The indices below pick the first statement, its first row and that row's first cell.
    auto official = testing::iotdb_official(*row.server, {"SHOW VERSION"});
    ASSERT_TRUE(official.has_value()) << official.error();
    auto version = client->server_version();
    ASSERT_TRUE(version.has_value()) << version.error().render();
    EXPECT_EQ(*version, (*official)[0][0][0]);
  }
}

// Here SSL is on in every row, against the two servers without TLS. Such a server may stay silent
// on a TLS greeting, so a client that just waited would use up the whole connect limit before it
// could name the cause.
TEST(IotdbRpcModes, SslOnAgainstAPlainServerIsToldWithoutWaitingOutTheConnectLimit) {
  TESSALINE_REQUIRE_IOTDB(plain);
  TESSALINE_REQUIRE_IOTDB_COMPACT(compact);
  struct Case {
    const char* name;
    const testing::IotdbPeer* server;
    bool compression;
    std::string failure;
  };
  const std::string connect = "连接IoTDB服务器失败: ";
  const Case cases[] = {
      {"plain server", &plain, false, connect + std::string(HINT_SERVER_PLAIN)},
      {"compact server", &compact, true, connect + std::string(HINT_SERVER_PLAIN)},
      {"compact server, compression off", &compact, false, connect + both(HINT_SERVER_PLAIN, HINT_SERVER_COMPACT)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto config = switched(*row.server, row.compression, true);
    // Overrides the 2 s from switched(), so that an answer within 10 s cannot come from the limit
    // itself.
    config.connection_timeout = 30;
    auto client = make_iotdb_official_client(config, {});
    const auto started = std::chrono::steady_clock::now();
    auto connected = client->connect();
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(connected.has_value());
    EXPECT_EQ(connected.error().render(), row.failure);
    // Told from the server's silence and its plain answer, not from the 30 s limit running out.
    EXPECT_LT(waited, std::chrono::seconds(10));
  }
}

// Trust needs two things at once: an authority that vouches for the certificate and a host name
// that the certificate holds. The first two rows each take away one of them, the last two have
// both.
TEST(IotdbRpcModes, ATlsServerIsTrustedOnlyWithAVerifiedCertificateForItsName) {
  TESSALINE_REQUIRE_IOTDB_TLS(tls);
  struct Case {
    const char* name;
    // Used for connecting as well as for the name check, so each spelling has to lead to the same
    // server.
    std::string host;
    bool trusted;                        //!< the server's certificate is given as an authority
    std::optional<std::string> failure;  //!< how the text begins
  };
  const Case cases[] = {
      // The system's authorities, as for HTTPS: the test certificate is not among them.
      {"a self-signed certificate", "127.0.0.1", false,
       "连接IoTDB服务器失败: TLS 证书验证失败: self-signed certificate"},
      // A name of the same address (as the resolver reads it) that the certificate does not hold.
      {"a name the certificate does not hold", "127.1", true,
       "连接IoTDB服务器失败: TLS 证书验证失败: hostname mismatch"},
      {"the address it names", "127.0.0.1", true, std::nullopt},
      {"the host name it names", "localhost", true, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto config = testing::iotdb_connection(tls);
    config.host = row.host;
    IoTDBClientLimits limits;
    // Without this the limits keep their defaults, and the system's authorities decide.
    if (row.trusted) limits.ca_file = tls.ca_file;
    auto client = make_iotdb_official_client(config, limits);
    auto connected = client->connect();
    if (row.failure) {
      ASSERT_FALSE(connected.has_value());
      // Only the beginning is compared; the wording after it is left open.
      EXPECT_TRUE(connected.error().message().starts_with(*row.failure)) << connected.error().message();
    } else {
      EXPECT_TRUE(connected.has_value()) << connected.error().render();
    }
  }
}

// The client may look at how a peer answers in order to explain a failure, but with SSL on it must
// not send the login in plain bytes while doing so.
TEST(IotdbRpcModes, WithSslOnNothingIsSentInTheClearToAPlainPeer) {
  // A peer that answers every connection with bytes that are neither TLS nor a Thrift frame.
  testing::BareTcpListener peer(testing::BareTcpListener::Mode::Greet, "no thanks\r\n");
  auto config = testing::iotdb_connection(testing::IotdbPeer{.port = peer.port(), .username = "root"});
  // A distinctive value, so that finding part of it among the received bytes can only mean that
  // the login was sent.
  config.password = "s3cret-pw";
  config.ssl = true;
  config.connection_timeout = 2;
  auto client = make_iotdb_official_client(config, {});
  auto connected = client->connect();
  ASSERT_FALSE(connected.has_value());
  EXPECT_TRUE(connected.error().message().starts_with("连接IoTDB服务器失败: TLS 握手失败: "))
      << connected.error().message();
  // Thrift writes texts and method names as raw bytes in both protocols, so a plain search finds
  // them if a request went out without TLS.
  EXPECT_EQ(peer.received().find("s3cret"), std::string::npos);
  EXPECT_EQ(peer.received().find("openSession"), std::string::npos) << "a session request went out in the clear";
}

// Each client reads what the other wrote: two rows come from this one, the third from the official
// one, and both then have to see all three. An error made alike in writing and reading would not
// show with one client alone.
TEST(IotdbRpcModes, DataWrittenOverEachWayIsWhatTheOfficialClientReads) {
  TESSALINE_REQUIRE_IOTDB(plain);
  TESSALINE_REQUIRE_IOTDB_COMPACT(compact);
  TESSALINE_REQUIRE_IOTDB_TLS(tls);
  const testing::IotdbPeer* servers[] = {&plain, &compact, &tls};
  for (const auto* server : servers) {
    SCOPED_TRACE(server->compact ? "compact" : server->ca_file ? "TLS" : "plain");
    // The process id keeps runs that share a server out of each other's data.
    const std::string database = fmt::format("root.rpc_modes_{}", ::getpid());
    // There is no connect() here, so the first execute_query has to bring up the connection and
    // session by itself.
    auto client = make_iotdb_official_client(testing::iotdb_connection(*server), testing::iotdb_limits(*server));
    (void)client->execute_query("DELETE DATABASE " + database);
    // The texts try the length fields. "über" has four characters but five bytes in UTF-8, and 300
    // is too large for one varint byte, so the compact protocol writes it as ac 02.
    for (const auto& statement :
         {"CREATE DATABASE " + database, fmt::format("CREATE TIMESERIES {}.d1.t WITH DATATYPE=TEXT", database),
          fmt::format("INSERT INTO {}.d1(timestamp, t) VALUES (1, 'über'), (2, '{}')", database,
                      std::string(300, 'x'))}) {
      auto done = client->execute_query(statement);
      ASSERT_TRUE(done.has_value()) << statement << ": " << done.error().render();
    }
    auto official = testing::iotdb_official(
        *server, {fmt::format("INSERT INTO {}.d1(timestamp, t) VALUES (3, 'from python')", database),
                  fmt::format("SELECT t FROM {}.d1", database)});
    ASSERT_TRUE(official.has_value()) << official.error();
    // Index 1 is the SELECT, as the INSERT before it has a result of its own. The official side
    // gives times as text ("1"), while the client below gives them as numbers.
    EXPECT_EQ((*official)[1], nlohmann::json::parse(fmt::format(R"([["1","über"],["2","{}"],["3","from python"]])",
                                                                std::string(300, 'x'))));
    auto ours = client->execute_query(fmt::format("SELECT t FROM {}.d1", database));
    ASSERT_TRUE(ours.has_value()) << ours.error().render();
    ASSERT_EQ(ours->results.size(), 1u);
    ASSERT_TRUE(ours->results[0].series.has_value());
    EXPECT_EQ(ours->results[0].series->front().values.to_json(),
              (std::vector<std::vector<nlohmann::json>>{{1, "über"}, {2, std::string(300, 'x')}, {3, "from python"}}));
    // Checked, unlike the deletion at the start, because by now the database is known to exist.
    EXPECT_TRUE(client->execute_query("DELETE DATABASE " + database).has_value());
  }
}

}  // namespace
}  // namespace tessaline::database
