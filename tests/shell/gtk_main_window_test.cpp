// Set-up's window step on a real GTK window; ctest runs these under xvfb-run on a 1920x1080
// screen, at scale 1 and again with GDK_SCALE=2.
#include "shell/gtk_main_window.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/window_shell.hpp"
#include "support/test_support.hpp"
#include "window/window_test_support.hpp"

namespace tessaline::shell {
namespace {

using namespace std::chrono_literals;
using tessaline::testing::display_present;
using tessaline::testing::LogCapture;
using ::testing::IsSupersetOf;

// Waits up to five seconds unless told otherwise. A timeout comes back as a plain false, so
// callers either assert the result or let later expectations report the state that was reached.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  return tessaline::testing::pump_main_until(done, timeout);
}

class GtkMainWindowTest : public ::testing::Test {
 protected:
  // GTEST_SKIP leaves SetUp here, and googletest then skips the test body but still runs TearDown.
  // The window starts with another title and at 1400x900, which matches neither expected size, so
  // a set-up step that did nothing could not pass.
  void SetUp() override {
    if (!display_present() || !WindowShell::init_display(nullptr, nullptr)) GTEST_SKIP() << "no display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "untitled");
    gtk_window_set_default_size(GTK_WINDOW(window_), 1400, 900);
    gtk_widget_show_all(window_);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window_); }));
  }
  void TearDown() override {
    // The pointer is still null when SetUp skipped before creating the window.
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }
  GtkWidget* window_ = nullptr;
};

TEST_F(GtkMainWindowTest, SizedAndCentredForThePrimaryMonitor) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(window_));
  ASSERT_NE(monitor, nullptr) << "the X server reports a primary monitor";
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  // GDK reports monitor geometry in logical pixels, so the scale factor turns it back into device
  // pixels: 960x540 at scale 2 is the 1920x1080 screen the rows are written for.
  int scale = gdk_monitor_get_scale_factor(monitor);
  if (area.width * scale != 1920 || area.height * scale != 1080) GTEST_SKIP() << "needs a 1920x1080 screen";

  // Sizes and positions are in logical pixels. At scale 1 the window is three quarters of the
  // screen, 1440x810, and centring gives (1920-1440)/2 = 240 and (1080-810)/2 = 135. At scale 2
  // the 1000x700 window is larger than 960x540, so plain centring would give -20 and -80; the
  // expected position is (0, 0) instead.
  struct Expected {
    int width, height, x, y;
    std::vector<std::string> records;
  };
  // At scale 2 the 1920x1080 screen is 960x540 logical: the size floor wins and the window
  // starts at the monitor's corner.
  const Expected expected =
      scale == 1 ? Expected{1440,
                            810,
                            240,
                            135,
                            {"INFO Tessaline: 窗口标题已设置为: Tessaline",
                             "INFO Tessaline: 检测到屏幕大小: 1920x1080, 缩放因子: 1",
                             "INFO Tessaline: 标准DPI模式: 使用屏幕比例 1440x810",
                             "INFO Tessaline: 显示器位置: (0, 0), 计算出的中心位置: (240, 135)",
                             "INFO Tessaline: 窗口大小已设置: 1440x810", "INFO Tessaline: 窗口已使用系统方法居中显示"}}
                 : Expected{1000,
                            700,
                            0,
                            0,
                            {"INFO Tessaline: 检测到屏幕大小: 1920x1080, 缩放因子: 2",
                             "INFO Tessaline: 高DPI模式: 使用固定尺寸 1000x700",
                             "INFO Tessaline: 窗口大小已设置: 1000x700", "INFO Tessaline: 窗口已使用系统方法居中显示"}};
  // There are expectations for these two scales only; any other scale would have picked the second
  // set above.
  ASSERT_TRUE(scale == 1 || scale == 2) << scale;

  auto ops = gtk_main_window_ops(window_);
  ASSERT_NE(ops, nullptr);
  // The capture has to exist before the call, or the records written during it would be missed.
  LogCapture log("Tessaline=trace,Tessaline::utils=error");
  app::prepare_main_window(ops.get());

  int width = 0, height = 0, x = -1, y = -1;
  // Resizing and moving take effect only as the main loop handles X events. The result is ignored
  // on purpose: after a timeout the expectations below show which value differs.
  pump_until([&] {
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return width == expected.width && height == expected.height && x == expected.x && y == expected.y;
  });
  EXPECT_EQ(width, expected.width);
  EXPECT_EQ(height, expected.height);
  EXPECT_EQ(x, expected.x);
  EXPECT_EQ(y, expected.y);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_)), "Tessaline");
  // Other records may be present and the order is not checked; each listed record has to appear.
  EXPECT_THAT(log.records(), IsSupersetOf(expected.records));
}

TEST_F(GtkMainWindowTest, ThemeFollowsTheGtkSettings) {
  GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(window_));
  ASSERT_NE(settings, nullptr);
  auto ops = gtk_main_window_ops(window_);
  struct Row {
    const char* theme_name;
    gboolean prefer_dark;
    app::SystemTheme theme;
  };
  // Dark comes from the preference or from the theme name's "-dark" ending. "Darkroom" shows that
  // the word elsewhere in the name does not count.
  const Row rows[] = {
      {"Adwaita", FALSE, app::SystemTheme::Light},
      {"Adwaita", TRUE, app::SystemTheme::Dark},
      {"Adwaita-dark", FALSE, app::SystemTheme::Dark},
      {"Darkroom", FALSE, app::SystemTheme::Light},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.theme_name + std::string(row.prefer_dark ? " preferring dark" : ""));
    // Both properties are set for each row, so nothing carries over from the row before.
    g_object_set(settings, "gtk-theme-name", row.theme_name, "gtk-application-prefer-dark-theme", row.prefer_dark,
                 nullptr);
    auto theme = ops->theme();
    ASSERT_TRUE(theme) << theme.error().render();
    EXPECT_EQ(*theme, row.theme);
  }
  // The settings object belongs to the screen, not to this window, so values left in it would
  // reach later tests in the same process.
  gtk_settings_reset_property(settings, "gtk-theme-name");
  gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
}

TEST(GtkMainWindowOpsTest, NoWindowGivesNoOperations) { EXPECT_EQ(gtk_main_window_ops(nullptr), nullptr); }

}  // namespace
}  // namespace tessaline::shell
