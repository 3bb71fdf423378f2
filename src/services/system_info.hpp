#pragma once
// Figures of the machine and of the program for the page: memory, processors, disks, network,
// version and uptime. Disks and interfaces come from libstatgrab; memory, processor times and the
// program's start from /proc, which libstatgrab does not read as finely.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "utils/record_codec.hpp"

namespace tessaline::services {

//! Space as df shows it: `free` is what a user may still write (the blocks reserved for root are
//! neither used nor free), so `usage_percent` is used / (used + free).
struct DiskUsage {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t free = 0;
  double usage_percent = 0;
};
TESSALINE_RECORD(DiskUsage);

struct NetworkStats {
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t packets_sent = 0;
  std::uint64_t packets_received = 0;
};
TESSALINE_RECORD(NetworkStats);

struct SystemInfo {
  std::string version;
  std::string uptime;
  std::uint64_t memory_usage = 0;
  double cpu_usage = 0;
  DiskUsage disk_usage;
  NetworkStats network_stats;
};
TESSALINE_RECORD(SystemInfo);

//! One disk as listed: its device, mount point and space (statvfs's f_blocks, f_bfree and f_bavail).
struct DiskSpace {
  std::string device;
  std::string mount_point;
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  std::uint64_t available = 0;

  std::uint64_t used() const { return total > free ? total - free : 0; }
  //! df's Use%: the share of the space a user can have that is taken.
  double usage_percent() const;
};

//! "{}天 {}小时 {}分钟", "{}小时 {}分钟", "{}分钟 {}秒" or "{}秒".
std::string uptime_text(std::uint64_t seconds);

//! Whole seconds since this process started, from its start time in /proc.
std::uint64_t process_uptime_seconds();

//! This process's resident memory and the processor time it has used, from /proc/self.
struct ProcessFigures {
  std::uint64_t resident_bytes = 0;
  double cpu_seconds = 0;
};
std::optional<ProcessFigures> own_process_figures();

//! Physical memory in use: MemTotal minus MemAvailable, in bytes; 0 when /proc/meminfo is unreadable.
std::uint64_t memory_in_use();

//! The local disks, each volume once however often it is mounted (bind mounts, and overlays and
//! squashfs images, whose space lies on another disk, are left out).
std::vector<DiskSpace> list_disks();
DiskUsage sum_disks(const std::vector<DiskSpace>& disks);

//! The machine's traffic since boot: the interfaces `traffic_totals` counts.
NetworkStats network_stats();

//! Mean usage of the logical processors in percent. A call measures since the previous one when
//! that lies at least MIN_INTERVAL back, so a page that polls never waits; otherwise it waits
//! until a full INTERVAL has passed since the last sample.
class CpuSampler {
 public:
  static constexpr auto INTERVAL = std::chrono::milliseconds(200);
  static constexpr auto MIN_INTERVAL = std::chrono::milliseconds(100);
  static constexpr auto MAX_AGE = std::chrono::seconds(10);

  double usage();

  //! Per-processor busy and total times, as /proc/stat's "cpuN" lines give them.
  struct Times {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
  };
  static std::vector<Times> read_times();
  //! The mean over processors of busy/total between two samples, summed in single precision.
  static double mean_usage(const std::vector<Times>& before, const std::vector<Times>& after);

 private:
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> taken_;
  std::vector<Times> last_;
};

SystemInfo system_info(CpuSampler& cpu);

}  // namespace tessaline::services
