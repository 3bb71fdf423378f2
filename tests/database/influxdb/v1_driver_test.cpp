/*
 * Exercises the InfluxDB 1.x driver from URL building up to query results, writes, schema
 * administration, connection tests and log records. Small helpers turn a port or a running peer
 * into a ConnectionConfig, build a driver from it and wrap query text. Tests that depend on the
 * server's own behaviour declare a peer through a TESSALINE_REQUIRE macro, and those that store
 * data do it in a ScratchDatabase. Answers a real server would not give on demand come from a
 * StubHttpServer on loopback. Expected messages are compared as literal text, so rewording a
 * driver error or log line means changing it here too.
 */
#include "database/influxdb/v1_driver_internal.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/influxdb/influxql_answer.hpp"
#include "peers/influxdb1_peer.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_support.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database::influxdb {
namespace {

using testing::InfluxDb1Peer;

// Leaving out the password is different from passing an empty one: the optional stays unset, and
// the driver then sends no credentials at all. Tests use this to make an anonymous connection.
ConnectionConfig config_for(std::uint16_t port, std::optional<std::string> username = std::nullopt,
                            std::optional<std::string> password = std::nullopt) {
  ConnectionConfig config;
  config.id = "c1";
  config.host = "127.0.0.1";
  config.port = port;
  config.username = std::move(username);
  config.password = std::move(password);
  config.timeout = 10;
  return config;
}

// Takes over the peer's own user name and password, so the same call serves peers with and without
// authentication. Tests that need wrong or missing credentials use the port overload instead.
ConnectionConfig config_for(const InfluxDb1Peer& peer) { return config_for(peer.port, peer.username, peer.password); }

// A failed creation is reported with EXPECT because the ASSERT macros return without a value and
// so cannot be used in a function that returns one.
std::shared_ptr<const InfluxDBV1Driver> driver_for(const ConnectionConfig& config) {
  auto driver = InfluxDBV1Driver::create(config);
  EXPECT_TRUE(driver.has_value()) << driver.error().render();
  return *driver;
}

// Without a database the request carries no db parameter, which suits server-wide statements such
// as SHOW DATABASES. A SELECT needs one passed in here.
DriverQuery influxql(std::string text, std::optional<std::string> database = std::nullopt) {
  return DriverQuery{std::nullopt, std::move(text), std::move(database), QueryLanguage::InfluxQL};
}

//! A database of this test's own, dropped again at the end.
class ScratchDatabase {
 public:
  ScratchDatabase(std::shared_ptr<const InfluxDBV1Driver> driver, std::string name)
      : driver_(std::move(driver)), name_(std::move(name)) {
    // Clears what an interrupted earlier run may have left under the same fixed name, so that old
    // points cannot change the row counts. The result is dropped on purpose, since usually there
    // is nothing to remove.
    static_cast<void>(driver_->drop_database(name_));
    auto created = driver_->create_database(name_);
    EXPECT_TRUE(created.has_value()) << created.error().render();
  }
  // Runs on every way out of a test body, including the early return of a failed ASSERT. The
  // result is ignored, so a failed cleanup does not show up as a test failure.
  ~ScratchDatabase() { static_cast<void>(driver_->drop_database(name_)); }
  const std::string& name() const { return name_; }

