#pragma once
// Readings of this machine for the monitoring figures: running totals that callers turn into rates
// between two readings, and the memory, load and space as they stand.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaline::services {

struct MemoryFigures {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};
//! MemTotal and MemAvailable of /proc/meminfo; both 0 when it cannot be read.
MemoryFigures read_memory();

//! The 1-, 5- and 15-minute load average.
std::array<double, 3> load_average();

//! What an interface is: a network card (or a hypervisor's virtual card, which the guest sees as
//! one), an interface made in software (bridges, veth pairs, tunnels, ifb), or a loopback.
enum class InterfaceKind { Device, Virtual, Loopback };
const char* interface_kind_name(InterfaceKind kind);

struct InterfaceTotals {
  std::string name;
  std::uint64_t bytes_received = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t packets_received = 0;
  std::uint64_t packets_sent = 0;
  InterfaceKind kind = InterfaceKind::Device;
  bool up = false;
  //! Counted in the machine's traffic (see `traffic_totals`).
  bool counted = false;
};
//! The interfaces of /proc/net/dev with their totals since boot, in its order, each marked with
//! its kind and whether it counts in the machine's traffic.
std::vector<InterfaceTotals> list_interfaces();
//! The machine's traffic: the sum over its network devices. Bridges, veth pairs and tunnels carry
//! traffic that a device carries too (or only this machine's own), so they are left out, unless
//! the machine has no device at all (a container, whose traffic leaves through a veth).
InterfaceTotals traffic_totals(std::vector<InterfaceTotals>& interfaces);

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

//! Each interface as the page lists it: name, kind, whether counted, and its four totals.
nlohmann::ordered_json interfaces_json(const std::vector<InterfaceTotals>& interfaces);

//! The change of a running total per second; 0 when the total went back (a counter reset).
double rate_per_second(std::uint64_t before, std::uint64_t after, double seconds);

}  // namespace tessaline::services
