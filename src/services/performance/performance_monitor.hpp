#pragma once
// The switchable system-monitoring task: while on, it measures this machine every 30 seconds into
// a short history. Each start opens a new generation, so a task from before a stop ends even when
// a start follows within its pause.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "services/performance/performance_machine.hpp"
#include "services/system_info.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services {

struct SystemMonitoringPoint {
  utils::UtcTime timestamp{};
  double cpu_usage = 0;
  double memory_usage = 0;
  //! Bytes per second since the previous cycle; absent on the first cycle.
  std::optional<double> disk_read_rate;
  std::optional<double> disk_write_rate;
  std::optional<double> network_in_rate;
  std::optional<double> network_out_rate;
};

class SystemMonitor {
 public:
  static constexpr auto PERIOD = std::chrono::seconds(30);
  static constexpr std::size_t HISTORY_CAP = 100;
  static constexpr auto HISTORY_AGE = std::chrono::hours(2);

  explicit SystemMonitor(std::chrono::milliseconds period = PERIOD);
  ~SystemMonitor();
  SystemMonitor(const SystemMonitor&) = delete;
  SystemMonitor& operator=(const SystemMonitor&) = delete;

  void start();
  void stop();
  bool running() const;

  std::size_t history_size() const;
  //! Tasks alive now (for tests: never more than one).
  int tasks_alive() const { return tasks_alive_.load(); }

 private:
  void run_system_monitoring(std::uint64_t generation);
  void cycle();

  std::chrono::milliseconds period_;
  mutable std::mutex flag_mutex_;
  std::condition_variable wake_;
  bool running_ = false;
  std::uint64_t generation_ = 0;
  std::thread thread_;
  std::atomic<int> tasks_alive_{0};

  std::mutex handle_mutex_;
  CpuSampler cpu_;
  std::optional<DiskIoTotals> last_disk_;
  std::optional<InterfaceTotals> last_network_;
  std::optional<std::chrono::steady_clock::time_point> last_at_;

  mutable std::mutex history_mutex_;
  std::deque<SystemMonitoringPoint> history_;
};

}  // namespace tessaline::services
