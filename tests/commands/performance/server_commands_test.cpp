// The performance commands about connections' servers, through the dispatcher, against the real
// servers: every figure an answer holds is the server's own or null with a reason, servers are
// read with the connection's credentials and probed the way their kind is spoken, and a server
// that stops answering gives the findings of an unreachable server, never defaults.
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb2_peer.hpp"
#include "peers/iotdb_peer.hpp"
#include "peers/moto_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/performance/performance_collector.hpp"
#include "services/performance/performance_query_metrics.hpp"
#include "services/performance/performance_stats.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::TempDir;

// The configuration of a 1.x connection on this machine. User and password are added only when
// given, so a server without authentication gets a configuration with no such members, not with
// empty ones.
json influx1_config(const std::string& id, std::uint16_t port, const std::optional<std::string>& user = std::nullopt,
                    const std::optional<std::string>& password = std::nullopt) {
  json config = {{"id", id},        {"name", id},   {"host", "127.0.0.1"},    {"port", port},
                 {"ssl", false},    {"timeout", 5}, {"connectionTimeout", 5}, {"queryTimeout", 10},
                 {"version", "1.x"}};
  if (user) config["username"] = *user;
  if (password) config["password"] = *password;
  return config;
}

//! Creates a database and writes one point into it, so that the server has a shard.
void seed_influxdb1(std::uint16_t port, const std::optional<std::string>& user,
                    const std::optional<std::string>& password, const std::string& database) {
  auto client = utils::HttpClient::build({}).value();
  auto base = "http://127.0.0.1:" + std::to_string(port);
  // The name goes into the form body and into the write URL as it is, so it may hold only
  // characters that need no encoding.
  std::string create = "q=CREATE+DATABASE+" + database;
  utils::HttpRequest request;
  request.method = utils::HttpMethod::Post;
  request.url = base + "/query";
  request.body = create;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // Credentials are sent only when both parts are there; a server without authentication gets
  // none.
  if (user && password) request.basic_auth = utils::BasicCredentials{*user, *password};
  // Checks that an answer came, not what it says. A database that was not created shows itself
  // below, where the write would not be answered with 204.
  ASSERT_TRUE(client.send(request).has_value());
  utils::HttpRequest write;
  write.method = utils::HttpMethod::Post;
  write.url = base + "/write?db=" + database;
  // Line protocol without a timestamp: the server stamps the point with its own time. It makes one
  // measurement, "cpu", which the table count relies on later.
  write.body = "cpu v=1";
  if (user && password) write.basic_auth = utils::BasicCredentials{*user, *password};
  auto written = client.send(write);
  ASSERT_TRUE(written.has_value());
  ASSERT_EQ(written->status, 204) << written->body;
}

//! /proc/net/dev's columns summed over the network devices (the interfaces with a "device" link
//! in /sys), or without any, over the other interfaces that are up and not the loopback.
std::array<std::uint64_t, 16> proc_net_dev_devices() {
  // The expected network totals are worked out here from the kernel's own table, independently of
  // the command under test. With a network card and a bridge both up, the card alone is counted,
  // so traffic passing through both is not added twice.
  std::ifstream file("/proc/net/dev");
  std::string line;
  struct Entry {
    // Both answers are kept for each interface, because which one applies is known only after the
    // last line is read.
    bool device, counted_otherwise;
    std::array<std::uint64_t, 16> value{};
  };
  std::vector<Entry> entries;
  while (std::getline(file, line)) {
    auto colon = line.find(':');
    // The table's two heading lines hold no colon and are passed over here.
    if (colon == std::string::npos) continue;
    auto name = line.substr(0, colon);
    // The kernel pads names with spaces on the left, and the name must be bare to form a path
    // under /sys.
    name.erase(0, name.find_first_not_of(' '));
    Entry entry{};
    entry.device = std::filesystem::exists("/sys/class/net/" + name + "/device");
    std::ifstream state_file("/sys/class/net/" + name + "/operstate");
    std::string state;
    state_file >> state;
    // Some virtual interfaces report "unknown" while they work, so that state counts as up. If the
    // state file cannot be read, the state stays empty and the interface is not counted.
    entry.counted_otherwise = name != "lo" && (state == "up" || state == "unknown");
    std::istringstream fields(line.substr(colon + 1));
    // The 16 columns are 8 for receiving followed by 8 for sending.
    for (auto& field : entry.value) fields >> field;
    entries.push_back(entry);
  }
  // A single device decides for the whole table: from then on the other interfaces are left out,
  // whatever their state.
  bool devices = std::any_of(entries.begin(), entries.end(), [](const Entry& one) { return one.device; });
  std::array<std::uint64_t, 16> sums{};
  for (const auto& entry : entries) {
    // With devices present, what is not a device is skipped; without them, what is down or the
    // loopback is skipped.
    if (devices ? !entry.device : !entry.counted_otherwise) continue;
    for (std::size_t column = 0; column < sums.size(); ++column) sums[column] += entry.value[column];
  }
  return sums;
}

// Gives each test a home folder, connection store, statistics and dispatcher of its own. The tests
// work through commands as a client would; stats_ is kept so that a test can also record
// statements directly.
class ServerPerformanceTest : public ::testing::Test {
 protected:
  // The environment is redirected in the initializers, before the body creates any service, so
  // that paths derived from it lead into the temporary folder.
  ServerPerformanceTest()
      : home_("HOME", root_.path().string()),
        config_home_("XDG_CONFIG_HOME", (root_.path() / "config").string()),
        data_home_("XDG_DATA_HOME", (root_.path() / "data").string()) {
    service_ =
        services::ConnectionService::create_at(root_.path() / "config" / "connections.json", testing::test_cipher());
    // The collector below gets this same object, so statements recorded by a test and those seen
    // by the commands land in one place.
    stats_ = std::make_shared<services::PerformanceStats>();
    ipc_.manage(service_);
    ipc_.manage(stats_);
    ipc_.manage(std::make_shared<services::QueryMetricsStorage>());
    ipc_.manage(std::make_shared<services::PerformanceCollector>(stats_));
  }

