// The detection commands called by name with JSON arguments, as the page calls them, through the
// program's own command table and dispatcher, against a real InfluxDB 1.x server (plain and
// HTTPS-only), the real IoTDB servers (uncompressed, compressed and TLS RPC), recording HTTP
// servers that answer as 2.x/3.x servers do, a Thrift server on the real Thrift library, bare TCP
// listeners and closed ports.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb3_peer.hpp"
#include "peers/iotdb_peer.hpp"
#include "support/iotdb_thrift_server.hpp"
#include "support/ipc_harness.hpp"
#include "services/database_version_detector.hpp"
#include "support/stub_http_server.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_support.hpp"

namespace tessaline::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Answer;
using testing::BareTcpListener;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

// Used both in the JSON of a failed detection and in an expected log line, so the two are held to
// the same wording.
const std::string FAILED = "无法检测数据库类型和版本，请检查连接信息";

//! The program's command table and dispatcher, with a detector whose probes wait one second.
class Ipc {
 public:
  // Without a CA file the detector is given none; the `untrusting` instances below rely on that to
  // have the test servers' certificates refused. The limit of 60 s leaves room for a detection in
  // which several probes run into their own limits.
  explicit Ipc(std::optional<std::string> ca_file = std::nullopt) : harness_({.answer_limit = 60s}) {
    services::DetectorSettings settings;
    settings.request_timeout = 3s;
    settings.probe_timeout = 1s;
    settings.ca_file = std::move(ca_file);
    auto detector = services::DatabaseVersionDetector::create(settings);
    EXPECT_TRUE(detector) << detector.error().render();
    // The commands find the detector as managed state of this type. DetectionsWaitForEachOther
    // checks that detections made through it do not overlap.
    harness_.manage(std::make_shared<services::LockedDetector>(std::move(*detector)));
  }

  Answer call(const std::string& command, json args = json::object()) {
    return harness_.call(command, std::move(args));
  }

  //! The resolved text with its one varying number set to 0.
  std::string detect(json request) {
    // The command takes its arguments under the key `request`. A detection that finds nothing
    // still resolves, so this expectation holds for the failing cases as well.
    auto answer = call("detect_database_version", {{"request", std::move(request)}});
    EXPECT_TRUE(answer.resolved) << answer.text;
    // The key is written back with the zero, so the result is still valid JSON and can be compared
    // as exact text, key order included, or parsed.
    return std::regex_replace(answer.text, std::regex(R"("detection_time_ms":[0-9]+)"), R"("detection_time_ms":0)");
  }

 private:
  testing::IpcHarness harness_;
};

// Both inner lists are pairs that begin with a string, which nlohmann::json turns into an object.
// This is the smallest request: no TLS choice, no token and no credentials.
json target(std::uint16_t port) { return {{"host", "127.0.0.1"}, {"port", port}}; }

// Works on a copy, so a shared base such as `credentials` can be reused. Keys in `extra` replace
// those of the same name, also when the new value is null.
json with(json request, const json& extra) {
  // An `extra` written as `{}` in a case table is a null value, not an empty object, and update()
  // throws on anything but an object.
  if (extra.is_object()) request.update(extra);
  return request;
}

// The outer `success` says that the command worked, the inner one that nothing was detected; a
// failed detection therefore has true outside and false inside. `tried` is the exact list of
// probes, in the order they were made.
std::string failed_answer(const std::vector<std::string>& tried) {
  // The doubled braces are fmt's escape for single ones; the two single pairs take the message and
  // the list.
  return fmt::format(
      R"({{"success":true,"result":{{"success":false,"version_info":null,"error_message":"{}","detection_time_ms":0,"tried_methods":{}}},"error":null}})",
      FAILED, json(tried).dump());
}

StubResponse respond(int status, std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
  return StubResponse{status, std::move(headers), std::move(body), false};
}

//! Answers by "METHOD path" prefix; anything else is 404.
StubHttpServer::Handler routes(std::vector<std::pair<std::string, StubResponse>> table) {
  // The table moves into the closure, so the handler does not depend on the caller's list. The
  // first matching prefix wins, and a key such as "GET /query" also matches a target that goes on
  // with parameters.
  return [table = std::move(table)](const StubRequest& request) {
    auto key = request.method + " " + request.target;
    for (const auto& [prefix, response] : table)
      if (key.starts_with(prefix)) return response;
    // With an empty table every request ends here, which makes a server that speaks HTTP but is
    // recognised by no probe.
    return respond(404, {}, "404 page not found");
  };
}

TEST(DetectionCommandsTest, SupportedTypesAreTheFixedList) {
  Ipc ipc;
  auto answer = ipc.call("get_supported_database_types");
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.text, R"(["influxdb1","influxdb2","influxdb3","iotdb"])");
}

