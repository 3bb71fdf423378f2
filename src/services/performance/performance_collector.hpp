#pragma once
// The performance collector: once a minute, on a thread of its own, it measures this machine and
// appends one history point per data source to the statistics store, each from the change of the
// source's counters since the previous cycle. It also keeps the last hour of machine samples.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/performance/performance_machine.hpp"
#include "services/performance/performance_stats.hpp"

namespace tessaline::services {

//! One measurement of the machine and of the program's statements, as running totals.
struct SystemSample {
  utils::UtcTime at{};
  double cpu_usage = 0;
  double memory_usage = 0;
  std::uint64_t memory_available = 0;
  DiskIoTotals disk;
  InterfaceTotals network;
  std::uint64_t completed_queries = 0;
  std::uint64_t failed_queries = 0;
  std::uint32_t executing_queries = 0;
  //! Connections that ran statements in this program, and those with a statement in flight.
  std::uint64_t connections_seen = 0;
  std::uint64_t connections_active = 0;
};

//! A source's counters at the previous cycle.
struct CycleBase {
  std::uint64_t total_queries = 0;
  std::uint64_t failed_queries = 0;
  double total_execution_time = 0;
  utils::UtcTime at{};
};

//! The source's point at `at`: statements and failures per minute and their mean time since
//! `previous`. Without a previous cycle the point has no rates: the time since the entry was made
//! may be a second, and a burst of statements in it is no rate per minute.
PerformanceHistoryPoint history_point(const DatasourceStats& stats, const std::optional<CycleBase>& previous,
                                      utils::UtcTime at, float cpu_usage, double memory_usage);

//! The memory usage in percent; 0 when the total is unknown.
double memory_percent(const MemoryFigures& memory);

class PerformanceCollector {
 public:
  static constexpr auto PERIOD = std::chrono::seconds(60);
  static constexpr auto SAMPLE_RETENTION = std::chrono::minutes(65);

  explicit PerformanceCollector(std::shared_ptr<PerformanceStats> store, std::chrono::milliseconds period = PERIOD);
  ~PerformanceCollector();
  PerformanceCollector(const PerformanceCollector&) = delete;
  PerformanceCollector& operator=(const PerformanceCollector&) = delete;

  //! Starts the task (the first cycle runs at once); a second start does nothing.
  void start();
  //! Ends the task and waits for it; a cycle in its CPU pause ends at once.
  void stop();

  //! One cycle now, on the calling thread.
  void run_cycle();
  //! A machine sample now, CPU measured over 200 ms.
  SystemSample sample_now();
  //! A sample with the given processor and memory figures and the rest read now.
  SystemSample sample_with(double cpu_usage, const MemoryFigures& memory);
  //! The samples of the cycles later than `after`, oldest first.
  std::vector<SystemSample> samples_since(utils::UtcTime after) const;

 private:
  void run_performance_collector();
  //! Waits up to `pause`; false when the collector is stopping.
  bool pause_for(std::chrono::milliseconds pause);

  std::shared_ptr<PerformanceStats> store_;
  std::chrono::milliseconds period_;

  std::mutex cycle_mutex_;
  std::map<std::string, CycleBase> previous_;

  mutable std::mutex samples_mutex_;
  std::deque<SystemSample> samples_;

  std::mutex state_mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessaline::services
