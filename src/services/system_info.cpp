/*
 * Collects figures about this process and the machine for one SystemInfo answer: uptime, memory,
 * processor load, disk space and network traffic. Most come from text files under /proc, which are
 * read whole and then parsed; the disks come from libstatgrab. A source that cannot be read mostly
 * shows as zero or an empty list, while own_process_figures answers nothing at all unless its
 * figures are complete. Processor load needs two samples some time apart, so CpuSampler keeps the
 * last one between calls and may sleep, which makes system_info a blocking call.
 */
#include "services/system_info.hpp"

#include <statgrab.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "app_context/platform.hpp"
#include "services/performance/performance_machine.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::services {

TESSALINE_RECORD(DiskUsage) {
  using R = DiskUsage;
  static const utils::RecordCodec codec{
      "DiskUsage",
      utils::field<&R::total>("total"),
      utils::field<&R::used>("used"),
      utils::field<&R::free>("free"),
      utils::field<&R::usage_percent>("usage_percent"),
  };
  return codec;
}

TESSALINE_RECORD(NetworkStats) {
  using R = NetworkStats;
  static const utils::RecordCodec codec{
      "NetworkStats",
      utils::field<&R::bytes_sent>("bytes_sent"),
      utils::field<&R::bytes_received>("bytes_received"),
      utils::field<&R::packets_sent>("packets_sent"),
      utils::field<&R::packets_received>("packets_received"),
  };
  return codec;
}

TESSALINE_RECORD(SystemInfo) {
  using R = SystemInfo;
  static const utils::RecordCodec codec{
      "SystemInfo",
      utils::field<&R::version>("version"),
      utils::field<&R::uptime>("uptime"),
      utils::field<&R::memory_usage>("memory_usage"),
      utils::field<&R::cpu_usage>("cpu_usage"),
      utils::field<&R::disk_usage>("disk_usage"),
      utils::field<&R::network_stats>("network_stats"),
  };
  return codec;
}

