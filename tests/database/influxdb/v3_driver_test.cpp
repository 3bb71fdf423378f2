// The 3.x driver against the real InfluxDB 3 Core (with authentication and without); the forms of
// its write requests against a recording HTTP server.
#include "database/influxdb/v3_driver_internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/influxdb/detector.hpp"
#include "database/influxdb/v1_driver.hpp"
#include "peers/influxdb3_peer.hpp"
#include "support/stub_http_server.hpp"

namespace tessaline::database::influxdb {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

// The token, organisation and database given here are distinctive values. The write test relies on
// them: it expects "Bearer tok-3" and the database of the call, not "fallback_db", in the request.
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

// Returns null after recording the failure, so tests that go on to use the driver assert on the
// pointer first where creation is part of what they check.
std::shared_ptr<const InfluxDBV3Driver> make_driver(ConnectionConfig config) {
  auto driver = InfluxDBV3Driver::create(std::move(config));
  EXPECT_TRUE(driver) << driver.error().render();
  return driver ? *driver : nullptr;
}

//! A connection to a real 3.x peer, with its token (none where authentication is off).
ConnectionConfig peer_config(const testing::InfluxDb3Peer& peer, std::optional<std::string> database = {}) {
  ConnectionConfig config = config_for(peer.port);
  config.v2_config = InfluxDBV2Config{peer.token.value_or(""), "", std::move(database), false};
  return config;
}

// The parameter says whether the server demands a token. Each test therefore runs twice, against
// two servers, and uses GetParam() where their answers differ.
class V3DriverOnTheServerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Points at the optional and not at the peer inside it, since the server may be absent. peer()
    // dereferences both, which holds once SetUp has passed the assertion below.
    peer_ = GetParam() ? &testing::influxdb3_peer() : &testing::influxdb3_open_peer();
    if (!*peer_ && !testing::peer3_detail::wanted() && !testing::peer3_detail::installed())
      GTEST_SKIP() << "InfluxDB 3 is not installed (tests/peers/influxdb3.sh install)";
    // The skip above applies only when the server was neither asked for nor installed. In the
    // other cases a missing peer is a failure, so a broken setup cannot pass as a skipped test.
    ASSERT_TRUE(peer_->has_value()) << "InfluxDB 3 was asked for or is installed, but did not start";
    // SetUp runs before each test, so the tables are made anew each time. A test may remove its
    // own without affecting the others.
    cpu_ = testing::influxdb3_name("cpu");
    mem_ = testing::influxdb3_name("mem");
    // The second cpu point lies one second and one nanosecond after the first. That last digit is
    // what the test of times looks for. The fields cover float, integer, boolean and string.
    testing::influxdb3_write(**peer_, database_,
                             cpu_ + ",host=a,dc=x usage=1.5,n=3i,ok=true,s=\"hi\" 1767225600000000000\n" + cpu_ +
                                 ",host=b,dc=y usage=2.25,n=4i,ok=false,s=\"yo\" 1767225601000000001\n" + mem_ +
                                 ",host=a used=7i 1767225600000000000\n");
    three_ = make_driver(peer_config(**peer_));
  }
  const testing::InfluxDb3Peer& peer() const { return **peer_; }
  // Runs against the shared test database. A test that needs a query without a database, or
  // another driver, calls query() directly.
  DriverResult<DriverQueryResult> run(std::string statement, QueryLanguage language) const {
    return three_->query({std::nullopt, std::move(statement), database_, language});
  }

  const std::optional<testing::InfluxDb3Peer>* peer_ = nullptr;
  std::string database_ = testing::INFLUXDB3_DATABASE;
  std::string cpu_, mem_;
  std::shared_ptr<const InfluxDBV3Driver> three_;
};

