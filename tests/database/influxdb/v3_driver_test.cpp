// The 3.x driver: reads against the pyarrow Flight SQL server, writes against a recording HTTP server.
#include "database/influxdb/v3_driver_internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/influxdb/detector.hpp"
#include "database/influxdb/flight_sql_peer.hpp"
#include "support/stub_http_server.hpp"

namespace tessaline::database::influxdb {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

ConnectionConfig config_for(std::uint16_t port, std::uint64_t timeout = 20) {
  ConnectionConfig config;
  config.id = "c3";
  config.name = "three";
  config.version = "3.x";
  config.host = "127.0.0.1";
  config.port = port;
  config.timeout = timeout;
  config.v2_config = InfluxDBV2Config{"tok-3", "acme", "fallback_db", false};
  return config;
}

std::shared_ptr<const InfluxDBV3Driver> make_driver(ConnectionConfig config) {
  auto driver = InfluxDBV3Driver::create(std::move(config));
  EXPECT_TRUE(driver) << driver.error().render();
  return driver ? *driver : nullptr;
}

class V3DriverPeerTest : public FlightSqlPeer {
 protected:
  std::shared_ptr<const InfluxDBV3Driver> driver() { return make_driver(config_for(peer_->port())); }
  std::vector<std::string> queries() {
    std::vector<std::string> sent;
    for (const auto& call : calls())
      if (call["method"] == "GetFlightInfo") sent.push_back(call["query"].get<std::string>());
    return sent;
  }
};

TEST_F(V3DriverPeerTest, InfoIsTheFixedThreeX) {
  auto info = driver()->info();
  EXPECT_EQ(info.version, "3.x");
  EXPECT_EQ(info.kind, InfluxVersion::V3);
  EXPECT_TRUE(info.supports_sql);
  EXPECT_TRUE(info.supports_flight_sql);
  EXPECT_FALSE(info.supports_flux);
}

TEST_F(V3DriverPeerTest, QueryAnswersOneSeriesWithTimingAndRowCount) {
  auto result = driver()->query({std::nullopt, "two_endpoints", std::nullopt, QueryLanguage::SQL});
  ASSERT_TRUE(result) << result.error().render();
  ASSERT_TRUE(result->execution_time_ms.has_value());
  EXPECT_EQ(result->row_count, 3u);
  ASSERT_EQ(result->results.size(), 1u);
  ASSERT_TRUE(result->results[0].series);
  const auto& series = result->results[0].series->front();
  EXPECT_EQ(series.name, "query_result");
  EXPECT_EQ(json(series.columns).dump(), R"(["n"])");
  EXPECT_EQ(json(series.values).dump(), "[[1],[2],[3]]");

  auto empty = driver()->query({std::nullopt, "no_endpoints", std::nullopt, QueryLanguage::SQL});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->row_count, 0u);
  ASSERT_EQ(empty->results.size(), 1u);
  EXPECT_FALSE(empty->results[0].series.has_value());
}

TEST_F(V3DriverPeerTest, LanguagesAndTheDatabaseOfEachRequest) {
  auto three = driver();
  auto flux = three->query({std::nullopt, "from(bucket: \"b\")", std::nullopt, QueryLanguage::Flux});
  ASSERT_FALSE(flux);
  EXPECT_EQ(flux.error().render(), "InfluxDB 3.x 不支持 Flux 查询语言");
  EXPECT_TRUE(calls().empty());  // refused before any connection

  // InfluxQL goes out unchanged in a ticket of its own; the query's database wins over the connection's.
  ASSERT_TRUE(three->query({std::nullopt, "echo:SHOW MEASUREMENTS", std::string("sensors"), QueryLanguage::InfluxQL}));
  ASSERT_TRUE(three->query({std::nullopt, "echo:x", std::nullopt, QueryLanguage::SQL}));
  // The connection's own default database comes before its bucket.
  auto config = config_for(peer_->port());
  config.database = "default_db";
  ASSERT_TRUE(make_driver(config)->query({std::nullopt, "echo:y", std::nullopt, QueryLanguage::SQL}));
  auto seen = calls();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0]["method"], "DoGet");
  EXPECT_EQ(json::parse(seen[0]["ticket"].get<std::string>()),
            json({{"database", "sensors"}, {"sql_query", "echo:SHOW MEASUREMENTS"}, {"query_type", "influxql"}}));
  EXPECT_EQ(seen[0]["database"], "sensors");
  EXPECT_EQ(seen[1]["database"], "fallback_db");
  EXPECT_EQ(seen[3]["database"], "default_db");
  for (const auto& call : seen) EXPECT_EQ(call["authorization"], "Bearer tok-3");
}