 private:
  // Shared ownership keeps the driver alive until the destructor has sent its last statement,
  // whatever the order in which the test's locals go.
  std::shared_ptr<const InfluxDBV1Driver> driver_;
  std::string name_;
};

// Needs no server: the URL and the request are only built and inspected. It pins the percent
// encoding of spaces, the rule for when credentials are attached, and the brackets around an IPv6
// host.
TEST(InfluxDBV1DriverTest, QueryAddressesAndCredentialsFollowTheConnection) {
  auto driver = driver_for(config_for(8086, "admin", ""));
  EXPECT_EQ(driver->build_v1_query_url("SHOW MEASUREMENTS", "my db"),
            "http://127.0.0.1:8086/query?q=SHOW%20MEASUREMENTS&db=my%20db");
  EXPECT_EQ(driver->build_v1_query_url("SHOW DATABASES", std::nullopt),
            "http://127.0.0.1:8086/query?q=SHOW%20DATABASES");
  // An empty database name is passed on as \"db=\", while nullopt above leaves the parameter out.
  // The two must not be merged.
  EXPECT_EQ(driver->build_v1_query_url("SHOW MEASUREMENTS", ""),
            "http://127.0.0.1:8086/query?q=SHOW%20MEASUREMENTS&db=");
  // An empty password is still a password; a user name alone is not a credential.
  auto request = driver->build_v1_request("u");
  ASSERT_TRUE(request.basic_auth.has_value());
  EXPECT_EQ(request.basic_auth->username, "admin");
  EXPECT_FALSE(driver_for(config_for(8086, "admin"))->build_v1_request("u").basic_auth.has_value());
  // The version is the fixed text \"1.x\", given here without asking a server. The exact version
  // comes from health_check().
  EXPECT_EQ(driver->info().version, "1.x");
  EXPECT_EQ(driver->info().kind, InfluxVersion::V1);

  auto tls = config_for(8086);
  tls.ssl = true;
  tls.host = "::1";
  EXPECT_EQ(driver_for(tls)->base_url(), "https://[::1]:8086");
}

// Checks that one query call keeps the results of several statements apart, and the series inside
// each of them, while row_count adds up the rows over all of them.
TEST(InfluxDBV1DriverTest, StatementsAnswerEveryResultAndSeries) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto driver = driver_for(config_for(peer));
  ScratchDatabase database(driver, "driver_statements");
  // Timestamps are in nanoseconds, so 3000000000 is three seconds after the epoch. Each cpu point
  // has its own host tag, which gives three series, while mem has a single point with no tag.
  auto written = driver->write(
      "cpu,host=a usage=1 1000000000\ncpu,host=b usage=2 2000000000\n"
      "cpu,host=c usage=3 3000000000\nmem free=10i 1000000000",
      WriteTarget{database.name(), std::nullopt});
  ASSERT_TRUE(written.has_value()) << written.error().render();