// The generator gives the two runs readable endings in place of the default /0 and /1.
INSTANTIATE_TEST_SUITE_P(Authentication, V3DriverOnTheServerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithToken" : "WithoutAuthentication"; });

TEST_P(V3DriverOnTheServerTest, DatabasesAndTablesAreTheServersOwn) {
  auto listed = three_->list_databases();
  ASSERT_TRUE(listed) << listed.error().render();
  // The server's own listing is the expected value.
  std::vector<std::string> expected;
  // Read over the server's HTTP API without going through the driver. No name is filtered out and
  // the order counts, unlike the database count in the metrics test, which drops the internal
  // ones.
  for (const auto& entry :
       json::parse(testing::influxdb3_api(peer(), utils::HttpMethod::Get, "/api/v3/configure/database?format=json")))
    expected.push_back(entry["iox::database"]);
  EXPECT_EQ(*listed, expected);
  EXPECT_THAT(*listed, ::testing::Contains(database_));

  auto tables = three_->list_measurements(database_);
  ASSERT_TRUE(tables) << tables.error().render();
  // A superset and not equality, because other tests keep their tables in the same database.
  EXPECT_THAT(*tables, ::testing::IsSupersetOf({cpu_, mem_}));

  auto made = testing::influxdb3_name("made");
  ASSERT_TRUE(three_->create_database(made));
  // Creating the same database twice is an error and not a silent success; the server's reason has
  // to come through in the message.
  auto again = three_->create_database(made);
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().render(), HasSubstr("already exists"));
  EXPECT_THAT(*three_->list_databases(), ::testing::Contains(made));
  ASSERT_TRUE(three_->drop_database(made));
  EXPECT_THAT(*three_->list_databases(), ::testing::Not(::testing::Contains(made)));

  auto removed = three_->remove_table(database_, mem_);
  // The outer layer says whether the driver offers the removal, the inner one whether it worked.
  // Both have to hold.
  ASSERT_TRUE(removed && *removed) << (removed ? removed->error().render() : "no removal");
  // The server keeps a removed table under a new name until it deletes its files; its own is gone.
  std::vector<std::string> left;
  for (const auto& row : testing::influxdb3_sql(
           peer(), database_, "SELECT table_name FROM information_schema.tables WHERE table_schema = 'iox' ORDER BY 1"))
    left.push_back(row["table_name"]);
  EXPECT_THAT(left, ::testing::Not(::testing::Contains(mem_)));
  EXPECT_THAT(left, ::testing::Contains(cpu_));
  // Other tests write tables into the shared database meanwhile: this test's own are compared.
  auto own = [&](std::vector<std::string> names) {
    // Keeps the two tables of this test and names such as mem_ followed by "-", the form a removed
    // table is renamed to. If the server still lists that one, the driver has to list it as well.
    std::erase_if(
        names, [&](const std::string& name) { return name != cpu_ && name != mem_ && !name.starts_with(mem_ + "-"); });
    return names;
  };
  // Both sides pass through the same filter, so the comparison covers names and order: the SQL
  // above sorts by name.
  EXPECT_EQ(own(*three_->list_measurements(database_)), own(left));
}

TEST_P(V3DriverOnTheServerTest, ATableIsDescribedWithItsFieldTypesAndTagsApart) {
  auto described = three_->describe_measurement(database_, cpu_);
  ASSERT_TRUE(described) << described.error().render();
  // Names and types are compared in order: 3i is read as Integer, 1.5 as Float, the quoted text as
  // String. The column time and the tags must not appear among the fields.
  std::vector<std::pair<std::string, FieldType>> fields;
  for (const auto& field : described->fields) fields.emplace_back(field.name, field.type);
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, FieldType>>{{"n", FieldType::Integer},
                                                                    {"ok", FieldType::Boolean},
                                                                    {"s", FieldType::String},
                                                                    {"usage", FieldType::Float}}));
  std::vector<std::string> tags;
  for (const auto& tag : described->tags) tags.push_back(tag.key);
  // The server's tags are its Dictionary(Int32, Utf8) columns.
  std::vector<std::string> dictionaries;
  // The reference for the tags is taken from the column types and sorted by name. For this table
  // that is dc, then host.
  for (const auto& column : testing::influxdb3_sql(peer(), database_,
                                                   "SELECT column_name, data_type FROM information_schema.columns "
                                                   "WHERE table_name = '" +
                                                       cpu_ + "' ORDER BY column_name"))
    if (column["data_type"] == "Dictionary(Int32, Utf8)") dictionaries.push_back(column["column_name"]);
  EXPECT_EQ(tags, dictionaries);
}

