/*
 * Reads memory, load, network and disk figures from the kernel's text files and the C library.
 * Traffic and disk figures are running totals, so a caller keeps one reading, takes another later
 * and passes both to the rate function. Network figures take two steps: the interfaces are listed
 * and classified first, then the summing step decides which of them count and marks them in the
 * same list. A source that cannot be read yields zeros or an empty list instead of an error.
 */
#include "services/performance/performance_machine.hpp"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaline::services {

namespace {

// A file that cannot be opened gives an empty string, which the parsers here treat as having no
// lines.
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
  std::error_code error;
  // With the error_code overload an unreadable folder gives an empty loop instead of an exception;
  // with no names, parse_diskstats then counts nothing.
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
    // Takes the rest of the line, because some entries have no unit; reading the unit with >>
    // would then swallow the next line's key.
    std::getline(lines, unit);
    // The file counts in units of 1024 bytes: "MemTotal: 16384 kB" gives 16777216.
    if (key == "MemTotal:") figures.total = value * 1024, have_total = true;
    if (key == "MemAvailable:") figures.available = value * 1024, have_available = true;
  }
  // Callers subtract available from total as unsigned numbers, so a pair that would wrap, or half
  // a pair, is returned as zeros.
  if (!have_total || !have_available || figures.available > figures.total) return {};
  return figures;
}

std::array<double, 3> load_average() {
  std::array<double, 3> loads{0, 0, 0};
  if (::getloadavg(loads.data(), 3) != 3) return {0, 0, 0};
  return loads;
}

const char* interface_kind_name(InterfaceKind kind) {
  switch (kind) {
    case InterfaceKind::Device:
      return "device";
    case InterfaceKind::Virtual:
      return "virtual";
    case InterfaceKind::Loopback:
      return "loopback";
  }
  return "device";
}

// The counted flag stays false here; traffic_totals sets it afterwards.
std::vector<InterfaceTotals> list_interfaces() {
  std::vector<InterfaceTotals> interfaces;
  std::istringstream lines(read_whole("/proc/net/dev"));
  std::string line;
  while (std::getline(lines, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;  // the two heading lines
    InterfaceTotals one;
    one.name = line.substr(0, colon);
    // The kernel pads names on the left to align them, and the bare name is needed for the /sys
    // paths below.
    one.name.erase(0, one.name.find_first_not_of(' '));
    std::istringstream fields(line.substr(colon + 1));
    // The first eight columns are for receiving and the next eight for sending, each group
    // starting with bytes and packets, hence the indexes 0, 1, 8 and 9.
    std::uint64_t value[16] = {};
    for (auto& field : value) fields >> field;
    one.bytes_received = value[0];
    one.packets_received = value[1];
    one.bytes_sent = value[8];
    one.packets_sent = value[9];
    auto base = "/sys/class/net/" + one.name + "/";
    // IFF_LOOPBACK in the interface's flags; a device has a "device" link to its bus.
    unsigned long flags = std::strtoul(read_whole((base + "flags").c_str()).c_str(), nullptr, 16);
    std::error_code error;
    // Flags of 0x9 contain the bit 0x8 and mean loopback. The name test still catches lo when the
    // flags file is unreadable and flags is 0.
    if ((flags & 0x8) != 0 || one.name == "lo")
      one.kind = InterfaceKind::Loopback;
    else if (std::filesystem::exists(base + "device", error))
      one.kind = InterfaceKind::Device;
    else
      one.kind = InterfaceKind::Virtual;
    auto state = read_whole((base + "operstate").c_str());
    // Drivers that do not report a state show "unknown", so it counts as up. The prefix test
    // ignores the newline at the end of the file.
    one.up = state.starts_with("up") || state.starts_with("unknown");
    interfaces.push_back(std::move(one));
  }
  return interfaces;
}

InterfaceTotals traffic_totals(std::vector<InterfaceTotals>& interfaces) {
  bool devices = std::any_of(interfaces.begin(), interfaces.end(),
                             [](const InterfaceTotals& one) { return one.kind == InterfaceKind::Device; });
  InterfaceTotals sums;
  for (auto& one : interfaces) {
    // A device counts even while it is down, but without any device only virtual interfaces that
    // are up count. With eth0 at 100 bytes and a bridge at 40 the sum is 100, not 140; loopback is
    // left out either way.
    one.counted = devices ? one.kind == InterfaceKind::Device : one.kind == InterfaceKind::Virtual && one.up;
    if (!one.counted) continue;
    sums.bytes_received += one.bytes_received;
    sums.bytes_sent += one.bytes_sent;
    sums.packets_received += one.packets_received;
    sums.packets_sent += one.packets_sent;
  }
  return sums;
}

// The counted value is meaningful only if traffic_totals has run on this same list before.
nlohmann::ordered_json interfaces_json(const std::vector<InterfaceTotals>& interfaces) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& one : interfaces) {
    nlohmann::ordered_json item;
    item["name"] = one.name;
    item["kind"] = interface_kind_name(one.kind);
    item["up"] = one.up;
    item["counted"] = one.counted;
    item["bytes_in"] = one.bytes_received;
    item["bytes_out"] = one.bytes_sent;
    item["packets_in"] = one.packets_received;
    item["packets_out"] = one.packets_sent;
    list.push_back(std::move(item));
  }
  return list;
}

DiskIoTotals parse_diskstats(const std::string& text, const std::vector<std::string>& devices) {
  DiskIoTotals totals;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    // The merged and millisecond columns are read only to reach the ones behind them.
    std::uint64_t major = 0, minor = 0, reads = 0, merged = 0, read_sectors = 0, read_ms = 0, writes = 0,
                  write_merged = 0, write_sectors = 0;
    std::string name;
    if (!(fields >> major >> minor >> name >> reads >> merged >> read_sectors >> read_ms >> writes >> write_merged >>
          write_sectors))
      continue;
    // The match is on the full name, so with "sda" in the list the partition line "sda1" is
    // skipped and its traffic is not added twice.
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

// Going from 1000000 to 4000000 in 30 seconds gives 100000. The first test keeps the unsigned
// subtraction from wrapping, the second avoids dividing by zero.
double rate_per_second(std::uint64_t before, std::uint64_t after, double seconds) {
  if (after < before || !(seconds > 0)) return 0;
  return static_cast<double>(after - before) / seconds;
}

}  // namespace tessaline::services