  struct Case {
    std::string statement;
    std::vector<std::vector<std::pair<std::string, std::size_t>>> series;  // per statement: (tag host, rows)
    std::uint64_t rows;
  };
  // The outer list of series has one entry per statement. GROUP BY host gives one statement with
  // three series of one row, 3 rows in total; the two-statement text gives two entries of one row
  // each, 2 in total; a measurement that does not exist still gives one entry, with no series in
  // it.
  const Case cases[] = {
      {"SELECT usage FROM cpu GROUP BY host", {{{"a", 1}, {"b", 1}, {"c", 1}}}, 3},
      {"SELECT usage FROM cpu WHERE host = 'a'; SELECT * FROM mem", {{{"", 1}}, {{"", 1}}}, 2},
      {"SHOW MEASUREMENTS", {{{"", 2}}}, 2},
      {"SELECT * FROM nothing_here", {{}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    auto result = driver->query(influxql(c.statement, database.name()));
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().render();
    EXPECT_EQ(result->row_count, c.rows) << c.statement;
    EXPECT_TRUE(result->execution_time_ms.has_value());
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(result->results.size(), c.series.size()) << c.statement;
    for (std::size_t index = 0; index < c.series.size(); ++index) {
      const auto& item = result->results[index];
      std::vector<std::pair<std::string, std::size_t>> seen;
      // A statement without data may have no series member at all, so the missing list is read as
      // an empty one. Ungrouped series have no tags and are recorded under an empty host.
      for (const auto& series : item.series.value_or(std::vector<Series>{}))
        seen.emplace_back(series.tags ? series.tags->at("host") : "", series.values.size());
      EXPECT_EQ(seen, c.series[index]) << c.statement;
    }
  }
  // Series come back ordered by tag value, so index 2 is host=c, whose point was written at
  // 3000000000 ns and reads back as second 3 of 1970.
  auto grouped = driver->query(influxql("SELECT usage FROM cpu GROUP BY host", database.name()));
  EXPECT_EQ(grouped->results[0].series->at(2).values[0].to_json(), (Row{"1970-01-01T00:00:03Z", 3}));
}

// Compares the driver's decoding of a very long string with that of a general JSON parser on the
// same stored value, then feeds the same raw body to a reader with a small limit to see it
// refused.
TEST(InfluxDBV1DriverTest, ALongValueIsReadAsTheServerAnswersItAndALongerRowIsRefused) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto driver = driver_for(config_for(peer));
  ScratchDatabase database(driver, "driver_long_value");
  // 6 MB, longer than a document held whole: it is decoded where it stands. Every kind of escape
  // the server writes: quotes, backslashes, control characters, HTML characters and U+2028 as
  // \u escapes, and UTF-8 as it is.
  std::string piece = "quote\" back\\slash\ttab\nline <b>&amp; caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80 ";
  // Whole pieces are appended until the size reaches at least 6 * 2^20 = 6291456 bytes, so the
  // text never ends in the middle of a multi-byte UTF-8 character.
  std::string value;
  while (value.size() < (std::size_t{6} << 20)) value += piece;
  // In line protocol a quoted string field needs a backslash before quotes and backslashes only.
  // Tabs and newlines go in as they are, because a newline inside the quotes does not end the
  // point.
  std::string escaped;
  for (char c : value) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  ASSERT_TRUE(driver->write("long v=\"" + escaped + "\" 1000000000", WriteTarget{database.name(), std::nullopt}));

  // What the server answers, read by a general JSON reader.
  auto client = utils::HttpClient::build({});
  // This request goes around the driver to get the raw body. It carries no credentials, which
  // works because the peer was asked for without authentication.
  ASSERT_TRUE(client);
  utils::HttpRequest request;
  request.url = fmt::format("http://127.0.0.1:{}/query?db={}&chunked=true&q=SELECT%20v%20FROM%20long", peer.port,
                            database.name());
  auto answered = client->send(request);
  ASSERT_TRUE(answered && answered->is_success());
  ASSERT_NE(answered->body.find("\\u003c"), std::string::npos) << "the server escapes no HTML character";
  // Column 0 of the row is the time, so the string field is at index 1.
  const std::string stored = nlohmann::json::parse(answered->body)["results"][0]["series"][0]["values"][0][1];
  ASSERT_EQ(stored, value);

  auto result = driver->query(influxql("SELECT v FROM long", database.name()));
  ASSERT_TRUE(result) << result.error().render();
  ASSERT_EQ(result->row_count, 1u);
  EXPECT_TRUE(result->results[0].series->at(0).values[0][1].text() == stored);

  // A row longer than the reader holds is refused, saying so.
  InfluxqlChunkReader reader({.max_row_bytes = std::size_t{1} << 20});
  for (std::size_t at = 0; at < answered->body.size(); at += 64 * 1024)
    reader.feed(std::string_view(answered->body).substr(at, 64 * 1024));
  auto refused = reader.finish();
  ASSERT_FALSE(refused);
  // The limit of 1 << 20 bytes appears in the message as 1, not as a byte count.
  EXPECT_EQ(refused.error().message(), fmt::format(ROW_TOO_LONG, 1));
}

// Checks that the driver puts its own prefix in front of the server's text, and that the prefix
// tells apart an error inside a 200 answer, an HTTP error status, an unsupported language and a
// failed connection.
TEST(InfluxDBV1DriverTest, FailuresCarryTheServersWords) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto driver = driver_for(config_for(peer));
  struct Case {
    DriverQuery query;
    std::string prefix;
  };
  // In the second case the first statement succeeds and the second fails, and the whole query is
  // still reported as a failure. SQL is turned down with the driver's own words, with no HTTP
  // status in them.
  const Case cases[] = {
      {influxql("SELECT * FROM cpu", "no_such_db"), "解析查询结果失败: 查询错误: database not found: no_such_db"},
      {influxql("SHOW DATABASES; SHOW RETENTION POLICIES ON no_such_db"),
       "解析查询结果失败: 查询错误: database not found: no_such_db"},
      {influxql("SELEC 1"), "查询失败 (400 Bad Request): {\"error\":\"error parsing query: found SELEC"},
      {DriverQuery{std::nullopt, "SELECT 1", std::nullopt, QueryLanguage::SQL},
       "InfluxDB 1.x 只支持 InfluxQL 查询语言"},
      // 1.6.7 has no Flux: its answer says so, in words the page knows.
      {DriverQuery{std::nullopt, "from(bucket: \"b\")", std::nullopt, QueryLanguage::Flux},
       "服务器未启用 Flux 查询 (404 Not Found): 404 page not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto result = driver->query(c.query);
    ASSERT_FALSE(result.has_value()) << c.query.query;
    // Only the beginning is compared, since the rest of some messages is the server's own wording.
    EXPECT_TRUE(result.error().render().starts_with(c.prefix)) << result.error().render();
  }
  // Nothing listens on this port, so there is no status to report: the failure has the request
  // prefix, and the cause has to stay visible as the word \"refused\".
  auto closed = driver_for(config_for(testing::closed_loopback_port()))->query(influxql("SHOW DATABASES"));
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(closed.error().render().starts_with("查询请求失败: ")) << closed.error().render();
  EXPECT_NE(closed.error().render().find("refused"), std::string::npos) << closed.error().render();
}

// Shows the order in which an answer is judged: the HTTP status first, with the body quoted as it
// came, including its trailing newline; then whether the body is JSON; then whether it has a
// results field.
TEST(InfluxDBV1DriverTest, AnswersThatAreNotInfluxJsonAreFailures) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {502, "<html>Bad Gateway</html>", "查询失败 (502 Bad Gateway): <html>Bad Gateway</html>"},
      {404, "404 page not found\n", "查询失败 (404 Not Found): 404 page not found\n"},
      {200, R"({"ok":true})", "解析查询结果失败: 查询错误: 响应格式错误：缺少 results 字段"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The handler holds the case by reference, which is valid because the server is created and
    // destroyed within the same loop iteration.
    testing::StubHttpServer server([&](const testing::StubRequest&) {
      testing::StubResponse response;
      response.status = c.status;
      response.body = c.body;
      return response;
    });
    auto result = driver_for(config_for(server.port()))->query(influxql("SHOW DATABASES"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().render(), c.error);
  }
  // A body that is not JSON gets a different prefix from JSON of the wrong shape above. Only the
  // prefix is fixed, as the text after it describes the parse error.
  testing::StubHttpServer html([](const testing::StubRequest&) {
    testing::StubResponse response;
    response.body = "<html></html>";
    return response;
  });
  auto result = driver_for(config_for(html.port()))->query(influxql("SHOW DATABASES"));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().render().starts_with("解析响应失败: ")) << result.error().render();
}