  // The raw answer, for tests that expect a refusal or compare its text.
  testing::Answer call(const std::string& command, json args) { return ipc_.call(command, std::move(args)); }
  // For commands that must succeed. A rejected one is recorded as a failure and gives null,
  // because its text is a message and need not parse as JSON.
  json value(const std::string& command, json args) {
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer.resolved) << command << ": " << answer.text;
    return answer.resolved ? json::parse(answer.text) : json();
  }
  // Creates the connection and then opens it; the second step needs the id stored by the first. A
  // failed ASSERT leaves this helper only, and the test itself goes on.
  void connect(const json& config) {
    auto created = call("create_connection", {{"config", config}});
    ASSERT_TRUE(created.resolved) << created.text;
    auto connected = call("connect_to_database", {{"connectionId", config["id"]}});
    ASSERT_TRUE(connected.resolved) << connected.text;
  }
  std::vector<std::string> titles(const json& findings) {
    std::vector<std::string> out;
    for (const auto& finding : findings) out.push_back(finding["title"]);
    return out;
  }
  //! Every null figure of the object has its reason under "reasons".
  void expect_reasons_for_nulls(const json& object, const std::vector<std::string>& keys) {
    // Each key must be a member of the object, because operator[] on a const json does not add
    // what is absent.
    for (const auto& key : keys) {
      SCOPED_TRACE(key);
      if (object[key].is_null()) {
        EXPECT_TRUE(object["reasons"].contains(key)) << object.dump();
      }
    }
  }

  //! Every reason of the object has its key beside it under "reasonKeys", with its values; one
  //! that comes from a failure carries that failure's record, whose message is the reason's text.
  void expect_reasons_keyed(const json& object) {
    ASSERT_TRUE(object["reasons"].is_object()) << object.dump();
    // Equal sizes, together with a key found for each reason below, mean that the two objects
    // match one to one, with no key left over.
    EXPECT_EQ(object["reasonKeys"].size(), object["reasons"].size()) << object.dump();
    for (const auto& [figure, text] : object["reasons"].items()) {
      SCOPED_TRACE(figure);
      const auto& keyed = object["reasonKeys"][figure];
      ASSERT_TRUE(keyed["key"].is_string()) << object.dump();
      EXPECT_FALSE(keyed["key"].get<std::string>().empty());
      EXPECT_TRUE(keyed["args"].is_array());
      // A reason without a failure has no such member, so the comparison is made only where there
      // is one.
      if (keyed.contains("failure")) EXPECT_EQ(keyed["failure"]["message"], text);
    }
  }
  // The complete expected entry. Comparing with it also proves that the reason carries no
  // "failure" beside its key and args.
  static json key_of(std::string key, std::vector<std::string> args = {}) {
    return {{"key", std::move(key)}, {"args", std::move(args)}};
  }

  // Declared first because the members below take their paths from it; for the same reason it is
  // destroyed last, after the services and the dispatcher.
  TempDir root_;
  testing::ScopedEnv home_, config_home_, data_home_;
  std::shared_ptr<services::ConnectionService> service_;
  std::shared_ptr<services::PerformanceStats> stats_;
  testing::IpcHarness ipc_;
};

