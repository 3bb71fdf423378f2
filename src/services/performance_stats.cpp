/*
 * Keeps running statement figures for data sources in one map behind a reader-writer lock. A start
 * creates the entry or raises its in-flight count, and the end that follows settles the count,
 * totals, extremes and average. The today counters are cleared lazily, by the first end on a later
 * UTC day, so the readers here may return an earlier day's values.
 */
#include "services/performance_stats.hpp"

#include <mutex>

#include "utils/logger.hpp"

namespace tessaline::services {

// Works on calendar days: 23:59 to 00:01 is a new day, while 00:01 to 23:59 is not. The caller
// guards the entry.
void reset_daily_stats(DatasourceStats& stats, utils::UtcTime now) {
  auto today = std::chrono::floor<std::chrono::days>(now);
  if (today <= std::chrono::floor<std::chrono::days>(stats.last_reset)) return;
  TESSALINE_LOG_DEBUG("重置 {}/{} 的今日统计", stats.connection_id, stats.database);
  stats.today_queries = 0;
  stats.slow_queries_today = 0;
  stats.last_reset = now;
}

// Reads fixed_now_ without locking, as its callers already hold mutex_ and locking it again would
// deadlock.
utils::UtcTime PerformanceStats::now() const {
  if (fixed_now_) return *fixed_now_;
  return utils::utc_now();
}

void PerformanceStats::set_clock_for_tests(std::optional<utils::UtcTime> now) {
  std::unique_lock lock(mutex_);
  fixed_now_ = now;
}

void PerformanceStats::record_query_start(const std::string& key, std::string_view connection_id,
                                          std::string_view database) {
  std::unique_lock lock(mutex_);
  auto found = stats_.find(key);
  if (found != stats_.end()) {
    ++found->second.active_queries;
    return;
  }
  auto created = now();
  stats_.emplace(key, DatasourceStats{.connection_id = std::string(connection_id),
                                      .database = std::string(database),
                                      .created_at = created,
                                      .last_reset = created,
                                      .active_queries = 1});
}

void PerformanceStats::record_query_end(const std::string& key, double execution_ms, bool success) {
  std::unique_lock lock(mutex_);
  auto found = stats_.find(key);
  if (found == stats_.end()) return;
  auto& stats = found->second;
  auto finished = now();
  // Runs before the counters are raised, or the first statement of a new day would be erased with
  // the old figures.
  reset_daily_stats(stats, finished);
  // Stops at 0, since the unsigned count would wrap.
  if (stats.active_queries > 0) --stats.active_queries;
  ++stats.today_queries;
  ++stats.total_queries;
  if (success)
    ++stats.successful_queries;
  else
    ++stats.failed_queries;
  stats.total_execution_time += execution_ms;
  stats.min_execution_time = std::min(stats.min_execution_time, execution_ms);
  stats.max_execution_time = std::max(stats.max_execution_time, execution_ms);
  // One of the two counters was just raised, so the divisor is never 0.
  stats.average_execution_time =
      stats.total_execution_time / static_cast<double>(stats.successful_queries + stats.failed_queries);
  if (execution_ms > 1000) ++stats.slow_queries_today;
  stats.last_query_time = finished;
  TESSALINE_LOG_DEBUG("记录查询完成: {} - {}ms (成功: {})", key, execution_ms, success);
}

std::optional<DatasourceStats> PerformanceStats::get(const std::string& key) const {
  std::shared_lock lock(mutex_);
  auto found = stats_.find(key);
  if (found == stats_.end()) return std::nullopt;
  return found->second;
}

std::map<std::string, DatasourceStats> PerformanceStats::snapshot() const {
  std::shared_lock lock(mutex_);
  return stats_;
}

}  // namespace tessaline::services
