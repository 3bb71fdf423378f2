// The menu bar in the real window under Xvfb, with the web view drawing as the program sets it up
// (no test switch turning compositing off): what each menu covered is drawn again once it closes,
// and the first click after the menu bar reaches the page's button. The pointer and keys are the
// X server's own (XTest), as a user's are. Screen grabs before, during and after each menu land in
// tests/e2e/.artifacts/.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "window/page_window.hpp"

#include "support/source_dir.hpp"
// After the rest: Xlib's macros would break the headers above.
#include "window/xtest_pointer.hpp"

namespace tessaline::testing {
namespace {

const std::filesystem::path ARTIFACTS = std::filesystem::path(TESSALINE_SOURCE_DIR) / "tests/e2e/.artifacts";

//! What the X server shows in a part of the screen (what the user sees, not the page's own idea).
GdkPixbuf* grab(const ScreenRect& rect) {
  return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.x, rect.y, rect.width, rect.height);
}

//! The share of pixels that differ between two grabs of one size.
double difference(GdkPixbuf* a, GdkPixbuf* b) {
  const int width = gdk_pixbuf_get_width(a);
  const int height = gdk_pixbuf_get_height(a);
  const int channels = gdk_pixbuf_get_n_channels(a);
  const int stride_a = gdk_pixbuf_get_rowstride(a);
  const int stride_b = gdk_pixbuf_get_rowstride(b);
  const guchar* pixels_a = gdk_pixbuf_read_pixels(a);
  const guchar* pixels_b = gdk_pixbuf_read_pixels(b);
  long differing = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(pixels_a[y * stride_a + x * channels + c] - pixels_b[y * stride_b + x * channels + c]) > 8) {
          ++differing;
          break;
        }
  return static_cast<double>(differing) / (static_cast<double>(width) * height);
}

void save(GdkPixbuf* pixbuf, const std::string& name) {
  std::filesystem::create_directories(ARTIFACTS);
  gdk_pixbuf_save(pixbuf, (ARTIFACTS / name).c_str(), "png", nullptr, nullptr);
}

class WindowMenuPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PageWindow::init_display(true)) GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";
    if (!xtest_available()) GTEST_SKIP() << "the X server has no XTest";
  }
};

TEST_F(WindowMenuPaintTest, MenusLeaveNothingBehindAndTheNextClickReachesThePage) {
  PageWindow window(app_context::embedded_assets());
  ASSERT_TRUE(window.open_workbench());
  ASSERT_TRUE(pump_main_until([&] { return window.menu_bar() != nullptr; }, std::chrono::seconds(10)))
      << "set-up built no menu bar";
  GtkWidget* bar = window.menu_bar();
  gtk_window_present(GTK_WINDOW(window.native_window()));
  settle(std::chrono::milliseconds(1500));
  window.wait_for_paint();

  GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
  ASSERT_NE(items, nullptr);
  const ScreenRect view = screen_rect(GTK_WIDGET(window.view()));
  int index = 0;
  for (GList* entry = items; entry != nullptr; entry = entry->next, ++index) {
    GtkWidget* item = GTK_WIDGET(entry->data);
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    if (menu == nullptr) continue;
    const std::string name = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    SCOPED_TRACE(name);
    const ScreenRect at = screen_rect(item);
    // The page under where the menu drops.
    const ScreenRect below{at.x, view.y, std::min(420, view.x + view.width - at.x), std::min(360, view.height)};
    GdkPixbuf* before = grab(below);
    ASSERT_NE(before, nullptr);

    click_at(at.x + at.width / 2, at.y + at.height / 2);
    ASSERT_TRUE(pump_main_until([&] { return gtk_widget_get_mapped(menu); }, std::chrono::seconds(5)))
        << "the menu did not open";
    settle();
    GdkPixbuf* open = grab(below);
    EXPECT_GT(difference(before, open), 0.01) << "the open menu does not show over the page";
    press_key(XK_Escape);
    ASSERT_TRUE(pump_main_until([&] { return !gtk_widget_get_mapped(menu); }, std::chrono::seconds(5)));
    settle();
    GdkPixbuf* after = grab(below);
    const double left = difference(before, after);
    EXPECT_LT(left, 0.002) << "what the menu covered was not drawn again";
    save(before, "window-menu-" + std::to_string(index) + "-before.png");
    save(open, "window-menu-" + std::to_string(index) + "-open.png");
    save(after, "window-menu-" + std::to_string(index) + "-after.png");
    g_object_unref(before);
    g_object_unref(open);
    g_object_unref(after);
  }
  g_list_free(items);

  // The first click after the menu bar reaches its button.
  auto box = window.run_js(
      "const r = document.querySelector('[data-testid=\"create-first-tab\"]').getBoundingClientRect();"
      "return [r.x + r.width / 2, r.y + r.height / 2];");
  ASSERT_TRUE(box.is_array()) << box.dump();
  click_at(view.x + static_cast<int>(box[0].get<double>()), view.y + static_cast<int>(box[1].get<double>()));
  EXPECT_TRUE(window.wait_for("document.querySelector('[data-testid=\"active-editor\"] .cm-content') !== null",
                              std::chrono::seconds(10)))
      << "the click after the menu bar was lost";
}

}  // namespace
}  // namespace tessaline::testing
