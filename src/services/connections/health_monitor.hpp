#pragma once
// The health monitor: while it runs, a task tests every registered connection at a fixed interval
// and hands each result, as a health record, to its sink.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "database/connections/connection.hpp"
#include "utils/connection_status.hpp"
#include "utils/error.hpp"
#include "utils/json_fwd.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services {

//! Health-monitor intervals outside this range are refused: zero would spin, and a period beyond a
//! day is no monitoring.
inline constexpr std::uint64_t MIN_MONITOR_INTERVAL_SECONDS = 1;
inline constexpr std::uint64_t MAX_MONITOR_INTERVAL_SECONDS = 86'400;
inline constexpr std::uint64_t DEFAULT_MONITOR_INTERVAL_SECONDS = 30;

//! Receives every health record of the monitor (the page's "connection_health_update" event).
using HealthRecordSink = std::function<void(const utils::Json& record)>;

//! The health record of one tested connection: "type", "connection_id", "health" (the test
//! result) and "timestamp" (RFC 3339 with the offset written +00:00).
utils::Json make_health_record(std::string_view connection_id, const utils::ConnectionTestResult& result,
                               utils::UtcTime now);

class HealthMonitor {
 public:
  explicit HealthMonitor(std::shared_ptr<database::ConnectionManager> manager);
  //! Ends the task and waits for it.
  ~HealthMonitor();
  HealthMonitor(const HealthMonitor&) = delete;
  HealthMonitor& operator=(const HealthMonitor&) = delete;

  //! Starts the task unless it runs (then a warning only). Refuses an interval outside
  //! MIN_MONITOR_INTERVAL_SECONDS .. MAX_MONITOR_INTERVAL_SECONDS.
  utils::Status start(std::uint64_t interval_seconds, HealthRecordSink sink);
  //! Stops the task and waits until it has ended; harmless when none runs.
  void stop();
  bool active() const { return active_.load(); }

 private:
  void end();

  struct Task;

  const std::shared_ptr<database::ConnectionManager> manager_;
  std::atomic<bool> active_{false};
  //! Serialises start and stop; holds the running task.
  std::mutex mutex_;
  std::unique_ptr<Task> task_;
};

}  // namespace tessaline::services
