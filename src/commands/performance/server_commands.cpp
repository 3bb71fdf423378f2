// The performance view's commands about the connections' servers: their series and figures, the
// storage analysis, health checks, connection figures, bottlenecks, the two reports and lock waits.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "commands/performance/families.hpp"
#include "commands/performance/findings.hpp"
#include "commands/performance/local_sample.hpp"
#include "commands/performance/log_target.hpp"
#include "commands/performance/reasons.hpp"
#include "commands/performance/server_metrics.hpp"
#include "commands/performance/time_range.hpp"
#include "database/client.hpp"
#include "database/connections/connection.hpp"
#include "ipc/command.hpp"
#include "services/connections/connection_service.hpp"
#include "services/performance/performance_collector.hpp"
#include "services/performance/performance_machine.hpp"
#include "services/performance/performance_query_metrics.hpp"
#include "services/performance/performance_stats.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::performance {

using ipc::CommandResult;
using ipc::JsonText;
using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Service = std::shared_ptr<services::ConnectionService>;

namespace {

// Uses the steady clock, so a change of the wall clock during a measurement cannot bend the result
// or make it negative. Fractions are cut off: 1.9 ms gives 1, and anything under a millisecond
// gives 0.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

//! One connection's health. The servers report neither their memory nor their processor load to
//! a client, so those two are null with the reason; an uptime not known is null the same way.
OrderedJson connection_health_json(const std::string& id, const char* status, std::uint64_t response_time,
                                   std::optional<std::uint64_t> uptime, std::uint64_t error_count, bool open = true) {
  // The ordered JSON type keeps keys in the order they are assigned, so moving a line here changes
  // the order in the answer.
  OrderedJson health;
  health["connection_id"] = id;
  health["status"] = status;
  health["response_time"] = response_time;
  health["uptime"] = uptime ? OrderedJson(*uptime) : OrderedJson();
  health["last_check"] = utils::format_rfc3339(utils::utc_now());
  health["error_count"] = error_count;
  health["warning_count"] = 0;
  health["memory_usage"] = nullptr;
  health["cpu_usage"] = nullptr;
  Reasons<OrderedJson> reasons;
  // `open` matters only when the uptime is missing: it chooses between a connection that is open
  // without a recorded time and one that is not open at all. A caller without a client must pass
  // false, or the answer gives the wrong reason.
  if (!uptime && open)
    reasons.give("uptime", "连接没有记录连接时间", "uptime_unrecorded");
  else if (!uptime)
    reasons.give("uptime", "连接未打开", "connection_not_open");
  reasons.give("memory_usage", "服务器不向客户端报告其内存使用", "server_memory_unreported");
  reasons.give("cpu_usage", "服务器不向客户端报告其处理器使用", "server_cpu_unreported");
  reasons.put(health);
  return health;
}

//! Whole seconds since the connection was last connected, when its status holds that time.
std::optional<std::uint64_t> connected_for(database::ConnectionManager& manager, const std::string& id) {
  auto status = manager.get_status(id);
  if (!status || !status->last_connected) return std::nullopt;
  // A wall-clock difference, since the status holds a wall-clock time. It turns negative if the
  // clock was set back after connecting; the next line makes that 0, because a cast to unsigned
  // would turn it into a huge uptime. 90.7 s gives 90.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(utils::utc_now() - *status->last_connected).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

//! "1h", "90m", "7d", "2w" -> seconds; nothing for anything else.
std::optional<std::uint64_t> window_seconds(std::string_view text) {
  // The shortest valid text is one digit and a unit, so "h" and the empty text end here, before
  // back() is called on the view.
  if (text.size() < 2) return std::nullopt;
  std::uint64_t factor = 0;
  auto unit = text.back();
  if (unit == 's') factor = 1;
  if (unit == 'm') factor = 60;
  if (unit == 'h') factor = 3600;
  if (unit == 'd') factor = 86400;
  if (unit == 'w') factor = 604800;
  // For "90m" the digits are "90" and the factor is 60, which gives 5400. An unknown unit leaves
  // the factor at 0 and is refused below, as are signs, spaces and decimal points.
  auto digits = text.substr(0, text.size() - 1);
  if (factor == 0 || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // With at most nine digits, stoull cannot throw for range, and the largest product, 999999999
  // weeks, is about 6.05e14 seconds and fits in 64 bits.
  auto amount = std::stoull(std::string(digits));
  // A window of zero is refused because get_internal_monitoring_metrics divides the query count by
  // the window's seconds.
  if (amount == 0) return std::nullopt;
  return amount * factor;
}

// JSON has no notation for NaN or infinity, so a non-finite value is written as null, just like an
// absent one.
json optional_number(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

// -- time series of a server's own statistics ----------------------------------------------------------

//! The points of one series of the server's statistics.
json points_of(const std::vector<database::TimedFigure>& figures) {
  // Starts as an array, so a series without points is written as [] and not as null.
  json points = json::array();
  for (const auto& figure : figures) points.push_back(json{{"timestamp", figure.timestamp}, {"value", figure.value}});
  return points;
}

// -- storage ------------------------------------------------------------------------------------------

DatabaseStorageInfo storage_entry(services::ConnectionService& service, const std::string& id) {
  // Fills the entry figure by figure. A figure that stays empty gets a reason under the camel-case
  // name used in the report, so a reader can tell "not known" from zero.
  DatabaseStorageInfo entry;
  entry.connection_id = id;
  auto stored = service.get_connection(id);
  // An id without a stored connection is still reported, with the id standing in for the name.
  entry.name = stored ? stored->name : id;
  // Given without condition, because point_count is not set on any path through this function.
  entry.give("pointCount", "统计数据点数需要扫描全部数据，不在此读取", {.key = "point_count_needs_scan"});
  auto figures = get_remote_system_metrics(service, id);
  // Without the server's figures all five remaining figures get the same failure as their reason,
  // and the function returns before asking for the data span.
  if (!figures) {
    for (const char* figure : {"size", "measurementCount", "seriesCount", "oldestPoint", "newestPoint"})
      entry.give(figure, figures.error().render(), utils::failed_reason("server_figures_failed", figures.error()));
    return entry;
  }
  // Links two namings: the figure's name in the report and the field's name in the server's
  // figures. "size", for example, takes its reason from "disk_used".
  auto pass_on = [&](const char* figure, const char* server_figure) {
    pass_on_server_reason(entry, figure, *figures, server_figure);
  };
  entry.size = figures->disk_used;
  if (!entry.size) pass_on("size", "disk_used");
  entry.measurement_count = figures->measurement_count;
  if (!entry.measurement_count) pass_on("measurementCount", "measurement_count");
  entry.series_count = figures->series_count;
  if (!entry.series_count) pass_on("seriesCount", "series_count");
  // A 1.x server tells the time each shard covers; the data spans from the oldest shard's start.
  if (auto span = services::data_span(service, id)) {
    // The span has two layers. The outer one is empty when this kind of server does not report a
    // span; the inner one holds either the span or the error of reading it. A span that was read
    // but has no oldest point is a third case, a server without shards. Each case has its own
    // reason key, so they must stay apart.
    if (*span) {
      entry.oldest_point = (*span)->oldest;
      entry.newest_point = (*span)->newest;
      if (!entry.oldest_point)
        for (const char* figure : {"oldestPoint", "newestPoint"})
          entry.give(figure, "服务器上还没有分片", {.key = "shards_none_yet"});
    } else {
      for (const char* figure : {"oldestPoint", "newestPoint"})
        entry.give(figure, span->error().render(), utils::failed_reason("data_span_failed", span->error()));
    }
  } else {
    // Reached when data_span gives nothing at all. That is a limit of the server kind and not a
    // failure, so no error is attached to the reason.
    for (const char* figure : {"oldestPoint", "newestPoint"})
      entry.give(figure, "此类服务器不报告数据的时间跨度", {.key = "data_span_unreported"});
  }
  return entry;
}

//! Every connection that has a client, in the status map's order.
OrderedJson get_storage_analysis(services::ConnectionService& service,
                                 const std::optional<std::string>& only = std::nullopt) {
  // `only` narrows the walk to one id. Connections without a client are skipped before
  // storage_entry, so they cost no server calls and do not appear in the report. If nothing passes
  // both tests, the report is built over an empty list.
  std::vector<DatabaseStorageInfo> entries;
  for (const auto& [id, status] : service.manager().get_all_statuses()) {
    if (only && id != *only) continue;
    if (!service.manager().get_connection(id)) continue;
    entries.push_back(storage_entry(service, id));
  }
  return storage_analysis_json(entries);
}

// -- performance metrics ------------------------------------------------------------------------------

CommandResult get_performance_metrics_result(services::ConnectionService& service,
                                             const std::optional<std::string>& connection_id) {
  TESSALINE_LOG_INFO("📊 获取远程性能监控指标 - 连接ID: {}",
                     connection_id ? fmt::format("Some(\"{}\")", *connection_id) : std::string("None"));
  // A connection id is required here, whereas get_performance_metrics also works without one.
  if (!connection_id)
    return std::unexpected(utils::Error::invalid_input("需要连接ID").with_key("connection_id_required"));
  const auto& id = *connection_id;
  TESSALINE_LOG_DEBUG("获取真实InfluxDB指标: {}", id);
  // A missing client ends the whole command. Later failures do not: they become reasons beside
  // null or empty figures, so one unreadable figure does not cost the caller the others.
  if (auto client = service.manager().get_connection(id); !client) {
    auto error = fmt::format("获取连接失败: {}", client.error().message());
    TESSALINE_LOG_WARN("⚠️ 获取远程InfluxDB指标失败: {}", error);
    return std::unexpected(utils::Error(fmt::format("远程监控失败: {}", error), std::move(client).error())
                               .quiet_causes()
                               .with_key("remote_monitoring_failed"));
  }
  Reasons<json> reasons;
  // All four series start as empty arrays and stay so unless the history fills them, so the answer
  // has the same shape for every kind of server.
  json cpu = json::array(), memory = json::array(), query = json::array(), write = json::array();
  // An empty history means that this server keeps none, which gives all four series the same
  // reason. When there is a history, processor use still has no series and gets its reason at
  // once.
  if (auto history = services::statistics_history(service, id)) {
    reasons.give("cpuUsage", "InfluxDB 1.x 不报告处理器使用率", "unreported_cpu_usage", {"InfluxDB 1.x"});
    // Each series carries its own success or error, so a failed write series leaves the memory and
    // query series in place and adds a reason under its own key.
    auto fill = [&](const auto& series, json& points, const char* key) {
      if (series)
        points = points_of(*series);
      else
        reasons.give_failed(key, "statistics_history_failed", series.error());
    };
    fill(history->memory, memory, "memoryUsage");
    fill(history->query_ms, query, "queryExecutionTime");
    fill(history->write_ms, write, "writeLatency");
  } else {
    for (const char* key : {"cpuUsage", "memoryUsage", "queryExecutionTime", "writeLatency"})
      reasons.give(key, "此类服务器不保存这些指标的历史", "statistics_history_none");
  }

  // Looks at points and not at errors: series that were read without failure but hold no points
  // also lead to the "all" reason, which then stands beside any reasons given per series.
  if (!query.empty() || !write.empty() || !memory.empty() || !cpu.empty()) {
    TESSALINE_LOG_INFO("成功获取真实的时间序列数据");
  } else {
    TESSALINE_LOG_WARN("获取真实时间序列数据失败: {}", "未获取到任何真实数据");
    reasons.give("all", "未获取到任何真实数据", "no_figures_read");
  }
  // The four figures begin as null and are overwritten only when the server gave a value, so a
  // missing rate cannot be mistaken for a rate of zero.
  json network{{"bytesIn", nullptr}, {"bytesOut", nullptr}, {"packetsIn", nullptr}, {"packetsOut", nullptr}};
  auto figures = get_remote_system_metrics(service, id);
  if (figures) {
    // The cast cuts off the fraction: 1536.7 bytes per second is reported as 1536.
    if (figures->bytes_in_per_second) network["bytesIn"] = static_cast<std::uint64_t>(*figures->bytes_in_per_second);
    if (figures->bytes_out_per_second) network["bytesOut"] = static_cast<std::uint64_t>(*figures->bytes_out_per_second);
    if (!figures->bytes_in_per_second)
      pass_on_server_reason(reasons, "networkIo.bytesIn", *figures, "bytes_in_per_second");
    if (!figures->bytes_out_per_second)
      pass_on_server_reason(reasons, "networkIo.bytesOut", *figures, "bytes_out_per_second");
  } else {
    // The command goes on without the figures: both byte rates stay null and carry the failure as
    // their reason.
    TESSALINE_LOG_WARN("获取远程系统指标失败: {}", figures.error());
    for (const char* figure : {"networkIo.bytesIn", "networkIo.bytesOut"})
      reasons.give_failed(figure, "server_figures_failed", figures.error());
  }
  for (const char* figure : {"networkIo.packetsIn", "networkIo.packetsOut"})
    reasons.give(figure, "服务器不报告网络包数", "network_packets_unreported");
  reasons.give("diskIo", "服务器不报告磁盘读写", "disk_io_unreported");

  OrderedJson answer;
  answer["queryExecutionTime"] = query;
  answer["writeLatency"] = write;
  answer["memoryUsage"] = memory;
  answer["cpuUsage"] = cpu;
  // Each inner pair begins with a string, so the JSON library builds an object from this list and
  // not an array of arrays. All four values stay null, as the "diskIo" reason explains.
  answer["diskIo"] = {{"readBytes", nullptr}, {"writeBytes", nullptr}, {"readOps", nullptr}, {"writeOps", nullptr}};
  // `network` is of the plain JSON type and the answer of the ordered one; writing it out and
  // parsing it again converts between them. Its keys keep the sorted order of the plain type. The
  // reasons below are carried over the same way.
  answer["networkIo"] = OrderedJson::parse(network.dump());
  // Passing the id limits the storage report to this connection. storage_entry asks for the
  // server's figures itself, so they are requested a second time within this command.
  answer["storageAnalysis"] = get_storage_analysis(service, id);
  answer["units"] = {{"queryExecutionTime", "ms"},
                     {"writeLatency", "ms"},
                     {"memoryUsage", "bytes"},
                     {"cpuUsage", "percent"},
                     {"networkIo", "bytes/s"}};
  answer["reasons"] = OrderedJson::parse(reasons.texts().dump());
  answer["reasonKeys"] = OrderedJson::parse(reasons.keys().dump());
  TESSALINE_LOG_INFO("✅ 成功获取远程InfluxDB指标");
  return JsonText{answer.dump()};
}

// -- the monitoring server's statement statistics -----------------------------------------------------

//! The statements the server answered in the window, from the growth of its request counters per
//! minute; with no connection named, those of the program's own monitoring server.
OrderedJson get_internal_monitoring_metrics(services::ConnectionService& service,
                                            const std::optional<std::string>& connection_id, const std::string& window,
                                            std::optional<std::uint64_t> slow_count) {
  OrderedJson figures;
  Reasons<json> reasons;
  // All five stay empty when no counts can be had. The figures below are derived from whichever
  // are present, so a missing count leads to null and not to a zero.
  std::optional<double> queries, duration_ns, errors, requests, peak_per_minute;
  TESSALINE_LOG_DEBUG("尝试从InfluxDB _internal数据库获取监控指标，时间范围: {}", window);
  if (auto counts = services::statement_counts(service, connection_id, window)) {
    queries = counts->queries;
    duration_ns = counts->duration_ns;
    errors = counts->errors;
    requests = counts->requests;
    peak_per_minute = counts->peak_per_minute;
    // Counts can arrive together with a reason. It is stored under "all", and if it comes without
    // a key of its own, a general key takes its place.
    if (counts->reason)
      reasons.give("all", *counts->reason,
                   counts->reason_key.value_or(utils::KeyedReason{.key = "statement_counts_none"}));
  } else {
    reasons.give("all", "只有已打开的 InfluxDB 1.x 连接报告查询统计", "statement_counts_v1_only");
  }
  // The share needs at least one request, or it would divide by zero. A missing error count is
  // taken as 0, and the share is capped at 1. The log shows a percentage and the answer a
  // fraction: 5 errors in 200 requests are logged as 2.500% and answered as 0.025.
  if (requests && *requests > 0)
    TESSALINE_LOG_INFO("获取到真实错误率: {:.3}%", std::min(errors.value_or(0) / *requests, 1.0) * 100);
  else
    TESSALINE_LOG_DEBUG("无法获取真实错误率: {}", "无法获取请求统计数据");
  // The duration is a sum in nanoseconds, hence the division by 1e6: 3e9 ns over 1500 queries is
  // 2e6 ns each, or 2 ms.
  if (queries)
    TESSALINE_LOG_INFO("InfluxDB内部监控指标获取成功: {} 查询, {:.2}ms 平均执行时间", *queries,
                       *queries > 0 && duration_ns ? *duration_ns / *queries / 1e6 : 0.0);
  // The fallback of one hour matches the default window of get_performance_metrics, which has
  // already replaced a range that does not parse.
  auto seconds = window_seconds(window).value_or(3600);
  // Writes the value or null under `key`. The specific reason is added only when no "all" reason
  // exists, since that one already explains every gap and a second reason such as "no queries"
  // could contradict it. The "all" reason must therefore be given before the first call.
  auto put = [&](const char* key, std::optional<double> value, const char* reason, utils::KeyedReason reason_key) {
    figures[key] = optional_number(value);
    if (!value && !reasons.has("all")) reasons.give(key, reason, reason_key);
  };
  figures["total_queries"] = queries ? OrderedJson(static_cast<std::uint64_t>(*queries)) : OrderedJson();
  put("average_execution_time",
      queries && *queries > 0 && duration_ns ? std::optional(*duration_ns / *queries / 1e6) : std::nullopt,
      "时间范围内服务器没有收到查询", {.key = "no_queries_in_window"});
  figures["slow_query_threshold"] = services::QueryMetricsStorage::SLOW_THRESHOLD_MS;
  // This count comes from the caller, which takes it from this program's own records, while the
  // figures around it come from the server's counters.
  figures["slow_query_count"] = slow_count ? OrderedJson(*slow_count) : OrderedJson();
  put("error_rate",
      requests && *requests > 0 ? std::optional(std::min(errors.value_or(0) / *requests, 1.0)) : std::nullopt,
      "时间范围内服务器没有收到请求", {.key = "no_requests_in_window"});
  // An average over the whole window: 7200 queries in "1h" make 2 per second, however unevenly
  // they arrived.
  put("queries_per_second", queries ? std::optional(*queries / static_cast<double>(seconds)) : std::nullopt,
      "时间范围内没有查询计数", {.key = "no_query_counts_in_window"});
  // The peak is counted per minute and divided by 60, so 300 queries in the busiest minute give 5.
  // A shorter burst within that minute is averaged out.
  put("peak_qps", peak_per_minute ? std::optional(*peak_per_minute / 60.0) : std::nullopt, "时间范围内没有查询计数",
      {.key = "no_query_counts_in_window"});
  figures["time_range"] = window;
  figures["reasons"] = OrderedJson::parse(reasons.texts().dump());
  figures["reasonKeys"] = OrderedJson::parse(reasons.keys().dump());
  return figures;
}

// Runs a real test against the server, so its cost is that of a round trip. The order is fixed:
// uptime first, then the timed test, then the status, so that the error count is read after the
// test has finished.
OrderedJson health_entry(database::ConnectionManager& manager, const std::string& id) {
  // Read before the test, which marks the connection connected anew.
  auto uptime = connected_for(manager, id);
  auto start = std::chrono::steady_clock::now();
  auto tested = manager.test_connection(id);
  auto response_time = elapsed_ms(start);
  // Healthy needs both: the call must have returned a result, and that result must report success.
  bool healthy = tested && tested->success;
  std::uint64_t error_count = 0;
  // This is a flag and not a running count: 1 if the status holds an error now, otherwise 0, which
  // is also the value when there is no status.
  if (auto status = manager.get_status(id)) error_count = status->error ? 1 : 0;
  return connection_health_json(id, healthy ? "healthy" : "unhealthy", response_time, uptime, error_count);
}

CommandResult get_performance_metrics(services::ConnectionService& service, services::QueryMetricsStorage& storage,
                                      const std::optional<std::string>& connection_id,
                                      const std::optional<std::string>& range) {
  TESSALINE_LOG_DEBUG("获取性能指标");
  std::string window = range.value_or("1h");
  // A range that does not parse falls back to one hour instead of failing the command. After this
  // line window_seconds(window) has a value, which the dereference below relies on. The same text
  // is later handed on to the server statistics.
  if (!window_seconds(window)) window = "1h";
  auto now = utils::utc_now();
  auto since = now - std::chrono::seconds(*window_seconds(window));

  // The records are read before any server is asked, so an unreadable store ends the command
  // without the cost of the connection tests below.
  auto records = storage.records();
  if (!records) {
    TESSALINE_LOG_ERROR("获取查询指标存储锁失败: {}", records.error());
    return std::unexpected(utils::Error("存储访问失败").with_key("storage_access_failed"));
  }
  std::vector<services::QueryPerformanceRecord> slow;
  // A record exactly at the start of the window is included. Without a connection id the records
  // of all connections are taken. Matching records are moved out, so `records` must not be read
  // after this loop.
  for (auto& record : *records)
    if (record.timestamp >= since && (!connection_id || record.connection_id == *connection_id))
      slow.push_back(std::move(record));
  // Slowest first. The sort is stable, so records with equal times keep the order in which the
  // store returned them.
  std::stable_sort(slow.begin(), slow.end(),
                   [](const auto& a, const auto& b) { return a.execution_time > b.execution_time; });

  OrderedJson answer;
  answer["query_performance"] = get_internal_monitoring_metrics(service, connection_id, window, slow.size());
  OrderedJson health = OrderedJson::array();
  auto& manager = service.manager();
  if (connection_id) {
    // Without a client there is nothing to test, so the entry is made by hand: response time 0,
    // error count 1, and `open` false so that the uptime's reason says the connection is not open.
    if (!manager.get_connection(*connection_id))
      health.push_back(connection_health_json(*connection_id, "disconnected", 0, std::nullopt, 1, false));
    else
      health.push_back(health_entry(manager, *connection_id));
  } else {
    // Tests the connections one after another, so the time this command takes grows with their
    // number and with the slowest servers among them.
    for (const auto& [id, status] : manager.get_all_statuses()) health.push_back(health_entry(manager, id));
  }
  answer["connection_health"] = std::move(health);
  // These resources are those of the machine this program runs on, also when a connection is
  // named; they say nothing about the server's load.
  auto sample = collect_local_system_metrics();
  OrderedJson resources;
  resources["memory"] = {{"total", sample.memory_total},
                         {"used", sample.memory_used},
                         {"available", sample.memory_available},
                         {"percentage", sample.memory_usage}};
  resources["cpu"] = {{"cores", sample.cpu_count}, {"usage", sample.cpu_usage}, {"load_average", sample.load_average}};
  resources["disk"] = {{"total", sample.disk_total},
                       {"used", sample.disk_used},
                       {"available", sample.disk_available},
                       {"percentage", sample.disk_usage},
                       {"mount_point", sample.disk_mount_point}};
  // Totals since boot of the network devices; every interface is listed with what it counted.
  resources["network"] = {{"bytes_in", sample.network_bytes_received},
                          {"bytes_out", sample.network_bytes_sent},
                          {"packets_in", sample.network_packets_received},
                          {"packets_out", sample.network_packets_sent},
                          {"interfaces", services::interfaces_json(sample.interfaces)}};
  answer["system_resources"] = std::move(resources);
  OrderedJson slow_list = OrderedJson::array();
  for (const auto& record : slow) slow_list.push_back(services::record_json(record));
  answer["slow_queries"] = std::move(slow_list);
  // Called without an id, so the storage report covers every connection that has a client, even
  // when the rest of the answer is about a single one.
  answer["storage_analysis"] = get_storage_analysis(service);
  return JsonText{answer.dump()};
}

// -- health check -------------------------------------------------------------------------------------

CommandResult perform_health_check(services::ConnectionService& service, const std::string& id) {
  // Separates two failures: without a client the command returns an error, while a failed probe
  // still returns an answer, with status "critical" and error count 1.
  TESSALINE_LOG_DEBUG("执行健康检查: {}", id);
  // The clock starts before the client is looked up, so the response time includes the lookup as
  // well as the probe.
  auto start = std::chrono::steady_clock::now();
  auto client = service.manager().get_connection(id);
  if (!client) {
    TESSALINE_LOG_ERROR("获取连接失败: {}", client.error().message());
    return std::unexpected(utils::Error(fmt::format("连接失败: {}", client.error().message()), client.error())
                               .quiet_causes()
                               .with_key("health_connect_failed"));
  }
  // Each kind is probed the way it is spoken: a statement needing the credentials on a database,
  // a signed bucket listing on an object store.
  auto probed = client->test_connection();
  if (!probed) TESSALINE_LOG_ERROR("健康检查查询失败: {}", probed.error().message());
  return JsonText{connection_health_json(id, probed ? "healthy" : "critical", elapsed_ms(start),
                                         connected_for(service.manager(), id), probed ? 0 : 1)
                      .dump()};
}

CommandResult check_performance_monitoring_health() {
  TESSALINE_LOG_DEBUG("执行性能监控健康检查");
  (void)collect_local_system_metrics();
  // Available memory is capped at the total before subtracting, because the unsigned difference
  // would otherwise wrap to a huge number.
  auto memory = services::read_memory();
  auto used = memory.total - std::min(memory.available, memory.total);
  // At risk of running out: less than a tenth of the machine's memory is still available.
  bool overflow = memory.total > 0 && memory.available * 10 < memory.total;
  // 1048576 bytes are one MiB, and the division drops the remainder. For the risk flag, 1500 MiB
  // available of 16000 MiB is a risk, as 15000 is less than 16000; with 1600 MiB both sides are
  // equal and it is not.
  json answer{{"memory_usage_mb", used / 1048576},
              {"overflow_risk", overflow},
              {"system_monitoring", true},
              {"timestamp", utils::format_rfc3339_offset(utils::utc_now())}};
  // A total of 0 means that the memory could not be read. The flag computed above is false in that
  // case, which would read as "no risk", so it is replaced by null with a reason. The used figure
  // stays 0.
  if (memory.total == 0) {
    answer["overflow_risk"] = nullptr;
    answer["reason"] = "无法读取本机内存";
    answer["reasonKey"] = reason_key_json<json>({.key = "own_memory_unread"});
  }
  TESSALINE_LOG_INFO("性能监控健康检查完成");
  return answer;
}

// -- connection pool ----------------------------------------------------------------------------------

CommandResult get_connection_pool_stats_perf(services::ConnectionService& service, const std::string& id) {
  TESSALINE_LOG_DEBUG("获取连接池统计: {}", id);
  // Starts from the failed state, and only a successful test changes it. A missing client and a
  // failed test therefore give the same outcome. Exactly one of `ok` and `failed` is 1, so their
  // sum is never 0 when the error rate divides by it.
  std::uint64_t ok = 0, failed = 1, took = 0;
  if (auto client = service.manager().get_connection(id)) {
    // Started after the client was obtained, so only the test itself is timed, unlike in
    // perform_health_check.
    auto start = std::chrono::steady_clock::now();
    if (client->test_connection()) {
      ok = 1;
      failed = 0;
      took = elapsed_ms(start);
    }
  }
  // After a failed check the times are null and not 0, since 0 would read as an instant
  // connection.
  json point{{"activeConnections", nullptr},
             {"avgConnectionTime", ok ? json(took) : json(nullptr)},
             {"connectionErrors", failed},
             {"idleConnections", nullptr},
             {"maxConnectionTime", ok ? json(took) : json(nullptr)},
             {"timestamp", utils::format_rfc3339(utils::utc_now())},
             {"totalConnections", nullptr},
             {"waitingRequests", nullptr}};
  Reasons<json> reasons;
  std::optional<double> utilization;
  // The pool figures do not depend on the test above. Without a pool they keep the nulls set in
  // `point`, and the utilization stays empty.
  if (auto pool = service.get_connection_pool_stats(id)) {
    point["activeConnections"] = (*pool)["active_connections"];
    point["idleConnections"] = (*pool)["idle_connections"];
    point["totalConnections"] = (*pool)["total_connections"];
    // A maximum of 0 leaves the utilization unknown instead of dividing by zero. 5 active of 20
    // give 25.
    auto max = (*pool)["max_connections"].get<double>();
    if (max > 0) utilization = (*pool)["active_connections"].get<double>() / max * 100.0;
  } else {
    reasons.give("pool", "此连接没有连接池（未连接）", "pool_none");
  }
  reasons.give("waitingRequests", "连接池不统计等待的请求", "pool_waits_uncounted");
  if (!ok) reasons.give("avgConnectionTime", "连接检查失败", "connection_check_failed");
  json advice = json::array();
  if (failed > 0) advice.push_back("检查连接配置和网络状态");
  // `took` stays 0 when the check fails, so this advice appears only after a successful check of
  // more than 1000 ms; the two pieces of advice never appear together.
  if (took > 1000) advice.push_back("优化查询性能或检查网络延迟");
  // With a single measurement, average and maximum are the same number, and the error rate is
  // either 0 or 100.
  json summary{{"avgUtilization", optional_number(utilization)},
               {"avgWaitTime", ok ? json(took) : json(nullptr)},
               {"errorRate", static_cast<double>(failed) / static_cast<double>(ok + failed) * 100.0},
               {"maxUtilization", optional_number(utilization)},
               {"maxWaitTime", ok ? json(took) : json(nullptr)},
               {"recommendations", advice}};
  // One point: the one measurement taken now; nothing is repeated to look like a series.
  return json{{"reasonKeys", reasons.keys()},
              {"reasons", reasons.texts()},
              {"stats", json::array({point})},
              {"summary", summary}};
}

// -- bottlenecks --------------------------------------------------------------------------------------

OrderedJson findings_json(const std::vector<PerformanceBottleneck>& findings) {
  // Starts as an array, so that no findings are written as []. Each finding gets a new id on every
  // call, so ids cannot be used to recognise the same bottleneck across two detections.
  OrderedJson list = OrderedJson::array();
  for (const auto& finding : findings) list.push_back(bottleneck_json(finding, utils::utc_now()));
  return list;
}

// Runs two independent checks. Failed figures become a finding instead of an error, and the client
// is looked up either way, so a connection that is down can yield two findings. The threshold
// rules run only when figures were read.
std::vector<PerformanceBottleneck> detect_remote_bottlenecks(services::ConnectionService& service,
                                                             const std::string& id) {
  TESSALINE_LOG_DEBUG("检测远程InfluxDB服务器性能瓶颈: {}", id);
  std::vector<PerformanceBottleneck> found;
  if (auto figures = get_remote_system_metrics(service, id)) {
    found = remote_bottleneck_rules(*figures);
  } else {
    TESSALINE_LOG_WARN("获取远程系统指标失败: {}", figures.error());
    found.push_back(metrics_unavailable_finding(figures.error().render()));
  }
  if (!service.manager().get_connection(id))
    found.push_back(remote_connection_finding());
  else
    TESSALINE_LOG_INFO("远程InfluxDB连接正常");
  return found;
}

// The id serves only the connection check; the CPU, memory and disk rules judge this machine
// whichever connection is named.
std::vector<PerformanceBottleneck> detect_local_bottlenecks(services::ConnectionService& service,
                                                            const std::string& id) {
  TESSALINE_LOG_DEBUG("检测本地系统性能瓶颈: {}", id);
  auto found = local_bottleneck_rules(collect_local_system_metrics());
  if (!service.manager().get_connection(id)) found.push_back(local_connection_finding());
  return found;
}

// -- statement totals and slow statements -------------------------------------------------------------

StatementTotals statement_totals(const services::PerformanceStats& stats,
                                 const std::optional<std::string>& connection_id) {
  // The statistics hold one entry per connection and database, so the totals of a connection are
  // the sum over its databases. Without an id the entries of all connections are added up.
  StatementTotals totals;
  for (const auto& [key, entry] : stats.snapshot()) {
    if (connection_id && entry.connection_id != *connection_id) continue;
    totals.total += connection_id ? entry.today_queries : entry.total_queries;
    totals.failed += entry.failed_queries;
    totals.execution_ms += entry.total_execution_time;
  }
  return totals;
}

CommandResult generate_performance_report(services::ConnectionService& service, services::QueryMetricsStorage& storage,
                                          services::PerformanceStats& stats, const std::string& id,
                                          const std::optional<PerformanceTimeRange>& range) {
  TESSALINE_LOG_DEBUG("生成远程性能报告: {}", id);
  RemoteReportInputs inputs;
  // Without a range the report covers the last hour. The two bounds then come from separate
  // readings of the clock, so the period can be slightly longer than an hour.
  inputs.start = range ? range->start : utils::utc_now() - std::chrono::hours(1);
  inputs.end = range ? range->end : utils::utc_now();
  if (auto figures = get_remote_system_metrics(service, id)) {
    TESSALINE_LOG_DEBUG("成功获取远程系统指标");
    inputs.server = std::move(*figures);
  } else {
    // The report is still made without the server's figures. Both the rendered text and the error
    // itself are kept, so the report can name the cause. An unreadable record store, by contrast,
    // ends the command below.
    TESSALINE_LOG_WARN("获取远程系统指标失败: {}", figures.error());
    inputs.server_error = figures.error().render();
    inputs.server_failure = std::make_shared<const utils::Error>(figures.error());
  }
  auto records = storage.records();
  if (!records) {
    TESSALINE_LOG_ERROR("获取查询指标存储锁失败: {}", records.error());
    return std::unexpected(utils::Error("存储访问失败").with_key("storage_access_failed"));
  }
  // Both ends of the period are included, and only the execution times are kept, in the order of
  // the store.
  for (const auto& record : *records)
    if (record.connection_id == id && record.timestamp >= inputs.start && record.timestamp <= inputs.end)
      inputs.slow_execution_ms.push_back(record.execution_time);
  // The totals count the failed statements among all, not the slow ones among the slow.
  inputs.statements = statement_totals(stats, id);
  // Keyed by time because the databases of one connection can have points at the same moment,
  // which are to become a single trend point. The ordered map also puts the trend in time order,
  // oldest first.
  std::map<utils::UtcTime, std::pair<double, double>> cycles;    // at -> (latency sum, sources), failure share
  std::map<utils::UtcTime, std::pair<double, double>> failures;  // at -> (errors, queries) per minute
  for (const auto& [key, entry] : stats.snapshot()) {
    if (entry.connection_id != id) continue;
    // The history is asked for from the start of the period on; the end is applied here.
    for (const auto& point : stats.history_of(entry.connection_id, entry.database, inputs.start)) {
      if (point.timestamp > inputs.end) continue;
      auto& cycle = cycles[point.timestamp];
      // Gathers a plain mean over the sources: 10 ms and 30 ms at the same moment give 20 ms,
      // however many statements each source ran.
      cycle.first += point.latency_ms;
      cycle.second += 1;
      // A point without both counts still contributes its latency but is left out of the failure
      // share, so it cannot pull that share towards zero.
      if (!point.queries_per_minute || !point.errors) continue;
      auto& failed = failures[point.timestamp];
      failed.first += *point.errors;
      failed.second += *point.queries_per_minute;
    }
  }
  for (const auto& [at, cycle] : cycles) {
    RemoteReportInputs::TrendPoint point;
    point.at = at;
    // The divisor is at least 1, because an entry in `cycles` is created by the same step that
    // counts its first source.
    point.latency_ms = cycle.first / cycle.second;
    // The lookup adds a pair of zeros for a moment without counts. The test below then leaves the
    // failure share empty, so the trend shows a gap and not 0%. With counts, 3 errors in 60
    // queries give 5%, and the result is capped at 100.
    const auto& failed = failures[at];
    if (failed.second > 0) point.error_percent = std::min(failed.first / failed.second * 100.0, 100.0);
    inputs.trend.push_back(point);
  }
  // Goes through text to turn the ordered JSON into the plain type of the input field. The
  // detection fetches the server's figures again, so its findings can rest on slightly newer
  // figures than the rest of the report.
  inputs.bottlenecks = json::parse(findings_json(detect_remote_bottlenecks(service, id)).dump());
  return remote_performance_report(inputs);
}

//! What the links of the counted interfaces carry at most, from the kernel's link speeds.
std::optional<double> link_capacity_bytes_per_second() {
  double total = 0;
  // The list goes through traffic_totals before the `counted` marks are read; the totals it
  // returns are not needed here.
  auto interfaces = services::list_interfaces();
  services::traffic_totals(interfaces);
  for (const auto& interface : interfaces) {
    if (!interface.counted) continue;
    // The kernel gives the speed in megabits per second, and one megabit is 125000 bytes, so 1000
    // becomes 125000000 bytes per second. A link without a usable speed has an unreadable file or
    // a negative number there and adds nothing.
    std::ifstream speed("/sys/class/net/" + interface.name + "/speed");
    long megabits = 0;
    if (speed >> megabits && megabits > 0) total += static_cast<double>(megabits) * 125000.0;
  }
  // No known speed at all gives an empty result, so that nothing is later divided by a capacity of
  // 0. If some links report a speed and others do not, the sum covers those that do.
  if (!(total > 0)) return std::nullopt;
  return total;
}

// Reports on this machine and on all statements of the program; the id and the mode are used only
// in the log line.
CommandResult generate_local_performance_report(services::PerformanceCollector& collector,
                                                services::PerformanceStats& stats, const std::string& id,
                                                const std::optional<PerformanceTimeRange>& range,
                                                const std::optional<std::string>& mode) {
  TESSALINE_LOG_DEBUG("生成本地性能报告: {}, 模式: {}", id,
                      mode ? fmt::format("Some(\"{}\")", *mode) : std::string("None"));
  LocalReportInputs inputs;
  inputs.start = range ? range->start : utils::utc_now() - std::chrono::hours(1);
  inputs.end = range ? range->end : utils::utc_now();
  inputs.sample = collect_local_system_metrics();
  // Takes all samples the collector still keeps and not just those of the period, so that a
  // network rate can be computed even when the period holds none.
  auto samples = collector.samples_since(utils::utc_now() - services::PerformanceCollector::SAMPLE_RETENTION);
  // A fresh sample goes to the end, reusing the processor load just measured. The list is
  // therefore never empty, and the rate below runs up to the present; it needs one earlier sample
  // to compare with.
  samples.push_back(collector.sample_with(inputs.sample.cpu_usage, services::read_memory()));
  if (samples.size() >= 2) {
    const auto& before = samples[samples.size() - 2];
    const auto& after = samples.back();
    double seconds = std::chrono::duration<double>(after.at - before.at).count();
    // Two samples at the same moment, or in reverse order after a clock change, give no rate
    // instead of a division by zero or a negative figure.
    if (seconds > 0)
      inputs.network_bytes_per_second =
          services::rate_per_second(before.network.bytes_received, after.network.bytes_received, seconds) +
          services::rate_per_second(before.network.bytes_sent, after.network.bytes_sent, seconds);
  }
  inputs.network_capacity_bytes_per_second = link_capacity_bytes_per_second();
  // One reason covers both network figures, and the missing rate takes precedence over a missing
  // capacity. When both are known the reason stays empty.
  if (!inputs.network_bytes_per_second)
    inputs.network_reason = {.text = "尚无两次采样，无法计算网络速率",
                             .key = {.key = "network_rate_needs_two_samples"}};
  else if (!inputs.network_capacity_bytes_per_second)
    inputs.network_reason = {.text = "网卡未报告链路速率", .key = {.key = "link_speed_unreported"}};
  std::vector<services::SystemSample> in_period;
  for (const auto& sample : samples)
    if (sample.at >= inputs.start && sample.at <= inputs.end) in_period.push_back(sample);
  // A difference needs two samples. With fewer, all three figures stay absent and are not reported
  // as 0.
  if (in_period.size() >= 2) {
    const auto& first = in_period.front();
    const auto& last = in_period.back();
    // Subtracts running counters, with the first capped at the last: from 120 to 150 gives 30,
    // while a counter that fell from 120 to 10 gives 0 instead of wrapping around.
    inputs.completed_in_period = last.completed_queries - std::min(last.completed_queries, first.completed_queries);
    inputs.failed_in_period = last.failed_queries - std::min(last.failed_queries, first.failed_queries);
    inputs.period_seconds_sampled = std::chrono::duration<double>(last.at - first.at).count();
  }
  inputs.statements = statement_totals(stats, std::nullopt);
  return local_performance_report(inputs);
}

// -- lock waits ---------------------------------------------------------------------------------------

CommandResult analyze_lock_waits(services::ConnectionService& service, const std::string& id) {
  TESSALINE_LOG_DEBUG("分析锁等待: {}", id);
  // Only the presence of a client is checked. It selects the reason, its key and the advice, while
  // the list of locks is empty and the wait times are null in both cases.
  bool open = service.manager().get_connection(id).has_value();
  // None of these servers reports lock waits; an empty list with the reason, never an invented one.
  json summary{{"avgWaitTime", nullptr},
               {"maxWaitTime", nullptr},
               {"mostBlockedTable", nullptr},
               {"recommendations", open ? json::array({"InfluxDB为时序数据库，建议优化查询时间范围"})
                                        : json::array({"检查数据库连接状态"})},
               {"totalLocks", 0}};
  return json{{"locks", json::array()},
              {"reason", open ? "此数据库不报告锁等待" : "连接未打开，无法读取锁等待"},
              {"reasonKey", open ? reason_key_json<json>({.key = "lock_waits_unreported"})
                                 : reason_key_json<json>({.key = "lock_waits_not_open"})},
              {"summary", summary}};
}

}  // namespace

// Binds each command name to its handler. The names in a list stand in the same order as the
// handler's parameters, so both must be changed together. An unnamed parameter is one the command
// accepts but does not use. The handlers take shared pointers by value, which keeps the services
// alive for the length of a call.
void register_server_commands(ipc::CommandTable& table) {
  using Storage = std::shared_ptr<services::QueryMetricsStorage>;
  using Stats = std::shared_ptr<services::PerformanceStats>;
  using Collector = std::shared_ptr<services::PerformanceCollector>;
  using Text = std::optional<std::string>;
  using Range = std::optional<PerformanceTimeRange>;
  // The monitoring mode and the time range are accepted, but they do not change the answer.
  table.add_async("get_performance_metrics_result",
                  {"connectionService", "connectionId", "monitoringMode", "timeRange"},
                  [](Service service, Text id, Text, Text) { return get_performance_metrics_result(*service, id); });
  table.add_async("get_performance_metrics", {"connectionService", "queryMetricsStorage", "connectionId", "timeRange"},
                  [](Service service, Storage storage, Text id, Text range) {
                    return get_performance_metrics(*service, *storage, id, range);
                  });
  // The connection id has to be passed, yet the report covers every connection that has a client.
  table.add_async("get_storage_analysis_report", {"connectionService", "connectionId"},
                  [](Service service, std::string) -> CommandResult {
                    TESSALINE_LOG_DEBUG("获取存储分析报告");
                    return JsonText{get_storage_analysis(*service).dump()};
                  });
  table.add_async("perform_health_check", {"connectionService", "connectionId"},
                  [](Service service, std::string id) { return perform_health_check(*service, id); });
  table.add_async("check_performance_monitoring_health", [] { return check_performance_monitoring_health(); });
  table.add_async("get_connection_pool_stats_perf", {"connectionService", "connectionId", "timeRange"},
                  [](Service service, std::string id, Range) { return get_connection_pool_stats_perf(*service, id); });
  table.add_async("detect_performance_bottlenecks", {"connectionService", "connectionId", "timeRange"},
                  [](Service service, std::string id, Range) -> CommandResult {
                    return JsonText{findings_json(detect_remote_bottlenecks(*service, id)).dump()};
                  });
  // Only the exact text "local" selects this machine; a missing mode or any other text means the
  // server.
  table.add_async("detect_performance_bottlenecks_with_mode",
                  {"connectionService", "connectionId", "monitoringMode", "timeRange"},
                  [](Service service, std::string id, Text mode, Range) -> CommandResult {
                    TESSALINE_LOG_DEBUG("检测性能瓶颈: {} (模式: {})", id,
                                        mode ? fmt::format("Some(\"{}\")", *mode) : std::string("None"));
                    auto found = mode && *mode == "local" ? detect_local_bottlenecks(*service, id)
                                                          : detect_remote_bottlenecks(*service, id);
                    return JsonText{findings_json(found).dump()};
                  });
  table.add_async("generate_performance_report",
                  {"connectionService", "queryMetricsStorage", "performanceStats", "connectionId", "timeRange"},
                  [](Service service, Storage storage, Stats stats, std::string id, Range range) {
                    return generate_performance_report(*service, *storage, *stats, id, range);
                  });
  table.add_async("generate_local_performance_report",
                  {"performanceCollector", "performanceStats", "connectionId", "timeRange", "monitoringMode"},
                  [](Collector collector, Stats stats, std::string id, Range range, Text mode) {
                    return generate_local_performance_report(*collector, *stats, id, range, mode);
                  });
  // The time range is not optional here, unlike in the other commands that take one, although the
  // answer does not depend on it.
  table.add_async(
      "analyze_lock_waits", {"connectionService", "connectionId", "timeRange"},
      [](Service service, std::string id, PerformanceTimeRange) { return analyze_lock_waits(*service, id); });
}

}  // namespace tessaline::commands::performance