TEST(DetectionCommandsTest, RealInfluxDb1IsFoundByItsPingHeader) {
  TESSALINE_REQUIRE_INFLUXDB1(server, false);
  Ipc ipc;
  // The version keeps the server's own text, while the patch part `7~rc0` is not a plain number
  // and comes out as 0. Since the ping settles the matter, it is the one method tried.
  EXPECT_EQ(
      ipc.detect(target(server.port)),
      R"({"success":true,"result":{"success":true,"version_info":{"database_type":"InfluxDB","version":"1.6.7~rc0",)"
      R"("major_version":1,"minor_version":6,"patch_version":0,"detected_type":"influxdb1",)"
      R"("api_endpoints":["/ping","/query"],"supported_features":["InfluxQL","HTTP API"]},"error_message":null,)"
      R"("detection_time_ms":0,"tried_methods":["influxdb1_ping"]},"error":null})");
  // This command takes host and port at the top level; the two other detection commands want them
  // wrapped in `request`.
  EXPECT_EQ(ipc.call("quick_detect_database_type", target(server.port)).text, R"("influxdb1")");
  EXPECT_EQ(ipc.call("validate_detected_connection", {{"request", target(server.port)}}).text, "true");
}

// A current 1.x answers /health as 2.x does; its ping header names it first.
TEST(DetectionCommandsTest, RealCurrentInfluxDb1IsStillOneX) {
  TESSALINE_REQUIRE_INFLUXDB1_CURRENT(server, true);
  Ipc ipc;
  // The list of tried methods is the point here: it ends with the ping, so /health, which could be
  // mistaken for a 2.x answer, is not asked at all. 1.13.2 reads as major 1, minor 13, patch 2.
  EXPECT_EQ(ipc.detect(target(server.port)),
            R"({"success":true,"result":{"success":true,"version_info":{"database_type":"InfluxDB","version":"1.13.2",)"
            R"("major_version":1,"minor_version":13,"patch_version":2,"detected_type":"influxdb1",)"
            R"("api_endpoints":["/ping","/query"],"supported_features":["InfluxQL","HTTP API"]},"error_message":null,)"
            R"("detection_time_ms":0,"tried_methods":["influxdb1_ping"]},"error":null})");
  EXPECT_EQ(ipc.call("quick_detect_database_type", target(server.port)).text, R"("influxdb1")");
}

// InfluxDB 3 answers even "/ping" only with the token while authentication is on (its default).
TEST(DetectionCommandsTest, RealInfluxDb3IsNamedWithItsVersionThroughTheToken) {
  // Two servers are needed: `server` demands its token, `open` answers without one.
  TESSALINE_REQUIRE_INFLUXDB3(server, influxdb3_peer);
  TESSALINE_REQUIRE_INFLUXDB3(open, influxdb3_open_peer);
  Ipc ipc;
  // `influxdb1_ping` is the name of the probe, not of what it found; the same ping also tells a
  // 3.x server by its version.
  const std::string found =
      R"({"success":true,"result":{"success":true,"version_info":{"database_type":"InfluxDB","version":"3.6.0",)"
      R"("major_version":3,"minor_version":6,"patch_version":0,"detected_type":"influxdb3",)"
      R"("api_endpoints":["/ping","/health","/api/v3/query_sql","/api/v3/query_influxql","/api/v3/write_lp",)"
      R"("/api/v3/configure/database","/api/v2/write","/write","/query"],)"
      R"("supported_features":["SQL","InfluxQL","HTTP API v3","Flight SQL"]},"error_message":null,)"
      R"("detection_time_ms":0,"tried_methods":["influxdb1_ping"]},"error":null})";
  // The same text is expected from the server with a token and from the open one, so needing a
  // token leaves no trace in the answer.
  EXPECT_EQ(ipc.detect(with(target(server.port), {{"token", *server.token}})), found);
  EXPECT_EQ(ipc.detect(target(open.port)), found);
  EXPECT_EQ(
      ipc.call("validate_detected_connection", {{"request", with(target(server.port), {{"token", *server.token}})}})
          .text,
      "true");
  // Without the token the server still shows it is a 3.x, if not which one.
  EXPECT_EQ(ipc.call("quick_detect_database_type", target(server.port)).text, R"("influxdb3")");
  EXPECT_EQ(ipc.call("quick_detect_database_type", target(open.port)).text, R"("influxdb3")");
  // A refused token detects nothing.
  EXPECT_EQ(
      ipc.call("validate_detected_connection", {{"request", with(target(server.port), {{"token", "apiv3_no"}})}}).text,
      "false");
}

