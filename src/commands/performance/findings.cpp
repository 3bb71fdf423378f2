/*
 * Turns measured figures of this machine or of a server into the JSON that is shown to the user:
 * bottleneck findings, performance reports and a storage analysis. The rule functions compare
 * figures with fixed limits and return findings, which bottleneck_json then gives an id and a
 * time. Both reports go through the same steps: work out averages and shares, weigh what is known
 * into a score, collect recommendations, then assemble one object. Figures that cannot be given
 * become null, and a Reasons collection carries the explanations beside them. No state is kept
 * between calls, so the results depend on the arguments, apart from the fresh ids.
 */
#include "commands/performance/findings.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "utils/uuid.hpp"

namespace tessaline::commands::performance {

using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Divides by 1024 until the value drops below it or the last unit is reached: 1536 bytes become
// "1.50 KB" and 0 becomes "0.00 B". The bound of 4 is the last index of UNITS, so larger sizes
// stay in TB, such as "2048.00 TB"; a new unit needs a new bound.
std::string size_text(std::uint64_t bytes) {
  static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB", "TB"};
  auto value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.2f} {}", value, UNITS[unit]);
}

namespace {

std::string tiered(double value, double upper, const char* above, const char* otherwise) {
  return value > upper ? above : otherwise;
}

// For figures without a fixed range, such as times and rates. Missing, NaN and infinite values all
// become null; percent_or_null is the variant that also limits the range.
json finite_or_null(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

}  // namespace

// The three rules are independent, so a sample can give none or up to three findings, in the order
// processor, memory, disk. The limits are strict: 80% processor use gives nothing, 90% gives
// "high" and 96.2% gives "critical" with the impact "96.2%". A NaN compares false and gives no
// finding.
std::vector<PerformanceBottleneck> local_bottleneck_rules(const SystemMetrics& sample) {
  std::vector<PerformanceBottleneck> found;
  if (sample.cpu_usage > 80)
    found.push_back({"cpu",
                     tiered(sample.cpu_usage, 95, "critical", "high"),
                     "CPU使用率过高",
                     fmt::format("CPU使用率达到 {:.1f}%", sample.cpu_usage),
                     fmt::format("{:.1f}%", sample.cpu_usage),
                     {"检查是否有CPU密集型查询", "考虑优化查询逻辑", "监控系统负载"}});
  if (sample.memory_usage > 85)
    found.push_back({"memory",
                     tiered(sample.memory_usage, 95, "critical", "high"),
                     "内存使用率过高",
                     fmt::format("内存使用率达到 {:.1f}%", sample.memory_usage),
                     fmt::format("{:.1f}%", sample.memory_usage),
                     {"检查内存泄漏", "优化数据缓存策略", "考虑增加物理内存"}});
  if (sample.disk_usage > 90)
    found.push_back({"disk",
                     tiered(sample.disk_usage, 98, "critical", "high"),
                     "磁盘空间不足",
                     fmt::format("磁盘使用率达到 {:.1f}%", sample.disk_usage),
                     fmt::format("{:.1f}%", sample.disk_usage),
                     {"清理旧数据", "设置数据保留策略", "考虑数据压缩"}});
  return found;
}

// A fixed finding that tests nothing itself; the caller decides when it applies.
PerformanceBottleneck local_connection_finding() {
  return {"connection",     "critical",
          "数据库连接异常", "无法连接到指定的数据库",
          "100%",           {"检查数据库服务状态", "验证连接配置", "检查网络连通性"}};
}

// The counterpart for a server, whose figures are optional. A missing figure skips its rule
// instead of counting as zero, so an empty list can also mean that little was reported.
std::vector<PerformanceBottleneck> remote_bottleneck_rules(const RemoteSystemMetrics& figures) {
  std::vector<PerformanceBottleneck> found;
  // The server's kind stands in when its host name is unknown, so that the texts below still name
  // something.
  auto host = figures.hostname.value_or(figures.server_kind);
  if (figures.cpu_usage && *figures.cpu_usage > 80)
    found.push_back({"cpu",
                     tiered(*figures.cpu_usage, 95, "critical", "high"),
                     "远程服务器CPU使用率过高",
                     fmt::format("远程InfluxDB服务器 {} CPU使用率达到 {:.1f}%", host, *figures.cpu_usage),
                     fmt::format("{:.1f}%", *figures.cpu_usage),
                     {"检查InfluxDB查询负载", "优化查询性能", "考虑扩展服务器资源", "检查是否有资源密集型操作"}});
  if (figures.memory_usage && *figures.memory_usage > 85)
    found.push_back({"memory",
                     tiered(*figures.memory_usage, 95, "critical", "high"),
                     "远程服务器内存使用率过高",
                     fmt::format("远程InfluxDB服务器 {} 内存使用率达到 {:.1f}%", host, *figures.memory_usage),
                     fmt::format("{:.1f}%", *figures.memory_usage),
                     {"检查InfluxDB内存配置", "优化数据写入批次大小", "检查是否有内存泄漏", "考虑增加服务器内存"}});
  // The text quotes the used and total sizes, so both must be present as well as the percentage
  // before they are dereferenced.
  if (figures.disk_usage && *figures.disk_usage > 90 && figures.disk_used && figures.disk_total)
    found.push_back({"disk",
                     tiered(*figures.disk_usage, 98, "critical", "high"),
                     "远程服务器磁盘空间不足",
                     fmt::format("远程InfluxDB服务器 {} 磁盘使用率达到 {:.1f}% (已用 {}, 总计 {})", host,
                                 *figures.disk_usage, size_text(*figures.disk_used), size_text(*figures.disk_total)),
                     fmt::format("{:.1f}%", *figures.disk_usage),
                     {"清理过期数据", "配置数据保留策略", "启用数据压缩", "考虑增加磁盘空间", "监控数据写入速率"}});
  // A rate of 100 per second gives nothing, 250 gives "medium" and 501 gives "critical".
  if (figures.queries_per_second && *figures.queries_per_second > 100)
    found.push_back({"query",
                     tiered(*figures.queries_per_second, 500, "critical", "medium"),
                     "查询负载过高",
                     fmt::format("InfluxDB查询速率达到 {:.1f} QPS", *figures.queries_per_second),
                     fmt::format("{:.1f} QPS", *figures.queries_per_second),
                     {"优化查询语句", "添加适当索引", "考虑查询缓存", "分析慢查询"}});
  // The write rule stops at "high": 20000 points per second is "medium" and 60000 is "high".
  if (figures.writes_per_second && *figures.writes_per_second > 10000)
    found.push_back({"write",
                     tiered(*figures.writes_per_second, 50000, "high", "medium"),
                     "写入负载过高",
                     fmt::format("InfluxDB写入速率达到 {:.1f} 点/秒", *figures.writes_per_second),
                     fmt::format("{:.1f} 点/秒", *figures.writes_per_second),
                     {"优化写入批次大小", "检查写入协议配置", "监控磁盘I/O性能", "考虑负载均衡"}});
  // Counts shards instead of measuring a share, so the numbers are printed without decimals. 1200
  // shards are "medium" and 6000 are "high".
  if (figures.shard_count && *figures.shard_count > 1000)
    found.push_back({"storage",
                     *figures.shard_count > 5000 ? "high" : "medium",
                     "分片数量过多",
                     fmt::format("InfluxDB分片数量达到 {} 个", *figures.shard_count),
                     fmt::format("{} 分片", *figures.shard_count),
                     {"优化保留策略", "合并小分片", "调整分片持续时间", "清理过期分片"}});
  return found;
}

// Used when the figures could not be read. It ranks as "high", one step below the "critical" of a
// server that cannot be reached at all, and the error text is placed in the description as given.
PerformanceBottleneck metrics_unavailable_finding(const std::string& error) {
  return {"connection",
          "high",
          "无法获取远程服务器指标",
          fmt::format("无法从远程InfluxDB服务器获取系统指标: {}", error),
          "监控受限",
          {"检查InfluxDB连接状态", "验证_internal数据库是否启用", "检查用户权限", "确认监控配置"}};
}

PerformanceBottleneck remote_connection_finding() {
  return {"connection",
          "critical",
          "远程数据库连接异常",
          "无法连接到远程InfluxDB服务器",
          "100%",
          {"检查远程InfluxDB服务状态", "验证网络连通性", "检查防火墙设置", "确认连接配置"}};
}

// Each call makes a new id, so the same finding rendered twice has two ids and cannot be matched
// by id between calls. Duration, frequency and status are constants, because a finding describes
// one look at the figures and not a history. The keys stay in the order they are set here.
OrderedJson bottleneck_json(const PerformanceBottleneck& finding, utils::UtcTime detected_at) {
  OrderedJson out;
  out["id"] = utils::new_uuid_v4();
  out["type"] = finding.type;
  out["severity"] = finding.severity;
  out["title"] = finding.title;
  out["description"] = finding.description;
  out["impact"] = finding.impact;
  out["duration"] = 0;
  out["frequency"] = 1;
  out["status"] = "active";
  out["detected_at"] = utils::format_rfc3339(detected_at);
  out["recommendations"] = finding.recommendations;
  return out;
}

namespace {

// The plain string arguments must not be null, since each one is turned into a JSON string.
json recommendation(const char* category, const char* priority, const char* title, std::string description,
                    const char* impact, const char* implementation) {
  return json{{"category", category}, {"description", std::move(description)},
              {"impact", impact},     {"implementation", implementation},
              {"priority", priority}, {"title", title}};
}

// For figures that must lie between 0 and 100: 103 becomes 100 and -2 becomes 0. The finite test
// comes first because clamping would not get rid of a NaN.
json percent_or_null(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return std::clamp(*value, 0.0, 100.0);
}

//! Σ weight × share / Σ weight over the shares that are known; nothing when none is.
std::optional<double> weighted_score(const std::vector<std::pair<double, std::optional<double>>>& parts) {
  // Dividing by the weights actually used keeps the score on the same scale when a share is
  // missing. If only a share of 60 with weight 0.3 and one of 80 with weight 0.15 are known, the
  // result is (18 + 12) / 0.45, about 66.7. The weights therefore need not add up to 1.
  double weights = 0, sum = 0;
  for (const auto& [weight, share] : parts)
    if (share && std::isfinite(*share)) {
      weights += weight;
      sum += weight * *share;
    }
  // With no known share the weights are zero, and the division would give NaN.
  if (!(weights > 0)) return std::nullopt;
  return sum / weights;
}

// The unused part of a percentage: 30 gives 70, and 130 gives 0 instead of a negative share. A
// missing percentage stays missing, so weighted_score leaves it out instead of giving it full
// marks; a NaN comes through as NaN and is dropped there too.
std::optional<double> headroom(std::optional<double> percent) {
  if (!percent) return std::nullopt;
  return std::max(100.0 - *percent, 0.0);
}

json period_json(utils::UtcTime start, utils::UtcTime end) {
  return json{{"end", utils::format_rfc3339(end)}, {"start", utils::format_rfc3339(start)}};
}

//! What to do about the server's load and the statements' times.
json remote_recommendations(std::optional<double> cpu, std::optional<double> memory, std::optional<double> disk,
                            std::uint64_t slow, std::optional<double> average_ms) {
  // The limits for processor, memory and disk (80, 85 and 90) are the same as in
  // remote_bottleneck_rules but are written out again here. Change both together, or a report may
  // list a bottleneck without the matching advice.
  json recommendations = json::array();
  if (cpu && *cpu > 80)
    recommendations.push_back(recommendation("system", "high", "CPU使用率过高",
                                             fmt::format("CPU使用率达到{:.1f}%", *cpu), "可能影响查询性能",
                                             "优化查询或升级硬件"));
  if (memory && *memory > 85)
    recommendations.push_back(recommendation("system", "high", "内存使用率过高",
                                             fmt::format("内存使用率达到{:.1f}%", *memory), "可能导致系统卡顿",
                                             "优化内存使用或增加内存"));
  if (slow > 0)
    recommendations.push_back(recommendation("query", "medium", "检测到慢查询", fmt::format("发现{}个慢查询", slow),
                                             "影响查询性能", "优化查询条件和时间范围"));
  if (average_ms && *average_ms > 1000)
    recommendations.push_back(recommendation("query", "medium", "查询响应时间较长",
                                             fmt::format("平均查询时间{:.1f}ms", *average_ms), "用户体验受影响",
                                             "优化查询语句，添加适当的时间范围过滤"));
  if (disk && *disk > 90)
    recommendations.push_back(recommendation("storage", "high", "磁盘空间不足",
                                             fmt::format("磁盘使用率达到{:.1f}%", *disk), "可能影响数据写入",
                                             "清理旧数据或扩展存储空间"));
  return recommendations;
}

//! The statements' latency and error share at each collection in the period.
std::pair<json, json> trend_series(const decltype(RemoteReportInputs::trend)& trend) {
  // Both lists get one entry for each point with the same timestamp, so they stay equally long. A
  // point without a value is kept with null, which shows as a gap instead of shifting the series.
  json query_trend = json::array(), error_trend = json::array();
  for (const auto& point : trend) {
    auto stamp = utils::format_rfc3339(point.at);
    query_trend.push_back(json{{"timestamp", stamp}, {"value", finite_or_null(point.latency_ms)}});
    error_trend.push_back(json{{"timestamp", stamp}, {"value", finite_or_null(point.error_percent)}});
  }
  return {std::move(query_trend), std::move(error_trend)};
}

//! What to do about this machine's load.
json local_recommendations(const decltype(LocalReportInputs::sample)& sample, std::optional<double> network,
                           std::optional<double> score) {
  // The first three limits repeat those of local_bottleneck_rules and should move with them. The
  // sample's figures are plain numbers, whereas network and score are optional and are tested
  // before use.
  json recommendations = json::array();
  if (sample.cpu_usage > 80)
    recommendations.push_back(recommendation("system", "high", "CPU使用率过高",
                                             fmt::format("CPU使用率达到{:.1f}%，可能影响系统性能", sample.cpu_usage),
                                             "系统响应变慢", "关闭不必要的程序或升级CPU"));
  if (sample.memory_usage > 85)
    recommendations.push_back(recommendation(
        "system", "high", "内存使用率过高", fmt::format("内存使用率达到{:.1f}%，可能导致系统卡顿", sample.memory_usage),
        "应用程序可能变慢或崩溃", "关闭不必要的程序或增加内存"));
  if (sample.disk_usage > 90)
    recommendations.push_back(recommendation("storage", "high", "磁盘空间不足",
                                             fmt::format("磁盘使用率达到{:.1f}%，空间即将耗尽", sample.disk_usage),
                                             "无法保存新文件或数据", "清理不必要的文件或扩展存储空间"));
  if (network && *network > 80)
    recommendations.push_back(recommendation("network", "medium", "网络使用率较高",
                                             fmt::format("网络使用率达到{:.1f}%", *network), "网络传输可能变慢",
                                             "检查网络连接或限制带宽使用"));
  // Confirms a good state instead of advising a change. With every usage at 15%, each headroom and
  // so the score is 85, and this low-priority entry is the only one in the list.
  if (score && *score > 80)
    recommendations.push_back(recommendation("system", "low", "系统运行良好", "当前系统资源使用合理，性能表现良好",
                                             "系统稳定运行", "保持当前配置，定期监控系统状态"));
  return recommendations;
}

}  // namespace

// Combines two sources: the figures reported by the server, which may be absent as a whole, and
// the statements counted on this side. Average time and error rate can therefore still be given
// when the server's figures could not be read.
json remote_performance_report(const RemoteReportInputs& inputs) {
  Reasons<json> reasons;
  // The server's figures could not be read: that failure is every server figure's reason.
  auto server_failed = [&](const char* figure) {
    // The key depends on whether a concrete failure is known: with one it is
    // server_figures_failed, built from that failure, otherwise server_figures_unread.
    reasons.give(figure, inputs.server_error,
                 inputs.server_failure ? utils::failed_reason("server_figures_failed", *inputs.server_failure)
                                       : utils::KeyedReason{.key = "server_figures_unread"});
  };
  // These stay empty when there is no server reading, and the recommendations and the score below
  // then simply leave them out.
  std::optional<double> cpu, memory, disk;
  if (inputs.server) {
    cpu = inputs.server->cpu_usage;
    memory = inputs.server->memory_usage;
    disk = inputs.server->disk_usage;
    for (const char* figure : {"cpu_usage", "memory_usage", "disk_usage"})
      if (inputs.server->reasons.contains(figure)) pass_on_server_reason(reasons, figure, *inputs.server, figure);
  } else {
    for (const char* figure : {"cpu_usage", "memory_usage", "disk_usage"}) server_failed(figure);
  }
  const auto& statements = inputs.statements;
  std::optional<double> average_ms, error_percent;
  // The test prevents a division by zero. Four statements taking 1200 ms together, one of which
  // failed, give an average of 300 ms and an error rate of 25%.
  if (statements.total > 0) {
    average_ms = statements.execution_ms / static_cast<double>(statements.total);
    error_percent = static_cast<double>(statements.failed) / static_cast<double>(statements.total) * 100.0;
  } else {
    for (const char* figure : {"avgQueryTime", "errorRate"})
      reasons.give(figure, "今天还没有经本程序在此连接上执行的语句", "no_statements_today");
  }
  // Only times strictly above 5000 ms count as slow, so a listed statement of exactly 5000 ms is
  // not included.
  std::uint64_t slow = std::count_if(inputs.slow_execution_ms.begin(), inputs.slow_execution_ms.end(),
                                     [](auto ms) { return ms > 5000; });
  // Three outcomes: the server reports its query rate; it answered but without that rate, so its
  // own reason or the given default is used; or there was no answer, and the general failure is
  // the reason.
  std::optional<double> throughput;
  if (inputs.server && inputs.server->queries_per_second)
    throughput = inputs.server->queries_per_second;
  else if (inputs.server)
    pass_on_server_reason(reasons, "throughput", *inputs.server, "queries_per_second", "服务器不报告查询计数",
                          {.key = "query_counts_unreported"});
  else
    server_failed("throughput");
  std::optional<double> query_share;
  // Turns the average time into a share that falls as statements get slower: 0 ms gives 100, 100
  // ms gives 50, 300 ms gives 25 and 900 ms gives 10.
  if (average_ms) query_share = std::min(100.0 / (*average_ms / 100.0 + 1.0), 100.0);
  // With an average of 100 ms (share 50), processor at 40%, memory at 50% and disk at 60%, the
  // score is 0.3 × 50 + 0.3 × 60 + 0.25 × 50 + 0.15 × 40 = 51.5.
  auto score =
      weighted_score({{0.3, query_share}, {0.3, headroom(cpu)}, {0.25, headroom(memory)}, {0.15, headroom(disk)}});
  if (!score) reasons.give("overallScore", "没有可用于评分的测量值", "nothing_to_score");

  json recommendations = remote_recommendations(cpu, memory, disk, slow, average_ms);

  auto [query_trend, error_trend] = trend_series(inputs.trend);
  if (inputs.trend.empty()) reasons.give("trends", "报告期间没有此连接的采集周期记录", "trend_none_in_period");
  // This reason and the next are given without a test, because the report below has a fixed empty
  // load series and a fixed null for the network.
  reasons.give("systemLoad", "服务器不保存负载历史", "load_history_none");
  reasons.give("network", "服务器所在网络的带宽未知", "server_bandwidth_unknown");

  json bottlenecks = json::array();
  for (const auto& finding : inputs.bottlenecks) bottlenecks.push_back(json(finding));  // keys in byte order
  // The score appears twice: limited to 0 to 100 as the database metric, and as calculated in the
  // summary's overallScore.
  return json{
      {"bottlenecks", bottlenecks},
      {"metrics",
       {{"cpu", percent_or_null(cpu)},
        {"database", percent_or_null(score)},
        {"disk", percent_or_null(disk)},
        {"memory", percent_or_null(memory)},
        {"network", nullptr}}},
      {"reasonKeys", reasons.keys()},
      {"reasons", reasons.texts()},
      {"recommendations", recommendations},
      {"summary",
       {{"avgQueryTime", finite_or_null(average_ms)},
        {"errorRate", finite_or_null(error_percent)},
        {"overallScore", finite_or_null(score)},
        {"period", period_json(inputs.start, inputs.end)},
        {"slowQueriesCount", slow},
        {"throughput", finite_or_null(throughput)},
        {"totalQueries", statements.total}}},
      {"trends", {{"errorRate", error_trend}, {"queryPerformance", query_trend}, {"systemLoad", json::array()}}},
  };
}

// Reports on this machine. Unlike the remote report, its sample is always there, so only the
// network share and the statement figures can be missing.
json local_performance_report(const LocalReportInputs& inputs) {
  const auto& sample = inputs.sample;
  Reasons<json> reasons;
  std::optional<double> network;
  // A share needs both the measured rate and a capacity above zero: 25 MB/s on a link of 125 MB/s
  // is 20%. Otherwise the caller's own reason is passed on, since only the caller knows which of
  // the two was missing and why.
  if (inputs.network_bytes_per_second && inputs.network_capacity_bytes_per_second &&
      *inputs.network_capacity_bytes_per_second > 0)
    network =
        std::clamp(*inputs.network_bytes_per_second / *inputs.network_capacity_bytes_per_second * 100.0, 0.0, 100.0);
  else
    reasons.give("network", inputs.network_reason.text, inputs.network_reason.key);
  // When the network share is missing, the other weights add up to 0.9 and the sum is divided by
  // that. Processor at 50%, memory at 40% and disk at 70% then give (20 + 18 + 6) / 0.9, about
  // 48.9.
  auto score = weighted_score({{0.4, headroom(sample.cpu_usage)},
                               {0.3, headroom(sample.memory_usage)},
                               {0.2, headroom(sample.disk_usage)},
                               {0.1, headroom(network)}});

  json recommendations = local_recommendations(sample, network, score);

  const auto& statements = inputs.statements;
  // The average time comes from the statement totals, while the error rate and throughput use the
  // counts of the report period. One can therefore be known when the others are not.
  std::optional<double> average_ms, error_percent, throughput;
  if (statements.total > 0)
    average_ms = statements.execution_ms / static_cast<double>(statements.total);
  else
    reasons.give("avgQueryTime", "本程序还没有执行过语句", "no_statements_run");
  // Three failures among 60 completed statements give 5%. The completed count must be above zero,
  // as it is the divisor; when it is unknown, the reason is that there were too few samples.
  if (inputs.completed_in_period && *inputs.completed_in_period > 0 && inputs.failed_in_period)
    error_percent =
        static_cast<double>(*inputs.failed_in_period) / static_cast<double>(*inputs.completed_in_period) * 100.0;
  else if (inputs.completed_in_period)
    reasons.give("errorRate", "报告期间没有完成的语句", "no_statements_in_period");
  else
    reasons.give("errorRate", "报告期间的采样不足两个", "samples_too_few");
  // Divides by the seconds that the samples really cover, not by the length of the requested
  // period: 180 statements over 90 sampled seconds are 2 per second. No completed statements is a
  // valid throughput of 0, unlike for the error rate.
  if (inputs.completed_in_period && inputs.period_seconds_sampled && *inputs.period_seconds_sampled > 0)
    throughput = static_cast<double>(*inputs.completed_in_period) / *inputs.period_seconds_sampled;
  else
    reasons.give("throughput", "报告期间的采样不足两个", "samples_too_few");
  reasons.give("database", "本地报告不涉及数据库", "local_report_no_database");
  if (!score) reasons.give("overallScore", "没有可用于评分的测量值", "nothing_to_score");

  // The summary's systemLoad is the mean of processor and memory use, so 60% and 40% give 50. The
  // number of queries is null when the period's count is unknown, which keeps it apart from a real
  // 0.
  return json{
      {"metrics",
       {{"cpu", percent_or_null(sample.cpu_usage)},
        {"database", nullptr},
        {"disk", percent_or_null(sample.disk_usage)},
        {"memory", percent_or_null(sample.memory_usage)},
        {"network", finite_or_null(network)}}},
      {"reasonKeys", reasons.keys()},
      {"reasons", reasons.texts()},
      {"recommendations", recommendations},
      {"summary",
       {{"avgQueryTime", finite_or_null(average_ms)},
        {"errorRate", finite_or_null(error_percent)},
        {"overallScore", finite_or_null(score)},
        {"period", period_json(inputs.start, inputs.end)},
        {"systemLoad", finite_or_null((sample.cpu_usage + sample.memory_usage) * 0.5)},
        {"throughput", finite_or_null(throughput)},
        {"totalQueries", inputs.completed_in_period ? json(*inputs.completed_in_period) : json(nullptr)}}},
      {"trends", {{"performance", json::array()}, {"resourceUsage", json::array()}, {"systemLoad", json::array()}}},
  };
}

}  // namespace tessaline::commands::performance

