// System figures against the kernel's own accounts in /proc and /sys.
#include "services/system_info.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/performance/performance_machine.hpp"
#include "support/fake_desktop.hpp"
#include "support/ipc_harness.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services {
namespace {

using Json = nlohmann::json;

std::string slurp(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(SystemInfoTest, UptimeText) {
  const std::pair<std::uint64_t, const char*> rows[] = {
      {0, "0秒"},
      {59, "59秒"},
      {60, "1分钟 0秒"},
      {3599, "59分钟 59秒"},
      {3600, "1小时 0分钟"},
      {86399, "23小时 59分钟"},
      {86400, "1天 0小时 0分钟"},
      {90061, "1天 1小时 1分钟"},
  };
  for (const auto& [seconds, text] : rows) EXPECT_EQ(uptime_text(seconds), text) << seconds;
}

TEST(SystemInfoTest, MemoryMatchesMeminfo) {
  std::map<std::string, std::uint64_t> fields;
  std::istringstream lines(slurp("/proc/meminfo"));
  std::string key, unit;
  std::uint64_t value = 0;
  while (lines >> key >> value) {
    std::getline(lines, unit);
    fields[key] = value * 1024;
  }
  auto expected = fields["MemTotal:"] - fields["MemAvailable:"];
  auto used = memory_in_use();
  // Other programs allocate meanwhile; a twentieth of the machine is far more than that.
  auto tolerance = fields["MemTotal:"] / 20;
  EXPECT_GT(used, 0u);
  EXPECT_LE(used, expected + tolerance);
  EXPECT_GE(used + tolerance, expected);
}

// The program's own figures are the kernel's: its resident memory grows with pages it touches, and
// its processor time with work it does.
TEST(SystemInfoTest, OwnProcessFiguresAreTheKernels) {
  auto before = own_process_figures();
  ASSERT_TRUE(before.has_value());
  std::vector<char> pages(64u << 20);
  for (std::size_t index = 0; index < pages.size(); index += 4096) pages[index] = 1;
  volatile double sink = 0;
  for (auto start = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);)
    sink = sink + 1.0;
  auto after = own_process_figures();
  ASSERT_TRUE(after.has_value());
  EXPECT_GE(after->resident_bytes, before->resident_bytes + (48u << 20)) << "64 MiB touched";
  EXPECT_GE(after->cpu_seconds - before->cpu_seconds, 0.2);
  std::uint64_t status_kb = 0;
  std::istringstream status(slurp("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) status_kb = std::stoull(line.substr(6));
  EXPECT_NEAR(static_cast<double>(after->resident_bytes), static_cast<double>(status_kb * 1024), 8.0 * (1 << 20));
  EXPECT_EQ(pages[4096], 1);
}

// The disks the figure counts: devices under /dev holding a disk file system, each device once
// however often it is mounted, with the space df shows: used is f_blocks - f_bfree, free is
// f_bavail (what a user may still write; the blocks reserved for root are neither).
TEST(SystemInfoTest, DisksShowWhatDfShows) {
  static const std::set<std::string> IMAGE_TYPES = {"squashfs", "erofs", "overlay"};
  std::istringstream lines(slurp("/proc/self/mountinfo"));
  std::string line;
  std::set<std::string> devices;
  std::uint64_t total = 0, used = 0, available = 0;
  std::map<std::string, struct statvfs> spaces;
  while (std::getline(lines, line)) {
    auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
    std::string id, parent, numbers, root, mount_point, type, source;
    before >> id >> parent >> numbers >> root >> mount_point;
    after >> type >> source;
    if (!source.starts_with("/dev/") || IMAGE_TYPES.contains(type) || type == "devtmpfs" || type == "tmpfs") continue;
    if (!devices.insert(source).second) continue;
    struct statvfs space {};
    if (::statvfs(mount_point.c_str(), &space) != 0) continue;
    spaces[mount_point] = space;
    total += std::uint64_t(space.f_blocks) * space.f_frsize;
    used += std::uint64_t(space.f_blocks - space.f_bfree) * space.f_frsize;
    available += std::uint64_t(space.f_bavail) * space.f_frsize;
  }
  auto disks = list_disks();
  std::set<std::string> listed;
  for (const auto& disk : disks) {
    EXPECT_TRUE(listed.insert(disk.device).second) << disk.device << " counted twice";
    auto space = spaces.find(disk.mount_point);
    if (space == spaces.end()) continue;
    SCOPED_TRACE(disk.mount_point);
    EXPECT_EQ(disk.total, std::uint64_t(space->second.f_blocks) * space->second.f_frsize);
    // Other programs write meanwhile: a thousandth of the disk is far more than a test run moves.
    EXPECT_NEAR(static_cast<double>(disk.available),
                static_cast<double>(std::uint64_t(space->second.f_bavail) * space->second.f_frsize),
                static_cast<double>(disk.total / 1000));
  }
  EXPECT_EQ(listed, devices);
  auto usage = sum_disks(disks);
  EXPECT_EQ(usage.total, total);
  auto tolerance = total / 1000;
  EXPECT_NEAR(static_cast<double>(usage.used), static_cast<double>(used), static_cast<double>(tolerance));
  EXPECT_NEAR(static_cast<double>(usage.free), static_cast<double>(available), static_cast<double>(tolerance));
  if (used + available > 0)
    EXPECT_NEAR(usage.usage_percent, static_cast<double>(used) / static_cast<double>(used + available) * 100.0, 0.1);

  // Reserved blocks are neither used nor free; twice the same volume is one volume.
  auto reserved = sum_disks({{"/dev/x", "/a", 1000, 600, 500}, {"/dev/y", "/b", 3000, 3000, 3000}});
  EXPECT_EQ(reserved.total, 4000u);
  EXPECT_EQ(reserved.used, 400u);
  EXPECT_EQ(reserved.free, 3500u);
  EXPECT_DOUBLE_EQ(reserved.usage_percent, 400.0 / 3900.0 * 100.0);
  auto none = sum_disks({});
  EXPECT_EQ(none.total + none.used + none.free, 0u);
  EXPECT_EQ(none.usage_percent, 0.0);
}

struct Counters {
  std::uint64_t rx_bytes = 0, rx_packets = 0, tx_bytes = 0, tx_packets = 0;
};

//! /proc/net/dev summed over the network devices: the interfaces with a "device" link in /sys,
//! or where there is none (a container) the interfaces made in software that are up.
Counters proc_net_dev() {
  struct Line {
    std::string name;
    bool device, up, loopback;
    std::uint64_t value[16];
  };
  std::vector<Line> interfaces;
  std::istringstream lines(slurp("/proc/net/dev"));
  std::string line;
  while (std::getline(lines, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    Line one{};
    one.name = line.substr(0, colon);
    one.name.erase(0, one.name.find_first_not_of(' '));
    auto base = "/sys/class/net/" + one.name;
    one.device = std::filesystem::exists(base + "/device");
    one.loopback = one.name == "lo";
    auto state = slurp(base + "/operstate");
    one.up = state.starts_with("up") || state.starts_with("unknown");
    std::istringstream fields(line.substr(colon + 1));
    for (auto& field : one.value) fields >> field;
    interfaces.push_back(one);
  }
  bool devices = std::any_of(interfaces.begin(), interfaces.end(), [](const Line& one) { return one.device; });
  Counters sums;
  for (const auto& one : interfaces) {
    if (devices ? !one.device : (one.loopback || !one.up)) continue;
    sums.rx_bytes += one.value[0];
    sums.rx_packets += one.value[1];
    sums.tx_bytes += one.value[8];
    sums.tx_packets += one.value[9];
  }
  return sums;
}

TEST(SystemInfoTest, NetworkCountersLieBetweenTwoReadingsOfTheKernel) {
  auto before = proc_net_dev();
  auto stats = network_stats();
  auto after = proc_net_dev();
  EXPECT_GE(stats.bytes_received, before.rx_bytes);
  EXPECT_LE(stats.bytes_received, after.rx_bytes);
  EXPECT_GE(stats.bytes_sent, before.tx_bytes);
  EXPECT_LE(stats.bytes_sent, after.tx_bytes);
  EXPECT_GE(stats.packets_received, before.rx_packets);
  EXPECT_LE(stats.packets_received, after.rx_packets);
  EXPECT_GE(stats.packets_sent, before.tx_packets);
  EXPECT_LE(stats.packets_sent, after.tx_packets);
}

// Which interfaces make the machine's traffic: its devices, never a loopback, a bridge or a tunnel
// beside them (they carry traffic a device carries too); in a container without a device, the
// software interfaces that are up.
TEST(SystemInfoTest, TrafficCountsTheDevices) {
  using Kind = InterfaceKind;
  auto one = [](const char* name, Kind kind, bool up, std::uint64_t bytes) {
    return InterfaceTotals{.name = name, .bytes_received = bytes, .bytes_sent = bytes / 2, .kind = kind, .up = up};
  };
  struct Row {
    const char* name;
    std::vector<InterfaceTotals> interfaces;
    std::uint64_t received;
    std::vector<std::string> counted;
  };
  const Row rows[] = {
      {"a machine with a card, a loopback and idle ifbs",
       {one("lo", Kind::Loopback, true, 40), one("ifb0", Kind::Virtual, false, 0),
        one("eth0", Kind::Device, true, 900)},
       900,
       {"eth0"}},
      {"two cards, one of them down, and a bridge beside them",
       {one("enp1s0", Kind::Device, true, 100), one("enp2s0", Kind::Device, false, 7),
        one("docker0", Kind::Virtual, true, 50)},
       107,
       {"enp1s0", "enp2s0"}},
      {"a container: its veth is the way out",
       {one("lo", Kind::Loopback, true, 40), one("eth0", Kind::Virtual, true, 300),
        one("tun0", Kind::Virtual, false, 9)},
       300,
       {"eth0"}},
      {"only a loopback", {one("lo", Kind::Loopback, true, 40)}, 0, {}},
  };
  for (auto row : rows) {
    SCOPED_TRACE(row.name);
    auto sums = traffic_totals(row.interfaces);
    EXPECT_EQ(sums.bytes_received, row.received);
    std::vector<std::string> counted;
    for (const auto& interface : row.interfaces)
      if (interface.counted) counted.push_back(interface.name);
    EXPECT_EQ(counted, row.counted);
  }
  // The machine's own list: each interface of /proc/net/dev once, the loopback never counted.
  auto listed = list_interfaces();
  traffic_totals(listed);
  std::set<std::string> names;
  for (const auto& interface : listed) {
    EXPECT_TRUE(names.insert(interface.name).second) << interface.name;
    if (interface.name == "lo") {
      EXPECT_EQ(interface.kind, Kind::Loopback);
      EXPECT_FALSE(interface.counted);
    }
  }
  auto table = slurp("/proc/net/dev");
  EXPECT_EQ(names.size(), static_cast<std::size_t>(std::count(table.begin(), table.end(), ':')));
}

TEST(SystemInfoTest, ProcessorUsageIsTheMeanOverProcessors) {
  using Times = CpuSampler::Times;
  EXPECT_EQ(CpuSampler::mean_usage({}, {}), 0.0);
  // Half busy and fully busy: 75 %; a processor whose counters did not move counts as idle.
  EXPECT_DOUBLE_EQ(CpuSampler::mean_usage({{0, 0}, {10, 10}, {5, 5}}, {{50, 100}, {110, 110}, {5, 5}}), 50.0);
  EXPECT_DOUBLE_EQ(CpuSampler::mean_usage({{0, 0}, {10, 10}}, {{50, 100}, {110, 110}}), 75.0);
  EXPECT_EQ(CpuSampler::read_times().size(), std::thread::hardware_concurrency());

  CpuSampler sampler;
  auto started = std::chrono::steady_clock::now();
  auto first = sampler.usage();
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, CpuSampler::INTERVAL - std::chrono::milliseconds(5));
  EXPECT_GE(first, 0.0);
  EXPECT_LE(first, 100.0);
  std::this_thread::sleep_for(CpuSampler::MIN_INTERVAL);
  // A poll after the interval measures since the last one and does not wait again.
  started = std::chrono::steady_clock::now();
  auto second = sampler.usage();
  EXPECT_LT(std::chrono::steady_clock::now() - started, CpuSampler::MIN_INTERVAL);
  EXPECT_GE(second, 0.0);
  EXPECT_LE(second, 100.0);
}

TEST(SystemInfoTest, CommandsAnswerTheRecordsTheyDescribe) {
  testing::IpcHarness ipc;
  auto windows = ipc.manage_as<desktop::WindowHost>(std::make_shared<testing::FakeWindowHost>());
  // The test process has run for a while already: uptime counts from its start, not this call.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto answer = ipc.call("get_system_info");
  ASSERT_TRUE(answer.resolved) << answer.text;
  auto info = Json::parse(answer.text);
  EXPECT_TRUE(answer.text.starts_with(R"({"version":"0.9.9","uptime":")")) << answer.text;
  EXPECT_NE(info["uptime"], "0秒");
  EXPECT_THAT(answer.text, ::testing::HasSubstr(R"(,"disk_usage":{"total":)"));
  EXPECT_THAT(answer.text, ::testing::HasSubstr(R"(,"network_stats":{"bytes_sent":)"));

  auto config = ipc.call("get_app_config");
  ASSERT_TRUE(config.resolved);
  EXPECT_TRUE(config.text.starts_with(R"({"authors":["Tessaline Team"],"build_timestamp":")")) << config.text;
  auto app = Json::parse(config.text);
  EXPECT_EQ(app["features"],
            Json::parse(R"(["encryption","connection_pooling","query_validation","health_monitoring"])"));
  EXPECT_EQ(app["license"], "MIT");
  EXPECT_EQ(app["name"], "Tessaline");
  auto built = app["build_timestamp"].get<std::string>();
  EXPECT_TRUE(built.ends_with("Z")) << built;
  EXPECT_TRUE(utils::parse_rfc3339(built).has_value()) << built;
  EXPECT_EQ(Json::parse(ipc.call("get_app_config").text)["build_timestamp"], built) << "the build's, not the call's";

  EXPECT_EQ(ipc.call("toggle_devtools").text, "开发者工具仅在调试模式下可用");
  windows->remove("main");
  EXPECT_EQ(ipc.call("toggle_devtools").text, "找不到主窗口");
}

}  // namespace
}  // namespace tessaline::services