TEST_F(V3DriverPeerTest, SchemaOperationsSendQuotedStatements) {
  auto three = driver();
  auto databases = three->list_databases();
  ASSERT_TRUE(databases) << databases.error().render();
  EXPECT_EQ(json(*databases).dump(), R"(["db1","db2"])");  // the null first cell is skipped

  auto tables = three->list_measurements("we\"ird");
  ASSERT_TRUE(tables) << tables.error().render();
  EXPECT_EQ(json(*tables).dump(), R"(["cpu","mem"])");

  auto description = three->describe_measurement("d\"b", "cp\"u");
  ASSERT_TRUE(description) << description.error().render();
  EXPECT_EQ(description->name, "cp\"u");
  ASSERT_EQ(description->fields.size(), 3u);
  EXPECT_EQ(description->fields[0].name, "usage");
  EXPECT_EQ(description->fields[2].name, "only_one");
  EXPECT_TRUE(description->tags.empty());

  EXPECT_TRUE(three->create_database("new\"db"));
  EXPECT_TRUE(three->drop_database("old db"));
  auto latency = three->test_connection();
  ASSERT_TRUE(latency) << latency.error().render();

  EXPECT_THAT(queries(),
              ::testing::ElementsAre("SHOW DATABASES", R"(SHOW TABLES FROM "we""ird")", R"(DESCRIBE "d""b"."cp""u")",
                                     R"(CREATE DATABASE "new""db")", R"(DROP DATABASE "old db")", "SELECT 1"));
  // Each goes to the database named in the call, not the connection's.
  std::vector<std::string> databases_sent;
  for (const auto& call : calls())
    if (call["method"] == "GetFlightInfo") databases_sent.push_back(call["database"].get<std::string>());
  EXPECT_THAT(databases_sent,
              ::testing::ElementsAre("fallback_db", "we\"ird", "d\"b", "new\"db", "old db", "fallback_db"));
}

TEST_F(V3DriverPeerTest, RetentionPoliciesAreNotSupported) {
  auto three = driver();
  auto listed = three->list_retention_policies("db");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(three->create_retention_policy("db", {"rp", "1d", std::nullopt, std::nullopt, false}).error().render(),
            "InfluxDB 3.x 不支持传统的保留策略");
  EXPECT_EQ(three->drop_retention_policy("db", "rp").error().render(), "InfluxDB 3.x 不支持传统的保留策略");
  EXPECT_TRUE(calls().empty());
}

TEST_F(V3DriverPeerTest, CloseDropsTheChannelAndTheNextReadConnectsAgain) {
  auto three = driver();
  EXPECT_TRUE(three->close());  // nothing held yet: nothing to do
  ASSERT_TRUE(three->test_connection());
  auto before = peers();
  ASSERT_TRUE(three->close());
  std::filesystem::remove(record_);
  ASSERT_TRUE(three->test_connection());
  auto after = peers();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_FALSE(before.contains(*after.begin()));
}

// HTTP and Flight on one port, as a 3.x serves them: detection, the driver's reads in SQL and
// InfluxQL, listings and the write all reach the connection's own host and port.
class InfluxDB3RoadTest : public InfluxDB3Peer {};

TEST_F(InfluxDB3RoadTest, ADetectedConnectionWorksEndToEnd) {
  auto config = config_for(peer_->port());
  config.version.reset();
  config.v2_config->bucket.reset();
  auto detector = InfluxDetector::create(config);
  ASSERT_TRUE(detector);
  auto info = detector->detect();
  ASSERT_TRUE(info) << info.error().render();
  EXPECT_EQ(info->kind, InfluxVersion::V3);
  EXPECT_EQ(info->version, "3.0.0");
  auto made = create_driver(config, *info);
  ASSERT_TRUE(made) << made.error().render();
  const auto& three = *made;
  std::filesystem::remove(record_);

  auto sql = three->query({std::nullopt, "echo:hi", std::string("weather"), QueryLanguage::SQL});
  ASSERT_TRUE(sql) << sql.error().render();
  EXPECT_EQ(json(sql->results.at(0).series->front().values).dump(), R"([["hi"]])");
  auto influxql = three->query({std::nullopt, "SHOW MEASUREMENTS", std::string("weather"), QueryLanguage::InfluxQL});
  ASSERT_TRUE(influxql) << influxql.error().render();
  EXPECT_EQ(json(influxql->results.at(0).series->front().values).dump(),
            R"([["influxql","weather","SHOW MEASUREMENTS"]])");
  // No database anywhere: the server's own refusal comes back.
  auto nowhere = three->query({std::nullopt, "SHOW MEASUREMENTS", std::nullopt, QueryLanguage::InfluxQL});
  ASSERT_FALSE(nowhere);
  EXPECT_THAT(nowhere.error().render(), HasSubstr("database name required"));

  auto databases = three->list_databases();
  ASSERT_TRUE(databases) << databases.error().render();
  EXPECT_EQ(json(*databases).dump(), R"(["db1","db2"])");
  auto tables = three->list_measurements("weather");
  ASSERT_TRUE(tables) << tables.error().render();
  EXPECT_EQ(json(*tables).dump(), R"(["cpu","mem"])");
  ASSERT_TRUE(three->write("cpu usage=1 1", {"weather", std::nullopt}));
  ASSERT_TRUE(three->test_connection());

  auto seen = calls();
  std::vector<std::string> sent;
  for (const auto& call : seen) {
    EXPECT_EQ(call["authorization"], "Bearer tok-3") << call.dump();
    sent.push_back(call["method"].get<std::string>() + " " + call.value("database", json()).dump());
  }
  EXPECT_THAT(sent,
              ::testing::ElementsAre(R"(GetFlightInfo "weather")", R"(DoGet "weather")", R"(DoGet "weather")",
                                     "DoGet null", "GetFlightInfo null", "DoGet null", R"(GetFlightInfo "weather")",
                                     R"(DoGet "weather")", "write_lp null", "GetFlightInfo null", "DoGet null"));
  auto write = std::find_if(seen.begin(), seen.end(), [](const json& call) { return call["method"] == "write_lp"; });
  ASSERT_NE(write, seen.end());
  EXPECT_EQ((*write)["target"], "/api/v3/write_lp?db=weather");
  EXPECT_EQ((*write)["body"], "cpu usage=1 1");
}