// Runs peers that no probe can identify through the full detection and pins which probes were
// made, and in which order. The failure comes back as a resolved answer with its message inside,
// so a caller has to look at the inner `success`.
TEST(DetectionCommandsTest, NothingFoundIsAnAnswerNotARejection) {
  Ipc ipc;
  auto closed = testing::closed_loopback_port();
  BareTcpListener silent(BareTcpListener::Mode::Silent);
  BareTcpListener closing(BareTcpListener::Mode::CloseAtOnce);
  // The two query probes are missing here because they need something to send: influxdb2_query a
  // token, influxdb1_query a user name together with a password.
  const std::vector<std::string> without_secrets = {"influxdb1_ping", "influxdb2_health", "iotdb_tcp_connect"};
  // With both a token and credentials given, all five probes run, and the RPC probe comes last.
  const std::vector<std::string> every_probe = {"influxdb1_ping", "influxdb2_health", "influxdb2_query",
                                                "influxdb1_query", "iotdb_tcp_connect"};
  struct Case {
    std::string name;
    json request;
    std::vector<std::string> tried;
  };
  const json secrets = {{"username", "u"}, {"password", "p"}, {"token", "t"}};
  // The request decides the list as much as the peer does. A user name whose password is null
  // counts as no credentials, so that case expects the same three probes as a bare request.
  const Case cases[] = {
      {"closed port", target(closed), without_secrets},
      {"closed port, token and credentials", with(target(closed), secrets), every_probe},
      {"token only",
       with(target(closed), {{"token", ""}}),
       {"influxdb1_ping", "influxdb2_health", "influxdb2_query", "iotdb_tcp_connect"}},
      {"user name without password", with(target(closed), {{"username", "u"}, {"password", nullptr}}), without_secrets},
      // Something that takes connections but answers in no protocol is not a server of any kind.
      {"silent listener", with(target(silent.port()), secrets), every_probe},
      // A peer that hangs up on HTTP may be an RPC server: it is asked before the other probes.
      {"listener that hangs up", target(closing.port()), {"influxdb1_ping", "iotdb_tcp_connect", "influxdb2_health"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A steady clock is used because a change of the system time during the run must not alter the
    // measured span.
    auto started = std::chrono::steady_clock::now();
    // Text and order are compared in one go; the varying time was already set to 0 by detect().
    EXPECT_EQ(ipc.detect(c.request), failed_answer(c.tried));
    // Every probe has its limit: five probes of one second each, with room for the library's checks.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  }
  // The short commands have no field for an error: the quick one answers "unknown" and the
  // validation answers false, both resolved.
  EXPECT_EQ(ipc.call("quick_detect_database_type", target(silent.port())).text, R"("unknown")");
  EXPECT_EQ(ipc.call("validate_detected_connection", {{"request", target(closed)}}).text, "false");
}

// An open port is not enough to be called IoTDB: the version in the answer has to come from an RPC
// reply. The server here speaks Thrift only, so the HTTP ping fails first and the RPC follows
// directly, without a /health request in between.
TEST(DetectionCommandsTest, IotdbIsReportedOnlyForAServerThatAnswersItsRpc) {
  testing::IotdbThriftServer iotdb;
  Ipc ipc;
  // The port appears inside the reported endpoint, so the expected text is built with it. Version
  // 1.3.2 is split into 1, 3 and 2.
  EXPECT_EQ(
      ipc.detect(target(iotdb.port())),
      fmt::format(R"({{"success":true,"result":{{"success":true,"version_info":{{"database_type":"IoTDB",)"
                  R"("version":"1.3.2","major_version":1,"minor_version":3,"patch_version":2,"detected_type":"iotdb",)"
                  R"("api_endpoints":["thrift://127.0.0.1:{}"],"supported_features":["SQL","Thrift API"]}},)"
                  R"("error_message":null,"detection_time_ms":0,)"
                  R"("tried_methods":["influxdb1_ping","iotdb_tcp_connect"]}},"error":null}})",
                  iotdb.port()));
  // Checked before the next command, which asks the server again and would raise the count. One
  // detection costs a single call.
  EXPECT_EQ(iotdb.calls(), 1);
  EXPECT_EQ(ipc.call("quick_detect_database_type", target(iotdb.port())).text, R"("iotdb")");
}

// Runs one detector against three real servers whose RPC differs in protocol or transport, without
// telling it which is which. The request carries host and port alone, so the detector has to find
// the right way by itself.
TEST(DetectionCommandsTest, RealIotdbServersAreFoundInEachOfTheirWaysWithTheirOwnVersion) {
  TESSALINE_REQUIRE_IOTDB(plain);
  TESSALINE_REQUIRE_IOTDB_COMPACT(compact);
  TESSALINE_REQUIRE_IOTDB_TLS(tls);
  // The CA file belongs to the TLS server; the same detector must still reach the two servers that
  // use no TLS.
  Ipc ipc(tls.ca_file);
  const testing::IotdbPeer* servers[] = {&plain, &compact, &tls};
  for (const auto* server : servers) {
    SCOPED_TRACE(server->compact ? "compact" : server->ca_file ? "TLS" : "plain");
    // The expected version is asked from the server through the official client, so the test does
    // not break when another server version is installed.
    auto official = testing::iotdb_official(*server, {"SHOW VERSION"});
    ASSERT_TRUE(official.has_value()) << official.error();
    // One statement was sent, so the version is the first cell of the first row of the first
    // result.
    const std::string version = (*official)[0][0][0];
    auto answer = json::parse(ipc.detect(target(server->port)));
    const auto& info = answer["result"]["version_info"];
    // Stops this test when nothing was found, because the lookups below would otherwise go into a
    // null value instead of an object.
    ASSERT_TRUE(info.is_object()) << answer.dump();
    EXPECT_EQ(info["detected_type"], "iotdb");
    EXPECT_EQ(info["version"], version);
    // The part before the first dot is the major version: "1.3.2" gives 1.
    EXPECT_EQ(info["major_version"], std::stoi(version.substr(0, version.find('.'))));
    // The port hangs up on the HTTP ping, and its RPC is asked at once.
    EXPECT_EQ(answer["result"]["tried_methods"], json({"influxdb1_ping", "iotdb_tcp_connect"}));
    EXPECT_EQ(ipc.call("quick_detect_database_type", target(server->port)).text, R"("iotdb")");
  }
  // A certificate that does not verify is refused here as over HTTPS.
  Ipc untrusting;
  EXPECT_EQ(untrusting.call("quick_detect_database_type", target(tls.port)).text, R"("unknown")");
  // The full detection names the refused certificate and the setting that trusts it.
  const auto refused = json::parse(untrusting.detect(target(tls.port)))["result"];
  EXPECT_EQ(refused["success"], false);
  // The message may be null, and get<std::string>() would throw on that. An empty string makes the
  // next checks fail instead, and they print the whole answer.
  const std::string text = refused["error_message"].is_string() ? refused["error_message"].get<std::string>() : "";
  // Only the beginning is compared, because details of the certificate follow it.
  EXPECT_TRUE(text.starts_with("TLS 证书验证失败: self-signed certificate（证书 ")) << refused.dump();
  EXPECT_NE(text.find("受信任的 CA 证书文件"), std::string::npos) << text;
  // Told to use no TLS, the detector does not try it.
  EXPECT_EQ(json::parse(ipc.detect(with(target(tls.port), {{"ssl", false}})))["result"]["success"], false);
}

// One successful ping is enough to name the generation, and the header's text decides which one.
// Each case has its own stub server, so the recorded requests belong to that case alone.
TEST(DetectionCommandsTest, PingHeaderDecidesTheGeneration) {
  struct Case {
    std::optional<std::string> header;
    std::string type;
    std::uint32_t major, minor, patch;
    std::string version;
  };
  // Type and numbers are derived separately, which is why they can disagree: "2" is typed
  // influxdb1 but has major 2. Leading letters v are skipped for the numbers and kept in
  // `version`, so "vv2.1" gives 2, 1 and a patch of 0 for the part that is not there. Without a
  // header the answer is 1.x.x, read as 1, 0, 0.
  const Case cases[] = {
      {"v2.7.4", "influxdb2", 2, 7, 4, "v2.7.4"},
      {"1.8.10", "influxdb1", 1, 8, 10, "1.8.10"},
      {"3.0.1", "influxdb3", 3, 0, 1, "3.0.1"},
      {"0.13.0", "influxdb1", 1, 13, 0, "0.13.0"},  // no prefix matches: 1.x, and the major 0 becomes 1
      {"2", "influxdb1", 2, 0, 0, "2"},             // too short to classify, yet it reads as 2
      {"vv2.1", "influxdb2", 2, 1, 0, "vv2.1"},
      {std::nullopt, "influxdb1", 1, 0, 0, "1.x.x"},
  };
  Ipc ipc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("no header"));
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.header) headers.emplace_back("X-Influxdb-Version", *c.header);
    // The case without a header answers 200 instead of 204, which shows that a plain successful
    // ping is already taken for a 1.x server.
    StubHttpServer server(routes({{"GET /ping", respond(c.header ? 204 : 200, headers)}}));
    auto answer = json::parse(ipc.detect(target(server.port())));
    const auto& info = answer["result"]["version_info"];
    EXPECT_EQ(info["detected_type"], c.type);
    EXPECT_EQ(info["version"], c.version);
    EXPECT_EQ(info["major_version"], c.major);
    EXPECT_EQ(info["minor_version"], c.minor);
    EXPECT_EQ(info["patch_version"], c.patch);
    EXPECT_EQ(answer["result"]["tried_methods"], json({"influxdb1_ping"}));
    // The server's own record confirms the list of tried methods: no second request was sent after
    // the ping had answered.
    EXPECT_THAT(server.targets(), ElementsAre("/ping"));
  }
}

