// The 3.x driver: reads against the pyarrow Flight SQL server, writes against a recording HTTP server.
#include "database/influxdb/v3_driver_internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

  // InfluxQL goes out unchanged as the statement; the query's database wins over the connection's.
  ASSERT_TRUE(three->query({std::nullopt, "echo:SHOW MEASUREMENTS", std::string("sensors"), QueryLanguage::InfluxQL}));
  ASSERT_TRUE(three->query({std::nullopt, "echo:x", std::nullopt, QueryLanguage::SQL}));
  // The connection's own default database comes before its bucket.
  auto config = config_for(peer_->port());
  config.database = "default_db";
  ASSERT_TRUE(make_driver(config)->query({std::nullopt, "echo:y", std::nullopt, QueryLanguage::SQL}));
  auto seen = calls();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0]["query"], "echo:SHOW MEASUREMENTS");
  EXPECT_EQ(seen[0]["database"], "sensors");
  EXPECT_EQ(seen[1]["database"], "sensors");
  EXPECT_EQ(seen[2]["database"], "fallback_db");
  EXPECT_EQ(seen[4]["database"], "default_db");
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