namespace {

//! Read-only images whose space belongs to the disk that holds the image file.
bool image_file_system(std::string_view type) { return type == "squashfs" || type == "erofs"; }

// sg_init has to run before other libstatgrab calls, and call_once makes that happen one time even
// when several threads ask for disks together. The argument 1 tells the library to carry on when
// some of its parts fail to initialise.
void init_statgrab() {
  static std::once_flag once;
  std::call_once(once, [] { sg_init(1); });
}

// Reads to the end of the stream instead of asking for a size, since files under /proc report a
// size of 0. A file that does not open gives an empty string, which the callers then find no
// figures in.
std::string read_whole(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// Shows the largest unit that is not zero and the smaller ones next to it; from one hour up the
// seconds are dropped. 90061 gives "1天 1小时 1分钟", 3725 gives "1小时 2分钟" and 60 gives "1分钟 0秒".
std::string uptime_text(std::uint64_t seconds) {
  auto days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60, rest = seconds % 60;
  if (seconds >= 86400) return fmt::format("{}天 {}小时 {}分钟", days, hours, minutes);
  if (seconds % 86400 >= 3600) return fmt::format("{}小时 {}分钟", hours, minutes);
  if (seconds % 3600 >= 60) return fmt::format("{}分钟 {}秒", minutes, rest);
  return fmt::format("{}秒", rest);
}

std::uint64_t process_uptime_seconds() {
  // Field 22 of /proc/self/stat, after the command name in parentheses, is the start in clock
  // ticks since boot; /proc/uptime gives the seconds since boot.
  std::string stat = read_whole("/proc/self/stat");
  // The command name may itself contain spaces and parentheses, so counting starts after the last
  // ')'. The first word after it is field 3, which is why the loop begins there.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int index = 3; index <= 22 && fields >> field; ++index)
    if (index == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  std::istringstream uptime(read_whole("/proc/uptime"));
  double since_boot = 0;
  if (!(uptime >> since_boot)) return 0;
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return 0;
  // Ticks become seconds since boot, the same scale as /proc/uptime. With 100 ticks a second, a
  // start at 50000 is 500 s after boot; at 800.7 s since boot the answer is 300.
  double started = static_cast<double>(start_ticks) / static_cast<double>(ticks);
  return since_boot > started ? static_cast<std::uint64_t>(since_boot - started) : 0;
}

// Both figures or none: without the resident size, both processor times and a usable tick rate the
// answer is nullopt, so a caller never takes a missing figure for a real zero.
std::optional<ProcessFigures> own_process_figures() {
  ProcessFigures figures;
  bool resident = false;
  std::istringstream status(read_whole("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    unsigned long long kilobytes = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %llu kB", &kilobytes) == 1) {
      figures.resident_bytes = kilobytes * 1024;
      resident = true;
      break;
    }
  }
  // Fields 14 and 15 of /proc/self/stat: user and system time in clock ticks.
  std::string stat = read_whole("/proc/self/stat");
  auto close = stat.rfind(')');
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (!resident || close == std::string::npos || ticks <= 0) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  unsigned long long used = 0;
  int read = 0;
  // `read` counts the fields found, which tells a process that has used no time yet from a line
  // that ends too early. 250 user and 50 system ticks at 100 a second make 3.0 seconds.
  for (int index = 3; index <= 15 && fields >> field; ++index)
    if (index >= 14) used += std::strtoull(field.c_str(), nullptr, 10), ++read;
  if (read != 2) return std::nullopt;
  figures.cpu_seconds = static_cast<double>(used) / static_cast<double>(ticks);
  return figures;
}

std::uint64_t memory_in_use() {
  // MemAvailable counts reclaimable caches as free, as the page means by "in use".
  std::istringstream lines(read_whole("/proc/meminfo"));
  std::string key;
  std::uint64_t value = 0, total = 0, available = 0;
  bool have_total = false, have_available = false;
  std::string unit;
  // The getline takes the rest of the line, the unit or nothing, so the next key starts on a fresh
  // line even where a line has no unit.
  while (lines >> key >> value) {
    std::getline(lines, unit);
    if (key == "MemTotal:") total = value * 1024, have_total = true;
    if (key == "MemAvailable:") available = value * 1024, have_available = true;
  }
  // Older kernels have no MemAvailable line; the flags make that 0 instead of reporting all memory
  // as in use.
  if (!have_total || !have_available) return 0;
  return total > available ? total - available : 0;
}

std::vector<DiskSpace> list_disks() {
  init_statgrab();
  std::vector<DiskSpace> disks;
  size_t count = 0;
  // The _r call hands over a buffer that belongs to this function, so it has to be released below.
  // The strings are copied into `disks` before that.
  sg_fs_stats* stats = sg_get_fs_stats_r(&count);
  if (stats == nullptr) return disks;
  std::set<std::string> seen;
  for (size_t index = 0; index < count; ++index) {
    const auto& entry = stats[index];
    // Building a std::string from a null pointer is undefined, so a missing name becomes an empty
    // text, which the /dev/ test then drops.
    std::string device = entry.device_name != nullptr ? entry.device_name : "";
    std::string type = entry.fs_type != nullptr ? entry.fs_type : "";
    // Local block devices only: an overlay or a squashfs image keeps its space on another disk,
    // and a bind mount names the same device again.
    if (!device.starts_with("/dev/") || image_file_system(type)) continue;
    // The first mount of a device is the one listed, so its space is counted once in sum_disks.
    if (!seen.insert(device).second) continue;
    disks.push_back(DiskSpace{.device = device,
                              .mount_point = entry.mnt_point != nullptr ? entry.mnt_point : "",
                              .total = entry.size,
                              .free = std::min(entry.free, entry.size),
                              .available = std::min(entry.avail, entry.size)});
  }
  sg_free_stats_buf(stats);
  return disks;
}

// Measured against used plus available space, not the total, because file systems may reserve
// blocks that ordinary users cannot fill. Used 80 and available 15 give 84.2 percent, even if the
// total is 100.
double DiskSpace::usage_percent() const {
  auto usable = used() + available;
  return usable == 0 ? 0.0 : static_cast<double>(used()) / static_cast<double>(usable) * 100.0;
}

// `free` adds up the available space, so used and free together can be less than total. The
// percentage comes from the sums, not from the disks' own percentages: 10 used with 90 available
// and 300 used with 100 available give 310 of 500, 62 percent.
DiskUsage sum_disks(const std::vector<DiskSpace>& disks) {
  DiskUsage usage;
  for (const auto& disk : disks) {
    usage.total += disk.total;
    usage.used += disk.used();
    usage.free += disk.available;
  }
  auto usable = usage.used + usage.free;
  usage.usage_percent = usable == 0 ? 0.0 : static_cast<double>(usage.used) / static_cast<double>(usable) * 100.0;
  return usage;
}

NetworkStats network_stats() {
  auto interfaces = list_interfaces();
  auto sums = traffic_totals(interfaces);
  return NetworkStats{.bytes_sent = sums.bytes_sent,
                      .bytes_received = sums.bytes_received,
                      .packets_sent = sums.packets_sent,
                      .packets_received = sums.packets_received};
}

std::vector<CpuSampler::Times> CpuSampler::read_times() {
  std::vector<Times> times;
  std::istringstream lines(read_whole("/proc/stat"));
  std::string line;
  while (std::getline(lines, line)) {
    // "cpu" alone is the sum; "cpu0", "cpu1", ... are the processors.
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    std::uint64_t value = 0, total = 0, idle = 0;
    // user nice system idle iowait irq softirq steal; guest times are inside user and nice.
    for (int index = 0; index < 8 && fields >> value; ++index) {
      total += value;
      // Positions 3 and 4 are idle and iowait, both counted as not busy. "cpu0 100 0 50 800 50 0 0
      // 0" gives total 1000 and busy 150.
      if (index == 3 || index == 4) idle += value;
    }
    times.push_back(Times{.busy = total - idle, .total = total});
  }
  return times;
}

// The counters only grow from boot, so load is the difference of two samples, matched by position.
// 30 busy of 100 ticks on one processor and 50 of 100 on another give 40.
double CpuSampler::mean_usage(const std::vector<Times>& before, const std::vector<Times>& after) {
  auto count = std::min(before.size(), after.size());
  if (count == 0) return 0;
  float sum = 0;
  for (std::size_t index = 0; index < count; ++index) {
    auto total = after[index].total - before[index].total;
    auto busy = after[index].busy - before[index].busy;
    // A counter that went back makes the unsigned differences above meaningless, and no elapsed
    // ticks would divide by zero. Such a processor adds nothing to the sum but still counts in the
    // divisor.
    if (after[index].total < before[index].total || after[index].busy < before[index].busy || total == 0) continue;
    sum += static_cast<float>(static_cast<double>(busy) / static_cast<double>(total) * 100.0);
  }
  return static_cast<double>(sum / static_cast<float>(count));
}

double CpuSampler::usage() {
  auto now = std::chrono::steady_clock::now();
  std::vector<Times> before;
  std::optional<std::chrono::steady_clock::time_point> taken;
  {
    // The lock covers only the copying, not the reading or the sleep, so callers do not wait for
    // each other. Two at once may start from the same earlier sample.
    std::lock_guard lock(mutex_);
    before = last_;
    taken = taken_;
  }
  // Without a recent enough sample a new one is taken and dated `now`, so the wait below lasts the
  // full INTERVAL.
  if (!taken || now - *taken > MAX_AGE) {
    before = read_times();
    taken = now;
  }
  // Waits only for what is missing of one interval since the last sample.
  if (now - *taken < MIN_INTERVAL) std::this_thread::sleep_for(INTERVAL - (now - *taken));
  auto after = read_times();
  {
    // This sample is the next call's starting point; a call that comes soon enough after it can
    // skip part or all of the wait.
    std::lock_guard lock(mutex_);
    last_ = after;
    taken_ = std::chrono::steady_clock::now();
  }
  return mean_usage(before, after);
}

SystemInfo system_info(CpuSampler& cpu) {
  SystemInfo info;
  info.version = std::string(app_context::PRODUCT_VERSION);
  info.uptime = uptime_text(process_uptime_seconds());
  info.memory_usage = memory_in_use();
  // May sleep, so the disk and network figures below are taken somewhat later than the uptime and
  // memory above.
  info.cpu_usage = cpu.usage();
  info.disk_usage = sum_disks(list_disks());
  info.network_stats = network_stats();
  return info;
}

}  // namespace tessaline::services
