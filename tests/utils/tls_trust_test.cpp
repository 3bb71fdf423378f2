// The one trust rule, on each kind's real server with a self-signed certificate: refused while no
// setting names its certificate, connected once the settings' CA file (or SSL_CERT_FILE) does.
#include "utils/tls_trust.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "database/influxdb/flight_sql_client.hpp"
#include "database/s3/s3_api.hpp"
#include "database/s3/s3_client.hpp"
#include "database/iotdb/iotdb_official_client.hpp"
#include "peers/influxdb1_peer.hpp"
#include "peers/iotdb_peer.hpp"
#include "support/peer_process.hpp"
#include "support/stub_http_server.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/http_client.hpp"

namespace tessaline::utils {
namespace {

using namespace std::chrono_literals;

//! The settings' CA file for the life of the object; the environment's files are unset meanwhile.
class TrustSetting {
 public:
  // The two environment guards below are members, so they are built before this body runs: by the
  // time the file is set, SSL_CERT_FILE and TESSALINE_UPDATE_CA_FILE are already unset.
  explicit TrustSetting(std::optional<std::string> file) { set_trusted_ca_file(std::move(file)); }
  // Goes back to no file, not to the file set before, so these objects must not be nested: an
  // inner one would leave the outer one without its setting. The checks below keep each in a block
  // of its own.
  ~TrustSetting() { set_trusted_ca_file(std::nullopt); }

 private:
  testing::ScopedEnv cert_file_{"SSL_CERT_FILE", std::nullopt};
  testing::ScopedEnv update_file_{"TESSALINE_UPDATE_CA_FILE", std::nullopt};
};

// Walks from the outermost error down its causes, since a client may wrap the TLS failure in an
// error of its own. The walk ends at the link whose cause is null.
bool has_key(const Error& error, std::string_view key) {
  for (const Error* link = &error; link != nullptr; link = link->cause())
    if (link->key() == key) return true;
  return false;
}

// The same walk as has_key, but it hands back the link so that its arguments can be read. The
// pointer leads into the chain of `error` and is good only while that error lives; null means no
// link carries the key.
const Error* keyed(const Error& error, std::string_view key) {
  for (const Error* link = &error; link != nullptr; link = link->cause())
    if (link->key() == key) return link;
  return nullptr;
}

//! A certificate for 127.0.0.1 and localhost, made now, and its key.
struct MadeCertificate {
  // Declared first because the initialisers of `cert` and `key` read its path, and members are
  // built in the order of declaration.
  testing::TempDir folder;
  std::string cert = (folder.path() / "cert.pem").string();
  std::string key = (folder.path() / "key.pem").string();
  MadeCertificate() {
    testing::last_output_line(
        fmt::format("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                    "subjectAltName=IP:127.0.0.1,DNS:localhost "
                    "-keyout '{}' -out '{}' 2>&1; echo done",
                    key, cert));
  }
};

//! A server started on TLS with a certificate made for it: `script` is a shell text run as
//! `bash -c script PROGRAM PORT FOLDER CERT KEY` that ends by exec'ing the server, its output kept
//! in FOLDER/log.
class TlsServer {
 public:
  // After `-c` and the script, bash numbers the arguments from $0: program, port, folder,
  // certificate, key. The redirect belongs to the script's last command, so the PORT line still
  // goes to the process's own output while the server's goes to the log.
  TlsServer(const std::string& program, const std::string& script)
      : server_(std::vector<std::string>{"/bin/bash", "-c", "echo PORT $1; " + script + " >\"$2/log\" 2>&1", program,
                                         std::to_string(testing::free_loopback_port()),
                                         certificate_.folder.path().string(), certificate_.cert, certificate_.key}) {
    // The outcome is kept instead of asserted, because ASSERT macros cannot be used in a
    // constructor; a test has to check ready() itself. An open TCP port is enough here, no TLS
    // handshake is tried.
    ready_ = testing::wait_until([&] { return probe_tcp_port("127.0.0.1", port(), 1s).has_value(); }, 30s);
  }