TEST(InfluxDBV1DriverTest, WritesReachTheDatabaseAndRetentionPolicy) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto driver = driver_for(config_for(peer));
  ScratchDatabase database(driver, "driver_writes");
  // The space in the policy name makes quoting matter in the CREATE statement and encoding matter
  // in the write URL. The last argument keeps autogen the default, which the second query below
  // relies on.
  auto created = driver->create_retention_policy(database.name(), {"short term", "1h", std::nullopt, 1u, false});
  ASSERT_TRUE(created.has_value()) << created.error().render();

  // No timestamp is given, so the server uses its current time. A point from 1970, as in other
  // tests, would lie outside this policy's one hour and would not be kept.
  auto written = driver->write("cpu value=1", {database.name(), "short term"});
  ASSERT_TRUE(written.has_value()) << written.error().render();
  auto in_policy = driver->query(influxql("SELECT value FROM \"short term\".cpu", database.name()));
  ASSERT_TRUE(in_policy.has_value()) << in_policy.error().render();
  EXPECT_EQ(in_policy->row_count, 1u);
  // Without a policy in the FROM clause the server reads the default one. Zero rows prove that the
  // point went to \"short term\" alone.
  auto in_default = driver->query(influxql("SELECT value FROM cpu", database.name()));
  EXPECT_EQ(in_default->row_count, 0u);

  // The field already holds a float in this policy, so a string is refused. It has to go to the
  // same policy, as the server checks field types against the data already stored there.
  auto conflict = driver->write("cpu value=\"text\"", {database.name(), "short term"});
  ASSERT_FALSE(conflict.has_value());
  EXPECT_TRUE(conflict.error().render().starts_with(
      "写入失败 (400 Bad Request): {\"error\":\"partial write: field type conflict"))
      << conflict.error().render();
  auto missing = driver->write("cpu value=1", {"no_such_db", std::nullopt});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().render().starts_with("写入失败 (404 Not Found): ")) << missing.error().render();
}

// No database is passed because a Flux program names its own source as a bucket, written
// \"database/policy\" on a 1.x server.
DriverQuery flux(std::string program) {
  return DriverQuery{std::nullopt, std::move(program), std::nullopt, QueryLanguage::Flux};
}

