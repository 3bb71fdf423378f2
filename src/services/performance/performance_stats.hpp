#pragma once
// Per-data-source statement statistics (shared state object performanceStats), keyed by
// "{connection id}/{database}". The query commands count every statement in and out; the
// performance commands read the same map.
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "utils/rfc3339.hpp"

namespace tessaline::services {

//! The key of a source's entry: its connection id and database name joined by a slash.
using DatasourceKey = std::string;

inline DatasourceKey datasource_key(std::string_view connection_id, std::string_view database) {
  DatasourceKey key;
  key.reserve(connection_id.size() + 1 + database.size());
  key.append(connection_id).append(1, '/').append(database);
  return key;
}

struct DatasourceStats {
  std::string connection_id;
  std::string database;
  std::uint64_t today_queries = 0;
  std::uint64_t total_queries = 0;
  std::uint64_t successful_queries = 0;
  std::uint64_t failed_queries = 0;
  double total_execution_time = 0;
  double average_execution_time = 0;
  double min_execution_time = std::numeric_limits<double>::max();
  double max_execution_time = 0;
  utils::UtcTime created_at{};
  utils::UtcTime last_reset{};
  std::uint32_t active_queries = 0;
  std::uint32_t slow_queries_today = 0;
  std::optional<utils::UtcTime> last_query_time{};
};

//! Starts the today counters afresh when the UTC date has moved on since the last reset.
void reset_daily_stats(DatasourceStats& stats, utils::UtcTime now);

//! One source's figures of one collector cycle, measured over the time since the previous cycle.
//! The rates are absent in the source's first cycle: there is no interval to measure them over yet.
struct PerformanceHistoryPoint {
  std::string connection_id;
  std::string database;
  utils::UtcTime timestamp{};
  std::optional<double> queries_per_minute;
  double latency_ms = 0;
  std::optional<std::uint32_t> errors;
  float cpu_usage = 0;
  double memory_usage = 0;
};

//! A finished statement as the slow-statement log sees it.
struct FinishedStatement {
  const std::string& connection_id;
  const std::string& database;
  const std::string& query;  //!< as it may be kept: its secrets masked
  std::uint64_t execution_ms;
  std::uint64_t rows;
  bool success;
};

//! How long the collector's history keeps a point.
inline constexpr auto HISTORY_RETENTION = std::chrono::hours(24);

class PerformanceStats {
 public:
  //! One more statement of the key in flight; the key's entry is created on its first statement.
  void record_query_start(const DatasourceKey& key, std::string_view connection_id, std::string_view database);
  //! A statement of the key finished after `execution_ms`; nothing happens for an unknown key.
  void record_query_end(const DatasourceKey& key, double execution_ms, bool success);

  //! The statement's text and outcome for the slow-statement log, after its end was counted.
  void record_statement(const FinishedStatement& statement) const;
  void set_statement_sink(std::function<void(const FinishedStatement&)> sink);

  std::optional<DatasourceStats> get(const DatasourceKey& key) const;
  std::map<DatasourceKey, DatasourceStats> snapshot() const;

  //! Copies of every entry after its daily reset.
  std::vector<DatasourceStats> snapshot_datasource_stats();
  std::optional<DatasourceStats> get_datasource_stats(const DatasourceKey& key);

  //! Appends a point and drops the points older than the retention.
  void add_history_point(PerformanceHistoryPoint point);
  //! Drops the points older than the retention; answers how many were dropped.
  std::size_t cleanup_old_history();
  //! The source's points later than `after`, oldest first.
  std::vector<PerformanceHistoryPoint> history_of(std::string_view connection_id, std::string_view database,
                                                  utils::UtcTime after) const;
  std::size_t history_size() const;

  //! For tests: the clock the next records read (nullopt: the system clock).
  void set_clock_for_tests(std::optional<utils::UtcTime> now);

 private:
  utils::UtcTime now() const;

  mutable std::shared_mutex mutex_;
  std::map<DatasourceKey, DatasourceStats> stats_;
  std::optional<utils::UtcTime> fixed_now_;

  std::size_t drop_expired_locked(utils::UtcTime now);

  mutable std::shared_mutex history_mutex_;
  std::deque<PerformanceHistoryPoint> history_;

  mutable std::mutex sink_mutex_;
  std::function<void(const FinishedStatement&)> sink_;
};

}  // namespace tessaline::services