TEST(V3DriverTest, ATokenWithALineBreakIsNeverSent) {
  StubHttpServer server([](const StubRequest&) { return StubResponse{204, {}, "", false}; });
  auto config = config_for(server.port(), 2);
  config.v2_config->api_token = "tok\r\nX-Injected: 1";
  auto three = make_driver(config);
  ASSERT_TRUE(three);
  auto written = three->write("m v=1", {"db", std::nullopt});
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().render(), HasSubstr("Invalid value of header Authorization"));
  auto latency = three->test_connection();
  ASSERT_FALSE(latency);
  EXPECT_EQ(latency.error().render(), "连接 FlightSQL 服务失败: invalid token");
  EXPECT_TRUE(server.requests().empty());
}

TEST(V3DriverTest, UnreachableFlightServiceFailsTheReadsAndTheTest) {
  auto three = make_driver(config_for(testing::closed_loopback_port(), 2));
  ASSERT_TRUE(three);
  auto latency = three->test_connection();
  ASSERT_FALSE(latency);
  EXPECT_EQ(latency.error().render(), "连接 FlightSQL 服务失败: transport error");
  EXPECT_EQ(three->list_databases().error().render(), "连接 FlightSQL 服务失败: transport error");
}

TEST(V3DriverTest, WritesLineProtocolToTheWriteApiOfThreeX) {
  struct Case {
    std::string name;
    StubResponse answer;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"accepted", {204, {}, "", false}, std::nullopt},
      {"refused with a reason", {400, {}, "invalid line", false}, "写入失败 (400 Bad Request): invalid line"},
      {"refused without a body", {401, {}, "", false}, "写入失败 (401 Unauthorized): "},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    StubHttpServer server([&](const StubRequest&) { return test.answer; });
    auto three = make_driver(config_for(server.port()));
    const std::string lines = "cpu,host=a usage=1.5 1700000000000000000\nmem used=3i\n";
    auto written = three->write(lines, {"my db", std::string("ignored_rp")});
    if (test.error) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().render(), *test.error);
    } else {
      EXPECT_TRUE(written) << written.error().render();
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // No precision and no retention policy: the server reads the precision from the timestamps.
    EXPECT_EQ(requests[0].target, "/api/v3/write_lp?db=my%20db");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-3");
    EXPECT_EQ(requests[0].header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(requests[0].body, lines);
  }
}

TEST(V3DriverTest, WriteFailuresOfTheTransport) {
  auto refused = make_driver(config_for(testing::closed_loopback_port()));
  auto not_sent = refused->write("m v=1", {"db", std::nullopt});
  ASSERT_FALSE(not_sent);
  EXPECT_THAT(not_sent.error().render(), StartsWith("写入请求失败: "));

  StubHttpServer silent([](const StubRequest&) { return StubResponse{200, {}, "", true}; });
  auto stalled = make_driver(config_for(silent.port(), 1));
  auto timed_out = stalled->write("m v=1", {"db", std::nullopt});
  ASSERT_FALSE(timed_out);
  EXPECT_THAT(timed_out.error().render(), StartsWith("写入请求失败: "));
}

}  // namespace
}  // namespace tessaline::database::influxdb