namespace tessaline::commands::performance {

// Scores the time span of a database's data, where a shorter span scores higher. Integer division
// drops part days, so 7 days and 23 hours count as 7 and score 0.9, while 8 full days score 0.8.
// Ends that are reversed by a day or more get the lowest score, the same as spans of more than 365
// days.
double span_score(utils::UtcTime oldest, utils::UtcTime newest) {
  auto days = std::chrono::duration_cast<std::chrono::seconds>(newest - oldest).count() / 86400;
  if (days < 0) return 0.4;
  if (days <= 7) return 0.9;
  if (days <= 30) return 0.8;
  if (days <= 90) return 0.7;
  if (days <= 365) return 0.6;
  return 0.4;
}

// Builds one item for each database and gathers the total size, the span scores and the advice in
// the same pass. The figures for the whole report are added after the loop, once the sums are
// complete.
nlohmann::ordered_json storage_analysis_json(const std::vector<DatabaseStorageInfo>& entries) {
  OrderedJson databases = OrderedJson::array();
  OrderedJson recommendations = OrderedJson::array();
  // Stays empty until a database reports its size, so that "no size known" can be told from a
  // total of 0.
  std::optional<std::uint64_t> total;
  double score_sum = 0;
  std::size_t scored = 0;
  // The return type is spelled out because the two returns have different types, null and the
  // value itself, and could not be deduced to one.
  auto optional_json = [](const auto& value) -> OrderedJson {
    if (!value) return nullptr;
    return *value;
  };
  for (const auto& entry : entries) {
    OrderedJson item;
    item["name"] = entry.name;
    item["connectionId"] = entry.connection_id;
    item["size"] = optional_json(entry.size);
    item["measurementCount"] = optional_json(entry.measurement_count);
    item["seriesCount"] = optional_json(entry.series_count);
    item["pointCount"] = optional_json(entry.point_count);
    // A default-constructed OrderedJson is null, so a missing time appears as null and not as an
    // empty text.
    item["oldestPoint"] = entry.oldest_point ? OrderedJson(utils::format_rfc3339(*entry.oldest_point)) : OrderedJson();
    item["newestPoint"] = entry.newest_point ? OrderedJson(utils::format_rfc3339(*entry.newest_point)) : OrderedJson();
    item["compressionRatio"] = nullptr;
    Reasons<OrderedJson> reasons;
    // A reason text without a key of its own gets figure_unreported, so each text passed on has a
    // key beside it.
    for (const auto& [figure, reason] : entry.reasons) {
      auto key = entry.reason_keys.find(figure);
      reasons.give(figure, reason,
                   key == entry.reason_keys.end() ? utils::KeyedReason{.key = "figure_unreported"} : key->second);
    }
    reasons.give("compressionRatio", "服务器不报告未压缩的数据量", "compression_unreported");
    // The reasons must be put into the item before it is moved into the list on the next line.
    reasons.put(item);
    databases.push_back(std::move(item));
    if (entry.size) {
      total = total.value_or(0) + *entry.size;
      // The limit is 1024 MB, and a size of exactly that gives no advice. A database of 3221225472
      // bytes is described as 3072 MB, with half of it, 1610612736 bytes, as the estimated saving.
      if (*entry.size > 1073741824ull) {
        OrderedJson advice;
        advice["recommendationType"] = "retention";
        advice["description"] =
            fmt::format("数据库 {} 大小较大 ({}MB)，建议设置保留策略", entry.name, *entry.size / 1048576);
        advice["estimatedSavings"] = *entry.size / 2;
        advice["priority"] = "high";
        advice["action"] = fmt::format("为数据库 {} 设置保留策略", entry.name);
        recommendations.push_back(std::move(advice));
      }
    }
    // A span needs both ends. Databases without them are not counted in `scored`, so they do not
    // pull the average down: spans of 5 and 100 days score 0.9 and 0.6 and average 0.75, however
    // many others lack their times.
    if (entry.oldest_point && entry.newest_point) {
      score_sum += span_score(*entry.oldest_point, *entry.newest_point);
      ++scored;
    }
  }
  // This limit is ten times the one for a single database and applies to the sum, so many small
  // databases can reach it together. The advice is added once, after those for single databases,
  // and estimates a third of the total as the saving.
  if (total && *total > 10737418240ull) {
    OrderedJson advice;
    advice["recommendationType"] = "archival";
    advice["description"] = "数据库总大小较大，建议考虑数据归档策略";
    advice["estimatedSavings"] = *total / 3;
    advice["priority"] = "medium";
    advice["action"] = "实施数据归档策略";
    recommendations.push_back(std::move(advice));
  }
  OrderedJson report;
  report["databases"] = std::move(databases);
  report["totalSize"] = optional_json(total);
  report["compressionRatio"] = nullptr;
  // With no scored database the division would be 0 by 0, so the figure is null, and the matching
  // reason is given below.
  report["retentionPolicyEffectiveness"] =
      scored > 0 ? OrderedJson(score_sum / static_cast<double>(scored)) : OrderedJson();
  report["recommendations"] = std::move(recommendations);
  // A separate collection for the report's own figures; those inside the loop belonged to single
  // databases and were already put into their items.
  Reasons<OrderedJson> reasons;
  if (!total) reasons.give("totalSize", "没有连接报告其数据大小", "size_reported_by_none");
  reasons.give("compressionRatio", "服务器不报告未压缩的数据量", "compression_unreported");
  if (scored == 0)
    reasons.give("retentionPolicyEffectiveness", "没有连接报告其数据的时间跨度", "span_reported_by_none");
  reasons.put(report);
  return report;
}

}  // namespace tessaline::commands::performance