// Covers the probes that follow the ping. None of the tables has a route for /ping, so it gets the
// 404 of routes() and the detector moves on to /health and, where the request allows it, to the
// query probes.
TEST(DetectionCommandsTest, HealthAndQueryProbesAnswerWhenPingDoesNot) {
  const std::string health = "GET /health";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, StubResponse>> routes;
    json extra;
    std::optional<std::string> type;  // nothing: not identified
    std::string version;
    std::vector<std::string> tried;
  };
  // A /health answer that identifies the server ends the detection, so no RPC probe follows in
  // these cases.
  const std::vector<std::string> to_health = {"influxdb1_ping", "influxdb2_health"};
  // /health counts only when it names InfluxDB, in either spelling used here, and gives the
  // version as a string. The version then picks the generation: v2.7.1 gives influxdb2, 1.13.2
  // influxdb1 and 3.0.1 influxdb3. If one of the two is missing or of the wrong kind, the detector
  // goes on to the RPC probe and ends with nothing.
  const Case cases[] = {
      {"2.x health",
       {{health, respond(200, {}, R"({"name":"influxdb","version":"v2.7.1","status":"pass"})")}},
       {},
       "influxdb2",
       "v2.7.1",
       to_health},
      // InfluxDB 1.8 and later answer /health in the 2.x shape, with their own version.
      {"1.8+ health",
       {{health, respond(200, {},
                         R"({"name":"influxdb","message":"ready for queries and writes","status":"pass",)"
                         R"("checks":[],"version":"1.13.2"})")}},
       {},
       "influxdb1",
       "1.13.2",
       to_health},
      {"3.x health",
       {{health, respond(200, {}, R"({"name":"InfluxDB","version":"3.0.1"})")}},
       {},
       "influxdb3",
       "3.0.1",
       to_health},
      {"health without a name",
       {{health, respond(200, {}, R"({"version":"2.7.1"})")}},
       {},
       std::nullopt,
       "",
       {"influxdb1_ping", "influxdb2_health", "iotdb_tcp_connect"}},
      {"health with a numeric version",
       {{health, respond(200, {}, R"({"name":"influxdb","version":2})")}},
       {},
       std::nullopt,
       "",
       {"influxdb1_ping", "influxdb2_health", "iotdb_tcp_connect"}},
      {"health of another product",
       {{health, respond(200, {}, R"({"name":"grafana","version":"2.0"})")}},
       {},
       std::nullopt,
       "",
       {"influxdb1_ping", "influxdb2_health", "iotdb_tcp_connect"}},
      // A refused probe only ends that probe.
      {"token accepted after a refused health",
       {{health, respond(401)}, {"POST /api/v2/query", respond(200)}},
       {{"token", "tok"}},
       "influxdb2",
       "2.x.x",
       {"influxdb1_ping", "influxdb2_health", "influxdb2_query"}},
      {"credentials after a refused token",
       {{"POST /api/v2/query", respond(401)}, {"GET /query?q=SHOW+DIAGNOSTICS", respond(200)}},
       {{"token", "tok"}, {"username", "admin"}, {"password", "pw"}},
       "influxdb1",
       "1.x.x",
       {"influxdb1_ping", "influxdb2_health", "influxdb2_query", "influxdb1_query"}},
  };
  Ipc ipc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubHttpServer server(routes(c.routes));
    auto answer = json::parse(ipc.detect(with(target(server.port()), c.extra)));
    const auto& result = answer["result"];
    EXPECT_EQ(result["tried_methods"], json(c.tried));
    if (c.type) {
      EXPECT_EQ(result["version_info"]["detected_type"], *c.type);
      // The query probes learn the generation from the status alone, not the version, so their
      // cases expect the placeholders 2.x.x and 1.x.x.
      EXPECT_EQ(result["version_info"]["version"], c.version);
    } else {
      // An unidentified server gives a null here, not an object with empty fields.
      EXPECT_TRUE(result["version_info"].is_null());
    }
  }
}