// Runs the same data through InfluxQL and Flux and compares the two, so the expected values come
// from the server instead of being written down twice.
TEST(InfluxDBV1DriverTest, FluxGoesToTheQueryEndpointOfAServerWithFluxOn) {
  TESSALINE_REQUIRE_INFLUXDB1_CURRENT(peer, true);
  auto driver = driver_for(config_for(peer));
  ScratchDatabase database(driver, "driver_flux");
  ASSERT_TRUE(driver->write("cpu,host=a usage=1.5 1000000000\ncpu,host=b usage=2.5 2000000000",
                            {database.name(), std::nullopt}));
  // What the server stores, in its own InfluxQL answer.
  auto stored = driver->query(influxql("SELECT usage, host FROM cpu", database.name()));
  ASSERT_TRUE(stored.has_value()) << stored.error().render();
  ASSERT_EQ(stored->row_count, 2u);

  // The range starts at 0 because the points lie one and two seconds after the epoch. The keep()
  // call drops the remaining columns, such as _start and _stop, so that the column list below is
  // exact.
  auto result = driver->query(
      flux(fmt::format(R"(from(bucket: "{}/autogen") |> range(start: 0) |> filter(fn: (r) => r._measurement == "cpu"))"
                       R"( |> keep(columns: ["_time", "_value", "host"]))",
                       database.name())));
  ASSERT_TRUE(result.has_value()) << result.error().render();
  EXPECT_EQ(result->row_count, 2u);
  EXPECT_TRUE(result->execution_time_ms.has_value());
  ASSERT_EQ(result->results.size(), 1u);
  std::vector<Row> rows;
  for (const auto& table : *result->results[0].series) {
    // The annotation column is no data; "result" and "table" are.
    EXPECT_EQ(table.columns, (std::vector<std::string>{"result", "table", "_time", "_value", "host"}));
    // Index 3 is _value and index 4 is host. Flux gives one table per host, so the rows of all
    // tables are joined into one list before comparing.
    for (auto row : table.values) rows.push_back({row[3].to_json(), row[4].to_json()});
  }
  std::vector<Row> expected;
  // In the InfluxQL answer index 1 is usage and index 2 is host. Its rows are in time order, a at
  // 1 s and b at 2 s, the same order as the Flux tables.
  for (auto row : stored->results[0].series->at(0).values) expected.push_back({row[1].to_json(), row[2].to_json()});
  EXPECT_EQ(rows, expected);

  // With Flux on, a wrong password must keep the general query prefix and its 401, and not be
  // reported as Flux being switched off.
  auto refused = driver_for(config_for(peer.port, peer.username, "wrong"))->query(flux("buckets()"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().render().starts_with("查询失败 (401 Unauthorized): ")) << refused.error().render();
}

// The current line answers 403 with an explanation, where the older server answers 404. Both must
// lead to the same prefix, so that the user sees one cause.
TEST(InfluxDBV1DriverTest, FluxOnAServerWithFluxOffSaysSo) {
  TESSALINE_REQUIRE_INFLUXDB1_CURRENT(peer, false);
  auto result = driver_for(config_for(peer))->query(flux("buckets()"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().render(),
            "服务器未启用 Flux 查询 (403 Forbidden): Flux query service disabled. Verify flux-enabled=true in the "
            "[http] section of the InfluxDB config.");
}

//! What the driver reads out of the server's answers, on each 1.x line (Debian's 1.6.7 and the
//! current one, whose answers hold more columns), with authentication on.
class InfluxDBV1DriverOnEachLineTest : public ::testing::TestWithParam<testing::Influx1Line> {};

// Follows retention policies through their life: the autogen one, a new default, refused input, a
// policy with no replication factor, and the drops. The spaces in the database name check that
// identifiers are quoted in each statement.
TEST_P(InfluxDBV1DriverOnEachLineTest, DatabasesAndRetentionPoliciesAreAdministered) {
  TESSALINE_REQUIRE_INFLUXDB1_LINE(peer, GetParam());
  auto driver = driver_for(config_for(peer));
  {
    // The inner block ends this object's life before the checks below it, so list_databases()
    // there can show that the drop took effect.
    ScratchDatabase database(driver, "driver admin db");
    auto databases = driver->list_databases();
    ASSERT_TRUE(databases.has_value()) << databases.error().render();
    EXPECT_NE(std::ranges::find(*databases, "driver admin db"), databases->end());

    auto policies = driver->list_retention_policies(database.name());
    ASSERT_TRUE(policies.has_value()) << policies.error().render();
    ASSERT_EQ(policies->size(), 1u);
    EXPECT_TRUE((*policies)[0].is_default) << "autogen, before another takes its place";
    // The last argument makes this policy the default, which must take the flag away from autogen.
    // The server gives durations back in its own form: 7d returns as 168h0m0s and 1d as 24h0m0s.
    auto created = driver->create_retention_policy(database.name(), {"week", "7d", "1d", 1u, true});
    ASSERT_TRUE(created.has_value()) << created.error().render();
    policies = driver->list_retention_policies(database.name());
    ASSERT_TRUE(policies.has_value()) << policies.error().render();
    ASSERT_EQ(policies->size(), 2u);
    EXPECT_EQ((*policies)[0].name, "autogen");
    EXPECT_FALSE((*policies)[0].is_default);
    EXPECT_EQ((*policies)[1].name, "week");
    EXPECT_EQ((*policies)[1].duration, "168h0m0s");
    EXPECT_EQ((*policies)[1].shard_group_duration, "24h0m0s");
    EXPECT_EQ((*policies)[1].replica_n, 1u);
    EXPECT_TRUE((*policies)[1].is_default);

    // A duration that is not a literal never reaches the server.
    for (auto bad : {std::string("7d; DROP DATABASE \"driver admin db\""), std::string("forever")}) {
      auto refused = driver->create_retention_policy(database.name(), {"bad", bad, std::nullopt, std::nullopt, false});
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error().render(), "无效的保留策略时长: " + bad);
    }
    // The shard duration is held to the same rule as the duration, or the word after it would
    // become part of the statement. The count of 2 below confirms that no refused call created a
    // policy.
    auto bad_shard = driver->create_retention_policy(database.name(), {"bad", "1d", "1d DEFAULT", std::nullopt, false});
    EXPECT_FALSE(bad_shard.has_value());
    EXPECT_EQ(driver->list_retention_policies(database.name())->size(), 2u);

    // Without a replication factor the server keeps one copy (it refuses a CREATE naming none).
    auto single = driver->create_retention_policy(database.name(), {"single", "1d", std::nullopt, std::nullopt, false});
    ASSERT_TRUE(single.has_value()) << single.error().render();
    policies = driver->list_retention_policies(database.name());
    ASSERT_EQ(policies->size(), 3u);
    EXPECT_EQ((*policies)[2].name, "single");
    EXPECT_EQ((*policies)[2].replica_n, 1u);
    ASSERT_TRUE(driver->drop_retention_policy(database.name(), "single").has_value());

    // Dropping the current default policy is allowed, and leaves autogen as the only one.
    ASSERT_TRUE(driver->drop_retention_policy(database.name(), "week").has_value());
    EXPECT_EQ(driver->list_retention_policies(database.name())->size(), 1u);
  }
  auto after = driver->list_databases();
  EXPECT_EQ(std::ranges::find(*after, "driver admin db"), after->end());
  auto policies = driver->list_retention_policies("no_such_db");
  ASSERT_FALSE(policies.has_value());
  EXPECT_EQ(policies.error().render(), "解析查询结果失败: 查询错误: database not found: no_such_db");
}

// The quote inside the measurement name needs no escape in line protocol beyond the C++ one, but
// has to be escaped in the InfluxQL statements, so a description that comes back complete proves
// the quoting.
TEST_P(InfluxDBV1DriverOnEachLineTest, MeasurementsAreListedAndDescribed) {
  TESSALINE_REQUIRE_INFLUXDB1_LINE(peer, GetParam());
  auto driver = driver_for(config_for(peer));
  ScratchDatabase database(driver, "driver_measurements");
  ASSERT_TRUE(driver
                  ->write("we\"ird,host=a,region=eu usage=0.5,count=3i,ok=true,note=\"x\" 1000000000\n"
                          "we\"ird,host=b,region=us usage=0.7 2000000000\nplain value=1 1000000000",
                          {database.name(), std::nullopt})
                  .has_value());
  auto measurements = driver->list_measurements(database.name());
  ASSERT_TRUE(measurements.has_value()) << measurements.error().render();
  EXPECT_EQ(*measurements, (std::vector<std::string>{"plain", "we\"ird"}));

  auto description = driver->describe_measurement(database.name(), "we\"ird");
  ASSERT_TRUE(description.has_value()) << description.error().render();
  EXPECT_EQ(description->name, "we\"ird");
  std::vector<std::pair<std::string, FieldType>> fields;
  for (const auto& field : description->fields) fields.emplace_back(field.name, field.type);
  // The types follow from the literals written: 3i is an integer, a quoted text a string, true a
  // boolean and 0.5 a float. Fields are listed by name, and the value field of \"plain\" must not
  // appear among them.
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, FieldType>>{{"count", FieldType::Integer},
                                                                    {"note", FieldType::String},
                                                                    {"ok", FieldType::Boolean},
                                                                    {"usage", FieldType::Float}}));
  ASSERT_EQ(description->tags.size(), 2u);
  EXPECT_EQ(description->tags[0].key, "host");
  // The values are gathered over both points, as each point has only one host and one region.
  EXPECT_EQ(description->tags[0].values, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(description->tags[1].key, "region");
  EXPECT_EQ(description->tags[1].values, (std::vector<std::string>{"eu", "us"}));
}

