/*
 * Samples the machine and the query statistics at a fixed period on a background thread. Each
 * cycle keeps a system sample for a limited time and adds one history point per data source to the
 * store, with rates worked out from the totals of the previous cycle. state_mutex_ covers
 * starting, stopping and waiting, samples_mutex_ the kept samples, and cycle_mutex_ the previous
 * totals. Stopping wakes the waits and joins the thread.
 */
#include "services/performance/performance_collector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "services/system_info.hpp"
#include "utils/logger.hpp"

namespace tessaline::services {

namespace {

// CPU usage comes from the difference between two readings, so some time has to pass between them.
constexpr auto CPU_PAUSE = std::chrono::milliseconds(200);

double seconds_between(utils::UtcTime from, utils::UtcTime to) {
  return std::chrono::duration<double>(to - from).count();
}

// Drops the fraction and clamps: 2.9 gives 2, negative values and NaN give 0. The upper bound is
// tested before the cast, because converting an out-of-range double is undefined.
std::uint32_t saturate_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// With 16 units in total and 4 available the result is 75. A total of zero gives 0 instead of a
// division by zero.
double memory_percent(const MemoryFigures& memory) {
  if (memory.total == 0) return 0;
  return static_cast<double>(memory.total - memory.available) / static_cast<double>(memory.total) * 100.0;
}

// Say the totals went from 100 to 130 queries, 4 to 6 failures and 5000 to 5600 ms within 30
// seconds. That is half a minute, so the point gets 60 queries per minute, 4 errors per minute and
// a latency of 600 / 30 = 20 ms.
PerformanceHistoryPoint history_point(const DatasourceStats& stats, const std::optional<CycleBase>& previous,
                                      utils::UtcTime at, float cpu_usage, double memory_usage) {
  PerformanceHistoryPoint point{.connection_id = stats.connection_id,
                                .database = stats.database,
                                .timestamp = at,
                                .queries_per_minute = std::nullopt,
                                .latency_ms = stats.average_execution_time,
                                .errors = std::nullopt,
                                .cpu_usage = cpu_usage,
                                .memory_usage = memory_usage};
  // Without a base the rates stay empty rather than zero, and the latency is the source's overall
  // mean.
  if (!previous) return point;
  // A store entry is never reset, so a total below the base only follows a clock that went back.
  auto completed = stats.total_queries >= previous->total_queries ? stats.total_queries - previous->total_queries : 0;
  auto failed = stats.failed_queries >= previous->failed_queries ? stats.failed_queries - previous->failed_queries : 0;
  double minutes = seconds_between(previous->at, at) / 60.0;
  // These are wall-clock times, so the interval can be zero or negative; the rates then stay
  // empty.
  if (!(minutes > 0)) return point;
  point.queries_per_minute = static_cast<double>(completed) / minutes;
  point.errors = saturate_u32(static_cast<double>(failed) / minutes);
  // The mean time of the statements of this interval; without any, the source's overall mean.
  if (completed > 0)
    point.latency_ms = (stats.total_execution_time - previous->total_execution_time) / static_cast<double>(completed);
  return point;
}

PerformanceCollector::PerformanceCollector(std::shared_ptr<PerformanceStats> store, std::chrono::milliseconds period)
    : store_(std::move(store)), period_(period) {}

// Destroying a std::thread that is still joinable would end the program.
PerformanceCollector::~PerformanceCollector() { stop(); }

void PerformanceCollector::start() {
  std::lock_guard lock(state_mutex_);
  // A second start does nothing. After stop() the member is empty, so the collector can be started
  // again.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run_performance_collector(); });
  // Written by the caller, so that it keeps its place among the caller's records.
  TESSALINE_LOG_INFO("性能数据采集器已启动");
}

void PerformanceCollector::stop() {
  std::thread ending;
  {
    std::lock_guard lock(state_mutex_);
    stopping_ = true;
    // The thread is moved out under the lock but joined without it: the loop needs this mutex to
    // see stopping_, so joining while holding it would deadlock.
    ending = std::move(thread_);
  }
  wake_.notify_all();
  if (ending.joinable()) ending.join();
}

bool PerformanceCollector::pause_for(std::chrono::milliseconds pause) {
  std::unique_lock lock(state_mutex_);
  // True when the whole pause passed, false as soon as a stop is requested, even one made before
  // the call.
  return !wake_.wait_for(lock, pause, [this] { return stopping_; });
}

void PerformanceCollector::run_performance_collector() {
  // Fixed rate: each tick is due one period after the previous one was due, so the cycles' own
  // time does not add up; a tick missed while the machine slept fires once, not many times.
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    run_cycle();
    due += period_;
    auto now = std::chrono::steady_clock::now();
    // With a period of 1000 ms and a cycle that ends at 2500, the next one runs at once and the
    // one after is due at 3500.
    if (due < now) due = now;
    std::unique_lock lock(state_mutex_);
    if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
  }
}

SystemSample PerformanceCollector::sample_now() {
  auto before = CpuSampler::read_times();
  pause_for(CPU_PAUSE);
  auto after = CpuSampler::read_times();
  return sample_with(CpuSampler::mean_usage(before, after), read_memory());
}

SystemSample PerformanceCollector::sample_with(double cpu_usage, const MemoryFigures& memory) {
  SystemSample sample;
  sample.cpu_usage = cpu_usage;
  sample.memory_usage = memory_percent(memory);
  sample.memory_available = memory.available;
  sample.disk = disk_io_totals();
  auto interfaces = list_interfaces();
  sample.network = traffic_totals(interfaces);
  // Several entries can share a connection id. Their query counts are added up, but the sets count
  // the connection once.
  std::set<std::string> seen, active;
  for (const auto& [key, stats] : store_->snapshot()) {
    sample.completed_queries += stats.total_queries;
    sample.failed_queries += stats.failed_queries;
    sample.executing_queries += stats.active_queries;
    seen.insert(stats.connection_id);
    if (stats.active_queries > 0) active.insert(stats.connection_id);
  }
  sample.connections_seen = seen.size();
  sample.connections_active = active.size();
  sample.at = utils::utc_now();
  return sample;
}

void PerformanceCollector::run_cycle() {
  TESSALINE_LOG_DEBUG("开始采集性能数据");
  auto sample = sample_now();
  TESSALINE_LOG_DEBUG("系统资源: CPU {}%, 内存 {}%", sample.cpu_usage, sample.memory_usage);
  {
    // Held only to store and trim, so readers do not wait for the sampling.
    std::lock_guard lock(samples_mutex_);
    samples_.push_back(sample);
    while (!samples_.empty() && samples_.front().at <= sample.at - SAMPLE_RETENTION) samples_.pop_front();
  }
  std::lock_guard cycle(cycle_mutex_);
  auto stats = store_->snapshot_datasource_stats();
  // One time for the whole cycle: it stamps every point and is the start of each source's next
  // interval.
  auto at = utils::utc_now();
  for (const auto& one : stats) {
    auto key = datasource_key(one.connection_id, one.database);
    auto found = previous_.find(key);
    std::optional<CycleBase> previous;
    if (found != previous_.end()) previous = found->second;
    store_->add_history_point(
        history_point(one, previous, at, static_cast<float>(sample.cpu_usage), sample.memory_usage));
    // Replaced only after the point is computed; otherwise the interval would be empty.
    previous_[key] = CycleBase{.total_queries = one.total_queries,
                               .failed_queries = one.failed_queries,
                               .total_execution_time = one.total_execution_time,
                               .at = at};
  }
  TESSALINE_LOG_DEBUG("性能数据采集完成");
  store_->cleanup_old_history();
}

// Strictly later than `after`, so a caller that passes the time of its last sample does not get
// that one again.
std::vector<SystemSample> PerformanceCollector::samples_since(utils::UtcTime after) const {
  std::lock_guard lock(samples_mutex_);
  std::vector<SystemSample> copies;
  for (const auto& sample : samples_)
    if (sample.at > after) copies.push_back(sample);
  return copies;
}

}  // namespace tessaline::services
