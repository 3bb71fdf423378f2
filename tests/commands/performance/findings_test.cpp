// PerformanceBottleneck thresholds, report scores and the storage report, from fixed measured figures.
#include "commands/performance/findings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessaline::commands::performance {
namespace {

using nlohmann::json;

// Severities of one type in the order found. An empty result means that no rule of the type fired,
// and comparing whole lists also catches a rule that fires twice.
std::vector<std::string> severities(const std::vector<PerformanceBottleneck>& found, const std::string& type) {
  std::vector<std::string> out;
  for (const auto& finding : found)
    if (finding.type == type) out.push_back(finding.severity);
  return out;
}

TEST(BottleneckRules, ThresholdsAreStrictAndTiered) {
  struct Row {
    const char* name;
    double cpu, memory, disk;
    std::vector<std::string> cpu_found, memory_found, disk_found;
  };
  // For the processor, 80 gives nothing, 80.01 and 95 give "high", and 95.01 gives "critical".
  // Each list holds a single entry, so the upper tier replaces the lower one instead of adding to
  // it.
  const Row rows[] = {
      {"at the thresholds", 80, 85, 90, {}, {}, {}},
      {"just above", 80.01, 85.01, 90.01, {"high"}, {"high"}, {"high"}},
      {"at the upper tier", 95, 95, 98, {"high"}, {"high"}, {"high"}},
      {"above the upper tier", 95.01, 95.01, 98.01, {"critical"}, {"critical"}, {"critical"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SystemMetrics sample;
    sample.cpu_usage = row.cpu;
    sample.memory_usage = row.memory;
    sample.disk_usage = row.disk;
    // The same figures go through the local and the remote rules, so a threshold changed in one of
    // them alone fails here.
    auto local = local_bottleneck_rules(sample);
    EXPECT_EQ(severities(local, "cpu"), row.cpu_found);
    EXPECT_EQ(severities(local, "memory"), row.memory_found);
    EXPECT_EQ(severities(local, "disk"), row.disk_found);
    RemoteSystemMetrics server;
    server.hostname = "h";
    server.cpu_usage = row.cpu;
    server.memory_usage = row.memory;
    server.disk_usage = row.disk;
    // These sizes stay at 960 GiB of 1 TiB, or 93.75%, in each row. The first row still expects no
    // finding, so the rule goes by disk_usage and not by the sizes.
    server.disk_used = 1030792151040ull;
    server.disk_total = 1099511627776ull;
    auto remote = remote_bottleneck_rules(server);
    EXPECT_EQ(severities(remote, "cpu"), row.cpu_found);
    EXPECT_EQ(severities(remote, "memory"), row.memory_found);
    EXPECT_EQ(severities(remote, "disk"), row.disk_found);
  }
}

TEST(BottleneckRules, ServerLoadRulesAndUnmeasuredFigures) {
  struct Row {
    const char* name;
    std::optional<double> qps, writes;
    std::optional<std::uint64_t> shards;
    std::vector<std::string> query, write, storage;
  };
  // The upper tiers differ: queries go from "medium" to "critical", while writes and shards go
  // from "medium" to "high". A figure that is not reported must not be taken for 0 or for a
  // breach.
  const Row rows[] = {
      {"at the thresholds", 100.0, 10000.0, 1000, {}, {}, {}},
      {"just above", 100.5, 10000.1, 1001, {"medium"}, {"medium"}, {"medium"}},
      {"at the upper tier", 500.0, 50000.0, 5000, {"medium"}, {"medium"}, {"medium"}},
      {"above the upper tier", 500.5, 50000.1, 5001, {"critical"}, {"high"}, {"high"}},
      {"not reported", std::nullopt, std::nullopt, std::nullopt, {}, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RemoteSystemMetrics server;
    server.queries_per_second = row.qps;
    server.writes_per_second = row.writes;
    server.shard_count = row.shards;
    auto found = remote_bottleneck_rules(server);
    EXPECT_EQ(severities(found, "query"), row.query);
    EXPECT_EQ(severities(found, "write"), row.write);
    EXPECT_EQ(severities(found, "storage"), row.storage);
  }
  // A server that reports no processor, memory or disk figure fires none of their rules.
  EXPECT_TRUE(remote_bottleneck_rules(RemoteSystemMetrics{}).empty());
}

TEST(BottleneckRules, DiskFindingNamesSizesAndEachFindingHasItsOwnId) {
  RemoteSystemMetrics server;
  server.hostname = "db1";
  server.disk_usage = 93.75;
  server.disk_used = 1030792151040ull;
  server.disk_total = 1099511627776ull;
  auto found = remote_bottleneck_rules(server);
  // Fatal, because the next lines index the first finding.
  ASSERT_EQ(found.size(), 1u);
  // The percentage has one decimal, so 93.75 reads 93.8. The sizes are in binary units:
  // 1030792151040 / 2^30 = 960 GB and 1099511627776 / 2^40 = 1 TB.
  EXPECT_EQ(found[0].description, "远程InfluxDB服务器 db1 磁盘使用率达到 93.8% (已用 960.00 GB, 总计 1.00 TB)");
  auto now = utils::utc_now();
  // The same finding and time are converted twice, so differing ids cannot come from the content
  // or the clock.
  auto first = bottleneck_json(found[0], now), second = bottleneck_json(found[0], now);
  EXPECT_NE(first["id"], second["id"]);
  // The id has to be the first member, which holds only while the JSON type keeps the order of
  // insertion.
  EXPECT_EQ(first.begin().key(), "id");
  EXPECT_EQ(first["status"], "active");
}

TEST(SizeText, UnitsAndTwoDecimals) {
  // 1536 / 1024 = 1.5, while 1023 is still below the first step and stays in bytes. TB is the
  // largest unit, so 2^50 bytes read as 1024 TB.
  EXPECT_EQ(size_text(1536), "1.50 KB");
  EXPECT_EQ(size_text(1023), "1023.00 B");
  EXPECT_EQ(size_text(std::uint64_t{1} << 50), "1024.00 TB");
}

// Builds the inputs of a report over one fixed hour. An empty figure stands for one the server did
// not give; of the three, the processor alone also gets a recorded reason.
RemoteReportInputs remote_inputs(std::optional<double> cpu, std::optional<double> memory, std::optional<double> disk) {
  RemoteReportInputs inputs;
  inputs.start = utils::UtcTime{} + std::chrono::hours(1000);
  inputs.end = inputs.start + std::chrono::hours(1);
  RemoteSystemMetrics server;
  server.cpu_usage = cpu;
  server.memory_usage = memory;
  server.disk_usage = disk;
  if (!cpu) server.absent("cpu_usage", "not reported", "unreported_cpu_usage", {"InfluxDB 1.x"});
  inputs.server = server;
  return inputs;
}

TEST(RemoteReport, ScoreWeighsOnlyWhatWasMeasured) {
  struct Row {
    const char* name;
    RemoteReportInputs inputs;
    StatementTotals statements;
    // A null score means that no score can be given, which differs from a score of 0.
    json score;
  };
  // Takes the inputs by value, so the const rows stay as they are.
  auto with_statements = [](RemoteReportInputs inputs, StatementTotals totals) {
    inputs.statements = totals;
    return inputs;
  };
  // The row of instant statements shows the weight of the query share: at 0 ms it is 100, so 0.3 *
  // 100 + 0.7 * 50 = 65.
  const Row rows[] = {
      // Without statements there is no query share: 50 headroom on each measured resource.
      {"all resources at 50, no statements", remote_inputs(50, 50, 50), {}, 50.0},
      // 100 ms statements: query share 100 / 2 = 50; (0.3*50 + 0.3*50 + 0.25*50 + 0.15*50) / 1.
      {"statements of 100 ms", remote_inputs(50, 50, 50), {.total = 4, .failed = 1, .execution_ms = 400}, 50.0},
      {"instant statements", remote_inputs(50, 50, 50), {.total = 2, .failed = 0, .execution_ms = 0}, 65.0},
      // Only the disk is known: its headroom alone.
      {"only the disk", remote_inputs(std::nullopt, std::nullopt, 20), {}, 80.0},
      {"nothing measured", remote_inputs(std::nullopt, std::nullopt, std::nullopt), {}, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto report = remote_performance_report(with_statements(row.inputs, row.statements));
    // Reading null as a double would throw, so the row without a score is compared on its own.
    if (row.score.is_null())
      EXPECT_TRUE(report["summary"]["overallScore"].is_null());
    else
      EXPECT_DOUBLE_EQ(report["summary"]["overallScore"].get<double>(), row.score.get<double>());
  }
  auto report = remote_performance_report(
      with_statements(remote_inputs(50, 50, 50), {.total = 4, .failed = 1, .execution_ms = 400}));
  // 1 failed of 4 is 25%, and 400 ms over 4 statements is 100 ms each.
  EXPECT_DOUBLE_EQ(report["summary"]["errorRate"].get<double>(), 25.0) << "failed statements over all";
  EXPECT_DOUBLE_EQ(report["summary"]["avgQueryTime"].get<double>(), 100.0);
  EXPECT_TRUE(report["metrics"]["network"].is_null());
  auto absent = remote_performance_report(remote_inputs(std::nullopt, 50, 50));
  EXPECT_TRUE(absent["metrics"]["cpu"].is_null());
  // Reasons go by the name of the figure, "cpu_usage", while the metrics use the short "cpu".
  EXPECT_EQ(absent["reasons"]["cpu_usage"], "not reported");
  // Without statements there is nothing to divide by, so the rate is null and not 0.
  EXPECT_TRUE(absent["summary"]["errorRate"].is_null());
}

TEST(RemoteReport, RecommendationsFollowTheThresholds) {
  // Processor and disk lie above their thresholds of 80 and 90; memory lies exactly on 85 and must
  // give no advice.
  auto inputs = remote_inputs(80.5, 85, 91);
  inputs.slow_execution_ms = {5000, 5001, 12000};
  // 2001 ms over 2 statements is an average of 1000.5 ms, enough for the advice on response time.
  inputs.statements = {.total = 2, .failed = 0, .execution_ms = 2001};
  auto report = remote_performance_report(inputs);
  std::vector<std::string> titles;
  for (const auto& advice : report["recommendations"]) titles.push_back(advice["title"]);
  // ElementsAre also checks the order, which the index used below relies on.
  EXPECT_THAT(titles, ::testing::ElementsAre("CPU使用率过高", "检测到慢查询", "查询响应时间较长", "磁盘空间不足"));
  EXPECT_EQ(report["summary"]["slowQueriesCount"], 2) << "exactly 5000 ms is not slow";
  EXPECT_EQ(report["recommendations"][1]["description"], "发现2个慢查询");
}

TEST(RemoteReport, UnreachableServerGivesNoFiguresButItsReason) {
  RemoteReportInputs inputs;
  // The server's figures stay unset; the error text alone has to explain each figure that is null.
  inputs.server_error = "无法获取服务器指标: 请求失败: refused";
  auto report = remote_performance_report(inputs);
  for (const char* key : {"cpu", "memory", "disk", "database", "network"})
    EXPECT_TRUE(report["metrics"][key].is_null());
  EXPECT_EQ(report["reasons"]["cpu_usage"], inputs.server_error);
  EXPECT_TRUE(report["recommendations"].empty());
}

TEST(LocalReport, ScoresRecommendationsAndNetworkRate) {
  struct Row {
    const char* name;
    double cpu, memory, disk;
    std::optional<double> rate, capacity;
    json score;
    std::vector<std::string> titles;
  };
  // The scores fit headroom weighed 0.4 processor, 0.3 memory, 0.2 disk and 0.1 network. The busy
  // processor gives 0.4 * 15 + 0.3 * 50 + 0.2 * 50 + 0.1 * 100 = 41. The saturated link runs at
  // twice its capacity yet costs 10 points, as a full one would. The "running well" advice depends
  // on the score: it is there at 81 and absent at 41.
  const Row rows[] = {
      {"all idle", 0, 0, 0, 0.0, 1e6, 100.0, {"系统运行良好"}},
      {"busy processor", 85, 50, 50, 0.0, 1e6, 41.0, {"CPU使用率过高"}},
      {"full disk", 0, 0, 95, 0.0, 1e6, 81.0, {"磁盘空间不足", "系统运行良好"}},
      {"at the thresholds", 80, 85, 90, 0.0, 1e6, 24.5, {}},
      {"link saturated", 0, 0, 0, 2e6, 1e6, 90.0, {"网络使用率较高", "系统运行良好"}},
      // No link speed: the network share is left out and the others count alone.
      {"no link speed", 0, 0, 0, 5e5, std::nullopt, 100.0, {"系统运行良好"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LocalReportInputs inputs;
    inputs.sample.cpu_usage = row.cpu;
    inputs.sample.memory_usage = row.memory;
    inputs.sample.disk_usage = row.disk;
    inputs.network_bytes_per_second = row.rate;
    inputs.network_capacity_bytes_per_second = row.capacity;
    // Set for each row, but expected in the answer where the link speed is unknown.
    inputs.network_reason = {.text = "网卡未报告链路速率", .key = {.key = "link_speed_unreported"}};
    auto report = local_performance_report(inputs);
    EXPECT_DOUBLE_EQ(report["summary"]["overallScore"].get<double>(), row.score.get<double>());
    std::vector<std::string> titles;
    for (const auto& advice : report["recommendations"]) titles.push_back(advice["title"]);
    EXPECT_EQ(titles, row.titles);
    if (!row.capacity) {
      EXPECT_EQ(report["reasons"]["network"], "网卡未报告链路速率");
    }
  }
  LocalReportInputs busy;
  busy.sample.cpu_usage = 85;
  auto report = local_performance_report(busy);
  EXPECT_EQ(report["recommendations"][0]["description"], "CPU使用率达到85.0%，可能影响系统性能");
  // 1 failed of 10 completed is 10%, and 10 statements over 5 sampled seconds are 2 per second.
  busy.completed_in_period = 10;
  busy.failed_in_period = 1;
  busy.period_seconds_sampled = 5;
  report = local_performance_report(busy);
  EXPECT_DOUBLE_EQ(report["summary"]["errorRate"].get<double>(), 10.0);
  EXPECT_DOUBLE_EQ(report["summary"]["throughput"].get<double>(), 2.0);
  EXPECT_EQ(report["summary"]["totalQueries"], 10);
}

TEST(StorageReport, TotalsSpansAndRecommendations) {
  auto now = utils::utc_now();
  // Makes one database entry. Without a size or a number of days the matching fields stay unset,
  // as for a server that does not tell them.
  auto entry = [&](std::string name, std::optional<std::uint64_t> size, std::optional<int> days) {
    DatabaseStorageInfo one;
    // Copied before the next line moves the name away; the two lines cannot change places.
    one.connection_id = name;
    one.name = std::move(name);
    one.size = size;
    if (days) {
      one.oldest_point = now - std::chrono::hours(24 * *days);
      one.newest_point = now;
    }
    return one;
  };
  auto empty = storage_analysis_json({});
  // With no database the total is unknown, so it is null rather than 0.
  EXPECT_TRUE(empty["totalSize"].is_null());
  EXPECT_TRUE(empty["retentionPolicyEffectiveness"].is_null());
  EXPECT_TRUE(empty["recommendations"].empty());

  auto report = storage_analysis_json(
      {entry("a", 2147483648ull, 3), entry("b", std::nullopt, 60), entry("c", 9663676416ull, std::nullopt)});
  // 2 GiB + 9 GiB = 11 GiB; "b" has no known size and adds nothing.
  EXPECT_EQ(report["totalSize"], 11811160064ull) << "the known sizes only";
  // 3 days score 0.9 and 60 days score 0.7. "c" has no span and is left out of the average instead
  // of lowering it.
  EXPECT_DOUBLE_EQ(report["retentionPolicyEffectiveness"].get<double>(), (0.9 + 0.7) / 2);
  ASSERT_EQ(report["recommendations"].size(), 3u);
  EXPECT_EQ(report["recommendations"][0]["description"], "数据库 a 大小较大 (2048MB)，建议设置保留策略");
  // Half of the 2 GiB of "a".
  EXPECT_EQ(report["recommendations"][0]["estimatedSavings"], 1073741824ull);
  EXPECT_EQ(report["recommendations"][2]["recommendationType"], "archival");
  // A third of the known total, in integer division.
  EXPECT_EQ(report["recommendations"][2]["estimatedSavings"], 11811160064ull / 3);
  EXPECT_TRUE(report["databases"][1]["size"].is_null());
}

TEST(StorageReport, SpanScoreTable) {
  auto at = utils::utc_now();
  auto days = [&](int count) { return at + std::chrono::hours(24 * count); };
  // The upper bound of each tier belongs to it: 7 days still score 0.9 and 8 days fall to 0.8.
  EXPECT_DOUBLE_EQ(span_score(at, days(7)), 0.9);
  EXPECT_DOUBLE_EQ(span_score(at, days(8)), 0.8);
  EXPECT_DOUBLE_EQ(span_score(at, days(30)), 0.8);
  EXPECT_DOUBLE_EQ(span_score(at, days(90)), 0.7);
  EXPECT_DOUBLE_EQ(span_score(at, days(365)), 0.6);
  EXPECT_DOUBLE_EQ(span_score(at, days(366)), 0.4);
  // A newest point before the oldest gets the lowest score instead of counting as a very short
  // span.
  EXPECT_DOUBLE_EQ(span_score(days(1), at), 0.4);
}

}  // namespace
}  // namespace tessaline::commands::performance
