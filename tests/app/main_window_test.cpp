/*
 * Covers the sizing and preparation of the main window without a real one. The layout table feeds
 * monitor data to compute_window_layout and checks the numbers. The preparation tests pass a
 * FakeWindow to prepare_main_window and compare two traces, the operations asked of the window and
 * the log records, which together show the fallback taken after each failure.
 */
#include "app/main_window.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "utils/error.hpp"

namespace tessaline::app {
namespace {

using tessaline::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(MainWindowTest, LayoutTable) {
  struct Row {
    std::string name;
    MonitorInfo monitor;
    bool high_dpi;
    // Expected values in logical units, that is physical pixels divided by the scale.
    double width, height, x, y;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The window takes 0.75 of the screen, or 0.7 from scale 1.5 on, then is kept within 1000 to
  // 1600 wide and 700 to 1000 high and centred. For 1366x768 the width is 1024.5 and the height
  // 576, raised to 700, which puts it at (341.5 / 2, 68 / 2) = (170.75, 34). At scale 2 the
  // monitor's origin is halved as well: 2560 becomes 1280, plus 140 for centring.
  const std::vector<Row> rows = {
      // At scale 1 logical and physical pixels agree.
      {"1920x1080", {1920, 1080, 0, 0, 1.0}, false, 1440, 810, 240, 135},
      {"1280x720 raised to the floor", {1280, 720, 0, 0, 1.0}, false, 1000, 700, 140, 10},
      {"1366x768", {1366, 768, 0, 0, 1.0}, false, 1024.5, 700, 170.75, 34},
      {"1024x768 both floors", {1024, 768, 0, 0, 1.0}, false, 1000, 700, 12, 34},
      {"smaller than the floor: centre is the monitor's corner", {800, 600, 100, 50, 1.0}, false, 1000, 700, 100, 50},
      {"monitor left of the primary", {1920, 1080, -1920, 0, 1.0}, false, 1440, 810, -1680, 135},
      {"caps at 3840x2160", {3840, 2160, 0, 0, 1.0}, false, 1600, 1000, 1120, 580},
      {"scale not a number: standard mode at scale 1", {1920, 1080, 0, 0, nan}, false, 1440, 810, 240, 135},
      // Scaled screens: computed in logical units, so the window fits the screen.
      {"2560x1440 at 1.5: high-DPI",
       {2560, 1440, 0, 0, 1.5},
       true,
       2560 / 1.5 * 0.7,
       700,
       (2560 / 1.5 - 2560 / 1.5 * 0.7) / 2,
       (1440 / 1.5 - 700) / 2},
      {"2560x1440 at 1.49: standard",
       {2560, 1440, 0, 0, 1.49},
       false,
       2560 / 1.49 * 0.75,
       1440 / 1.49 * 0.75,
       (2560 / 1.49) * 0.125,
       (1440 / 1.49) * 0.125},
      {"2560x1600 at 2", {2560, 1600, 2560, 0, 2.0}, true, 1000, 700, 1280 + 140, 50},
      {"3840x2160 at 2", {3840, 2160, 0, 0, 2.0}, true, 1344, 756, 288, 162},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto layout = compute_window_layout(row.monitor);
    EXPECT_EQ(layout.high_dpi, row.high_dpi);
    EXPECT_DOUBLE_EQ(layout.width, row.width);
    EXPECT_DOUBLE_EQ(layout.height, row.height);
    EXPECT_DOUBLE_EQ(layout.x, row.x);
    EXPECT_DOUBLE_EQ(layout.y, row.y);
    // Mirrors the fallback for a scale that is not a number; dividing by NaN would make the
    // condition below false and skip the check.
    double units = std::isfinite(row.monitor.scale) ? row.monitor.scale : 1.0;
    // On a screen smaller than 1000x700 the lower limit wins and the window is larger than the
    // screen, so fitting is required only from that size on.
    if (row.monitor.width / units >= 1000 && row.monitor.height / units >= 700) {
      EXPECT_LE(layout.width, row.monitor.width / units);
      EXPECT_LE(layout.height, row.monitor.height / units);
    }
  }
}

//! A window whose operations answer as configured and record what was asked.
class FakeWindow : public MainWindowOps {
 public:
  // An empty status means success, so by default each operation works on a light theme and a
  // 1920x1080 monitor. A test changes only the results it is about.
  utils::Status title_result{};
  utils::Result<SystemTheme> theme_result = SystemTheme::Light;
  utils::Result<std::optional<MonitorInfo>> monitor_result = std::optional(MonitorInfo{1920, 1080, 0, 0, 1.0});
  utils::Status size_result{};
  utils::Status center_result{};
  utils::Status position_result{};
  std::vector<std::string> calls;

  utils::Status set_title(std::string_view title) override {
    // Recorded before the configured result is returned, so a failed operation appears in calls
    // too.
    calls.push_back(fmt::format("title {}", title));
    return title_result;
  }
  // The two queries leave no entry in calls; their effect shows only in what is asked of the
  // window next and in the log.
  utils::Result<SystemTheme> theme() override { return theme_result; }
  utils::Result<std::optional<MonitorInfo>> primary_monitor() override { return monitor_result; }
  utils::Status set_size(double width, double height) override {
    // A whole number prints without a fraction, 1440 and not 1440.0, which the expected strings
    // rely on.
    calls.push_back(fmt::format("size {}x{}", width, height));
    return size_result;
  }
  utils::Status center() override {
    calls.push_back("center");
    return center_result;
  }
  utils::Status set_position(double x, double y) override {
    calls.push_back(fmt::format("position {},{}", x, y));
    return position_result;
  }
};

// Inserts the log target after the level: "WARN x" becomes "WARN Tessaline: x". Each message needs
// a blank; without one, npos + 1 wraps to 0 and the text would be doubled. It works on a copy, so
// the table stays as it is.
std::vector<std::string> with_target(std::vector<std::string> messages) {
  for (auto& message : messages) {
    auto blank = message.find(' ');
    message = message.substr(0, blank) + " Tessaline: " + message.substr(blank + 1);
  }
  return messages;
}

TEST(MainWindowTest, PreparationBranches) {
  struct Row {
    std::string name;
    std::function<void(FakeWindow&)> configure;
    std::vector<std::string> calls;
    // Left empty when a row checks only the window operations.
    std::vector<std::string> records;
  };
  const std::vector<Row> rows = {
      {"monitor known, everything works",
       [](FakeWindow& window) { window.theme_result = SystemTheme::Dark; },
       {"title Tessaline", "size 1440x810", "center"},
       {"INFO 窗口标题已设置为: Tessaline", "INFO 检测到系统深色主题，使用深色背景", "INFO 正在设置响应式窗口大小...",
        "INFO 检测到屏幕大小: 1920x1080, 缩放因子: 1", "INFO 标准DPI模式: 使用屏幕比例 1440x810",
        "INFO 计算出的窗口大小: 1440x810", "INFO 显示器位置: (0, 0), 计算出的中心位置: (240, 135)",
        "INFO 窗口大小已设置: 1440x810", "INFO 窗口已使用系统方法居中显示", "INFO 响应式窗口大小设置完成: 1440x810",
        "INFO 窗口已通过配置设置为可见状态", "INFO 生产环境：上下文菜单禁用将由前端处理"}},
      {"every operation fails; centring still tried, then the manual position",
       [](FakeWindow& window) {
         // All operations fail here while the monitor stays known, so every step must still be
         // tried in turn. A failed title or size does not end the preparation, and the position is
         // set by hand only after centring has failed.
         window.title_result = std::unexpected(utils::Error(std::string("t")));
         window.theme_result = std::unexpected(utils::Error(std::string("h")));
         window.monitor_result = std::optional(MonitorInfo{1366, 768, 0, 0, 1.0});
         window.size_result = std::unexpected(utils::Error(std::string("s")));
         window.center_result = std::unexpected(utils::Error(std::string("c")));
         window.position_result = std::unexpected(utils::Error(std::string("p")));
       },
       {"title Tessaline", "size 1024.5x700", "center", "position 170.75,34"},
       {"ERROR 设置窗口标题失败: t", "WARN 获取系统主题失败: h, 使用默认浅色背景", "INFO 正在设置响应式窗口大小...",
        "INFO 检测到屏幕大小: 1366x768, 缩放因子: 1", "INFO 标准DPI模式: 使用屏幕比例 1024.5x700",
        "INFO 计算出的窗口大小: 1024.5x700", "INFO 显示器位置: (0, 0), 计算出的中心位置: (170.75, 34)",
        "WARN 设置窗口大小失败: s", "WARN 系统居中方法失败: c，尝试手动设置位置", "WARN 手动设置窗口位置也失败: p",
        "INFO 响应式窗口大小设置完成: 1024.5x700", "INFO 窗口已通过配置设置为可见状态",
        "INFO 生产环境：上下文菜单禁用将由前端处理"}},
      {"manual position after failed centring",
       [](FakeWindow& window) { window.center_result = std::unexpected(utils::Error("c")); },
       {"title Tessaline", "size 1440x810", "center", "position 240,135"},
       {}},
      {"monitor query fails: recovery size, centring without fallback",
       [](FakeWindow& window) {
         // Without monitor data no centre has been computed, so a failed centring is only logged
         // and no position is asked for.
         window.monitor_result = std::unexpected(utils::Error(std::string("m")));
         window.center_result = std::unexpected(utils::Error(std::string("c")));
       },
       {"title Tessaline", "size 1400x900", "center"},
       {"INFO 窗口标题已设置为: Tessaline", "INFO 检测到系统浅色主题，使用浅色背景", "INFO 正在设置响应式窗口大小...",
        "ERROR 获取显示器信息失败: m, 使用错误恢复模式", "INFO 错误恢复模式下窗口大小已设置: 1400x900",
        "WARN 窗口居中失败: c", "INFO 窗口已通过配置设置为可见状态", "INFO 生产环境：上下文菜单禁用将由前端处理"}},
      {"no primary monitor: default size",
       [](FakeWindow& window) {
         // The query succeeds but finds no monitor. The size is the same 1400x900 as after a
         // failed query, but it is logged as a warning instead of an error.
         window.monitor_result = std::optional<MonitorInfo>();
         window.size_result = std::unexpected(utils::Error(std::string("s")));
       },
       {"title Tessaline", "size 1400x900", "center"},
       {"INFO 窗口标题已设置为: Tessaline", "INFO 检测到系统浅色主题，使用浅色背景", "INFO 正在设置响应式窗口大小...",
        "WARN 无法获取主显示器信息，使用默认窗口大小和居中", "WARN 设置默认窗口大小失败: s", "INFO 默认窗口已居中显示",
        "INFO 窗口已通过配置设置为可见状态", "INFO 生产环境：上下文菜单禁用将由前端处理"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeWindow window;
    row.configure(window);
    // Set up before the call so that it catches the first record. The filter admits the program's
    // records at every level but only errors from its utils part, which keeps other records out of
    // the exact comparison.
    LogCapture log("Tessaline=trace,Tessaline::utils=error");
    prepare_main_window(&window);
    EXPECT_THAT(window.calls, ElementsAreArray(row.calls));
    if (!row.records.empty()) {
      // Demands the same records in the same order, so an extra or moved log line fails the row.
      EXPECT_THAT(log.records(), ElementsAreArray(with_target(row.records)));
    }
  }
}

TEST(MainWindowTest, MissingWindowSkipsTheStep) {
  LogCapture log("Tessaline=trace,Tessaline::utils=error");
  prepare_main_window(nullptr);
  // A null window is allowed and yields this single warning; not even the title or the closing
  // messages are logged.
  EXPECT_THAT(log.records(), ElementsAre("WARN Tessaline: 无法获取主窗口，跳过响应式大小设置"));
}

}  // namespace
}  // namespace tessaline::app