// With authentication off and on: the server's figures are read with the connection's own login.
TEST_F(ServerPerformanceTest, InfluxDB1FiguresAreTheServersOwn) {
  // Both rounds share one fixture, so the connection "plain" is still open while "auth" is tested.
  // Checks on lists must therefore pick out the round's own entry.
  for (bool auth : {false, true}) {
    SCOPED_TRACE(auth ? "authentication on" : "authentication off");
    TESSALINE_REQUIRE_INFLUXDB1(peer, auth);
    std::string id = auth ? "auth" : "plain";
    // Written before connecting, so that the storage figures and the table count have something to
    // show. The id in the name keeps the databases of the two rounds apart.
    seed_influxdb1(peer.port, peer.username, peer.password, "perf56_" + id);
    // Read before connecting, so the time measured from here is an upper bound for the uptime the
    // command reports.
    auto before_connect = std::chrono::steady_clock::now();
    connect(influx1_config(id, peer.port, peer.username, peer.password));

    // The uptime is the time since the connection was made; what a server does not tell a client
    // (its memory and processor) is null with the reason, never 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The uptime is in whole seconds, which is why the wait above is a little longer than one.
    auto health = value("perform_health_check", {{"connectionId", id}});
    EXPECT_EQ(health["status"], "healthy");
    EXPECT_EQ(health["error_count"], 0);
    // Taken after the answer, so it cannot be smaller than an uptime counted from the connection.
    // Both round down to whole seconds.
    auto since_connect =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - before_connect).count();
    ASSERT_TRUE(health["uptime"].is_number()) << health.dump();
    EXPECT_GE(health["uptime"].get<std::int64_t>(), 1);
    EXPECT_LE(health["uptime"].get<std::int64_t>(), since_connect);
    for (const char* key : {"memory_usage", "cpu_usage"}) {
      EXPECT_TRUE(health[key].is_null()) << key;
      EXPECT_TRUE(health["reasons"][key].is_string()) << key;
    }
    EXPECT_EQ(health["reasonKeys"]["memory_usage"], key_of("server_memory_unreported"));
    expect_reasons_keyed(health);
    auto listed = value("get_performance_metrics", {{"connectionId", id}});
    ASSERT_EQ(listed["connection_health"].size(), 1u);
    // The lower bound again: an uptime restarted by the health check or by this command would read
    // 0.
    EXPECT_GE(listed["connection_health"][0]["uptime"].get<std::int64_t>(), 1) << "read before the test reconnects";
    EXPECT_TRUE(listed["connection_health"][0]["cpu_usage"].is_null());

    auto findings = value("detect_performance_bottlenecks", {{"connectionId", id}});
    // Other findings may depend on how busy the server is, so only the one for an unreachable
    // server is ruled out.
    EXPECT_THAT(titles(findings), ::testing::Not(::testing::Contains("无法获取远程服务器指标")));

    auto storage = value("get_storage_analysis_report", {{"connectionId", id}});
    json entry;
    // The report covers each open connection, so in the second round the entry has to be looked up
    // by id.
    for (const auto& one : storage["databases"])
      if (one["connectionId"] == id) entry = one;
    ASSERT_TRUE(entry.is_object()) << storage.dump();
    EXPECT_GT(entry["size"].get<std::uint64_t>(), 0u) << "the shards' bytes on disk";
    EXPECT_GE(entry["measurementCount"].get<std::uint64_t>(), 1u);
    EXPECT_TRUE(entry["oldestPoint"].is_string()) << "the oldest shard's start";
    // A count of points would need a scan of the data, so it is null and its reason says so.
    EXPECT_TRUE(entry["pointCount"].is_null());
    EXPECT_TRUE(entry["reasons"].contains("pointCount"));
    EXPECT_EQ(entry["reasonKeys"]["pointCount"], key_of("point_count_needs_scan"));
    expect_reasons_keyed(entry);
    expect_reasons_keyed(storage);

    // Of the three sources named, the first alone gives a card. The "org:x" name and the text
    // without a slash add none, as the size check below shows.
    auto listed_cards = value("get_opened_datasources_performance",
                              {{"openedDatasources", {id + "/perf56_" + id, id + "/org:x", "no-slash"}}});
    ASSERT_FALSE(listed_cards.empty());
    // The opened source first; after it every other connected connection, under "default".
    json cards = json::array({listed_cards[0]});
    EXPECT_EQ(cards[0]["connectionId"], id);
    // Starts at 1 because the opened source was checked above; the rest must belong to other
    // connections.
    for (std::size_t index = 1; index < listed_cards.size(); ++index) {
      EXPECT_NE(listed_cards[index]["connectionId"], id) << listed_cards.dump();
      EXPECT_EQ(listed_cards[index]["databaseName"], "default");
    }
    // In the second round the additional card belongs to "plain", which is still connected.
    EXPECT_EQ(listed_cards.size(), auth ? 2u : 1u) << "the connection of the first round is still connected";
    EXPECT_EQ(cards[0]["tableCount"], 1) << "one measurement was written";
    EXPECT_GT(cards[0]["databaseSize"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(cards[0]["healthScore"], "good");
    // Measured to the microsecond: a server on this machine answers in less than a millisecond,
    // which whole milliseconds would show as 0.
    EXPECT_GT(cards[0]["connectionLatency"].get<double>(), 0.0);
    // The version the server names on every answer, not the configured generation.
    utils::HttpRequest ping;
    // The server is asked directly, so the version expected comes from its own header and works
    // with whichever 1.x release is installed.
    ping.url = fmt::format("http://127.0.0.1:{}/ping", peer.port);
    auto pinged = utils::HttpClient::build({}).value().send(ping);
    ASSERT_TRUE(pinged.has_value());
    auto named = pinged->header("X-Influxdb-Version");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(cards[0]["dbVersion"], std::string(*named));
    expect_reasons_keyed(cards[0]);

    // The server keeps no `_internal` history here: empty series, each with the reason.
    auto series = value("get_performance_metrics_result", {{"connectionId", id}});
    EXPECT_TRUE(series["memoryUsage"].empty());
    // The reason names the server setting that would turn the history on.
    EXPECT_THAT(series["reasons"]["memoryUsage"].get<std::string>(), HasSubstr("store-enabled"));
    // That reason stands for the server's own answer to a statement on `_internal`.
    utils::HttpRequest asked;
    // The encoded statement reads SELECT * FROM "_internal"."monitor"."runtime" LIMIT 1.
    asked.url = fmt::format(
        "http://127.0.0.1:{}/query?db=_internal&q=SELECT+*+FROM+%22_internal%22.%22monitor%22."
        "%22runtime%22+LIMIT+1",
        peer.port);
    if (peer.username && peer.password) asked.basic_auth = utils::BasicCredentials{*peer.username, *peer.password};
    auto answered = utils::HttpClient::build({}).value().send(asked);
    ASSERT_TRUE(answered.has_value());
    // The refusal sits inside the result of the statement, so it is read from the body and not
    // from the HTTP status.
    EXPECT_EQ(json::parse(answered->body)["results"][0]["error"], "database not found: _internal") << answered->body;
    EXPECT_THAT(series["reasons"]["cpuUsage"].get<std::string>(), HasSubstr("不报告"));
    // The server's refusal travels as the reason's record, its words kept.
    EXPECT_EQ(series["reasonKeys"]["memoryUsage"]["key"], "statistics_history_failed");
    EXPECT_THAT(series["reasonKeys"]["memoryUsage"]["failure"].dump(), HasSubstr("store-enabled"));
    // The processor has another kind of reason: a 1.x server does not report it at all, so there
    // is no failure to carry, and the args name the kind of server.
    EXPECT_EQ(series["reasonKeys"]["cpuUsage"], key_of("unreported_cpu_usage", {"InfluxDB 1.x"}));
    expect_reasons_keyed(series);

    // Rates need two readings: the report's throughput turns from null into the server's rate.
    json report;
    // Each turn generates a report, and with it another reading. The first has nothing to compare
    // with, so throughput starts as null and the loop ends once it is a number.
    EXPECT_TRUE(testing::wait_until(
        [&] {
          report = value("generate_performance_report", {{"connectionId", id}});
          // The report is declared outside the lambda, so the checks below look at the one that
          // ended the wait.
          return report["summary"]["throughput"].is_number();
        },
        std::chrono::seconds(15)))
        << report.dump();
    EXPECT_GT(report["summary"]["throughput"].get<double>(), 0.0) << "the reports' own statements count";
    EXPECT_TRUE(report["metrics"]["cpu"].is_null());
    EXPECT_THAT(report["reasons"]["cpu_usage"].get<std::string>(), HasSubstr("不报告"));
    EXPECT_EQ(report["reasonKeys"]["cpu_usage"], key_of("unreported_cpu_usage", {"InfluxDB 1.x"}));
    expect_reasons_keyed(report);

    // Whatever the range, this server has no lock waits to tell. The zero total therefore comes
    // with a reason, so that it is not read as a measured absence of locks.
    auto locks = value(
        "analyze_lock_waits",
        {{"connectionId", id}, {"timeRange", {{"start", "2024-01-01T00:00:00Z"}, {"end", "2024-01-01T01:00:00Z"}}}});
    EXPECT_TRUE(locks["locks"].empty());
    EXPECT_EQ(locks["summary"]["totalLocks"], 0);
    EXPECT_EQ(locks["reason"], "此数据库不报告锁等待");
    EXPECT_EQ(locks["reasonKey"], key_of("lock_waits_unreported"));

    auto pool = value("get_connection_pool_stats_perf", {{"connectionId", id}});
    ASSERT_EQ(pool["stats"].size(), 1u) << "one measurement, not twelve copies of it";
    EXPECT_EQ(pool["stats"][0]["connectionErrors"], 0);
    // One open connection without errors gives 0, where the idle connection in a later test gives
    // 100.
    EXPECT_EQ(pool["summary"]["errorRate"], 0.0);
    expect_reasons_keyed(pool);
  }
}

// A server whose monitor keeps `_internal`: the series and the query figures come from it.
TEST_F(ServerPerformanceTest, InternalHistoryOfTheConnectionsServer) {
  // This test starts a server of its own, so it needs the program on this machine and is skipped
  // without it.
  if (::access("/usr/bin/influxd", X_OK) != 0) GTEST_SKIP() << "influxd is not installed";
  // Set before the server is built, so that it is there when the server starts.
  testing::ScopedEnv monitor("INFLUXDB1_MONITOR_STORE", "true");
  testing::peer_detail::OwnServer server({});
  ASSERT_TRUE(server.peer().has_value());
  auto port = server.peer()->port;
  connect(influx1_config("mon", port));
  json figures;
  // The monitor fills its history over time, so the figures are polled for up to 20 seconds. Each
  // turn checks the query count and both series together, and the test goes on only when one turn
  // has them all.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        (void)call("perform_health_check", {{"connectionId", "mon"}});
        figures = value("get_performance_metrics", {{"connectionId", "mon"}, {"timeRange", "1h"}});
        auto series = value("get_performance_metrics_result", {{"connectionId", "mon"}});
        // The type is tested first because the figure may still be null, and reading null as a
        // number would throw.
        return figures["query_performance"]["total_queries"].is_number() &&
               figures["query_performance"]["total_queries"].get<double>() > 0 && !series["memoryUsage"].empty() &&
               !series["queryExecutionTime"].empty();
      },
      std::chrono::seconds(20)))
      << figures.dump();
  const auto& query = figures["query_performance"];
  EXPECT_TRUE(query["average_execution_time"].is_number());
  EXPECT_TRUE(query["error_rate"].is_number());
  EXPECT_EQ(query["time_range"], "1h");
  // Fatal, because the entry is read by index below.
  ASSERT_EQ(figures["connection_health"].size(), 1u);
  EXPECT_EQ(figures["connection_health"][0]["status"], "healthy");
  EXPECT_TRUE(figures["slow_queries"].empty()) << "no statement of this program took 5 s";
  expect_reasons_keyed(query);
  expect_reasons_keyed(figures["connection_health"][0]);
}

