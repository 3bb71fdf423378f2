// Local monitoring: the machine sample, the system-monitoring switch, the slow-statement store
// and its tips, and the last hour's system series from the samples the collector took.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "commands/performance/families.hpp"
#include "commands/performance/local_sample.hpp"
#include "commands/performance/reasons.hpp"
#include "commands/performance/time_range.hpp"
#include "commands/register.hpp"
#include "ipc/command.hpp"
#include "services/performance/performance_collector.hpp"
#include "services/performance/performance_monitor.hpp"
#include "services/performance/performance_query_metrics.hpp"
#include "services/system_info.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands {

using ipc::CommandResult;
using ipc::JsonText;
using services::QueryMetricsStorage;
using utils::Json;
using OrderedJson = nlohmann::ordered_json;

namespace {

//! One long-lived processor sampler, so that a sample's CPU figure covers at least 200 ms.
services::CpuSampler& shared_cpu_sampler() {
  // Being a function-local static, the sampler is built on the first call and lives until the
  // program ends; the language makes sure that it is built once even if two first calls coincide.
  // A sampler made anew for each call would have no earlier reading to compare with.
  static services::CpuSampler sampler;
  return sampler;
}

}  // namespace

//! The machine now: the first real disk as df shows it, and the traffic of its network devices.
SystemMetrics collect_local_system_metrics() {
  SystemMetrics metrics;
  metrics.cpu_usage = shared_cpu_sampler().usage();
  metrics.cpu_count = static_cast<std::uint32_t>(services::CpuSampler::read_times().size());
  auto memory = services::read_memory();
  metrics.memory_total = memory.total;
  metrics.memory_available = memory.available;
  // Used memory is worked out as total less available, so memory that the system could hand out
  // again does not count as used. With 16 GB in total and 6 GB available, 10 GB are reported as
  // used.
  metrics.memory_used = memory.total - memory.available;
  metrics.memory_usage = services::memory_percent(memory);
  metrics.load_average = services::load_average();
  auto disks = services::list_disks();
  // Calling front() on an empty list is undefined, hence the test. When no disk is listed, the
  // disk fields keep the values that SystemMetrics starts with.
  if (!disks.empty()) {
    const auto& disk = disks.front();
    metrics.disk_total = disk.total;
    metrics.disk_used = disk.used();
    metrics.disk_available = disk.available;
    metrics.disk_usage = disk.usage_percent();
    metrics.disk_mount_point = disk.mount_point;
  }
  // The totals are added up from the very list that is stored in the metrics, so the interfaces
  // and the four sums below describe the same reading.
  metrics.interfaces = services::list_interfaces();
  auto traffic = services::traffic_totals(metrics.interfaces);
  metrics.network_bytes_received = traffic.bytes_received;
  metrics.network_bytes_sent = traffic.bytes_sent;
  metrics.network_packets_received = traffic.packets_received;
  metrics.network_packets_sent = traffic.packets_sent;
  return metrics;
}

