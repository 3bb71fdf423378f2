/*
 * Prepares the main window in a fixed sequence: title, theme report, size, centring. The size
 * depends on the monitor query: a usable answer goes through compute_window_layout, while an error
 * or an absent monitor leads to the fixed default size. Failed window operations are logged and
 * the next operation is still tried, so no result travels back to the caller.
 */
#include "app/main_window.hpp"

#include <algorithm>
#include <cmath>

#include "app_context/platform.hpp"
#include "utils/logger.hpp"

namespace tessaline::app {

namespace {

constexpr double MIN_WIDTH = 1000.0;
constexpr double MIN_HEIGHT = 700.0;
constexpr double STANDARD_SHARE = 0.75;
constexpr double STANDARD_MAX_WIDTH = 1600.0;
constexpr double STANDARD_MAX_HEIGHT = 1000.0;
constexpr double HIGH_DPI_SHARE = 0.7;
constexpr double HIGH_DPI_MAX_WIDTH = 1400.0;
constexpr double HIGH_DPI_MAX_HEIGHT = 900.0;
constexpr double HIGH_DPI_SCALE = 1.5;

//! Why the window takes the default size: the monitor query failed, or there is no primary monitor.
enum class DefaultSizeCause { Recovery, NoMonitor };

// The cause changes only the wording of the success logs; size and centring are the same. Centring
// is attempted even after a failed resize, so the window is still centred at whatever size it has.
void apply_default_size(MainWindowOps& window, DefaultSizeCause cause) {
  const bool recovery = cause == DefaultSizeCause::Recovery;
  if (auto sized = window.set_size(DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT); !sized) {
    TESSALINE_LOG_WARN("设置默认窗口大小失败: {}", sized.error());
  } else if (recovery) {
    TESSALINE_LOG_INFO("错误恢复模式下窗口大小已设置: {}x{}", DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT);
  } else {
    TESSALINE_LOG_INFO("默认窗口大小已设置: {}x{}", DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT);
  }
  if (auto centred = window.center(); !centred) {
    TESSALINE_LOG_WARN("窗口居中失败: {}", centred.error());
  } else if (recovery) {
    TESSALINE_LOG_INFO("错误恢复模式下窗口已居中显示");
  } else {
    TESSALINE_LOG_INFO("默认窗口已居中显示");
  }
}

// Size goes first because centring depends on the window's final size. The closing log line
// reports the computed size, whether or not the shell accepted it.
void apply_monitor_size(MainWindowOps& window, const MonitorInfo& monitor) {
  TESSALINE_LOG_INFO("检测到屏幕大小: {}x{}, 缩放因子: {}", monitor.width, monitor.height, monitor.scale);
  auto layout = compute_window_layout(monitor);
  if (layout.high_dpi) {
    TESSALINE_LOG_INFO("高DPI模式: 使用固定尺寸 {}x{}", layout.width, layout.height);
  } else {
    TESSALINE_LOG_INFO("标准DPI模式: 使用屏幕比例 {}x{}", layout.width, layout.height);
  }
  TESSALINE_LOG_INFO("计算出的窗口大小: {}x{}", layout.width, layout.height);
  TESSALINE_LOG_INFO("显示器位置: ({}, {}), 计算出的中心位置: ({}, {})", monitor.x, monitor.y, layout.x, layout.y);

  if (auto sized = window.set_size(layout.width, layout.height); !sized) {
    TESSALINE_LOG_WARN("设置窗口大小失败: {}", sized.error());
  } else {
    TESSALINE_LOG_INFO("窗口大小已设置: {}x{}", layout.width, layout.height);
  }
  // The shell's own centring is preferred; the computed position is only the fallback for when it
  // fails.
  if (auto centred = window.center(); centred) {
    TESSALINE_LOG_INFO("窗口已使用系统方法居中显示");
  } else {
    TESSALINE_LOG_WARN("系统居中方法失败: {}，尝试手动设置位置", centred.error());
    if (auto moved = window.set_position(layout.x, layout.y); !moved) {
      TESSALINE_LOG_WARN("手动设置窗口位置也失败: {}", moved.error());
    } else {
      TESSALINE_LOG_INFO("窗口已手动定位到计算位置: ({}, {})", layout.x, layout.y);
    }
  }
  TESSALINE_LOG_INFO("响应式窗口大小设置完成: {}x{}", layout.width, layout.height);
}

void apply_responsive_window_size(MainWindowOps& window) {
  TESSALINE_LOG_INFO("正在设置响应式窗口大小...");
  auto monitor = window.primary_monitor();
  // Two levels of result: the outer one fails when the query itself failed, the inner optional is
  // empty when the query worked but found no primary monitor.
  if (!monitor) {
    TESSALINE_LOG_ERROR("获取显示器信息失败: {}, 使用错误恢复模式", monitor.error());
    apply_default_size(window, DefaultSizeCause::Recovery);
  } else if (!*monitor) {
    TESSALINE_LOG_WARN("无法获取主显示器信息，使用默认窗口大小和居中");
    apply_default_size(window, DefaultSizeCause::NoMonitor);
  } else {
    apply_monitor_size(window, **monitor);
  }
}

}  // namespace

WindowLayout compute_window_layout(const MonitorInfo& monitor) {
  // A scale that is no usable divisor counts as 1; it also selects the standard mode.
  double units = std::isfinite(monitor.scale) && monitor.scale > 0 ? monitor.scale : 1.0;
  // Everything below is in logical units. A 3840x2160 monitor at scale 2 becomes 1920x1080, takes
  // the 0.7 share and gives a 1344x756 window at offset (288, 162).
  double screen_width = monitor.width / units;
  double screen_height = monitor.height / units;
  double origin_x = monitor.x / units;
  double origin_y = monitor.y / units;

  WindowLayout layout{};
  // A scale of exactly 1.5 already counts as high DPI.
  layout.high_dpi = monitor.scale >= HIGH_DPI_SCALE;
  double share = layout.high_dpi ? HIGH_DPI_SHARE : STANDARD_SHARE;
  double max_width = layout.high_dpi ? HIGH_DPI_MAX_WIDTH : STANDARD_MAX_WIDTH;
  double max_height = layout.high_dpi ? HIGH_DPI_MAX_HEIGHT : STANDARD_MAX_HEIGHT;
  // The floor comes after the cap and wins where they conflict.
  layout.width = std::max(std::min(screen_width * share, max_width), MIN_WIDTH);
  // On a 1366x768 screen at scale 1 the share gives 576, which the floor raises to 700.
  layout.height = std::max(std::min(screen_height * share, max_height), MIN_HEIGHT);
  // A window larger than the screen starts at the monitor's edge.
  layout.x = std::max(origin_x + (screen_width - layout.width) * 0.5, origin_x);
  // 1920x1080 at scale 2 is 960x540 logical, less than the 1000x700 floor; plain centring would
  // give offsets of -20 and -80, hiding the title bar above the screen.
  layout.y = std::max(origin_y + (screen_height - layout.height) * 0.5, origin_y);
  return layout;
}

void prepare_main_window(MainWindowOps* window) {
  if (window == nullptr) {
    TESSALINE_LOG_WARN("无法获取主窗口，跳过响应式大小设置");
    return;
  }
  if (auto titled = window->set_title(app_context::PRODUCT_NAME); !titled) {
    TESSALINE_LOG_ERROR("设置窗口标题失败: {}", titled.error());
  } else {
    TESSALINE_LOG_INFO("窗口标题已设置为: {}", app_context::PRODUCT_NAME);
  }
  // Only reported: the window keeps the colours its configuration gives.
  if (auto theme = window->theme(); !theme) {
    TESSALINE_LOG_WARN("获取系统主题失败: {}, 使用默认浅色背景", theme.error());
  } else if (*theme == SystemTheme::Dark) {
    TESSALINE_LOG_INFO("检测到系统深色主题，使用深色背景");
  } else {
    TESSALINE_LOG_INFO("检测到系统浅色主题，使用浅色背景");
  }
  apply_responsive_window_size(*window);
  TESSALINE_LOG_INFO("窗口已通过配置设置为可见状态");
  TESSALINE_LOG_INFO("生产环境：上下文菜单禁用将由前端处理");
}

}  // namespace tessaline::app
