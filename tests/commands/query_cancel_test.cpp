// The editor's Stop (cancel_query) against the real servers: the statement is gone from the
// server's own list of running statements, and a stop the server refuses says so.
#include <thread>

#include "database/influxdb/v1_driver_internal.hpp"
#include "peers/influxdb3_peer.hpp"
#include "query_fixture.hpp"
#include "support/influx1_http.hpp"

namespace tessaline::commands::query_tests {
namespace {

using namespace std::chrono_literals;
using testing::Influx1Line;
using testing::InfluxDb1Peer;

// Two points, and a window of a nanosecond over a thousand seconds with every empty one filled:
// the server works through 10^12 windows, and the offset keeps it from answering any.
constexpr std::string_view SLOW_INFLUXQL =
    "SELECT count(v) FROM slow WHERE time >= 0 AND time < 1000s GROUP BY time(1ns) fill(0) LIMIT 1 OFFSET "
    "999999999999";

Json influx1_login_config(const std::string& id, const InfluxDb1Peer& peer) {
  Json config = influx1_config(id, peer.port);
  config["timeout"] = 60;
  if (peer.username) config["username"] = *peer.username;
  if (peer.password) config["password"] = *peer.password;
  return config;
}

std::optional<utils::BasicCredentials> login_of(const InfluxDb1Peer& peer) {
  if (!peer.username || !peer.password) return std::nullopt;
  return utils::BasicCredentials{*peer.username, *peer.password};
}

//! The ids the server lists as running `statement` on `database`, by its own SHOW QUERIES.
std::vector<std::uint64_t> listed_running(const InfluxDb1Peer& peer, std::string_view statement,
                                          const std::string& database) {
  auto listed =
      testing::influx1_statement("http://127.0.0.1:" + std::to_string(peer.port), "SHOW QUERIES", "", login_of(peer));
  std::vector<std::uint64_t> ids;
  const auto& series = listed["results"][0]["series"];
  if (!series.is_array() || series.empty()) return ids;
  const auto& columns = series[0]["columns"];
  auto at = [&](std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == name) return i;
    return columns.size();
  };
  for (const auto& row : series[0]["values"])
    if (row[at("query")] == statement && row[at("database")] == database) ids.push_back(row[at("qid")]);
  return ids;
}

//! A run of execute_query under `run_id` on its own thread, joined at the end.
class RunOnItsOwn {
 public:
  RunOnItsOwn(testing::IpcHarness& ipc, Json request, const std::string& run_id)
      : thread_([this, &ipc, request = std::move(request), run_id] {
          answer_ = ipc.call("execute_query", {{"request", request}, {"runId", run_id}}, {.streams = true});
        }) {}
  ~RunOnItsOwn() {
    if (thread_.joinable()) thread_.join();
  }
  const testing::Answer& answer() {
    if (thread_.joinable()) thread_.join();
    return answer_;
  }