namespace {

// Every storage error of the query metrics ends up as the same keyed reply. The cause is written
// to the log only, so the page learns that the store was unavailable but not why.
CommandResult store_failure(const utils::Error& cause) {
  TESSALINE_LOG_ERROR("获取查询指标存储锁失败: {}", cause);
  return std::unexpected(utils::Error("存储访问失败").with_key("storage_access_failed"));
}

CommandResult record_query_performance(QueryMetricsStorage& storage, const std::string& query,
                                       const std::string& database, const std::string& connection_id,
                                       std::uint64_t execution_time, std::uint64_t rows_returned) {
  TESSALINE_LOG_DEBUG("记录查询性能: {}ms", execution_time);
  // The time stored is the moment of this call, which comes after the statement has run, not the
  // moment it started.
  auto stored = storage.record(query, database, connection_id, execution_time, rows_returned, utils::utc_now());
  if (!stored) return store_failure(stored.error());
  return Json(nullptr);
}

// Ranks the recorded statements of all connections by execution time. No minimum duration applies,
// so quick statements appear too when there are few records; get_slow_query_log is the one that
// filters.
CommandResult get_slow_query_analysis(QueryMetricsStorage& storage, std::optional<std::uint64_t> limit) {
  TESSALINE_LOG_DEBUG("获取慢查询分析");
  auto records = storage.records();
  if (!records) return store_failure(records.error());
  // The sort is stable, so statements with equal times keep the order in which the storage
  // returned them and repeated calls do not shuffle them.
  std::stable_sort(records->begin(), records->end(),
                   [](const auto& a, const auto& b) { return a.execution_time > b.execution_time; });
  // The limit is capped by the number of records, so the loop below cannot run past the end: a
  // limit of 10 with 3 records keeps 3. The type is spelled out because std::min needs both sides
  // to be the same type, and size() need not return std::uint64_t.
  auto keep = std::min<std::uint64_t>(limit.value_or(50), records->size());
  OrderedJson list = OrderedJson::array();
  for (std::size_t index = 0; index < keep; ++index) list.push_back(services::record_json((*records)[index]));
  return JsonText{list.dump()};
}

// Reads a non-negative whole number from the page's options and gives the fallback for everything
// else: options that are not an object, a missing key, text, a fraction or a negative number. For
// "limit" with fallback 50, the value 20 gives 20, while -1, 2.5 and "20" give 50. Zero is
// accepted as given.
std::uint64_t option_count(const Json& options, const char* key, std::uint64_t fallback) {
  if (!options.is_object()) return fallback;
  auto found = options.find(key);
  if (found == options.end() || !found->is_number_unsigned()) {
    // This branch is also reached when the key is missing, so the iterator must be tested again
    // before it is used. A whole number may be held as signed even when it is not negative, and
    // such a value is still accepted.
    if (found != options.end() && found->is_number_integer() && found->get<std::int64_t>() >= 0)
      return found->get<std::uint64_t>();
    return fallback;
  }
  return found->get<std::uint64_t>();
}

// Answers with one connection's statements that reached the minimum duration, sorted and then cut
// to the limit. The options are read before the storage is asked, and bad ones fall back to
// defaults instead of failing the call.
CommandResult get_slow_query_log(QueryMetricsStorage& storage, const std::string& connection_id,
                                 const std::optional<Json>& options) {
  TESSALINE_LOG_DEBUG("获取慢查询日志: {}", connection_id);
  // Without options this is a JSON null, which is not an object, so both counts take their
  // fallbacks and the order stays by duration.
  Json given = options.value_or(Json());
  auto limit = option_count(given, "limit", 50);
  auto min_duration = option_count(given, "minDuration", 1000);
  std::string order_by = "duration";
  if (given.is_object())
    if (auto found = given.find("orderBy"); found != given.end() && found->is_string()) order_by = *found;
  auto records = storage.records();
  if (!records) return store_failure(records.error());
  std::vector<services::QueryPerformanceRecord> selected;
  // Matching records are moved out of the result, which is not used again after this loop. The
  // bound is inclusive: with the default of 1000, a statement of exactly 1000 ms is kept.
  for (auto& record : *records)
    if (record.connection_id == connection_id && record.execution_time >= min_duration)
      selected.push_back(std::move(record));
  // Only the exact text "timestamp" selects newest first. Any other orderBy, including an unknown
  // one, sorts by longest duration.
  if (order_by == "timestamp")
    std::stable_sort(selected.begin(), selected.end(),
                     [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });
  else
    std::stable_sort(selected.begin(), selected.end(),
                     [](const auto& a, const auto& b) { return a.execution_time > b.execution_time; });
  Json queries = Json::array();
  for (std::size_t index = 0; index < std::min<std::uint64_t>(limit, selected.size()); ++index) {
    const auto& record = selected[index];
    // A record stands for a single execution and equal statements are not grouped. That is why the
    // average, longest and shortest durations are the same number and the frequency is 1.
    queries.push_back(Json{{"avgDuration", record.execution_time},
                           {"database", record.database},
                           {"duration", record.execution_time},
                           {"frequency", 1},
                           {"lastExecuted", utils::format_rfc3339(record.timestamp)},
                           {"maxDuration", record.execution_time},
                           {"minDuration", record.execution_time},
                           {"query", record.query},
                           {"rowsReturned", record.rows_returned},
                           {"user", "unknown"}});
  }
  OrderedJson answer;
  // The list and the answer use different JSON types, so the list crosses over through its text.
  // The items keep the key order they had in that text.
  answer["queries"] = OrderedJson::parse(queries.dump());
  // The total counts every match before the limit is applied: with 120 matches and a limit of 50,
  // the page gets 50 queries and a total of 120.
  answer["total"] = selected.size();
  return JsonText{answer.dump()};
}

// A statement that cannot be analysed is reported as invalid input under query_unanalysable; the
// analyser's own error is not passed on.
CommandResult get_query_optimization_suggestions(const std::string& query) {
  TESSALINE_LOG_DEBUG("获取查询优化建议");
  auto tips = services::get_query_optimization_tips(query);
  if (!tips) return std::unexpected(utils::Error::invalid_input("无法分析查询").with_key("query_unanalysable"));
  return JsonText{services::optimization_json(*tips).dump()};
}

// JSON has no notation for NaN or infinity, so those are turned into null just like a missing
// figure.
Json number_or_null(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

// For byte and packet rates, which the page gets as whole numbers: 1536.9 becomes 1536. The tests
// must come before the cast, because converting a negative or non-finite double to an unsigned
// integer is undefined.
Json whole_or_null(std::optional<double> value) {
  if (!value || !std::isfinite(*value) || *value < 0) return nullptr;
  return static_cast<std::uint64_t>(*value);
}

}  // namespace

//! The series of the last hour from the samples actually taken: at most one per five minutes, the
//! newest measured now. Rates are per second over the interval before each sample (five seconds at
//! least); a sample with no earlier one to compare with has no rates.
Json system_performance_series(const std::vector<services::SystemSample>& taken, utils::UtcTime now) {
  // The samples in `taken` must be in time order, oldest first, since both backward searches below
  // stop at the first sample that fits.
  constexpr auto STEP = std::chrono::minutes(5);
  std::vector<std::size_t> chosen;  // indexes into `taken`, newest first
  for (int k = 0; k < 12; ++k) {
    // Slot k runs from just after `lower` up to and including `upper`. With now at 12:00, slot 0
    // covers 11:55 to 12:00 and slot 11 covers 11:00 to 11:05. The slots do not overlap, so a
    // sample can be chosen once at most.
    auto upper = now - STEP * k, lower = now - STEP * (k + 1);
    // Walks back from the newest sample to the first one not later than the slot's end. If that
    // sample also lies after the slot's start, it represents the slot; if not, the slot is empty
    // and adds no point, and older samples need not be looked at.
    for (std::size_t index = taken.size(); index-- > 0;) {
      if (taken[index].at > upper) continue;
      if (taken[index].at > lower) chosen.push_back(index);
      break;
    }
  }
  // The slots were visited from newest to oldest, whereas the series is given from oldest to
  // newest.
  std::reverse(chosen.begin(), chosen.end());
  Json cpu = Json::array(), memory = Json::array(), disk = Json::array(), network = Json::array(),
       connections = Json::array(), queries = Json::array();
  for (auto index : chosen) {
    const auto& sample = taken[index];
    // Rates over a few seconds at least: the sample taken for this call may follow the
    // collector's last one closely, and a rate over a fraction of a second is noise.
    const services::SystemSample* before = nullptr;
    // Looks through all earlier samples, not just the chosen ones, for the nearest that is at
    // least five seconds older. With samples at 0, 60 and 62 seconds, the last one skips its
    // neighbour two seconds away and is compared with the one at 0. For the first sample the loop
    // body does not run, and `before` stays null.
    for (std::size_t earlier = index; earlier-- > 0;)
      if (sample.at - taken[earlier].at >= std::chrono::seconds(5)) {
        before = &taken[earlier];
        break;
      }
    auto stamp = utils::format_rfc3339(sample.at);
    cpu.push_back({{"timestamp", stamp}, {"usage", number_or_null(sample.cpu_usage)}});
    memory.push_back(
        {{"available", sample.memory_available}, {"timestamp", stamp}, {"usage", number_or_null(sample.memory_usage)}});
    std::optional<double> seconds;
    if (before) seconds = std::chrono::duration<double>(sample.at - before->at).count();
    // The test inside does not replace the `before ?` at each call: the arguments are read through
    // that pointer before this body runs, so a null one must be caught by the caller.
    auto rate = [&](std::uint64_t old_value, std::uint64_t new_value) -> std::optional<double> {
      if (!seconds || !(*seconds > 0)) return std::nullopt;
      return services::rate_per_second(old_value, new_value, *seconds);
    };
    Json disk_point{{"timestamp", stamp}};
    // Operations per second keep their fraction, as a slow disk may do less than one; the byte
    // rates below are cut to whole numbers.
    disk_point["readIops"] = number_or_null(before ? rate(before->disk.reads, sample.disk.reads) : std::nullopt);
    disk_point["writeIops"] = number_or_null(before ? rate(before->disk.writes, sample.disk.writes) : std::nullopt);
    disk_point["readThroughput"] =
        whole_or_null(before ? rate(before->disk.read_bytes, sample.disk.read_bytes) : std::nullopt);
    disk_point["writeThroughput"] =
        whole_or_null(before ? rate(before->disk.written_bytes, sample.disk.written_bytes) : std::nullopt);
    Json network_point{{"timestamp", stamp}};
    network_point["bytesIn"] =
        whole_or_null(before ? rate(before->network.bytes_received, sample.network.bytes_received) : std::nullopt);
    network_point["bytesOut"] =
        whole_or_null(before ? rate(before->network.bytes_sent, sample.network.bytes_sent) : std::nullopt);
    network_point["packetsIn"] =
        whole_or_null(before ? rate(before->network.packets_received, sample.network.packets_received) : std::nullopt);
    network_point["packetsOut"] =
        whole_or_null(before ? rate(before->network.packets_sent, sample.network.packets_sent) : std::nullopt);
    // Only figures that need a predecessor get a reason. The processor and memory points are
    // complete by themselves, and the query point sets its own reason further down.
    if (!before)
      for (auto* point : {&disk_point, &network_point}) {
        (*point)["reason"] = "首个采样点，尚无可比较的前一采样";
        (*point)["reasonKey"] = performance::reason_key_json<Json>({.key = "first_sample"});
      }
    disk.push_back(std::move(disk_point));
    network.push_back(std::move(network_point));
    // Idle is what remains of the connections seen once the active ones are taken off: 5 seen with
    // 2 active gives 3 idle. This relies on the active ones being counted among those seen.
    connections.push_back({{"active", sample.connections_active},
                           {"idle", sample.connections_seen - sample.connections_active},
                           {"timestamp", stamp},
                           {"total", sample.connections_seen}});
    Json query_point{{"executing", sample.executing_queries}, {"queued", 0}, {"timestamp", stamp}};
    if (before) {
      // These are numbers of statements since the earlier sample, not rates: 100 then 130 gives
      // 30. Taking off the smaller of the two counters keeps the subtraction from wrapping when a
      // counter has gone down: 120 then 5 gives 0.
      query_point["completed"] =
          sample.completed_queries - std::min(sample.completed_queries, before->completed_queries);
      query_point["failed"] = sample.failed_queries - std::min(sample.failed_queries, before->failed_queries);
    } else {
      // Null says that the number is unknown; a zero would claim that no statement finished.
      query_point["completed"] = nullptr;
      query_point["failed"] = nullptr;
      query_point["reason"] = "首个采样点，尚无可比较的前一采样";
      query_point["reasonKey"] = performance::reason_key_json<Json>({.key = "first_sample"});
    }
    queries.push_back(std::move(query_point));
  }
  return Json{{"connections", connections}, {"cpu", cpu},         {"disk", disk},
              {"memory", memory},           {"network", network}, {"queries", queries}};
}

namespace {

// Joins the collector's samples of the past hour with one taken for this call, so the newest point
// is current even if the collector last ran some time ago.
CommandResult get_system_performance_metrics(services::PerformanceCollector& collector,
                                             const std::string& connection_id, const std::optional<std::string>& mode) {
  TESSALINE_LOG_DEBUG("获取系统性能指标: {}, 模式: {}", connection_id, mode ? *mode : std::string("None"));
  auto metrics = collect_local_system_metrics();
  auto now = utils::utc_now();
  auto taken = collector.samples_since(now - std::chrono::hours(1));
  services::MemoryFigures memory{.total = metrics.memory_total, .available = metrics.memory_available};
  // The new sample has to be appended last, because the series expects samples in time order. It
  // reuses the processor and memory figures read above.
  taken.push_back(collector.sample_with(metrics.cpu_usage, memory));
  // The end of the series is the new sample's own time, not `now`, which was read earlier: a
  // sample stamped after the end would fall outside the newest slot and be left out. The list
  // cannot be empty here, since a sample was just added.
  return system_performance_series(taken, taken.back().at);
}

}  // namespace

// As the argument names and the lambda parameters are listed in the same order, a parameter
// without a name still has to hold its place. The monitoring commands work on one shared monitor,
// and the server commands are added to the same table at the end.
void register_performance_commands(ipc::CommandTable& table) {
  using Storage = std::shared_ptr<QueryMetricsStorage>;
  using Monitor = std::shared_ptr<services::SystemMonitor>;
  table.add_async("start_system_monitoring", {"systemMonitor"}, [](Monitor monitor) {
    monitor->start();
    return Json(nullptr);
  });
  table.add_async("stop_system_monitoring", {"systemMonitor"}, [](Monitor monitor) {
    monitor->stop();
    return Json(nullptr);
  });
  table.add_async("get_system_monitoring_status", {"systemMonitor"},
                  [](Monitor monitor) { return Json(monitor->running()); });
  table.add_async(
      "record_query_performance",
      {"queryMetricsStorage", "query", "database", "connectionId", "executionTime", "rowsReturned", "success"},
      [](Storage storage, std::string query, std::string database, std::string connection_id,
         std::uint64_t execution_time, std::uint64_t rows_returned, bool) {
        return record_query_performance(*storage, query, database, connection_id, execution_time, rows_returned);
      });
  table.add_async(
      "get_slow_query_analysis", {"queryMetricsStorage", "limit"},
      [](Storage storage, std::optional<std::uint64_t> limit) { return get_slow_query_analysis(*storage, limit); });
  table.add_async("get_slow_query_log", {"queryMetricsStorage", "connectionId", "options"},
                  [](Storage storage, std::string connection_id, std::optional<Json> options) {
                    return get_slow_query_log(*storage, connection_id, options);
                  });
  table.add_async("get_query_optimization_suggestions", {"query"},
                  [](std::string query) { return get_query_optimization_suggestions(query); });
  table.add_async("get_system_performance_metrics",
                  {"performanceCollector", "connectionId", "timeRange", "monitoringMode"},
                  [](std::shared_ptr<services::PerformanceCollector> collector, std::string connection_id,
                     std::optional<PerformanceTimeRange>, std::optional<std::string> mode) {
                    return get_system_performance_metrics(*collector, connection_id, mode);
                  });
  performance::register_server_commands(table);
}

}  // namespace tessaline::commands
