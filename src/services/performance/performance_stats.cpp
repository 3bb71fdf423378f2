/*
 * Counts statements as they start and finish, and keeps the running figures of the data source
 * they ran on. A start creates the entry or raises its in-flight count; the matching end lowers
 * that count and folds the time into totals, extremes and average. The today counters have no
 * timer of their own: they are cleared when an end, or a read that resets, comes on a later UTC
 * day. Entries, history points and the statement sink have a mutex each, so a slow sink does not
 * hold up the counting.
 */
#include "services/performance/performance_stats.hpp"

#include <mutex>

#include "utils/logger.hpp"

namespace tessaline::services {

// Compares whole UTC days, not elapsed hours: a last reset at 23:59 and a call at 00:01 clear the
// counters after two minutes. A clock that went back to an earlier day changes nothing. The caller
// must hold the lock that guards the entry.
void reset_daily_stats(DatasourceStats& stats, utils::UtcTime now) {
  auto today = std::chrono::floor<std::chrono::days>(now);
  if (today <= std::chrono::floor<std::chrono::days>(stats.last_reset)) return;
  TESSALINE_LOG_DEBUG("重置 {}/{} 的今日统计", stats.connection_id, stats.database);
  stats.today_queries = 0;
  stats.slow_queries_today = 0;
  stats.last_reset = now;
}

utils::UtcTime PerformanceStats::now() const {
  if (fixed_now_) return *fixed_now_;
  return utils::utc_now();
}

void PerformanceStats::set_clock_for_tests(std::optional<utils::UtcTime> now) {
  std::unique_lock lock(mutex_);
  fixed_now_ = now;
}

void PerformanceStats::record_query_start(const DatasourceKey& key, std::string_view connection_id,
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

void PerformanceStats::record_query_end(const DatasourceKey& key, double execution_ms, bool success) {
  std::unique_lock lock(mutex_);
  auto found = stats_.find(key);
  if (found == stats_.end()) return;
  auto& stats = found->second;
  auto finished = now();
  // Must come before the counting: a statement that ends just after midnight then counts as the
  // first of the new day instead of being wiped with the old one.
  reset_daily_stats(stats, finished);
  // The count is unsigned, so lowering it from 0 would wrap to a huge number.
  if (stats.active_queries > 0) --stats.active_queries;
  ++stats.today_queries;
  ++stats.total_queries;
  if (success)
    ++stats.successful_queries;
  else
    ++stats.failed_queries;
  stats.total_execution_time += execution_ms;
  // The minimum starts at the largest double, so the first statement's time always replaces it.
  stats.min_execution_time = std::min(stats.min_execution_time, execution_ms);
  stats.max_execution_time = std::max(stats.max_execution_time, execution_ms);
  // The divisor is at least 1, because one of the two counters was raised just above. Times of 100
  // and 300 ms give 400 / 2 = 200.
  stats.average_execution_time =
      stats.total_execution_time / static_cast<double>(stats.successful_queries + stats.failed_queries);
  if (execution_ms > 1000) ++stats.slow_queries_today;
  stats.last_query_time = finished;
  TESSALINE_LOG_DEBUG("记录查询完成: {} - {}ms (成功: {})", key, execution_ms, success);
}

// Copies the entry without a daily reset, so after midnight its today counters still show the
// earlier day until something resets them.
std::optional<DatasourceStats> PerformanceStats::get(const DatasourceKey& key) const {
  std::shared_lock lock(mutex_);
  auto found = stats_.find(key);
  if (found == stats_.end()) return std::nullopt;
  return found->second;
}

std::map<DatasourceKey, DatasourceStats> PerformanceStats::snapshot() const {
  std::shared_lock lock(mutex_);
  return stats_;
}

void PerformanceStats::record_statement(const FinishedStatement& statement) const {
  // Held during the call, so the sink sees one statement at a time. A sink that calls back into
  // this method or the setter would lock the same mutex twice.
  std::lock_guard lock(sink_mutex_);
  if (sink_) sink_(statement);
}

void PerformanceStats::set_statement_sink(std::function<void(const FinishedStatement&)> sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

std::vector<DatasourceStats> PerformanceStats::snapshot_datasource_stats() {
  // Exclusive although it reads, since the reset may write to the entries.
  std::unique_lock lock(mutex_);
  auto at = now();
  std::vector<DatasourceStats> copies;
  copies.reserve(stats_.size());
  for (auto& [key, stats] : stats_) {
    reset_daily_stats(stats, at);
    copies.push_back(stats);
  }
  return copies;
}

std::optional<DatasourceStats> PerformanceStats::get_datasource_stats(const DatasourceKey& key) {
  std::unique_lock lock(mutex_);
  auto found = stats_.find(key);
  if (found == stats_.end()) return std::nullopt;
  reset_daily_stats(found->second, now());
  return found->second;
}

// The caller holds history_mutex_ exclusively. A point exactly as old as the retention is dropped
// too.
std::size_t PerformanceStats::drop_expired_locked(utils::UtcTime now) {
  auto cutoff = now - HISTORY_RETENTION;
  auto before = history_.size();
  // Points arrive in time order; one taken before the clock went back stays until it expires.
  std::erase_if(history_, [cutoff](const PerformanceHistoryPoint& point) { return point.timestamp <= cutoff; });
  return before - history_.size();
}

void PerformanceStats::add_history_point(PerformanceHistoryPoint point) {
  std::unique_lock lock(history_mutex_);
  history_.push_back(std::move(point));
  drop_expired_locked(now());
  TESSALINE_LOG_DEBUG("添加历史数据点，当前历史记录数: {}", history_.size());
}

std::size_t PerformanceStats::cleanup_old_history() {
  std::unique_lock lock(history_mutex_);
  auto before = history_.size();
  auto dropped = drop_expired_locked(now());
  if (dropped > 0) TESSALINE_LOG_INFO("清理过期历史数据: {} -> {}", before, history_.size());
  return dropped;
}

std::vector<PerformanceHistoryPoint> PerformanceStats::history_of(std::string_view connection_id,
                                                                  std::string_view database,
                                                                  utils::UtcTime after) const {
  std::shared_lock lock(history_mutex_);
  std::vector<PerformanceHistoryPoint> points;
  for (const auto& point : history_)
    if (point.connection_id == connection_id && point.database == database && point.timestamp > after)
      points.push_back(point);
  return points;
}

std::size_t PerformanceStats::history_size() const {
  std::shared_lock lock(history_mutex_);
  return history_.size();
}

}  // namespace tessaline::services