 private:
  testing::Answer answer_;
  std::thread thread_;
};

struct Influx1Case {
  const char* name;
  bool current;
  bool auth;
};

class Influx1Stop : public QueryCommandsTest, public ::testing::WithParamInterface<Influx1Case> {};

TEST_P(Influx1Stop, EndsTheStatementOnTheServer) {
  const auto& kind = GetParam();
  const std::optional<InfluxDb1Peer>* slot = nullptr;
  if (kind.current) {
    TESSALINE_REQUIRE_INFLUXDB1_LINE(found, Influx1Line::Current);
    slot = &testing::influxdb1_auth_peer(Influx1Line::Current);
    (void)found;
  } else {
    TESSALINE_REQUIRE_INFLUXDB1(found, kind.auth);
    slot = &testing::influxdb1_peer(kind.auth);
    (void)found;
  }
  const InfluxDb1Peer& peer = **slot;
  const std::string database = std::string("stop_run_") + kind.name;
  connect(influx1_login_config("c1", peer));
  ASSERT_TRUE(query("c1", "CREATE DATABASE " + database).resolved);
  auto written = call("write_data", {{"request",
                                      {{"connection_id", "c1"},
                                       {"database", database},
                                       {"measurement", "slow"},
                                       {"format", "LineProtocol"},
                                       {"data", "slow v=1 1000000000\nslow v=2 2000000000\n"}}}});
  ASSERT_TRUE(written.resolved) << written.text;

  RunOnItsOwn run(*ipc_, {{"connectionId", "c1"}, {"database", database}, {"query", SLOW_INFLUXQL}}, "run-1");
  ASSERT_TRUE(testing::wait_until([&] { return !listed_running(peer, SLOW_INFLUXQL, database).empty(); }, 20s))
      << "the server never listed the statement";
  auto stopped = call("cancel_query", {{"runId", "run-1"}});
  ASSERT_TRUE(stopped.resolved) << stopped.text;
  EXPECT_EQ(Json::parse(stopped.text), (Json{{"cancelled", true}}));
  EXPECT_TRUE(testing::wait_until([&] { return listed_running(peer, SLOW_INFLUXQL, database).empty(); }))
      << "still running after the stop";
  EXPECT_FALSE(run.answer().resolved);
  // Ended: stopping it again finds nothing to stop.
  EXPECT_EQ(Json::parse(call("cancel_query", {{"runId", "run-1"}}).text), (Json{{"cancelled", false}}));
  testing::influx1_statement("http://127.0.0.1:" + std::to_string(peer.port), "DROP DATABASE " + database, "",
                             login_of(peer));
}

INSTANTIATE_TEST_SUITE_P(Servers, Influx1Stop,
                         ::testing::Values(Influx1Case{"v1_6", false, false}, Influx1Case{"v1_6_auth", false, true},
                                           Influx1Case{"v1_13_auth", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A user who may read but not stop statements: the stop says what the server refused.
TEST_F(QueryCommandsTest, AStopTheServerRefusesIsSaid) {
  TESSALINE_REQUIRE_INFLUXDB1(admin, true);
  const std::string base = "http://127.0.0.1:" + std::to_string(admin.port);
  const std::string database = "stop_run_reader";
  const std::string user = "stop_reader";
  testing::influx1_statement(base, "CREATE DATABASE " + database, "", login_of(admin));
  testing::influx1_statement(base, "CREATE USER " + user + " WITH PASSWORD 'reader-pass'", "", login_of(admin));
  testing::influx1_statement(base, "GRANT READ ON " + database + " TO " + user, "", login_of(admin));
  auto write = utils::HttpClient::build({}).value();
  utils::HttpRequest points{.method = utils::HttpMethod::Post, .url = base + "/write?db=" + database};
  points.basic_auth = login_of(admin);
  points.body = "slow v=1 1000000000\nslow v=2 2000000000\n";
  ASSERT_TRUE(write.send(points).has_value());

  InfluxDb1Peer reader{.port = admin.port, .username = user, .password = "reader-pass"};
  connect(influx1_login_config("c1", reader));
  RunOnItsOwn run(*ipc_, {{"connectionId", "c1"}, {"database", database}, {"query", SLOW_INFLUXQL}}, "run-2");
  ASSERT_TRUE(testing::wait_until([&] { return !listed_running(admin, SLOW_INFLUXQL, database).empty(); }, 20s));
  auto stopped = call("cancel_query", {{"runId", "run-2"}});
  EXPECT_FALSE(stopped.resolved);
  EXPECT_THAT(stopped.text, HasSubstr("服务器未能停止语句"));
  EXPECT_THAT(stopped.text, HasSubstr("not authorized"));
  // The run's own request was closed all the same.
  EXPECT_FALSE(run.answer().resolved);
  testing::influx1_statement(base, "DROP USER " + user, "", login_of(admin));
  testing::influx1_statement(base, "DROP DATABASE " + database, "", login_of(admin));
}

// A Flight SQL statement: the call is cancelled, so the server drops the statement's stream. Its
// own list of queries holds only those of its HTTP API.
TEST_F(QueryCommandsTest, InfluxDB3CancelsAStoppedStatementsCall) {
  TESSALINE_REQUIRE_INFLUXDB3(three, influxdb3_peer);
  const std::string table = testing::influxdb3_name("stop_cross");
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += fmt::format("{},k=a v={}i {}\n", table, i, 1'000'000'000LL + i);
  testing::influxdb3_write(three, testing::INFLUXDB3_DATABASE, lines);
  Json config = {
      {"id", "c3"},
      {"name", "three"},
      {"host", "127.0.0.1"},
      {"port", three.port},
      {"ssl", false},
      {"timeout", 600},
      {"version", "3.x"},
      {"defaultQueryLanguage", "sql"},
      {"v2Config", {{"apiToken", three.token.value_or("")}, {"organization", ""}, {"v1CompatibilityApi", false}}}};
  connect(config);
  // 2000^4 rows joined: the server would count for hours.
  const std::string slow = fmt::format("SELECT count(*) FROM {0} a, {0} b, {0} c, {0} d", table);
  RunOnItsOwn run(
      *ipc_, {{"connectionId", "c3"}, {"database", testing::INFLUXDB3_DATABASE}, {"query", slow}, {"language", "sql"}},
      "run-3");
  ASSERT_TRUE(testing::wait_until([&] {
    auto stopped = call("cancel_query", {{"runId", "run-3"}});
    EXPECT_TRUE(stopped.resolved) << stopped.text;
    return stopped.text == R"({"cancelled":true})";
  })) << "the run never began";
  // The run ends now, not when the server would have counted its rows.
  const auto& answer = run.answer();
  EXPECT_FALSE(answer.resolved);
  EXPECT_THAT(answer.text, HasSubstr("CANCELLED"));
  testing::influxdb3_api(three, utils::HttpMethod::Delete,
                         "/api/v3/configure/table?db=" + testing::INFLUXDB3_DATABASE + "&table=" + table);
}

// Flux has no statement to name: the request is closed, and the server ends the program with it.
TEST_F(QueryCommandsTest, InfluxDB2EndsAStoppedFluxRequest) {
  TESSALINE_REQUIRE_INFLUXDB2(two);
  Json config = influx2_config(two);
  config["timeout"] = 600;
  connect(config);
  // Five million rows made and counted on the server: seconds of work. The server goes on with a
  // program whose request was closed, so a longer one would hold the shared server (and its memory)
  // for the rest of the run.
  const std::string slow =
      R"(import "generate" generate.from(start: 2021-01-01T00:00:00Z, stop: 2021-01-02T00:00:00Z, )"
      R"(count: 5000000, fn: (n) => n) |> count())";
  RunOnItsOwn run(*ipc_, {{"connectionId", "c2"}, {"database", ""}, {"query", slow}, {"language", "flux"}}, "run-4");
  ASSERT_TRUE(testing::wait_until([&] {
    return call("cancel_query", {{"runId", "run-4"}}).text == R"({"cancelled":true})";
  })) << "the run never began";
  const auto& answer = run.answer();
  EXPECT_FALSE(answer.resolved);
  EXPECT_THAT(answer.text, HasSubstr("given up"));
}

// IoTDB: the statement is killed from a session of the stop's own, by the id SHOW QUERIES gives it.
TEST_F(QueryCommandsTest, IotdbEndsTheStatementOnTheServer) {
  TESSALINE_REQUIRE_IOTDB(peer);
  auto config = testing::iotdb_connection(peer, "io");
  config.name = "io";
  config.timeout = 600;
  ASSERT_TRUE(service_->create_connection(config));
  ASSERT_TRUE(call("connect_to_database", {{"connectionId", "io"}}).resolved);
  auto client = service_->manager().get_connection("io").value();
  const std::string database = fmt::format("root.stop_run_{}", ::getpid());
  (void)client.execute_query("DELETE DATABASE " + database);
  ASSERT_TRUE(client.execute_query("CREATE DATABASE " + database));
  ASSERT_TRUE(client.execute_query(fmt::format("INSERT INTO {}.d1(timestamp, s1) VALUES (1, 10), (2, 20)", database)));
  // 10^12 windows of a millisecond, none kept: the server works through them with nothing to send.
  const std::string slow =
      fmt::format("SELECT count(s1) FROM {}.d1 GROUP BY ([0, 1000000000000), 1ms) HAVING count(s1) > 100", database);
  auto running = [&] {
    auto listed = testing::iotdb_official(peer, {"SHOW QUERIES"});
    EXPECT_TRUE(listed.has_value()) << listed.error();
    if (!listed) return false;
    for (const auto& row : (*listed)[0])
      if (row.back() == slow) return true;
    return false;
  };
  RunOnItsOwn run(*ipc_, {{"connectionId", "io"}, {"database", database}, {"query", slow}}, "run-5");
  ASSERT_TRUE(testing::wait_until(running, 60s)) << "the server never listed the statement";
  auto stopped = call("cancel_query", {{"runId", "run-5"}});
  ASSERT_TRUE(stopped.resolved) << stopped.text;
  EXPECT_EQ(Json::parse(stopped.text), (Json{{"cancelled", true}}));
  EXPECT_TRUE(testing::wait_until([&] { return !running(); }, 30s)) << "still running after the stop";
  EXPECT_FALSE(run.answer().resolved);
  (void)client.execute_query("DELETE DATABASE " + database);
}

// Which of the server's running statements is the run's own.
TEST(OwnRunningQuery, IsTheSameTextOnTheSameDatabaseBegunAfterTheRun) {
  using database::influxdb::DriverQueryResult;
  auto listed = [](std::vector<std::tuple<std::uint64_t, std::string, std::string, std::string>> rows) {
    database::Series series{.name = "", .columns = {"qid", "query", "database", "duration", "status"}, .values = {}};
    for (const auto& [qid, text, db, duration] : rows) {
      series.values.add_int(static_cast<std::int64_t>(qid));
      series.values.add_text(text);
      series.values.add_text(db);
      series.values.add_text(duration);
      series.values.add_text("running");
      series.values.end_row();
    }
    DriverQueryResult result;
    result.results.push_back(database::QueryResultItem{.series = std::vector{std::move(series)}});
    return result;
  };
  const std::string sent = "select count(\"v\")  from slow where time > now()-1h;";
  const std::string listed_text = "SELECT count(v) FROM slow WHERE time > now() - 1h";
  struct Case {
    const char* what;
    std::vector<std::tuple<std::uint64_t, std::string, std::string, std::string>> rows;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"written back in the server's spacing, case and quoting", {{7, listed_text, "db", "2s"}}, 7},
      {"on another database", {{7, listed_text, "other", "2s"}}, std::nullopt},
      {"another statement", {{7, "SELECT count(v) FROM fast", "db", "2s"}}, std::nullopt},
      {"begun before the run", {{7, listed_text, "db", "1m5s"}}, std::nullopt},
      {"the same text run twice since: the earlier one",
       {{7, listed_text, "db", "512ms"}, {8, listed_text, "db", "2.5s"}, {9, "SHOW QUERIES", "", "54µs"}},
       8},
      {"nothing listed", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(database::influxdb::own_running_query(listed(c.rows), sent, "db", 3s), c.expected) << c.what;
}

}  // namespace
}  // namespace tessaline::commands::query_tests