TEST(DetectionCommandsTest, QueryProbesSendTheirCredentialsAsHeaders) {
  // Every request gets a 404, so no probe ends the detection early and all the HTTP probes can be
  // seen.
  StubHttpServer server(routes({}));
  Ipc ipc;
  // The answer is dropped on purpose; this test looks at what the server received.
  ipc.detect(with(target(server.port()), {{"token", "tok-1"}, {"username", "admin"}, {"password", "p:w"}}));
  auto requests = server.requests();
  // An ASSERT, because the lines below index up to the fourth request. The order matters as well:
  // the two probes that need no secret come before those that send one.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /ping");
  // A missing header reads as an empty string. The request holds a token and a password, but the
  // ping must not carry them.
  EXPECT_EQ(requests[0].header("authorization"), "");
  EXPECT_EQ(requests[1].method + " " + requests[1].target, "GET /health");
  EXPECT_EQ(requests[1].header("authorization"), "");
  EXPECT_EQ(requests[2].method + " " + requests[2].target, "POST /api/v2/query");
  EXPECT_EQ(requests[2].header("authorization"), "Token tok-1");
  EXPECT_EQ(requests[2].header("content-type"), "application/vnd.flux");
  // The Flux text is sent as the raw body, which is why the content type above is not JSON. The
  // limit of one keeps the answer small.
  EXPECT_EQ(requests[2].body, "buckets() |> limit(n: 1)");
  EXPECT_EQ(requests[3].method + " " + requests[3].target, "GET /query?q=SHOW+DIAGNOSTICS");
  // The password contains a colon on purpose: in Basic credentials the first colon ends the user
  // name, so later ones belong to the password and need no escaping.
  EXPECT_EQ(requests[3].header("authorization"), "Basic YWRtaW46cDp3");

  // A token that would add header lines of its own is not sent.
  StubHttpServer second(routes({}));
  ipc.detect(with(target(second.port()), {{"token", "tok\r\nX-Injected: 1"}}));
  // The whole query probe is left out for such a token; the token is not trimmed and sent in
  // another form. The ping and /health do not use it and still go out.
  for (const auto& request : second.requests()) {
    EXPECT_NE(request.target, "/api/v2/query");
    EXPECT_FALSE(request.headers.contains("x-injected"));
  }
}

// The `ssl` field has three states, all tried here: absent lets the detector move from plain HTTP
// to TLS, true starts with TLS, and false forbids it.
TEST(DetectionCommandsTest, HttpsOnlyServerIsProbedWithTls) {
  TESSALINE_REQUIRE_INFLUXDB1_TLS(server);
  ASSERT_TRUE(server.ca_file.has_value());
  Ipc ipc(server.ca_file);
  // The server has its own user, and the values are optional, so they are dereferenced before they
  // go into the request.
  const json credentials = {{"username", *server.username}, {"password", *server.password}};
  // The ping is listed once although it may be sent twice, first plain and then over TLS, so the
  // same text fits both ways of reaching the server.
  const std::string found =
      R"({"success":true,"result":{"success":true,"version_info":{"database_type":"InfluxDB","version":"1.6.7~rc0",)"
      R"("major_version":1,"minor_version":6,"patch_version":0,"detected_type":"influxdb1",)"
      R"("api_endpoints":["/ping","/query"],"supported_features":["InfluxQL","HTTP API"]},"error_message":null,)"
      R"("detection_time_ms":0,"tried_methods":["influxdb1_ping"]},"error":null})";
  // The plain ping meets the server's refusal and is sent again over TLS.
  EXPECT_EQ(ipc.detect(with(target(server.port), credentials)), found);
  // The inner with() adds the TLS choice to a copy of the credentials, and the outer one merges
  // both into the target.
  EXPECT_EQ(ipc.detect(with(target(server.port), with(credentials, {{"ssl", true}}))), found);
  // No TLS choice is passed here, so the quick command has to make the same switch to TLS by
  // itself.
  EXPECT_EQ(ipc.call("quick_detect_database_type", target(server.port)).text, R"("influxdb1")");
  // Told to use plain HTTP, the detector does not switch.
  EXPECT_EQ(ipc.detect(with(target(server.port), {{"ssl", false}})),
            failed_answer({"influxdb1_ping", "influxdb2_health", "iotdb_tcp_connect"}));

  // A certificate that does not verify is refused.
  Ipc untrusting;
  EXPECT_EQ(untrusting.call("quick_detect_database_type", target(server.port)).text, R"("unknown")");
}

