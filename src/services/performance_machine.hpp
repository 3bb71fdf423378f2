#pragma once
// Readings of this machine for the monitoring figures: running totals that callers turn into rates
// between two readings, and the memory, load and space as they stand.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaline::services {

struct MemoryFigures {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};
//! MemTotal and MemAvailable of /proc/meminfo; both 0 when it cannot be read.
MemoryFigures read_memory();

//! The 1-, 5- and 15-minute load average.
std::array<double, 3> load_average();

struct InterfaceTotals {
  std::string name;
  std::uint64_t bytes_received = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t packets_received = 0;
  std::uint64_t packets_sent = 0;
};
//! The network interfaces with their totals since boot, loopback interfaces last.
std::vector<InterfaceTotals> list_interfaces();
bool loopback_name(const std::string& name);
//! The totals of the interfaces that are not loopbacks, summed.
InterfaceTotals non_loopback_totals(const std::vector<InterfaceTotals>& interfaces);

struct DiskIoTotals {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t read_bytes = 0;
  std::uint64_t written_bytes = 0;
};
//! Completed reads and writes of the whole block devices (not partitions, loops or RAM disks) since boot.
DiskIoTotals disk_io_totals();
//! The same from the text of /proc/diskstats, counting only the named devices.
DiskIoTotals parse_diskstats(const std::string& text, const std::vector<std::string>& devices);

//! The change of a running total per second; 0 when the total went back (a counter reset).
double rate_per_second(std::uint64_t before, std::uint64_t after, double seconds);

}  // namespace tessaline::services