// A server that stops answering: the Part's findings of an unreachable server, never defaults.
TEST_F(ServerPerformanceTest, ServerStoppedMidWay) {
  if (::access("/usr/bin/influxd", X_OK) != 0) GTEST_SKIP() << "influxd is not installed";
  // Held by a pointer so that the test can stop the server at a chosen moment, while the
  // connection stays open.
  auto server = std::make_unique<testing::peer_detail::OwnServer>(std::vector<std::string>{});
  ASSERT_TRUE(server->peer().has_value());
  auto port = server->peer()->port;
  seed_influxdb1(port, std::nullopt, std::nullopt, "gone");
  connect(influx1_config("gone", port));
  // Proves that the connection worked, so that the failures below come from the stop and not from
  // a bad setup.
  EXPECT_EQ(value("perform_health_check", {{"connectionId", "gone"}})["status"], "healthy");
  server.reset();

  auto health = value("perform_health_check", {{"connectionId", "gone"}});
  // The command still resolves: a server that does not answer is a result of the check, not an
  // error of the command.
  EXPECT_EQ(health["status"], "critical");
  EXPECT_EQ(health["error_count"], 1);
  auto findings = value("detect_performance_bottlenecks", {{"connectionId", "gone"}});
  // Exactly one finding. Figures filled in with defaults could set off threshold rules and would
  // show up here as more.
  ASSERT_EQ(findings.size(), 1u) << findings.dump();
  EXPECT_EQ(findings[0]["title"], "无法获取远程服务器指标");
  EXPECT_EQ(findings[0]["severity"], "high");
  auto cards = value("get_opened_datasources_performance", {{"openedDatasources", {"gone/gone"}}});
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["healthScore"], "critical") << "a failed check is never good";
  // Latency has a mark of its own for a failed check, -1, where the other figures use null.
  EXPECT_EQ(cards[0]["connectionLatency"], -1.0);
  EXPECT_TRUE(cards[0]["tableCount"].is_null());
  // Each finding and reason has its key beside its text; a failed check carries its record.
  ASSERT_EQ(cards[0]["issueKeys"].size(), cards[0]["issues"].size());
  EXPECT_EQ(cards[0]["issueKeys"][0]["key"], "health_check_failed");
  // The prefix is cut off by its length in bytes, which is what both size() and substr count, so
  // its multibyte characters do no harm. What remains must be the message of the failure record.
  EXPECT_EQ(cards[0]["issueKeys"][0]["failure"]["message"],
            cards[0]["issues"][0].get<std::string>().substr(std::string_view("连接测试失败: ").size()));
  EXPECT_EQ(cards[0]["recommendationKeys"], json::array({{{"key", "check_connection"}, {"args", json::array()}}}));
  EXPECT_EQ(cards[0]["reasonKeys"]["recordCount"]["key"], "record_count_needs_scan");
  // The argument is the reason's own text, so a translated sentence can still include it.
  EXPECT_EQ(cards[0]["reasonKeys"]["tableCount"]["args"], json::array({cards[0]["reasons"]["tableCount"]}));
  auto report = value("generate_performance_report", {{"connectionId", "gone"}});
  for (const char* key : {"cpu", "memory", "disk"}) EXPECT_TRUE(report["metrics"][key].is_null()) << key;
  EXPECT_THAT(report["reasons"]["cpu_usage"].get<std::string>(), HasSubstr("无法获取服务器指标"));
  // The server's failure is the reason's record: its kind says the server could not be reached.
  EXPECT_EQ(report["reasonKeys"]["cpu_usage"]["key"], "server_figures_failed");
  EXPECT_EQ(report["reasonKeys"]["cpu_usage"]["failure"]["key"], "server_metrics_failed");
  EXPECT_EQ(report["reasonKeys"]["cpu_usage"]["failure"]["kind"], "network");
  expect_reasons_keyed(report);
  // The report carries the same finding as the detection command, at the head of its list.
  EXPECT_EQ(report["bottlenecks"][0]["title"], "无法获取远程服务器指标");
  auto series = value("get_performance_metrics_result", {{"connectionId", "gone"}});
  EXPECT_TRUE(series["networkIo"]["bytesIn"].is_null());
  // A nested figure has its reason under the dotted path "networkIo.bytesIn".
  EXPECT_THAT(series["reasons"]["networkIo.bytesIn"].get<std::string>(), HasSubstr("请求失败"));
  EXPECT_EQ(series["reasonKeys"]["networkIo.bytesIn"]["key"], "server_figures_failed");
  expect_reasons_keyed(series);
  auto storage = value("get_storage_analysis_report", {{"connectionId", "gone"}});
  ASSERT_EQ(storage["databases"].size(), 1u);
  expect_reasons_keyed(storage["databases"][0]);
  // The entry stays in the list with its size unknown, and with no known size at all the total is
  // null, not 0.
  EXPECT_TRUE(storage["databases"][0]["size"].is_null());
  EXPECT_TRUE(storage["totalSize"].is_null());
}