  bool ready() const { return ready_; }
  std::uint16_t port() const { return server_.port(); }
  const std::string& ca_file() const { return certificate_.cert; }

 private:
  // Must stay above `server_`: the server's arguments are taken from these paths, so the
  // certificate has to exist first. Destruction runs the other way, and the folder outlives the
  // server that uses it.
  MadeCertificate certificate_;
  testing::PeerProcess server_;
  bool ready_ = false;
};

//! InfluxDB 3 Core from the peers' cache; nullopt when it is not unpacked there.
std::optional<std::string> influxdb3_binary() {
  auto path = std::filesystem::path(testing::peer_cache_dir()) / "influxdb3/influxdb3";
  if (!std::filesystem::exists(path)) return std::nullopt;
  return path.string();
}

constexpr const char* INFLUXDB3_SCRIPT =
    "exec \"$0\" serve --node-id n1 --object-store file --data-dir \"$2/data\" --http-bind 127.0.0.1:$1 "
    "--without-auth --tls-cert \"$3\" --tls-key \"$4\"";
// moto's S3 server without request authentication, from the peers' Python environment.
constexpr const char* MOTO_SCRIPT =
    "INITIAL_NO_AUTH_ACTION_COUNT=inf exec \"$0\" -m moto.server -H 127.0.0.1 -p $1 -c \"$3\" -k \"$4\"";

// Builds a client per call, so a connection opened under one trust setting is not reused under the
// next.
Status http_ping(const std::string& url) {
  HttpClientSettings settings;
  settings.timeout = 10s;
  settings.connect_timeout = 5s;
  TESSALINE_ASSIGN_OR_RETURN(auto client, HttpClient::build(settings));
  HttpRequest request;
  request.url = url;
  TESSALINE_ASSIGN_OR_RETURN(auto answer, client.send(request));
  // An HTTP failure status becomes an error without a TLS key, so a server that answers badly
  // cannot pass for a refused certificate.
  if (!answer.is_success()) return std::unexpected(Error(answer.status_text()));
  return {};
}

// `connect` is called three times under different trust settings, so it has to open a new
// connection on each call.
struct Kind {
  std::string name;
  std::string ca_file;
  std::function<Status()> connect;
};

// ASSERT leaves this function, not the test that called it: after a failed first kind, a test with
// two kinds still checks its second.
void check_trust_rule(const Kind& kind) {
  SCOPED_TRACE(kind.name);
  {
    TrustSetting none(std::nullopt);
    auto refused = kind.connect();
    ASSERT_FALSE(refused.has_value()) << "a self-signed certificate was trusted";
    const Error* untrusted = keyed(refused.error(), "tls_untrusted_certificate");
    ASSERT_NE(untrusted, nullptr) << refused.error().render();
    // Settled before the arguments are indexed below.
    ASSERT_EQ(untrusted->args().size(), 3u);
    EXPECT_EQ(untrusted->args()[0], "self-signed certificate");
    EXPECT_NE(untrusted->args()[1].find("CN="), std::string::npos) << untrusted->args()[1];
    // The phrase means "trusted CA certificate file": the message has to tell the user which
    // setting would help.
    EXPECT_NE(refused.error().render().find("受信任的 CA 证书文件"), std::string::npos) << refused.error().render();
  }
  {
    TrustSetting chosen(kind.ca_file);
    auto connected = kind.connect();
    EXPECT_TRUE(connected.has_value()) << connected.error().render();
  }
  {
    // The order matters: TrustSetting unsets SSL_CERT_FILE, then the next line sets it. Swapped,
    // the variable would be gone again before the connection is tried.
    TrustSetting none(std::nullopt);
    testing::ScopedEnv environment("SSL_CERT_FILE", kind.ca_file);
    auto connected = kind.connect();
    EXPECT_TRUE(connected.has_value()) << "SSL_CERT_FILE: " << connected.error().render();
  }
}

TEST(TlsTrust, InfluxDb1OverHttpsTrustsTheSettingsCaFile) {
  TESSALINE_REQUIRE_INFLUXDB1_TLS(peer);
  ASSERT_TRUE(peer.ca_file.has_value());
  check_trust_rule(
      {"influxdb 1.x", *peer.ca_file, [&] { return http_ping(fmt::format("https://127.0.0.1:{}/ping", peer.port)); }});
}

TEST(TlsTrust, IotdbOverTlsTrustsTheSettingsCaFile) {
  TESSALINE_REQUIRE_IOTDB_TLS(tls);
  ASSERT_TRUE(tls.ca_file.has_value());
  check_trust_rule({"iotdb", *tls.ca_file, [&]() -> Status {
                      auto client = database::make_iotdb_official_client(testing::iotdb_connection(tls), {});
                      return client->connect();
                    }});
}

TEST(TlsTrust, Influxdb3OverHttpsAndFlightTrustsTheSettingsCaFile) {
  auto binary = influxdb3_binary();
  if (!binary) GTEST_SKIP() << "InfluxDB 3 Core is not unpacked in the peers' cache";
  TlsServer server(*binary, INFLUXDB3_SCRIPT);
  ASSERT_TRUE(server.ready()) << "InfluxDB 3 did not start";
  const std::string base = fmt::format("https://127.0.0.1:{}", server.port());
  // Both kinds talk to the same server and port, once over plain HTTPS and once over Flight.
  check_trust_rule({"influxdb 3 http", server.ca_file(), [&] { return http_ping(base + "/health"); }});
  // By name: gRPC sends an address as the server name, which the server refuses outright.
  check_trust_rule({"influxdb 3 flight", server.ca_file(), [&]() -> Status {
                      auto client = database::influxdb::FlightSqlClient::connect(
                          {fmt::format("https://localhost:{}", server.port()), 10s, ""});
                      // Moves the error out whole, since check_trust_rule looks for the TLS key
                      // among its causes.
                      if (!client) return std::unexpected(std::move(client).error());
                      return {};
                    }});
}

TEST(TlsTrust, ObjectStorageOverHttpsTrustsTheSettingsCaFile) {
  TlsServer store(testing::peer_python(), MOTO_SCRIPT);
  ASSERT_TRUE(store.ready()) << "moto did not start";
  database::s3::S3ClientConfig config;
  // Any credentials will do, as the script starts moto without request authentication.
  config.access_key = "any";
  config.secret_key = "any";
  config.endpoint = fmt::format("https://127.0.0.1:{}", store.port());
  config.path_style = true;
  check_trust_rule({"s3", store.ca_file(), [&]() -> Status {
                      database::s3::S3Api api(database::s3::api_settings(config));
                      auto listed = api.list_buckets(std::nullopt);
                      if (!listed) return std::unexpected(std::move(listed).error());
                      return {};
                    }});
}

TEST(TlsTrust, AnUnreadableSettingsFileRefusesTheConnectionInsteadOfTrustingLess) {
  TESSALINE_REQUIRE_INFLUXDB1_TLS(peer);
  testing::TempDir folder;
  const auto empty = (folder.path() / "empty.pem").string();
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // a client reads the file.
  std::ofstream(empty) << "not a certificate\n";
  struct Row {
    const char* name;
    std::string file;
    const char* key;
  };
  const Row rows[] = {
      {"a missing file", (folder.path() / "missing.pem").string(), "tls_ca_file_unreadable"},
      {"a file without a certificate", empty, "tls_ca_file_empty"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TrustSetting chosen(row.file);
    auto refused = http_ping(fmt::format("https://127.0.0.1:{}/ping", peer.port));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(has_key(refused.error(), row.key)) << refused.error().render();
    // A bad CA file must be classed with untrusted certificates, not with ordinary network
    // failures.
    EXPECT_EQ(http_failure(refused.error()), HttpFailure::TlsUntrusted);
  }
}

}  // namespace
}  // namespace tessaline::utils