// Runs each TEST_P above once per server line. GoogleTest accepts only letters, digits and
// underscores in the generated names, and they must differ from each other.
INSTANTIATE_TEST_SUITE_P(Lines, InfluxDBV1DriverOnEachLineTest,
                         ::testing::Values(testing::Influx1Line::Debian, testing::Influx1Line::Current),
                         [](const auto& info) { return std::string(testing::influx1_line_name(info.param)); });

TEST(InfluxDBV1DriverTest, ConnectionTestWithoutAuthentication) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  // Credentials against a server that does not check them still pass.
  for (auto config : {config_for(peer), config_for(peer.port, "someone", "anything")}) {
    auto latency = driver_for(config)->test_connection();
    EXPECT_TRUE(latency.has_value()) << latency.error().render();
  }
  auto health = driver_for(config_for(peer))->health_check();
  ASSERT_TRUE(health.has_value()) << health.error().render();
  EXPECT_EQ(health->state, HealthState::Healthy);
  // This is the exact version the peer reports, so moving the tests to another server build means
  // changing it.
  EXPECT_EQ(health->version, "1.6.7~rc0");
  EXPECT_EQ(health->message, "InfluxDB 1.x 运行正常");
}

// A wrong password and no credentials at all must give the same message, so the caller sees a
// single authentication error for both.
TEST(InfluxDBV1DriverTest, ConnectionTestWithAuthentication) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, true);
  auto right = driver_for(config_for(peer))->test_connection();
  EXPECT_TRUE(right.has_value()) << right.error().render();
  for (auto config : {config_for(peer.port, peer.username, std::string("wrong")), config_for(peer.port)}) {
    auto refused = driver_for(config)->test_connection();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().render(), "认证失败: 用户名或密码错误");
  }
  // Health only tells that the server answers. It stays Healthy for a connection whose
  // test_connection() fails, so it cannot stand in for a check of the credentials.
  auto unauthenticated = driver_for(config_for(peer.port))->health_check();
  ASSERT_TRUE(unauthenticated.has_value());
  EXPECT_EQ(unauthenticated->state, HealthState::Healthy) << "ping needs no credentials on 1.x";
  auto closed = driver_for(config_for(testing::closed_loopback_port()))->test_connection();
  ASSERT_FALSE(closed.has_value());
  EXPECT_NE(closed.error().render().find("refused"), std::string::npos) << closed.error().render();
}