TEST_P(V3DriverOnTheServerTest, TimesAreRfc3339WithTheirNanosecondsAndTheSeriesIsNamedAfterItsTable) {
  // The same statement is valid in both languages, and the two answers must agree in time format
  // and series name.
  for (auto language : {QueryLanguage::SQL, QueryLanguage::InfluxQL}) {
    SCOPED_TRACE(static_cast<int>(language));
    auto answer = run("SELECT usage, time FROM " + cpu_ + " ORDER BY time", language);
    ASSERT_TRUE(answer) << answer.error().render();
    const auto& series = answer->results.at(0).series->front();
    EXPECT_EQ(series.name, cpu_);
    // The position is looked up because the column order may differ from that of the SELECT;
    // InfluxQL puts time first.
    auto time = std::find(series.columns.begin(), series.columns.end(), "time") - series.columns.begin();
    std::vector<std::string> times;
    // A whole second is expected without a fraction, the other with all nine digits, 000000001. A
    // detour through a floating-point number would lose that last nanosecond.
    for (auto row : series.values) times.emplace_back(row[static_cast<std::size_t>(time)].text());
    // The server: 2026-01-01T00:00:00 and 2026-01-01T00:00:01.000000001 (UTC, without a zone).
    EXPECT_EQ(times, (std::vector<std::string>{"2026-01-01T00:00:00Z", "2026-01-01T00:00:01.000000001Z"}));
  }
  // A statement without a table has no name to give its series, so the fixed name query_result
  // stands in.
  auto joined = run("SELECT 1 AS one", QueryLanguage::SQL);
  ASSERT_TRUE(joined) << joined.error().render();
  EXPECT_EQ(joined->results.at(0).series->front().name, "query_result");
}

TEST_P(V3DriverOnTheServerTest, FailuresSayWhatTheUserCanDo) {
  // No database: the user is asked for one before anything is sent.
  auto nowhere = three_->query({std::nullopt, "SELECT 1", std::nullopt, QueryLanguage::SQL});
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().key(), "v3_database_required");
  // The server's own words, with where it places the fault.
  auto wrong = run("SELEC 1", QueryLanguage::SQL);
  ASSERT_FALSE(wrong);
  // Guards the dereferences below: the chain holds a peer error only if the server itself
  // answered.
  ASSERT_NE(wrong.error().peer_in_chain(), nullptr);
  EXPECT_THAT(wrong.error().peer_in_chain()->text, HasSubstr("SELEC"));
  // "Expected: an SQL statement, found: SELEC at Line: 1, Column: 1"
  EXPECT_EQ(wrong.error().peer_in_chain()->line, 1);
  EXPECT_EQ(wrong.error().peer_in_chain()->column, 1);
  // An open server cannot refuse a token, so the rest applies to the run with authentication.
  if (!GetParam()) return;
  auto config = peer_config(peer());
  config.v2_config->api_token = "apiv3_wrong";
  auto refused = make_driver(config);
  // Connection test, listing and query must all report the same key and kind, so the user reads
  // one explanation whichever call fails first. Creating the driver with the wrong token succeeds,
  // as it is not tried there.
  for (auto failure : {refused->test_connection().error(), refused->list_databases().error(),
                       refused->query({std::nullopt, "SELECT 1", database_, QueryLanguage::SQL}).error()}) {
    EXPECT_EQ(failure.key(), "auth_bad_token") << failure.render();
    EXPECT_EQ(failure.kind(), utils::ErrorKind::Authentication);
  }
}

TEST_P(V3DriverOnTheServerTest, DetectionNamesTheServerWithItsVersion) {
  auto config = peer_config(peer());
  // The version has to go, or the detector would have a configured answer instead of the server's.
  config.version.reset();
  // Without a token a server with authentication tells nothing; with it, its version.
  if (GetParam()) {
    auto detector = InfluxDetector::create(config);
    ASSERT_TRUE(detector);
    auto info = detector->detect();
    ASSERT_TRUE(info) << info.error().render();
    EXPECT_EQ(info->kind, InfluxVersion::V3);
    EXPECT_EQ(info->version, "3.6.0");
  }
  // Dropping the whole section leaves no token. The kind must still be V3 on both servers, but the
  // version is expected only from the open one.
  config.v2_config.reset();
  auto detector = InfluxDetector::create(config);
  ASSERT_TRUE(detector);
  auto info = detector->detect();
  ASSERT_TRUE(info) << info.error().render();
  EXPECT_EQ(info->kind, InfluxVersion::V3);
  if (!GetParam()) {
    EXPECT_EQ(info->version, "3.6.0");
  }
  auto health = make_driver(peer_config(peer()))->health_check();
  ASSERT_TRUE(health) << health.error().render();
  EXPECT_EQ(health->version, "3.6.0");
  EXPECT_EQ(health->state, HealthState::Healthy);
}