TEST_F(ServerPerformanceTest, ConnectionWithoutClient) {
  // Created but not connected: the configuration exists and no client does. The commands below
  // differ in how they treat that, some rejecting and others answering with a finding or a reason.
  ASSERT_TRUE(call("create_connection", {{"config", influx1_config("idle", 1)}}).resolved);
  auto health = call("perform_health_check", {{"connectionId", "idle"}});
  // Rejected, unlike the check of a stopped server, which resolves as "critical": here there is no
  // client to check with.
  EXPECT_FALSE(health.resolved);
  EXPECT_EQ(health.text, "连接失败: 连接 'idle' 不存在");
  auto findings =
      value("detect_performance_bottlenecks_with_mode", {{"connectionId", "idle"}, {"monitoringMode", "remote"}});
  // Remote mode reports two findings in this order: the server's figures are unavailable, and the
  // connection itself is at fault.
  EXPECT_THAT(titles(findings), ::testing::ElementsAre("无法获取远程服务器指标", "远程数据库连接异常"));
  auto local =
      value("detect_performance_bottlenecks_with_mode", {{"connectionId", "idle"}, {"monitoringMode", "local"}});
  // Local mode also judges this machine, whose load may add findings of its own, so the list is
  // only required to contain this one.
  EXPECT_THAT(titles(local), ::testing::Contains("数据库连接异常"));
  auto locks = value(
      "analyze_lock_waits",
      {{"connectionId", "idle"}, {"timeRange", {{"start", "2024-01-01T00:00:00Z"}, {"end", "2024-01-01T01:00:00Z"}}}});
  EXPECT_TRUE(locks["locks"].empty());
  // With no connection the advice is to check it, in contrast to a connected server that merely
  // has no lock waits to report.
  EXPECT_EQ(locks["summary"]["recommendations"], json::array({"检查数据库连接状态"}));
  auto cards = value("get_opened_datasources_performance", {{"openedDatasources", {"idle/db"}}});
  EXPECT_EQ(cards[0]["status"], "disconnected");
  EXPECT_EQ(cards[0]["issues"], json::array({"数据库连接已断开"}));
  EXPECT_EQ(cards[0]["issueKeys"], json::array({{{"key", "disconnected"}, {"args", json::array()}}}));
  // All three figures have the same cause, so they share one key instead of each naming its usual
  // one, such as the scan needed for a record count.
  for (const char* figure : {"recordCount", "tableCount", "databaseSize"})
    EXPECT_EQ(cards[0]["reasonKeys"][figure]["key"], "connection_not_open") << figure;
  EXPECT_EQ(locks["reasonKey"], key_of("lock_waits_not_open"));
  // An id that has no configuration at all gets another error than one that is merely not
  // connected.
  auto details = call("get_datasource_performance_details", {{"datasourceKey", "nobody/db"}});
  EXPECT_EQ(details.text, "连接配置不存在: nobody");
  auto series = call("get_performance_metrics_result", {{"connectionId", "idle"}});
  EXPECT_EQ(series.text, "远程监控失败: 获取连接失败: 连接 'idle' 不存在");
  // Without an id the command asks for one and does not fall back to the local machine.
  EXPECT_EQ(call("get_performance_metrics_result", json::object()).text, "需要连接ID");
  auto pool = value("get_connection_pool_stats_perf", {{"connectionId", "idle"}});
  EXPECT_EQ(pool["summary"]["recommendations"], json::array({"检查连接配置和网络状态"}));
  // With no pool to measure, the rate is 100 and the reason "pool_none" tells why.
  EXPECT_EQ(pool["summary"]["errorRate"], 100.0);
  EXPECT_EQ(pool["reasonKeys"]["pool"], key_of("pool_none"));
  expect_reasons_keyed(pool);
}