// The choice of TLS must hold for every probe, also after the TLS attempt has failed. The test
// looks at the raw bytes the listener received, so a fallback to plain HTTP would show even if the
// answer looked right.
TEST(DetectionCommandsTest, CredentialsNeverGoOverPlainHttpWhenTlsWasChosen) {
  // A plain HTTP server: a TLS client is refused at once, a plain request would be recorded.
  BareTcpListener plain(BareTcpListener::Mode::Greet, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  Ipc ipc;
  auto request = with(target(plain.port()),
                      {{"ssl", true}, {"username", "admin"}, {"password", "s3cret-pw"}, {"token", "s3cret-token"}});
  // All five methods are listed, which shows that each had its chance to send something; without
  // that, finding no secret in the received bytes would prove little.
  EXPECT_EQ(ipc.detect(request), failed_answer({"influxdb1_ping", "influxdb2_health", "influxdb2_query",
                                                "influxdb1_query", "iotdb_tcp_connect"}));
  auto received = plain.received();
  // Password and token begin with the same word, so one search covers both.
  EXPECT_EQ(received.find("s3cret"), std::string::npos);
  // The request line of plain HTTP/1.1 contains this text, so its absence shows that no such
  // request arrived, with or without secrets.
  EXPECT_EQ(received.find("HTTP/1.1"), std::string::npos) << "a plain HTTP request was sent";
  EXPECT_EQ(received.find("YWRtaW46czNjcmV0LXB3"), std::string::npos);  // admin:s3cret-pw in Basic form
  EXPECT_GE(plain.accepted(), 5);                                       // four TLS attempts and the RPC call
}

// Starts three detections at once, one through each command, and lets the server measure how many
// requests it is handling at the same time.
TEST(DetectionCommandsTest, DetectionsWaitForEachOther) {
  std::atomic<int> in_flight = 0;
  std::atomic<int> most = 0;
  StubHttpServer server([&](const StubRequest&) {
    int now = ++in_flight;
    most = std::max(most.load(), now);
    // The pause keeps each request open long enough for the others to arrive. Without it the
    // requests could pass one after another by chance and the test would prove nothing.
    std::this_thread::sleep_for(300ms);
    --in_flight;
    // The ping is answered with a version, so each detection ends after one request.
    return respond(204, {{"X-Influxdb-Version", "1.8.10"}});
  });
  Ipc ipc;
  std::vector<std::thread> callers;
  // Sized before the threads start, so each thread writes to its own element and the vector is not
  // reallocated under them.
  std::vector<std::string> answers(3);
  const char* commands[] = {"detect_database_version", "validate_detected_connection", "quick_detect_database_type"};
  for (int index = 0; index < 3; ++index) {
    callers.emplace_back([&, index] {
      // The third command is the quick one, which takes host and port directly; the other two get
      // them under `request`.
      json args = index == 2 ? target(server.port()) : json{{"request", target(server.port())}};
      answers[index] = ipc.call(commands[index], args).text;
    });
  }
  // All threads are joined before the results are read, and before the locals they refer to go out
  // of scope.
  for (auto& caller : callers) caller.join();
  // Three detections with one ping each. Were an answer shared between the callers, the count
  // would be lower.
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(most, 1) << "two detections probed at the same time";
  EXPECT_EQ(answers[1], "true");
  EXPECT_EQ(answers[2], R"("influxdb1")");
}

// Pins the log lines of all three commands, their level, their source and their order, for a
// server that is found and for a closed port.
TEST(DetectionCommandsTest, LogLinesOfADetection) {
  // Set up before anything is logged, so the first detection is captured too.
  testing::LogCapture log;
  ASSERT_TRUE(log.ok());
  Ipc ipc;
  // Version 0.13.0 is used because it matches no known major version and so also brings out the
  // warning about falling back to 1.x.
  StubHttpServer server(routes({{"GET /ping", respond(204, {{"X-Influxdb-Version", "0.13.0"}})}}));
  auto port = server.port();
  ipc.call("detect_database_version", {{"request", target(port)}});
  auto closed = testing::closed_loopback_port();
  ipc.call("detect_database_version", {{"request", target(closed)}});
  ipc.call("quick_detect_database_type", target(port));
  ipc.call("validate_detected_connection", {{"request", target(closed)}});
  // The two sources serve twice: as a filter for the records below and as part of each expected
  // line.
  const std::string service = "Tessaline::services::database_version_detector: ";
  const std::string command = "Tessaline::commands::database_detection: ";
  std::vector<std::string> records;
  for (const auto& record : log.records()) {
    // Records of other parts of the program are dropped, because the comparison below is for the
    // exact sequence.
    if (record.find(service) == std::string::npos && record.find(command) == std::string::npos) continue;
    // The elapsed time varies.
    records.push_back(std::regex_replace(record, std::regex(R"(\([0-9]+ms\))"), "(Nms)"));
  }
  // Each command logs its own start before the service logs the same address, and its outcome
  // after the service has finished. A failure has different endings: the full detection logs the
  // error as Some("..."), while the validation logs its result as false.
  EXPECT_THAT(records, ElementsAreArray({
                           fmt::format("INFO {}开始检测数据库版本: 127.0.0.1:{}", command, port),
                           fmt::format("INFO {}开始检测数据库版本: 127.0.0.1:{}", service, port),
                           fmt::format("INFO {}从 X-Influxdb-Version 头检测到版本: 0.13.0", service),
                           fmt::format("WARN {}无法从版本号 0.13.0 判断主版本，默认为 1.x", service),
                           fmt::format("INFO {}成功检测到 InfluxDB 版本: 0.13.0", service),
                           fmt::format("INFO {}数据库版本检测成功: 0.13.0 (Nms)", command),
                           fmt::format("INFO {}开始检测数据库版本: 127.0.0.1:{}", command, closed),
                           fmt::format("INFO {}开始检测数据库版本: 127.0.0.1:{}", service, closed),
                           fmt::format("DEBUG {}InfluxDB 检测失败: 无法检测 InfluxDB 版本", service),
                           fmt::format("DEBUG {}IoTDB 检测失败: 无法连接到 IoTDB", service),
                           fmt::format("WARN {}无法检测数据库版本: 127.0.0.1:{}", service, closed),
                           fmt::format("DEBUG {}版本检测失败: Some(\"{}\")", command, FAILED),
                           fmt::format("INFO {}快速检测数据库类型: 127.0.0.1:{}", command, port),
                           fmt::format("INFO {}开始检测数据库版本: 127.0.0.1:{}", service, port),
                           fmt::format("INFO {}从 X-Influxdb-Version 头检测到版本: 0.13.0", service),
                           fmt::format("WARN {}无法从版本号 0.13.0 判断主版本，默认为 1.x", service),
                           fmt::format("INFO {}成功检测到 InfluxDB 版本: 0.13.0", service),
                           fmt::format("INFO {}快速检测成功: influxdb1", command),
                           fmt::format("INFO {}验证检测到的数据库连接: 127.0.0.1:{}", command, closed),
                           fmt::format("INFO {}开始检测数据库版本: 127.0.0.1:{}", service, closed),
                           fmt::format("DEBUG {}InfluxDB 检测失败: 无法检测 InfluxDB 版本", service),
                           fmt::format("DEBUG {}IoTDB 检测失败: 无法连接到 IoTDB", service),
                           fmt::format("WARN {}无法检测数据库版本: 127.0.0.1:{}", service, closed),
                           fmt::format("INFO {}连接验证结果: false", command),
                       }));
}

// These calls end while the arguments are being decoded, so they are rejections, unlike a
// detection that finds nothing. The error names the argument and the command, and for a nested
// value the reason.
TEST(DetectionCommandsTest, ArgumentsThatCannotBeDecodedAreRejectedByTheShell) {
  Ipc ipc;
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  // The cases go from a missing argument, through a missing field inside it, to values of the
  // wrong kind. A port has to fit in 16 bits, 0 to 65535, so 70000 and -1 are both refused. A
  // missing top-level key is worded differently from a missing field inside `request`.
  const Case cases[] = {
      {"detect_database_version", json::object(),
       "invalid args `request` for command `detect_database_version`: command detect_database_version missing "
       "required key request"},
      {"detect_database_version",
       {{"request", {{"port", 8086}}}},
       "invalid args `request` for command `detect_database_version`: missing field `host`"},
      {"validate_detected_connection",
       {{"request", {{"host", "h"}, {"port", 70000}}}},
       "invalid args `request` for command `validate_detected_connection`: invalid value: integer `70000`, expected "
       "u16"},
      {"validate_detected_connection",
       {{"request", {{"host", "h"}, {"port", 1}, {"token", 5}}}},
       "invalid args `request` for command `validate_detected_connection`: invalid type: integer `5`, expected a "
       "string"},
      {"quick_detect_database_type",
       {{"host", "127.0.0.1"}},
       "invalid args `port` for command `quick_detect_database_type`: command quick_detect_database_type missing "
       "required key port"},
      {"quick_detect_database_type",
       {{"host", "127.0.0.1"}, {"port", -1}},
       "invalid args `port` for command `quick_detect_database_type`: invalid value: integer `-1`, expected u16"},
  };
  for (const auto& c : cases) {
    // Commands repeat in the table, so the arguments tell the cases apart.
    SCOPED_TRACE(c.args.dump());
    auto answer = ipc.call(c.command, c.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, c.error);
  }
}

// Builds the inner result that detect_database_version returns, as the page would pass it on. The
// three version numbers stay 2, 7 and 4 whatever `version` is given; the expected suggestions show
// the text alone, so the two need not agree.
json detection_result(const std::string& type, const std::string& version = "2.7.4") {
  return {{"success", true},
          {"version_info",
           {{"database_type", "InfluxDB"},
            {"version", version},
            {"major_version", 2},
            {"minor_version", 7},
            {"patch_version", 4},
            {"detected_type", type},
            {"api_endpoints", json::array()},
            {"supported_features", json::array()}}},
          {"error_message", nullptr},
          {"detection_time_ms", 12},
          {"tried_methods", {"influxdb1_ping"}}};
}

// Takes the value by copy and removes a key of the top level only; a key inside version_info has
// to be erased by hand.
json without(json value, const std::string& key) {
  value.erase(key);
  return value;
}

// Feeds results straight into the suggestion command, with no server involved. It separates two
// kinds of refusal: a result that decodes but holds no detection gets one fixed message, and a
// result that cannot be decoded gets an error naming the missing field.
TEST(DetectionCommandsTest, SuggestionsFollowTheDetectedTypeWithSortedKeys) {
  Ipc ipc;
  const std::string command = "generate_connection_config_suggestions";
  const std::string undecodable =
      "invalid args `detectionResult` for command `generate_connection_config_suggestions`: ";
  struct Case {
    std::string name;
    json result;
    bool resolves;
    std::string text;
  };
  // Nested keys are all required: removing just patch_version makes the whole argument
  // undecodable.
  json no_info_key = detection_result("influxdb2");
  no_info_key["version_info"].erase("patch_version");
  // version_info stays complete here, so the flag alone must cause the refusal.
  json failed = detection_result("influxdb2");
  failed["success"] = false;
  // The opposite case: the flag still says success, but there is no version to build suggestions
  // from.
  json null_info = detection_result("influxdb2");
  null_info["version_info"] = nullptr;
  // A missing error_message or version_info counts as null, so the first still resolves and the
  // second gets the fixed message, whereas tried_methods and detection_time_ms must be present. A
  // type that matches none of the four names resolves too, with "unknown" values, no tips and no
  // required_fields at all.
  const Case cases[] = {
      {"influxdb2", detection_result("influxdb2"), true,
       R"({"auth_method":"token","default_bucket":"my-bucket","default_org":"my-org","detected_type":"influxdb2",)"
       R"("performance_tips":["使用 Flux 查询语言获得更好的性能","合理设置存储桶的保留策略","使用聚合函数减少数据传输"],)"
       R"("query_language":"Flux","required_fields":["token","org","bucket"],"version":"2.7.4"})"},
      {"influxdb1", detection_result("influxdb1", "1.8.10"), true,
       R"({"auth_method":"basic","default_database":"mydb","detected_type":"influxdb1",)"
       R"("performance_tips":["使用批量写入提高性能","合理设置保留策略","避免使用 SELECT * 查询"],)"
       R"("query_language":"InfluxQL","required_fields":["username","password","database"],"version":"1.8.10"})"},
      {"iotdb", detection_result("iotdb", "1.x.x"), true,
       R"({"auth_method":"basic","default_database":"root","detected_type":"iotdb",)"
       R"("performance_tips":["使用时间范围查询提高性能","合理设计时间序列路径","使用聚合查询减少数据量"],)"
       R"("query_language":"SQL","required_fields":["username","password"],"version":"1.x.x"})"},
      {"influxdb3", detection_result("influxdb3", "3.0.1"), true,
       R"({"auth_method":"token","detected_type":"influxdb3",)"
       R"("performance_tips":["查询时指定时间范围，减少扫描的数据","只选择需要的列","使用 LIMIT 预览数据"],)"
       R"("query_language":"SQL","required_fields":["database"],"version":"3.0.1"})"},
      // The comparison is exact.
      {"InfluxDB2", detection_result("InfluxDB2"), true,
       R"({"auth_method":"unknown","detected_type":"InfluxDB2","performance_tips":[],"query_language":"Unknown","version":"2.7.4"})"},
      {"without error_message", without(detection_result("influxdb3", "3"), "error_message"), true,
       R"({"auth_method":"token","detected_type":"influxdb3",)"
       R"("performance_tips":["查询时指定时间范围，减少扫描的数据","只选择需要的列","使用 LIMIT 预览数据"],)"
       R"("query_language":"SQL","required_fields":["database"],"version":"3"})"},
      {"failed detection", failed, false, "无效的检测结果"},
      {"null version_info", null_info, false, "无效的检测结果"},
      {"missing version_info", without(detection_result("influxdb2"), "version_info"), false, "无效的检测结果"},
      {"missing tried_methods", without(detection_result("influxdb2"), "tried_methods"), false,
       undecodable + "missing field `tried_methods`"},
      {"missing detection_time_ms", without(detection_result("influxdb2"), "detection_time_ms"), false,
       undecodable + "missing field `detection_time_ms`"},
      {"version_info without a key", no_info_key, false, undecodable + "missing field `patch_version`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = ipc.call(command, {{"detectionResult", c.result}});
    EXPECT_EQ(answer.resolved, c.resolves);
    // For a resolved case the text is compared as a whole, so the sorted order of the keys is
    // checked along with their values.
    EXPECT_EQ(answer.text, c.text);
  }
  // Called without arguments, the command names the key it misses, with the same beginning as the
  // other decoding errors.
  auto missing = ipc.call(command);
  EXPECT_EQ(missing.text,
            undecodable + "command generate_connection_config_suggestions missing required key detectionResult");
}

}  // namespace
}  // namespace tessaline::commands