TEST(InfluxDBV1DriverTest, ConnectionTestNeverSendsAMadeUpPassword) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, true);
  // In front of the real server, to see every request the test makes.
  testing::StubHttpServer recorder([&](const testing::StubRequest& request) {
    testing::StubResponse response;
    auto upstream = utils::HttpClient::build({});
    utils::HttpRequest forwarded;
    forwarded.url = "http://127.0.0.1:" + std::to_string(peer.port) + request.target;
    // The header is copied only when it was sent. That keeps an anonymous request anonymous, which
    // the check on the second request depends on.
    if (auto authorization = request.header("authorization"); !authorization.empty())
      forwarded.headers = {{"Authorization", authorization}};
    auto answer = upstream->send(forwarded);
    response.status = static_cast<int>(answer->status);
    response.body = answer->body;
    return response;
  });
  ASSERT_TRUE(driver_for(config_for(recorder.port(), peer.username, peer.password))->test_connection().has_value());
  auto requests = recorder.requests();
  // The first request proves that the credentials work; the second asks the same server without
  // any, to learn whether it checks them at all.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].header("authorization").empty());
  EXPECT_TRUE(requests[1].header("authorization").empty()) << "the check asks without credentials";
  // InfluxDB 1.x also accepts a password as the URL parameter p, where it could end up in access
  // logs, so both targets are searched for it.
  for (const auto& request : requests)
    EXPECT_EQ(request.target.find("p="), std::string::npos) << "no password in the URL";
}