TEST_F(ServerPerformanceTest, LocalMachineCommands) {
  auto health = value("check_performance_monitoring_health", json::object());
  EXPECT_TRUE(health["memory_usage_mb"].is_number());
  EXPECT_TRUE(health["overflow_risk"].is_boolean());
  EXPECT_EQ(health["system_monitoring"], true);
  // No connection has this id: the report describes the local machine, so it neither looks up nor
  // needs a connection.
  auto report = value("generate_local_performance_report", {{"connectionId", "any"}});
  EXPECT_TRUE(report["metrics"]["cpu"].is_number());
  EXPECT_TRUE(report["metrics"]["database"].is_null());
  EXPECT_TRUE(report["reasons"].contains("database"));
  EXPECT_EQ(report["reasonKeys"]["database"], key_of("local_report_no_database"));
  expect_reasons_keyed(report);
  EXPECT_TRUE(report["summary"]["overallScore"].is_number());
  // The kernel's counters grow while the test runs, so the totals are read before and after the
  // command, and its answer must lie between the two.
  auto before = proc_net_dev_devices();
  auto metrics = value("get_performance_metrics", json::object());
  auto after = proc_net_dev_devices();
  EXPECT_TRUE(metrics["connection_health"].empty());
  EXPECT_TRUE(metrics["storage_analysis"]["databases"].empty());
  // The range used when the caller gives none.
  EXPECT_EQ(metrics["query_performance"]["time_range"], "1h");

  // The disk as df shows it: used f_blocks - f_bfree, available f_bavail (the blocks reserved for
  // root are neither), the percentage used / (used + available).
  const auto& disk = metrics["system_resources"]["disk"];
  struct statvfs space {};
  // Asks the file system that the answer itself names, so the test does not depend on which disk
  // was chosen.
  ASSERT_EQ(::statvfs(disk["mount_point"].get<std::string>().c_str(), &space), 0) << disk.dump();
  auto block = static_cast<double>(space.f_frsize);
  // With 100 blocks, 30 free and 25 of them available, used is 70 and the percentage is 70 / 95,
  // about 73.7 and not 70.
  double used = static_cast<double>(space.f_blocks - space.f_bfree) * block;
  double available = static_cast<double>(space.f_bavail) * block;
  // A thousandth of the disk's size is allowed as drift between the two readings.
  double slack = static_cast<double>(space.f_blocks) * block / 1000;  // others write meanwhile
  // The total does not move with use, so it is compared exactly.
  EXPECT_EQ(disk["total"].get<double>(), static_cast<double>(space.f_blocks) * block);
  EXPECT_NEAR(disk["used"].get<double>(), used, slack);
  EXPECT_NEAR(disk["available"].get<double>(), available, slack);
  EXPECT_NEAR(disk["percentage"].get<double>(), used / (used + available) * 100.0, 0.1);

  // The network totals are the network devices' (no loopback, no idle ifb or bridge beside them),
  // between two readings of the kernel's table; each interface is listed with what was counted.
  const auto& network = metrics["system_resources"]["network"];
  // The numbers are columns of the table: bytes and packets received are 0 and 1, and the sending
  // half begins at 8.
  for (const auto& [key, column] :
       {std::pair{"bytes_in", 0}, {"packets_in", 1}, {"bytes_out", 8}, {"packets_out", 9}}) {
    SCOPED_TRACE(key);
    EXPECT_GE(network[key].get<std::uint64_t>(), before[column]);
    EXPECT_LE(network[key].get<std::uint64_t>(), after[column]);
  }
  // Without this flag the loop would pass with nothing checked if the loopback were not listed.
  bool loopback_listed = false;
  for (const auto& interface : network["interfaces"]) {
    if (interface["name"] != "lo") continue;
    loopback_listed = true;
    EXPECT_EQ(interface["kind"], "loopback");
    // Listed for completeness, but its traffic is not part of the totals compared above.
    EXPECT_EQ(interface["counted"], false);
  }
  EXPECT_TRUE(loopback_listed) << network.dump();
}

