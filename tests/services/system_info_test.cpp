// System figures against the kernel's own accounts in /proc and /sys.
#include "services/system_info.hpp"

#include <sys/statvfs.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// The disks the figure counts: devices under /dev holding a disk file system, each device once
// however often it is mounted.
TEST(SystemInfoTest, DisksMatchTheMountTableCountingEachDeviceOnce) {
  static const std::set<std::string> IMAGE_TYPES = {"squashfs", "erofs", "overlay"};
  std::istringstream lines(slurp("/proc/self/mountinfo"));
  std::string line;
  std::set<std::string> devices;
  std::uint64_t total = 0;
  std::multiset<std::string> mounts;
  while (std::getline(lines, line)) {
    auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
    std::string id, parent, numbers, root, mount_point, type, source;
    before >> id >> parent >> numbers >> root >> mount_point;
    after >> type >> source;
    if (!source.starts_with("/dev/") || IMAGE_TYPES.contains(type) || type == "devtmpfs" || type == "tmpfs") continue;
    mounts.insert(source);
    if (!devices.insert(source).second) continue;
    struct statvfs space {};
    if (::statvfs(mount_point.c_str(), &space) == 0) total += std::uint64_t(space.f_blocks) * space.f_frsize;
  }
  auto disks = list_disks();
  std::set<std::string> listed;
  for (const auto& disk : disks) EXPECT_TRUE(listed.insert(disk.device).second) << disk.device << " counted twice";
  EXPECT_EQ(listed, devices);
  auto usage = sum_disks(disks);
  EXPECT_EQ(usage.total, total);
  EXPECT_LE(usage.used, usage.total);
  EXPECT_EQ(usage.free, usage.total - usage.used);
  if (usage.total > 0)
    EXPECT_DOUBLE_EQ(usage.usage_percent, static_cast<double>(usage.used) / static_cast<double>(usage.total) * 100.0);

  // Twice the same volume is one volume; nothing listed is nothing used.
  auto twice = sum_disks({{"/dev/x", "/a", 1000, 250}, {"/dev/y", "/b", 3000, 3500}});
  EXPECT_EQ(twice.total, 4000u);
  EXPECT_EQ(twice.used, 750u);
  EXPECT_EQ(twice.free, 3250u);
  auto none = sum_disks({});
  EXPECT_EQ(none.total + none.used + none.free, 0u);
  EXPECT_EQ(none.usage_percent, 0.0);
}

struct Counters {
  std::uint64_t rx_bytes = 0, rx_packets = 0, tx_bytes = 0, tx_packets = 0;
};

//! /proc/net/dev summed over the interfaces that are up and have a hardware address.
Counters proc_net_dev() {
  Counters sums;
  std::istringstream lines(slurp("/proc/net/dev"));
  std::string line;
  while (std::getline(lines, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    auto address = slurp("/sys/class/net/" + name + "/address");
    if (address.find_first_not_of("0:\n") == std::string::npos) continue;
    if (slurp("/sys/class/net/" + name + "/operstate").starts_with("down")) continue;
    std::istringstream fields(line.substr(colon + 1));
    std::uint64_t value[16] = {};
    for (auto& field : value) fields >> field;
    sums.rx_bytes += value[0];
    sums.rx_packets += value[1];
    sums.tx_bytes += value[8];
    sums.tx_packets += value[9];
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
