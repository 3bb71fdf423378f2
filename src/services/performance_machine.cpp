/*
 * Reads memory, load, network and disk figures of a Linux machine from /proc, /sys, the C library
 * and libstatgrab. Network and disk figures are running totals: a caller takes two readings and
 * passes both values with the seconds between them to rate_per_second. Disk totals come from the
 * text of /proc/diskstats, filtered by the device names found in /sys/block. A source that cannot
 * be read gives zeros or an empty list rather than an error.
 */
#include "services/performance_machine.hpp"

#include <statgrab.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tessaline::services {

namespace {

// Copies the stream to its end instead of asking for a size, as files under /proc report a size of
// 0. A file that does not open gives an empty string.
std::string read_whole(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

//! Whole disks have a device link in /sys/block; loop devices, RAM disks and device-mapper
//! volumes on top of a disk would count its traffic twice.
std::vector<std::string> block_devices() {
  std::vector<std::string> names;
  // With an error code the iterator does not throw when /sys/block is absent; the list is then
  // empty and the disk totals stay 0.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block", error)) {
    auto name = entry.path().filename().string();
    if (name.starts_with("loop") || name.starts_with("ram") || name.starts_with("dm-") || name.starts_with("zram"))
      continue;
    if (std::filesystem::exists(entry.path() / "device", error)) names.push_back(name);
  }
  return names;
}

}  // namespace

MemoryFigures read_memory() {
  std::istringstream lines(read_whole("/proc/meminfo"));
  std::string key, unit;
  std::uint64_t value = 0;
  MemoryFigures figures;
  bool have_total = false, have_available = false;
  while (lines >> key >> value) {
    // Takes the rest of the line, not one more word: lines such as HugePages_Total have no unit,
    // and reading a word would swallow the next line's key.
    std::getline(lines, unit);
    // The values are in kB, so 8000 becomes 8192000 bytes.
    if (key == "MemTotal:") figures.total = value * 1024, have_total = true;
    if (key == "MemAvailable:") figures.available = value * 1024, have_available = true;
  }
  // Half a reading is worth nothing: callers that subtract available from total would wrap below
  // zero.
  if (!have_total || !have_available || figures.available > figures.total) return {};
  return figures;
}

std::array<double, 3> load_average() {
  std::array<double, 3> loads{0, 0, 0};
  if (::getloadavg(loads.data(), 3) != 3) return {0, 0, 0};
  return loads;
}

bool loopback_name(const std::string& name) {
  return (name.size() >= 2 && name.starts_with("lo")) || name.starts_with("Loopback");
}

std::vector<InterfaceTotals> list_interfaces() {
  static std::once_flag once;
  // The library must be initialised once before its first use, even when several threads arrive
  // together.
  std::call_once(once, [] { sg_init(1); });
  std::vector<InterfaceTotals> interfaces;
  size_t count = 0;
  sg_network_io_stats* stats = sg_get_network_io_stats_r(&count);
  if (stats == nullptr) return interfaces;
  for (size_t index = 0; index < count; ++index) {
    const auto& entry = stats[index];
    interfaces.push_back(InterfaceTotals{.name = entry.interface_name != nullptr ? entry.interface_name : "",
                                         .bytes_received = entry.rx,
                                         .bytes_sent = entry.tx,
                                         .packets_received = entry.ipackets,
                                         .packets_sent = entry.opackets});
  }
  // The buffer belongs to the caller. The names were copied into strings above, so it can go now.
  sg_free_stats_buf(stats);
  // Stable, so each group keeps its order: lo, eth0, wlan0 becomes eth0, wlan0, lo.
  std::stable_partition(interfaces.begin(), interfaces.end(),
                        [](const InterfaceTotals& one) { return !loopback_name(one.name); });
  return interfaces;
}

InterfaceTotals non_loopback_totals(const std::vector<InterfaceTotals>& interfaces) {
  InterfaceTotals sums;
  for (const auto& one : interfaces) {
    if (loopback_name(one.name)) continue;
    sums.bytes_received += one.bytes_received;
    sums.bytes_sent += one.bytes_sent;
    sums.packets_received += one.packets_received;
    sums.packets_sent += one.packets_sent;
  }
  return sums;
}

// A line "8 0 sda 100 5 2048 30 50 2 1024" adds 100 reads, 50 writes, 1048576 bytes read and
// 524288 written. Lines with too few fields are skipped.
DiskIoTotals parse_diskstats(const std::string& text, const std::vector<std::string>& devices) {
  DiskIoTotals totals;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::uint64_t major = 0, minor = 0, reads = 0, merged = 0, read_sectors = 0, read_ms = 0, writes = 0,
                  write_merged = 0, write_sectors = 0;
    std::string name;
    if (!(fields >> major >> minor >> name >> reads >> merged >> read_sectors >> read_ms >> writes >> write_merged >>
          write_sectors))
      continue;
    if (std::find(devices.begin(), devices.end(), name) == devices.end()) continue;
    // The kernel counts in 512-byte sectors whatever the device's own sector size.
    totals.reads += reads;
    totals.writes += writes;
    totals.read_bytes += read_sectors * 512;
    totals.written_bytes += write_sectors * 512;
  }
  return totals;
}

DiskIoTotals disk_io_totals() { return parse_diskstats(read_whole("/proc/diskstats"), block_devices()); }

double rate_per_second(std::uint64_t before, std::uint64_t after, double seconds) {
  // The unsigned difference would wrap if the total went back. The negated test also turns away a
  // NaN interval. From 1000 to 4000 in 2 seconds is 1500.
  if (after < before || !(seconds > 0)) return 0;
  return static_cast<double>(after - before) / seconds;
}

}  // namespace tessaline::services