TEST_F(ServerPerformanceTest, InfluxDB2FiguresFromItsMetrics) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  // A 2.x server is reached with a token and an organization in place of user and password, and
  // here without its 1.x compatible interface.
  json config = {{"id", "two"},
                 {"name", "two"},
                 {"host", "127.0.0.1"},
                 {"port", peer.port},
                 {"ssl", false},
                 {"timeout", 10},
                 {"version", "2.x"},
                 {"v2Config", {{"apiToken", peer.token}, {"organization", peer.org}, {"v1CompatibilityApi", false}}}};
  connect(config);
  {
    auto client = utils::HttpClient::build({}).value();
    utils::HttpRequest write;
    write.method = utils::HttpMethod::Post;
    write.url = fmt::format("http://127.0.0.1:{}/api/v2/write?org={}&bucket={}", peer.port, peer.org, peer.bucket);
    // The test writes with the same token that the connection uses, directly over HTTP.
    write.headers = {{"Authorization", "Token " + peer.token}};
    write.body = "perf56 v=1";
    auto written = client.send(write);
    ASSERT_TRUE(written.has_value());
    // 204 is the server's sign that the point was taken; the storage figures below need data in
    // the bucket.
    ASSERT_EQ(written->status, 204) << written->body;
  }
  EXPECT_EQ(value("perform_health_check", {{"connectionId", "two"}})["status"], "healthy");
  auto findings = value("detect_performance_bottlenecks", {{"connectionId", "two"}});
  EXPECT_THAT(titles(findings), ::testing::Not(::testing::Contains("无法获取远程服务器指标")));
  json report;
  // As with 1.x, a rate needs two readings, so reports are repeated until the throughput is a
  // number.
  EXPECT_TRUE(testing::wait_until(
      [&] {
        report = value("generate_performance_report", {{"connectionId", "two"}});
        return report["summary"]["throughput"].is_number();
      },
      std::chrono::seconds(15)))
      << report.dump();
  auto storage = value("get_storage_analysis_report", {{"connectionId", "two"}});
  ASSERT_EQ(storage["databases"].size(), 1u);
  // These figures may be numbers or null here; what is required is that a null one is explained.
  expect_reasons_for_nulls(storage["databases"][0], {"size", "measurementCount", "seriesCount", "oldestPoint"});
  expect_reasons_keyed(storage["databases"][0]);
  // A 2.x server keeps no history of its figures; its /metrics text gives the traffic.
  auto series = value("get_performance_metrics_result", {{"connectionId", "two"}});
  EXPECT_EQ(series["reasonKeys"]["memoryUsage"], key_of("statistics_history_none"));
  expect_reasons_keyed(series);
  expect_reasons_keyed(report);
  // The source is the connection's id followed by a database name of the form
  // bucket:organization/bucket, so that name holds a slash of its own and only the first one
  // separates the id.
  auto cards = value("get_opened_datasources_performance",
                     {{"openedDatasources", {"two/bucket:" + peer.org + "/" + peer.bucket}}});
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["healthScore"], "good");
  EXPECT_TRUE(cards[0]["tableCount"].is_number());
  // The peer's bucket holds data, so the server reports its shards' bytes.
  EXPECT_TRUE(cards[0]["databaseSize"].is_number()) << cards.dump();
}