// Pins the exact log records and their order for a connection test, a query and a database
// creation, and checks that neither the connection password nor one inside a statement appears in
// them.
TEST(InfluxDBV1DriverTest, RecordsTellTheStepsWithoutSecrets) {
  using ::testing::ElementsAre;
  using ::testing::Eq;
  using ::testing::HasSubstr;
  using ::testing::Not;
  // Sorting puts \"series\" before \"statement_id\" and \"columns\" before \"name\", so the logged
  // text differs from this one and has to be derived from it.
  constexpr const char* LISTING =
      R"({"results":[{"statement_id":0,"series":[{"name":"databases","columns":["name"],"values":[["db1"]]}]}]})";
  const std::string at = "Tessaline::database::influxdb::v1_driver: ";
  // The answer as a JSON value prints its keys sorted.
  const std::string logged_listing = nlohmann::json::parse(LISTING).dump();
  // The milliseconds vary.
  auto timed = [](const std::string& prefix) -> ::testing::Matcher<std::string> {
    return ::testing::AllOf(::testing::StartsWith(prefix), ::testing::EndsWith("ms"));
  };
  // Hides the driver's own Row type within this test. The flag decides whether the stub answers a
  // request without credentials, and with it which of the two endings the log should have.
  struct Row {
    std::string name;
    bool anonymous_allowed;
    std::vector<::testing::Matcher<std::string>> records;
  };
  const std::vector<Row> rows = {
      {"server checks credentials",
       false,
       {Eq("DEBUG " + at + "🔐 使用SHOW DATABASES测试认证 (配置了认证: true)"), Eq("DEBUG " + at + "HTTP状态码: 200 OK"),
        Eq("DEBUG " + at + "响应JSON: " + logged_listing), Eq("DEBUG " + at + "🔐 配置了认证信息，进行额外的认证验证"),
        timed("INFO " + at + "连接测试成功，延迟: ")}},
      {"server checks nothing",
       true,
       {Eq("DEBUG " + at + "🔐 使用SHOW DATABASES测试认证 (配置了认证: true)"), Eq("DEBUG " + at + "HTTP状态码: 200 OK"),
        Eq("DEBUG " + at + "响应JSON: " + logged_listing), Eq("DEBUG " + at + "🔐 配置了认证信息，进行额外的认证验证"),
        Eq("DEBUG " + at + "⚠️ 警告: 服务器未启用认证，但配置了用户名密码"),
        timed("INFO " + at + "连接测试成功（服务器未启用认证），延迟: ")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::StubHttpServer server([&](const testing::StubRequest& request) {
      testing::StubResponse response;
      bool authenticated = !request.header("authorization").empty();
      // The condition groups as (authenticated || anonymous_allowed) ? 200 : 401. With the flag
      // off only the request with credentials succeeds; with it on both do, which brings the extra
      // warning record and the other success text.
      response.status = authenticated || row.anonymous_allowed ? 200 : 401;
      response.body = response.status == 200 ? LISTING : R"({"error":"unable to parse authentication credentials"})";
      return response;
    });
    auto driver = driver_for(config_for(server.port(), "admin", "s3cret-pw"));
    // Opened after the driver is built, so the expected list starts with the first step of
    // test_connection().
    tessaline::testing::LogCapture log("Tessaline::database=trace");
    ASSERT_TRUE(driver->test_connection().has_value());
    EXPECT_THAT(log.records(), ::testing::ElementsAreArray(row.records));
    EXPECT_THAT(log.text(), Not(HasSubstr("s3cret-pw")));
  }

  // A result with no series is how the server confirms a statement that returns no data. It fits
  // both calls below and explains the 0 rows in their records.
  testing::StubHttpServer server([&](const testing::StubRequest&) {
    testing::StubResponse response;
    response.body = R"({"results":[{"statement_id":0}]})";
    return response;
  });
  auto driver = driver_for(config_for(server.port(), "admin", "s3cret-pw"));
  tessaline::testing::LogCapture log("Tessaline::database=trace");
  ASSERT_TRUE(driver->query(influxql("CREATE USER \"bob\" WITH PASSWORD 'hunter2'")).has_value());
  ASSERT_TRUE(driver->create_database("metrics").has_value());
  // The first two records belong to the CREATE USER query, with the password replaced by '***'.
  // The other four come from create_database(), whose own start and success records surround the
  // two of the query it runs.
  EXPECT_THAT(log.records(), ElementsAre(Eq("DEBUG " + at + "执行查询: CREATE USER \"bob\" WITH PASSWORD '***'"),
                                         ::testing::AllOf(::testing::StartsWith("INFO " + at + "查询执行完成，耗时: "),
                                                          ::testing::EndsWith("ms，返回 0 行")),
                                         Eq("DEBUG " + at + "创建数据库: metrics"),
                                         Eq("DEBUG " + at + "执行查询: CREATE DATABASE \"metrics\""),
                                         ::testing::AllOf(::testing::StartsWith("INFO " + at + "查询执行完成，耗时: "),
                                                          ::testing::EndsWith("ms，返回 0 行")),
                                         Eq("INFO " + at + "数据库创建成功: metrics")));
  EXPECT_THAT(log.text(), Not(HasSubstr("hunter2")));
}

}  // namespace
}  // namespace tessaline::database::influxdb
