#include "database/influxdb/detector.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/influxdb1_peer.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_support.hpp"

namespace tessaline::database::influxdb {
namespace {

using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

ConnectionConfig config_for(std::uint16_t port, std::optional<std::string> version, bool v2_config) {
  ConnectionConfig config;
  config.id = "c1";
  config.host = "127.0.0.1";
  config.port = port;
  config.version = std::move(version);
  config.timeout = 5;
  if (v2_config) config.v2_config = InfluxDBV2Config{"token-1", "acme", std::nullopt, false};
  return config;
}

DriverResult<DriverInfo> detect(const ConnectionConfig& config) {
  auto detector = InfluxDetector::create(config);
  if (!detector) return std::unexpected(detector.error());
  return detector->detect();
}

StubResponse respond(int status, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {}) {
  StubResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

TEST(InfluxDetectorTest, ADecidingConfiguredVersionSendsNothing) {
  StubHttpServer server([](const StubRequest&) { return respond(500); });
  struct Case {
    std::optional<std::string> version;
    bool v2_config;
    InfluxVersion kind;
    bool flight_sql;
  };
  const Case cases[] = {
      {"1.x", false, InfluxVersion::V1, false},
      {"1.8", true, InfluxVersion::V1, false},
      {"1.2.0", true, InfluxVersion::V1, false},  // its "2." does not make it 2.x
      {"2.x", true, InfluxVersion::V2, false},
      {"2.3.1", true, InfluxVersion::V2, false},  // its "3." does not make it 3.x
      {"v2.7.4", true, InfluxVersion::V2, false},
      {"3.x", true, InfluxVersion::V3, false},
  };
  for (const auto& c : cases) {
    auto info = detect(config_for(server.port(), c.version, c.v2_config));
    ASSERT_TRUE(info.has_value()) << *c.version << ": " << info.error().render();
    EXPECT_EQ(info->kind, c.kind) << *c.version;
    EXPECT_EQ(info->version, *c.version);
    EXPECT_EQ(info->supports_flight_sql, c.flight_sql);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(InfluxDetectorTest, ProbesRunInTheirOrderUntilOneAnswers) {
  StubHttpServer server([](const StubRequest& request) {
    if (request.target == "/ping") return respond(204, "", {{"X-Influxdb-Version", "1.8.10"}});
    return respond(404, "404 page not found");
  });
  // Without v2Config: the 1.x probe first.
  auto plain = detect(config_for(server.port(), std::nullopt, false));
  ASSERT_TRUE(plain.has_value()) << plain.error().render();
  EXPECT_EQ(plain->version, "1.8.10");
  EXPECT_EQ(server.targets(), (std::vector<std::string>{"/ping"}));

  // With v2Config: 2.x and 3.x first, then 1.x; a "2.x" text without v2Config decides nothing.
  StubHttpServer second([](const StubRequest& request) {
    if (request.target == "/ping") return respond(204, "", {{"X-Influxdb-Version", "1.8.10"}});
    return respond(404);
  });
  auto with_v2 = detect(config_for(second.port(), "garbage", true));
  ASSERT_TRUE(with_v2.has_value()) << with_v2.error().render();
  EXPECT_EQ(with_v2->kind, InfluxVersion::V1);
  EXPECT_EQ(second.targets(), (std::vector<std::string>{"/health", "/api/v2/ping", "/api/v3/ping", "/ping"}));
  for (const auto& request : second.requests()) {
    if (request.target == "/ping")
      EXPECT_EQ(request.header("authorization"), "");
    else
      EXPECT_EQ(request.header("authorization"), "Bearer token-1");
  }
}

TEST(InfluxDetectorTest, Generation2And3AnswersAreRead) {
  struct Case {
    std::string health;  // body of /health (200), or "" for 404
    int v2_ping;
    std::string v3_ping;  // body of /api/v3/ping (200), or "" for 404
    InfluxVersion kind;
    std::string version;
  };
  const Case cases[] = {
      {R"({"status":"pass","version":"2.7.1"})", 404, "", InfluxVersion::V2, "2.7.1"},
      {R"({"status":"pass","version":"v2.7.1"})", 404, "", InfluxVersion::V2, "v2.7.1"},
      {R"({"status":"pass","version":"1.8.10"})", 204, "", InfluxVersion::V2, "2.x"},
      {"", 404, R"({"version":"3.0.1"})", InfluxVersion::V3, "3.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.health);
    StubHttpServer server([&](const StubRequest& request) {
      if (request.target == "/health" && !c.health.empty()) return respond(200, c.health);
      if (request.target == "/api/v2/ping") return respond(c.v2_ping);
      if (request.target == "/api/v3/ping" && !c.v3_ping.empty()) return respond(200, c.v3_ping);
      return respond(404);
    });
    auto info = detect(config_for(server.port(), std::nullopt, true));
    ASSERT_TRUE(info.has_value()) << info.error().render();
    EXPECT_EQ(info->kind, c.kind);
    EXPECT_EQ(info->version, c.version);
    EXPECT_FALSE(info->supports_flight_sql);
  }
}

TEST(InfluxDetectorTest, EveryStepIsLoggedWithoutTheToken) {
  using ::testing::Eq;
  using ::testing::StartsWith;
  StubHttpServer server([](const StubRequest& request) {
    if (request.target == "/ping") return respond(204, "", {{"X-Influxdb-Version", "1.8.10"}});
    if (request.target == "/health") return respond(401);
    return respond(404);
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string at = "Tessaline::database::influxdb::detector: ";
  {
    tessaline::testing::LogCapture log("Tessaline::database=trace");
    ASSERT_TRUE(detect(config_for(server.port(), "garbage", true)));
    EXPECT_THAT(
        log.records(),
        ::testing::ElementsAre(
            Eq("INFO " + at + "开始探测 InfluxDB 版本: " + base), Eq("INFO " + at + "配置中指定版本: garbage"),
            Eq("INFO " + at + "检测到 v2_config，优先尝试 InfluxDB 2.x"), Eq("DEBUG " + at + "尝试探测 InfluxDB 2.x"),
            Eq("DEBUG " + at + "检测到 v2_config，API Token 长度: 7"),
            Eq("DEBUG " + at + "InfluxDB 2.x /health 响应状态: 401"),
            Eq("DEBUG " + at + "InfluxDB 2.x /health 返回 401，API Token 可能无效或已加密"),
            Eq("DEBUG " + at + "InfluxDB 2.x /api/v2/ping 响应状态: 404"), Eq("DEBUG " + at + "尝试探测 InfluxDB 3.x"),
            Eq("DEBUG " + at + "尝试通过 FlightSQL 探测 InfluxDB 3.x: " + base),
            StartsWith("DEBUG " + at + "FlightSQL 连接失败: "), Eq("DEBUG " + at + "尝试探测 InfluxDB 1.x"),
            Eq("DEBUG " + at + "检测到 InfluxDB 1.x 版本: 1.8.10"), Eq("INFO " + at + "检测到 InfluxDB 1.x: 1.8.10")));
    EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr("token-1")));
  }
  {
    tessaline::testing::LogCapture log("Tessaline::database=trace");
    ASSERT_TRUE(detect(config_for(server.port(), "1.x", false)));
    EXPECT_THAT(log.records(), ::testing::ElementsAre("INFO " + at + "开始探测 InfluxDB 版本: " + base,
                                                      "INFO " + at + "配置中指定版本: 1.x",
                                                      "INFO " + at + "根据配置直接识别为 InfluxDB 1.x"));
  }
}

TEST(InfluxDetectorTest, AReachableFlightSqlPortBesideTheHttpPortMeans3x) {
  StubHttpServer flight([](const StubRequest&) { return respond(404); });
  EXPECT_EQ(flight_sql_probe_port(8086), 8087);
  EXPECT_EQ(flight_sql_probe_port(9000), 9001);
  EXPECT_EQ(flight_sql_probe_port(65535), std::nullopt);
  // Nothing answers HTTP on the port below; the Flight SQL port above it accepts connections.
  auto info = detect(config_for(static_cast<std::uint16_t>(flight.port() - 1), std::nullopt, true));
  ASSERT_TRUE(info.has_value()) << info.error().render();
  EXPECT_EQ(info->kind, InfluxVersion::V3);
  EXPECT_EQ(info->version, "3.0.0");
  EXPECT_TRUE(info->supports_flight_sql);
}

TEST(InfluxDetectorTest, NothingToDetectFails) {
  auto info = detect(config_for(testing::closed_loopback_port(), "2.x", false));
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().render(), "无法识别 InfluxDB 版本，请检查连接配置");
  auto refused_host = InfluxDetector::create(config_for(8086, std::nullopt, false));
  EXPECT_TRUE(refused_host.has_value());
  auto bad = config_for(8086, std::nullopt, false);
  bad.host = "evil.example/redirect?";
  EXPECT_FALSE(InfluxDetector::create(bad).has_value());
}

TEST(InfluxDetectorTest, RealServerIsDetectedAs1x) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  for (bool v2_config : {false, true}) {
    auto info = detect(config_for(peer.port, std::nullopt, v2_config));
    ASSERT_TRUE(info.has_value()) << info.error().render();
    EXPECT_EQ(info->kind, InfluxVersion::V1);
    EXPECT_EQ(info->version, "1.6.7~rc0");
  }
}

TEST(InfluxDetectorTest, HealthOfGeneration2And3Servers) {
  struct Case {
    InfluxVersion kind;
    int status;
    std::string body;
    HealthState state;
    std::string version;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {InfluxVersion::V2, 200, R"({"status":"warn","version":"2.7.4"})", HealthState::Degraded, "2.7.4", std::nullopt},
      {InfluxVersion::V2, 200, R"({"status":"pass","message":"ready for queries"})", HealthState::Healthy, "2.x",
       "ready for queries"},
      {InfluxVersion::V2, 200, R"([1])", HealthState::Unhealthy, "2.x", std::nullopt},
      {InfluxVersion::V2, 503, "", HealthState::Unhealthy, "2.x", "连接失败: 503"},
      {InfluxVersion::V3, 200, "", HealthState::Healthy, "3.x", "InfluxDB 3.x 运行正常"},
      {InfluxVersion::V1, 401, "", HealthState::Unhealthy, "1.x", "连接失败: 401"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    StubHttpServer server([&](const StubRequest&) { return respond(c.status, c.body); });
    DriverInfo info = DriverInfo::v1();
    info.kind = c.kind;
    auto report = InfluxDetector::health_check(config_for(server.port(), std::nullopt, true), info);
    ASSERT_TRUE(report.has_value()) << report.error().render();
    EXPECT_EQ(report->state, c.state) << c.body;
    EXPECT_EQ(report->version, c.version);
    EXPECT_EQ(report->message, c.message);
  }
  StubHttpServer not_json([](const StubRequest&) { return respond(200, "ok"); });
  DriverInfo v2 = DriverInfo::v2();
  EXPECT_FALSE(InfluxDetector::health_check(config_for(not_json.port(), std::nullopt, true), v2).has_value());
}

TEST(CreateDriverTest, TheDetectedGenerationChoosesTheDriver) {
  auto without_v2 = config_for(8086, std::nullopt, false);
  auto with_v2 = config_for(8086, std::nullopt, true);
  struct Case {
    ConnectionConfig config;
    DriverInfo detected;
    std::string error;
  };
  const Case cases[] = {
      // The Flight SQL test comes first, so it also wins without v2Config.
      {without_v2, DriverInfo::v3_http("3.0.1"), "InfluxDB 3.x 轻量客户端暂未实现"},
      {with_v2, DriverInfo::v3_http("3.x"), "InfluxDB 3.x 轻量客户端暂未实现"},
      {without_v2, DriverInfo::v3_flight_sql("3.0.0"), "缺少 InfluxDB 3.x 配置"},
      {without_v2, DriverInfo::v2("2.7.1"), "缺少 InfluxDB 2.x 配置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto driver = create_driver(c.config, c.detected);
    ASSERT_FALSE(driver.has_value());
    EXPECT_EQ(driver.error().render(), c.error);
  }
  tessaline::testing::LogCapture log("Tessaline::database=trace");
  auto driver = create_driver(without_v2, DriverInfo::v1("1.8.10"));
  ASSERT_TRUE(driver.has_value()) << driver.error().render();
  EXPECT_EQ((*driver)->info().version, "1.x");
  EXPECT_EQ((*driver)->info().kind, InfluxVersion::V1);
  ASSERT_TRUE(create_driver(with_v2, DriverInfo::v2("2.7.1")).has_value());
  ASSERT_TRUE(create_driver(with_v2, DriverInfo::v3_flight_sql("3.0.0")).has_value());
  // Each generation's record is its driver's; refused creations log nothing.
  EXPECT_THAT(
      log.records(),
      ::testing::ElementsAre(
          "INFO Tessaline::database::influxdb::v1_driver: 创建 InfluxDB 1.x 驱动: http://127.0.0.1:8086",
          "INFO Tessaline::database::influxdb::v2_driver: 创建 InfluxDB 2.x 驱动: http://127.0.0.1:8086",
          "INFO Tessaline::database::influxdb::v3_driver: 创建 InfluxDB 3.x FlightSQL 驱动: http://127.0.0.1:8086"));
}

}  // namespace
}  // namespace tessaline::database::influxdb