// A 3.x server tried as a 1.x drops the 1.x query API's statements without a word.
TEST_P(V3DriverOnTheServerTest, ReachedAsAOneXItSaysWhichTypeToUse) {
  auto config = peer_config(peer());
  config.version = "1.x";
  // The connection is now a plain 1.x one without a token. Creating the driver still works, and
  // the mistake shows at the connection test, with a key of its own.
  config.v2_config.reset();
  auto one = make_v1_driver(config);
  ASSERT_TRUE(one) << one.error().render();
  auto tested = (*one)->test_connection();
  ASSERT_FALSE(tested);
  EXPECT_EQ(tested.error().key(), "v3_through_v1") << tested.error().render();
  if (GetParam()) return;  // with authentication on, the statement is refused before it is read
  // The open server ignores the statement, which could pass for an empty list of databases. The
  // driver has to turn that into an error naming InfluxDB 3.
  auto listed = (*one)->list_databases();
  ASSERT_FALSE(listed);
  EXPECT_THAT(listed.error().render(), HasSubstr("InfluxDB 3"));
}

TEST(V3DriverTest, ATokenWithALineBreakIsNeverSent) {
  // The stub would accept whatever arrives with a 204, so a request that slipped out would make
  // the calls succeed and also be recorded.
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
  EXPECT_THAT(latency.error().render(), HasSubstr("Invalid value of header Authorization"));
  // Reads go through FlightSQL and not through the HTTP client, so the token is refused at a
  // second place with its own message. Both places need the check.
  auto read = three->query({std::nullopt, "SELECT 1", std::string("db"), QueryLanguage::SQL});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().render(), "连接 FlightSQL 服务失败: invalid token");
  EXPECT_TRUE(server.requests().empty());
}

TEST(V3DriverTest, UnreachableFlightServiceFailsTheReadsAndTheTest) {
  // Creating the driver opens no connection, so it works even for a port where nobody listens. The
  // calls below are the first to fail.
  auto three = make_driver(config_for(testing::closed_loopback_port(), 2));
  ASSERT_TRUE(three);
  auto latency = three->test_connection();
  ASSERT_FALSE(latency);
  // The connection test reads the list of databases, as its message shows, while the query below
  // fails in the FlightSQL connection.
  EXPECT_THAT(latency.error().render(), StartsWith("获取数据库列表失败: "));
  auto read = three->query({std::nullopt, "SELECT 1", std::string("db"), QueryLanguage::SQL});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().render(), "连接 FlightSQL 服务失败: transport error");
}

TEST(V3DriverTest, WritesLineProtocolToTheWriteApiOfThreeX) {
  struct Case {
    std::string name;
    StubResponse answer;
    std::optional<std::string> error;
  };
  // An empty error means the write must succeed. An answer without a body still gives the status,
  // and the message then ends after the colon and blank.
  const Case cases[] = {
      {"accepted", {204, {}, "", false}, std::nullopt},
      {"refused with a reason", {400, {}, "invalid line", false}, "写入失败 (400 Bad Request): invalid line"},
      {"refused without a body", {401, {}, "", false}, "写入失败 (401 Unauthorized): "},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A new server for each case keeps the recorded requests apart, so exactly one is expected. A
    // refusal with 400 or 401 must not lead to a second attempt.
    StubHttpServer server([&](const StubRequest&) { return test.answer; });
    auto three = make_driver(config_for(server.port()));
    const std::string lines = "cpu,host=a usage=1.5 1700000000000000000\nmem used=3i\n";
    // The blank in the database name checks the encoding as %20. The second value is a retention
    // policy, which must leave no trace in the request.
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
    // The body has to arrive byte for byte, both lines and the final newline included.
    EXPECT_EQ(requests[0].body, lines);
  }
}

TEST(V3DriverTest, WriteFailuresOfTheTransport) {
  auto refused = make_driver(config_for(testing::closed_loopback_port()));
  auto not_sent = refused->write("m v=1", {"db", std::nullopt});
  ASSERT_FALSE(not_sent);
  // This prefix stands for a request that got no answer, whether refused or timed out. A write the
  // server itself rejects reads 写入失败 with the status code instead.
  EXPECT_THAT(not_sent.error().render(), StartsWith("写入请求失败: "));

  StubHttpServer silent([](const StubRequest&) { return StubResponse{200, {}, "", true}; });
  auto stalled = make_driver(config_for(silent.port(), 1));
  auto timed_out = stalled->write("m v=1", {"db", std::nullopt});
  ASSERT_FALSE(timed_out);
  EXPECT_THAT(timed_out.error().render(), StartsWith("写入请求失败: "));
}

}  // namespace
}  // namespace tessaline::database::influxdb
