#pragma once
// Per-data-source statement statistics (shared state object performanceStats), keyed by
// "{connection id}/{database}". The query commands count every statement in and out; the
// performance commands read the same map.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "utils/rfc3339.hpp"

namespace tessaline::services {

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

class PerformanceStats {
 public:
  //! One more statement of the key in flight; the key's entry is created on its first statement.
  void record_query_start(const std::string& key, std::string_view connection_id, std::string_view database);
  //! A statement of the key finished after `execution_ms`; nothing happens for an unknown key.
  void record_query_end(const std::string& key, double execution_ms, bool success);

  std::optional<DatasourceStats> get(const std::string& key) const;
  std::map<std::string, DatasourceStats> snapshot() const;

  //! For tests: the clock the next records read (nullopt: the system clock).
  void set_clock_for_tests(std::optional<utils::UtcTime> now);

 private:
  utils::UtcTime now() const;

  mutable std::shared_mutex mutex_;
  std::map<std::string, DatasourceStats> stats_;
  std::optional<utils::UtcTime> fixed_now_;
};

}  // namespace tessaline::services
