/*
 * Follows the timing of statements from the counters to the commands that report it.
 * PerformanceStats counts statement starts and ends, a collector cycle turns the change in those
 * counters into history points, and the commands return points, slow statements, settings and
 * monitoring state as JSON. The first tests drive the stores, the collector and the tip rules
 * directly. The fixture tests share their objects with the IPC harness, so they can prepare state
 * directly and read it through a command. The last one sends statements to a real server and runs
 * the collector cycles by hand.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "peers/influxdb1_peer.hpp"
#include "services/performance/performance_collector.hpp"
#include "services/performance/performance_config.hpp"
#include "services/performance/performance_monitor.hpp"
#include "services/performance/performance_query_metrics.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/query/database_statement_client.hpp"
#include "services/query/query_execution.hpp"
#include "services/query/query_history.hpp"
#include "support/ipc_harness.hpp"
#include "support/wait.hpp"
#include "utils/config.hpp"

namespace tessaline::services {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

utils::UtcTime at(const char* text) { return utils::parse_rfc3339(text).value(); }

TEST(PerformanceStoreTest, DailyCountersRollOverAtUtcMidnightOnly) {
  PerformanceStats stats;
  // The clock is fixed, so the two sides of midnight do not depend on when the test runs. 1500 ms
  // counts for slow_queries_today, although the slow statement list tested further down starts
  // above 5000 ms: the two limits are separate.
  stats.set_clock_for_tests(at("2026-03-01T23:59:30Z"));
  stats.record_query_start("c/db", "c", "db");
  stats.record_query_end("c/db", 1500, true);
  EXPECT_EQ(stats.get("c/db")->slow_queries_today, 1u);
  // After midnight the first end zeroes the day and then counts itself.
  stats.set_clock_for_tests(at("2026-03-02T00:00:10Z"));
  stats.record_query_start("c/db", "c", "db");
  stats.record_query_end("c/db", 10, false);
  // The daily counters start over and the others run on: today_queries is 1 again while
  // total_queries goes from 1 to 2. slow_queries_today falls from 1 to 0, since the new statement
  // took just 10 ms.
  auto after = stats.get("c/db").value();
  EXPECT_EQ(after.today_queries, 1u);
  EXPECT_EQ(after.total_queries, 2u);
  EXPECT_EQ(after.slow_queries_today, 0u);
  EXPECT_EQ(after.failed_queries, 1u);
  // A clock set back a day resets nothing; the snapshot applies the reset on a new day.
  stats.set_clock_for_tests(at("2026-03-01T12:00:00Z"));
  EXPECT_EQ(stats.snapshot_datasource_stats().at(0).today_queries, 1u);
  // No statement ends on this day, so the zero can come only from taking the snapshot. A source
  // that is idle overnight therefore does not show yesterday's count.
  stats.set_clock_for_tests(at("2026-03-03T00:00:00Z"));
  EXPECT_EQ(stats.snapshot_datasource_stats().at(0).today_queries, 0u);
  EXPECT_EQ(stats.get_datasource_stats("c/db")->total_queries, 2u);
  EXPECT_FALSE(stats.get_datasource_stats("c/none").has_value());
}

TEST(PerformanceStoreTest, HistoryKeepsExactlyOneDay) {
  PerformanceStats stats;
  auto now = at("2026-03-02T10:00:00Z");
  stats.set_clock_for_tests(now);
  // The ages lie on both sides of the limit: 24 h and 1 s, exactly 24 h, and one second less.
  // Points are added oldest first.
  for (std::chrono::seconds age : {std::chrono::seconds(24h + 1s), std::chrono::seconds(24h), 24h - 1s,
                                   std::chrono::seconds(1h), std::chrono::seconds(0)})
    stats.add_history_point({.connection_id = "c", .database = "db", .timestamp = now - age});
  // Appending dropped the two points that are 24 h old or older.
  EXPECT_EQ(stats.history_size(), 3u);
  stats.set_clock_for_tests(now + 1s);
  // One second later the point that was 24 h less 1 s old is exactly 24 h old, and that is enough
  // to be removed. The result is the number of points dropped.
  EXPECT_EQ(stats.cleanup_old_history(), 1u);
  EXPECT_EQ(stats.history_of("c", "db", now - 2h).size(), 2u);
  // Points belong to a connection and a database together; the same connection with another
  // database finds none.
  EXPECT_EQ(stats.history_of("c", "other", now - 2h).size(), 0u);
}

TEST(PerformanceCollectorTest, PointsAreRatesBetweenCycles) {
  auto t0 = at("2026-03-02T10:00:00Z");
  DatasourceStats stats{.connection_id = "c", .database = "db", .created_at = t0 - 1500ms};
  struct Row {
    const char* name;
    std::optional<CycleBase> previous;
    std::uint64_t total, failed;
    double time_ms;
    std::optional<double> per_minute;
    double latency;
    std::optional<std::uint32_t> errors;
  };
  // CycleBase holds the statement count, the failures, the summed milliseconds and the time of the
  // previous cycle. In the busy row 40 - 10 = 30 statements in one minute give 30 per minute, 7 -
  // 1 = 6 errors, and (400 - 100) / 30 = 10 ms latency. Over two minutes, 10 statements and 2
  // failures give 5 and 1. With no new statements the latency falls back to 400 / 40 = 10, which
  // also avoids a division by zero.
  const Row rows[] = {
      // Four statements and a failure 1.5 s after the entry was made are no 160 per minute.
      {"first cycle: no interval yet, no rates", std::nullopt, 4, 1, 40, std::nullopt, 10, std::nullopt},
      {"busy source: the change over the minute", CycleBase{10, 1, 100, t0 - 60s}, 40, 7, 400, 30, 10, 6},
      {"idle source: no statements, latency is the overall mean", CycleBase{40, 7, 400, t0 - 60s}, 40, 7, 400, 0, 10,
       0},
      {"two minutes between cycles halve the rate", CycleBase{0, 0, 0, t0 - 120s}, 10, 2, 50, 5, 5, 1},
      {"a clock that went back gives no rate", CycleBase{0, 0, 0, t0 + 60s}, 10, 2, 50, std::nullopt, 5, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    stats.total_queries = row.total;
    stats.failed_queries = row.failed;
    stats.successful_queries = row.total - row.failed;
    stats.total_execution_time = row.time_ms;
    // The average is kept in step with the total time, because a point without a usable interval
    // takes its latency from the overall figures. No row has a total of 0, so the division is
    // defined.
    stats.average_execution_time = row.time_ms / static_cast<double>(row.total);
    auto point = history_point(stats, row.previous, t0, 12.5f, 40);
    EXPECT_EQ(point.queries_per_minute, row.per_minute);
    EXPECT_DOUBLE_EQ(point.latency_ms, row.latency);
    EXPECT_EQ(point.errors, row.errors);
    EXPECT_EQ(point.timestamp, t0);
    EXPECT_FLOAT_EQ(point.cpu_usage, 12.5f);
  }
}

TEST(PerformanceCollectorTest, CyclesMeasureAndStopAtOnce) {
  auto stats = std::make_shared<PerformanceStats>();
  stats->record_query_start("c/db", "c", "db");
  stats->record_query_end("c/db", 5, true);
  PerformanceCollector collector(stats, 150ms);
  collector.start();
  // Starting twice must not leave a second loop behind. If it did, one stop would not end both,
  // and the check below that the history stands still would fail.
  collector.start();
  EXPECT_TRUE(testing::wait_until([&] { return stats->history_size() >= 3; }));
  auto began = std::chrono::steady_clock::now();
  collector.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  auto count = stats->history_size();
  // 400 ms is longer than two intervals of 150 ms, so a loop that was still running would have
  // added a point by now.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(stats->history_size(), count);
  // A default time lies before all samples, so this asks for the whole series.
  auto samples = collector.samples_since(utils::UtcTime{});
  ASSERT_GE(samples.size(), 3u);
  for (const auto& sample : samples) {
    EXPECT_GE(sample.cpu_usage, 0);
    EXPECT_LE(sample.cpu_usage, 100);
    EXPECT_GT(sample.memory_usage, 0);
    EXPECT_GT(sample.memory_available, 0u);
    // The one statement recorded before the start shows in each sample, so the figure is a running
    // total and not a count per cycle.
    EXPECT_EQ(sample.completed_queries, 1u);
  }
}

TEST(QueryTipsTest, RulesOnTheStatementText) {
  struct Row {
    const char* query;
    std::vector<std::string> tips;
    std::vector<std::string> indexes;
  };
  const std::string star = "避免使用 SELECT *，明确指定需要的字段", limit = "添加 LIMIT 子句限制返回结果数量",
                    time = "确保时间范围查询使用了合适的索引";
  // The rules look at the text and ignore letter case. The star rule needs the blank in "SELECT
  // *", so "SELECT*FROM cpu" gets just the LIMIT tip. The LIMIT tip is for SELECT, so DELETE does
  // not get it, while a condition on time brings a tip and an index recommendation for both.
  const Row rows[] = {
      {"SELECT * FROM cpu", {star, limit}, {}},
      {"select *, host from cpu limit 10", {star}, {}},
      {"SELECT*FROM cpu", {limit}, {}},
      {"SELECT v FROM cpu WHERE time > now() - 1h LIMIT 5", {time}, {"time"}},
      {"DELETE FROM cpu WHERE time < now()", {time}, {"time"}},
      {"SHOW DATABASES", {}, {}},
      {"", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    auto tips = get_query_optimization_tips(row.query);
    // A statement without tips gives no value at all instead of empty lists, so there is nothing
    // further to compare.
    if (row.tips.empty()) {
      EXPECT_FALSE(tips.has_value());
      continue;
    }
    ASSERT_TRUE(tips.has_value());
    EXPECT_EQ(tips->suggestions, row.tips);
    EXPECT_EQ(tips->index_recommendations, row.indexes);
    // Compares two positions: where the key stands, the longer text must begin too. This fixes the
    // number as 25.0 with its decimal, and optimized_query as null right after it.
    EXPECT_EQ(optimization_json(*tips).dump().find("\"estimated_improvement\":25.0,\"optimized_query\":null"),
              optimization_json(*tips).dump().find("\"estimated_improvement\""));
  }
}

// Gives the tests the command names of the page together with the objects behind them. The stores
// are shared pointers handed to the harness, so a test can change or inspect the same object that
// a command works on.
class PerformanceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipc_.manage(stats_);
    ipc_.manage(metrics_);
    ipc_.manage(config_);
    ipc_.manage(monitor_);
  }
  // remove_all does not fail on a folder that does not exist, so tests that store no configuration
  // need no special case.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  Json call(const std::string& name, Json args = Json::object()) {
    return testing::resolved_value(name, ipc_.call(name, std::move(args)));
  }
  // The counterpart of call for requests that must fail: it records a failure if the command
  // resolved, and returns the text so that the caller can compare the message.
  std::string refused(const std::string& name, Json args) {
    auto answer = ipc_.call(name, std::move(args));
    EXPECT_FALSE(answer.resolved) << name << ": " << answer.text;
    return answer.text;
  }
  // Records through the command as the page would, not through metrics_. The default statement
  // names no fields and has no LIMIT, so it earns two suggestions.
  void slow(const std::string& connection, std::uint64_t ms, const std::string& query = "SELECT * FROM cpu") {
    call("record_query_performance", {{"query", query},
                                      {"database", "db"},
                                      {"connectionId", connection},
                                      {"executionTime", ms},
                                      {"rowsReturned", 3},
                                      {"success", true}});
  }

  // The process id keeps test processes that run at the same time apart. This member has to stand
  // before config_, which builds its path from it.
  std::filesystem::path folder_ =
      std::filesystem::temp_directory_path() / ("tessaline-perf-" + std::to_string(::getpid()));
  testing::IpcHarness ipc_{{.worker_threads = 2}};
  std::shared_ptr<PerformanceStats> stats_ = std::make_shared<PerformanceStats>();
  std::shared_ptr<QueryMetricsStorage> metrics_ = std::make_shared<QueryMetricsStorage>();
  std::shared_ptr<MonitoringConfigStore> config_ =
      std::make_shared<MonitoringConfigStore>(folder_ / MonitoringConfigStore::FILE_NAME);
  // The short interval lets a test wait for samples without a long delay.
  std::shared_ptr<SystemMonitor> monitor_ = std::make_shared<SystemMonitor>(100ms);
};

TEST_F(PerformanceCommandsTest, SlowStatementsAreKeptBoundedAndOrdered) {
  // Exactly 5000 ms is not slow, 5001 ms is. Four of these five are kept, and because connection
  // ids are case-sensitive, "c1" has three of them and "C1" one.
  slow("c1", 5000);
  slow("c1", 5001, "SHOW DATABASES");
  slow("c1", 9000);
  slow("C1", 7000);
  slow("c1", 6000);
  auto analysis = call("get_slow_query_analysis");
  ASSERT_EQ(analysis.size(), 4u);
  // The slowest comes first: 9000, 7000, 6000, 5001. The last of these is SHOW DATABASES, which
  // has no tips and therefore a null optimization.
  EXPECT_EQ(analysis[0]["execution_time"], 9000);
  EXPECT_TRUE(analysis[3]["optimization"].is_null());
  EXPECT_EQ(analysis[0]["optimization"]["suggestions"].size(), 2u);
  // A limit of 0 means no rows; it is not taken as "no limit".
  EXPECT_EQ(call("get_slow_query_analysis", {{"limit", 0}}).size(), 0u);

  // An unknown orderBy falls back to the duration, so 9000 and 6000 come first. The total of 3 is
  // counted before the limit cuts the list to 2.
  auto log = call("get_slow_query_log", {{"connectionId", "c1"}, {"options", {{"limit", 2}, {"orderBy", "x"}}}});
  EXPECT_EQ(log["total"], 3);
  ASSERT_EQ(log["queries"].size(), 2u);
  EXPECT_EQ(log["queries"][0]["duration"], 9000);
  EXPECT_EQ(log["queries"][1]["duration"], 6000);
  EXPECT_EQ(log["queries"][0]["user"], "unknown");
  auto newest =
      call("get_slow_query_log", {{"connectionId", "c1"}, {"options", {{"orderBy", "timestamp"}, {"limit", 2.5}}}});
  // Ordered by time, the newest comes first, and 6000 was the last one recorded for c1. The limit
  // of 2.5 is not a whole number and is ignored, so all three are returned.
  EXPECT_EQ(newest["queries"][0]["duration"], 6000);
  EXPECT_EQ(newest["queries"].size(), 3u);
  // Unlike the limit, minDuration does lower the total: just the 9000 ms statement passes.
  EXPECT_EQ(call("get_slow_query_log", {{"connectionId", "c1"}, {"options", {{"minDuration", 8000}}}})["total"], 1);

  // With the four already kept this makes 1005 records for a cap of 1000. The newest must survive
  // and stand last: 5001 + 1000 = 6001.
  for (int index = 0; index < 1001; ++index) (void)metrics_->record("q", "db", "c9", 5001 + index, 0, utils::utc_now());
  auto records = metrics_->records().value();
  EXPECT_EQ(records.size(), 1000u);
  EXPECT_EQ(records.back().execution_time, 6001u);

  EXPECT_EQ(refused("get_query_optimization_suggestions", {{"query", "SHOW DATABASES"}}), "无法分析查询");
  EXPECT_EQ(call("get_query_optimization_suggestions", {{"query", "SELECT * FROM cpu"}})["estimated_improvement"],
            25.0);
}

TEST_F(PerformanceCommandsTest, HistoryWindowsAndKeys) {
  auto now = utils::utc_now();
  stats_->set_clock_for_tests(now);
  // Ages of 23 h, 5 h and 30 min put one point in the last hour, two in the last six and three in
  // the last day.
  for (std::chrono::minutes age : {std::chrono::minutes(23h), std::chrono::minutes(5h), 30min})
    stats_->add_history_point({.connection_id = "c1",
                               .database = "db",
                               .timestamp = now - age,
                               .queries_per_minute = 2.7,
                               .latency_ms = 4.5,
                               .errors = 1});
  stats_->add_history_point({.connection_id = "c1", .database = "other", .timestamp = now - 1min});
  stats_->add_history_point(
      {.connection_id = "c2", .database = "db", .timestamp = now - 1min, .queries_per_minute = -3, .errors = 0});
  struct Row {
    Json range;
    std::size_t points;
  };
  // The null row sends no timeRange at all. That and the unknown "1H" both give the 24 h window,
  // so a range that is not recognised is no error.
  for (const auto& row : {Row{"1h", 1}, Row{"6h", 2}, Row{"24h", 3}, Row{nullptr, 3}, Row{"1H", 3}}) {
    SCOPED_TRACE(row.range.dump());
    Json args{{"datasourceKey", "c1/db"}};
    if (!row.range.is_null()) args["timeRange"] = row.range;
    auto answer = call("get_datasource_performance_history", args);
    EXPECT_EQ(answer["history"].size(), row.points);
  }
  // Looks at the raw answer, because Json sorts its keys when it parses and would hide their
  // order.
  auto answer = ipc_.call("get_datasource_performance_history", {{"datasourceKey", "c1/db"}, {"timeRange", "1h"}});
  EXPECT_NE(answer.text.find(R"({"connectionId":"c1","databaseName":"db","history":[{"timestamp":")"),
            std::string::npos);
  // The rate of 2.7 is cut to 2, not rounded to 3, while the latency keeps its fraction.
  EXPECT_NE(answer.text.find(R"(+00:00","latency":4.5,"queries":2,"errors":1,)"), std::string::npos) << answer.text;
  // The rate stored for this source is -3; a negative rate is reported as 0.
  EXPECT_EQ(call("get_datasource_performance_history", {{"datasourceKey", "c2/db"}})["history"][0]["queries"], 0);
  // A source's first point has no rates, and says why.
  auto first = call("get_datasource_performance_history", {{"datasourceKey", "c1/other"}})["history"][0];
  EXPECT_TRUE(first["queries"].is_null());
  EXPECT_TRUE(first["errors"].is_null());
  EXPECT_TRUE(first["reason"].is_string());
  EXPECT_EQ(first["reasonKey"]["key"], "first_sample");
  // The key must have a slash between connection and database.
  EXPECT_EQ(refused("get_datasource_performance_history", {{"datasourceKey", "nokey"}}), "无效的数据源键格式");
}

TEST_F(PerformanceCommandsTest, ConfigurationIsStoredOrRefused) {
  auto defaults = ipc_.call("get_performance_monitoring_config");
  // The whole text is compared, so key order and number format are fixed along with the default
  // values. The adjacent literals form one string.
  EXPECT_EQ(defaults.text,
            R"({"alertThresholds":{"cpuUsage":80.0,"diskUsage":90.0,"memoryUsage":85.0,"queryLatency":5000.0},)"
            R"("autoRefresh":true,"enabledMetrics":["cpu","memory","disk","queries","errors"],)"
            R"("refreshInterval":30,"timeRange":"1h"})");
  // Sends one setting and one threshold. The rest must keep their values, which the checks on
  // memoryUsage and timeRange confirm at the end.
  EXPECT_TRUE(call("update_performance_monitoring_config",
                   {{"config", {{"refreshInterval", 60}, {"alertThresholds", {{"cpuUsage", 70}}}}}})
                  .is_null());
  // Refused are a value that is no object, an interval or threshold out of range, an unknown key,
  // a repeated metric and an unknown time range. The last case pairs the bad range with a new
  // interval: an update is refused as a whole, so 60 must still be stored and not 90.
  for (const Json& bad :
       {Json(42), Json{{"refreshInterval", 1}}, Json{{"colour", "red"}}, Json{{"enabledMetrics", {"cpu", "cpu"}}},
        Json{{"alertThresholds", {{"cpuUsage", 150}}}}, Json{{"timeRange", "7d"}, {"refreshInterval", 90}}}) {
    SCOPED_TRACE(bad.dump());
    refused("update_performance_monitoring_config", {{"config", bad}});
  }
  // A new store on the same file reads what was accepted, as after a restart.
  auto reread = MonitoringConfigStore(folder_ / MonitoringConfigStore::FILE_NAME).current();
  EXPECT_EQ(reread["refreshInterval"], 60);
  EXPECT_EQ(reread["alertThresholds"]["cpuUsage"], 70.0);
  EXPECT_EQ(reread["alertThresholds"]["memoryUsage"], 85.0);
  EXPECT_EQ(reread["timeRange"], "1h");
}

TEST_F(PerformanceCommandsTest, MonitoringSwitchNeverLeavesTwoTasks) {
  EXPECT_EQ(call("get_system_monitoring_status"), false);
  EXPECT_TRUE(call("start_system_monitoring").is_null());
  call("start_system_monitoring");
  EXPECT_EQ(call("get_system_monitoring_status"), true);
  EXPECT_TRUE(testing::wait_until([&] { return monitor_->history_size() >= 2; }));
  EXPECT_EQ(monitor_->tasks_alive(), 1);
  for (int round = 0; round < 5; ++round) {
    call("stop_system_monitoring");
    EXPECT_EQ(call("get_system_monitoring_status"), false);
    call("start_system_monitoring");
    // Right after a restart the count need not have reached 1 yet, so this checks just the upper
    // bound: the old task and the new one must not be counted together. The wait after the loop
    // asks for exactly 1.
    EXPECT_LE(monitor_->tasks_alive(), 1);
  }
  EXPECT_TRUE(testing::wait_until([&] { return monitor_->tasks_alive() == 1; }));
  call("stop_system_monitoring");
  // Stopping again when nothing runs must resolve like the first stop.
  call("stop_system_monitoring");
  // The status turns false at once, but the task may need a moment to end, so its count is polled.
  EXPECT_TRUE(testing::wait_until([&] { return monitor_->tasks_alive() == 0; }));
  EXPECT_LE(monitor_->history_size(), SystemMonitor::HISTORY_CAP);
}

// Statements against the real InfluxDB 1.x, counted by the query road, then read back through the
// commands after a collector cycle.
TEST_F(PerformanceCommandsTest, RealInfluxStatementsReachTheHistory) {
  const auto& peer = testing::influxdb1_peer(false);
  if (!peer) GTEST_SKIP() << "InfluxDB 1.x (/usr/bin/influxd) is not available";
  utils::ConnectionConfig config;
  config.id = "perf-conn";
  config.host = "127.0.0.1";
  config.port = peer->port;
  config.timeout = 10;
  auto client = database::create_unified_client(config);
  ASSERT_TRUE(client.has_value()) << client.error().render();
  auto statement_client = query::make_statement_client(*client);
  // Any connection id gives the same client, since the test has just one server.
  query::ClientLookup lookup = [&](std::string_view) -> utils::Result<std::shared_ptr<const query::StatementClient>> {
    return statement_client;
  };
  query::QueryHistoryStorage history;
  auto run = [&](std::string text, std::optional<std::string> db) {
    // The counters go to the fixture's stats_, the same object the commands read, while the
    // statement history stays local to this test.
    return query::run_query({.connection_id = "perf-conn", .database = std::move(db), .query = std::move(text)}, {},
                            lookup, {.stats = *stats_, .history = history});
  };
  auto collector = std::make_shared<PerformanceCollector>(stats_);
  ipc_.manage(collector);
  // Runs before the source has any statements, so it adds no point for it: the history has a
  // single entry after the second cycle.
  collector->run_cycle();
  ASSERT_TRUE(run("CREATE DATABASE perf_monitoring_55", std::nullopt).has_value());
  for (int index = 0; index < 6; ++index) ASSERT_TRUE(run("SHOW MEASUREMENTS", "perf_monitoring_55").has_value());
  EXPECT_FALSE(run("SELECT nonsense FROM", "perf_monitoring_55").has_value());
  collector->run_cycle();
  auto stats = stats_->get("perf-conn/perf_monitoring_55").value();
  // Six that succeed and one that fails. CREATE DATABASE ran without a database, so it is not
  // counted under this key.
  EXPECT_EQ(stats.total_queries, 7u);
  EXPECT_EQ(stats.failed_queries, 1u);
  auto answer = call("get_datasource_performance_history", {{"datasourceKey", "perf-conn/perf_monitoring_55"}});
  ASSERT_EQ(answer["history"].size(), 1u);
  // The source's first cycle has no interval to make rates of: seven statements since the entry
  // was made a moment ago are no rate per minute.
  const auto first = answer["history"][0];
  EXPECT_TRUE(first["queries"].is_null()) << first.dump();
  EXPECT_TRUE(first["errors"].is_null());
  EXPECT_GE(first["latency"].get<double>(), 0);
  EXPECT_GT(first["memory"].get<double>(), 0);
  // The next cycle measures over the time between the two: three statements, one failed.
  for (int index = 0; index < 2; ++index) ASSERT_TRUE(run("SHOW MEASUREMENTS", "perf_monitoring_55").has_value());
  EXPECT_FALSE(run("SELECT nonsense FROM", "perf_monitoring_55").has_value());
  collector->run_cycle();
  // The first point was copied out of the answer above, so it stays valid when the answer is
  // replaced here.
  answer = call("get_datasource_performance_history", {{"datasourceKey", "perf-conn/perf_monitoring_55"}});
  ASSERT_EQ(answer["history"].size(), 2u);
  const auto& second = answer["history"][1];
  // The expected rates are worked out from the two reported timestamps and cut to whole numbers as
  // the command does. With half a second between the cycles, three statements would be 360 per
  // minute and one failure 120. The timestamps must therefore keep their fractions of a second.
  auto minutes = std::chrono::duration<double>(utils::parse_rfc3339(second["timestamp"].get<std::string>()).value() -
                                               utils::parse_rfc3339(first["timestamp"].get<std::string>()).value())
                     .count() /
                 60.0;
  EXPECT_EQ(second["queries"].get<std::uint32_t>(), static_cast<std::uint32_t>(3 / minutes));
  EXPECT_EQ(second["errors"].get<std::uint32_t>(), static_cast<std::uint32_t>(1 / minutes));
  EXPECT_FALSE(second.contains("reason"));
  auto series = call("get_system_performance_metrics", {{"connectionId", "perf-conn"}});
  ASSERT_GE(series["queries"].size(), 1u);
  // Each started statement was also ended, the failed ones included, so none is left as executing.
  EXPECT_EQ(series["queries"].back()["executing"], 0);
  EXPECT_EQ(series["cpu"].size(), series["memory"].size());
  (void)run("DROP DATABASE perf_monitoring_55", std::nullopt);
}

}  // namespace
}  // namespace tessaline::services
