#pragma once
// One sample of this machine's resources, shared by the local monitoring commands.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/performance/performance_collector.hpp"
#include "services/performance/performance_machine.hpp"

namespace tessaline::commands {

//! One sample of this machine's resources.
struct SystemMetrics {
  std::array<double, 3> load_average{0, 0, 0};
  double cpu_usage = 0;
  std::uint32_t cpu_count = 0;
  std::uint64_t memory_total = 0;
  std::uint64_t memory_used = 0;
  std::uint64_t memory_available = 0;
  double memory_usage = 0;
  std::uint64_t disk_total = 0;
  std::uint64_t disk_used = 0;
  std::uint64_t disk_available = 0;
  double disk_usage = 0;
  //! Where the disk of the four figures above is mounted; empty without a disk.
  std::string disk_mount_point;
  std::uint64_t network_bytes_received = 0;
  std::uint64_t network_bytes_sent = 0;
  std::uint64_t network_packets_received = 0;
  std::uint64_t network_packets_sent = 0;
  //! Every interface with its totals; the four network figures sum the ones marked counted.
  std::vector<services::InterfaceTotals> interfaces;
};

//! The machine now: the first real disk as df shows it, and the traffic of its network devices.
SystemMetrics collect_local_system_metrics();

//! The last hour's six system series from the samples taken (oldest first), the newest at `now`.
nlohmann::json system_performance_series(const std::vector<services::SystemSample>& taken, utils::UtcTime now);

}  // namespace tessaline::commands