TEST_F(ServerPerformanceTest, IoTDBAndObjectStoreAreProbedByTheirKind) {
  {
    TESSALINE_REQUIRE_IOTDB(peer);
    // The dbType chooses how the server is spoken to; the 1.x and 2.x configurations above set a
    // version instead.
    json config = {{"id", "iot"},
                   {"name", "iot"},
                   {"dbType", "iotdb"},
                   {"host", "127.0.0.1"},
                   {"port", peer.port},
                   {"username", peer.username},
                   {"password", peer.password},
                   {"ssl", false},
                   {"timeout", 10},
                   {"connectionTimeout", 10},
                   {"queryTimeout", 30}};
    connect(config);
    EXPECT_EQ(value("perform_health_check", {{"connectionId", "iot"}})["status"], "healthy");
    auto findings = value("detect_performance_bottlenecks", {{"connectionId", "iot"}});
    // The server gives no load figures here, and their absence must not turn into a finding.
    EXPECT_TRUE(findings.empty()) << findings.dump();
    auto storage = value("get_storage_analysis_report", {{"connectionId", "iot"}});
    ASSERT_EQ(storage["databases"].size(), 1u);
    EXPECT_TRUE(storage["databases"][0]["seriesCount"].is_number()) << storage.dump();
    EXPECT_TRUE(storage["databases"][0]["size"].is_number()) << "the data regions' TsFile sizes";
    expect_reasons_for_nulls(storage["databases"][0], {"oldestPoint"});
    // The server has no storage group of this name. The card must still be good, because health
    // belongs to the server, while the size of this group is unknown.
    auto cards = value("get_opened_datasources_performance", {{"openedDatasources", {"iot/root.perf56_none"}}});
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]["healthScore"], "good");
    // The version the server reports of itself ("2.0.1-beta"), not a configured generation.
    EXPECT_THAT(cards[0]["dbVersion"].get<std::string>(), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\..*"));
    // A statement naming full paths, without a storage group, counts under the connection's
    // "default" source, which is listed though nothing of it is open.
    const auto key = services::datasource_key("iot", "default");
    // The start and end together count as one finished statement, which the total of 1 below
    // confirms.
    stats_->record_query_start(key, "iot", "default");
    stats_->record_query_end(key, 2.0, true);
    // Nothing is passed as open, so this card can come only from the connected connection.
    auto unopened = value("get_opened_datasources_performance", {{"openedDatasources", json::array()}});
    ASSERT_EQ(unopened.size(), 1u) << unopened.dump();
    EXPECT_EQ(unopened[0]["connectionId"], "iot");
    EXPECT_EQ(unopened[0]["databaseName"], "default");
    EXPECT_EQ(unopened[0]["totalQueriesToday"], 1);
    EXPECT_TRUE(cards[0]["databaseSize"].is_null());
    // Back to the card fetched before the statement was recorded, for the storage group that does
    // not exist.
    EXPECT_EQ(cards[0]["reasons"]["databaseSize"], "服务器没有这个数据库的数据区");
    EXPECT_EQ(cards[0]["reasonKeys"]["databaseSize"], key_of("disk_region_missing"));
    expect_reasons_keyed(cards[0]);
    // IoTDB gives its running figures through its metrics service only: every other one says so.
    EXPECT_EQ(storage["databases"][0]["reasonKeys"]["oldestPoint"], key_of("data_span_unreported"));
    expect_reasons_keyed(storage["databases"][0]);
  }
  {
    TESSALINE_REQUIRE_MOTO(peer, moto_peer);
    json config = {{"id", "s3"},
                   {"name", "s3"},
                   {"dbType", "object-storage"},
                   {"host", "127.0.0.1"},
                   {"port", peer.port},
                   {"ssl", false},
                   {"timeout", 10},
                   {"connectionTimeout", 10},
                   {"driverConfig",
                    {{"s3",
                      {{"provider", "s3"},
                       {"endpoint", peer.endpoint()},
                       {"region", "us-east-1"},
                       {"accessKey", peer.access_key},
                       {"secretKey", peer.secret_key},
                       {"useSSL", false},
                       {"pathStyle", true}}}}}};
    // The IoTDB connection from the block above stays open, since the fixture holds it and not the
    // block. The lists below therefore cover two connections.
    connect(config);
    EXPECT_EQ(value("perform_health_check", {{"connectionId", "s3"}})["status"], "healthy");
    auto cards = value("get_opened_datasources_performance", {{"openedDatasources", {"s3/s3"}}});
    ASSERT_FALSE(cards.empty());
    // The opened source comes first, so index 0 is the store's card throughout this block.
    EXPECT_EQ(cards[0]["connectionId"], "s3");
    // Every connected source counts: the IoTDB connection above follows, under the key its
    // statement was counted by.
    std::vector<std::string> keys;
    for (const auto& card : cards)
      keys.push_back(card["connectionId"].get<std::string>() + "/" + card["databaseName"].get<std::string>());
    // The order is part of the check: opened sources first, then the connected ones that were not
    // named. The second key exists because of the statement recorded above.
    EXPECT_THAT(keys, ::testing::ElementsAre("s3/s3", "iot/default"));
    EXPECT_TRUE(cards[0]["dbVersion"].is_null());
    EXPECT_TRUE(cards[0]["reasons"]["dbVersion"].is_string());
    EXPECT_TRUE(cards[0]["tableCount"].is_number()) << "the store's buckets";
    EXPECT_TRUE(cards[0]["databaseSize"].is_null());
    EXPECT_EQ(cards[0]["reasons"]["databaseSize"], "对象存储不报告已用空间");
    EXPECT_EQ(cards[0]["reasonKeys"]["databaseSize"], key_of("object_store_no_disk_size"));
    // The version could not be read, and the text shown is that failure's own message.
    EXPECT_EQ(cards[0]["reasonKeys"]["dbVersion"]["failure"]["message"], cards[0]["reasons"]["dbVersion"]);
    expect_reasons_keyed(cards[0]);
    // The report lists every open connection: the IoTDB one is still open.
    auto storage = value("get_storage_analysis_report", {{"connectionId", "s3"}});
    json store;
    // Looked up by id, because the position in the report is not what is tested here.
    for (const auto& entry : storage["databases"])
      if (entry["connectionId"] == "s3") store = entry;
    ASSERT_TRUE(store.is_object()) << storage.dump();
    EXPECT_EQ(store["reasonKeys"]["size"], key_of("object_store_no_server_figures"));
    expect_reasons_keyed(store);
    // The unknown size and version do not lower the score: the store answered its probe.
    EXPECT_EQ(cards[0]["healthScore"], "good");
    auto findings = value("detect_performance_bottlenecks", {{"connectionId", "s3"}});
    EXPECT_TRUE(findings.empty()) << findings.dump();
  }
}

}  // namespace
}  // namespace tessaline::commands
