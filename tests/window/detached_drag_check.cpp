// A tab torn off with the X server's own pointer (XTest), as a user drags it: pressed on the tab,
// moved out over the window's edge and released outside, it opens in a window of its own; the
// tab's menu entry opens one too, and the window's button brings the tab back. Under Xvfb, with a
// window manager when one is installed (openbox), as on a user's desktop.
#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "window/page_window.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/source_dir.hpp"
// After the rest: Xlib's macros would break the headers above.
#include "window/xtest_pointer.hpp"

extern char** environ;

namespace tessaline::testing {
namespace {

const std::filesystem::path ARTIFACTS = std::filesystem::path(TESSALINE_SOURCE_DIR) / "tests/e2e/.artifacts";

//! A window manager on the test's display while the test runs, where one is installed.
class WindowManager {
 public:
  WindowManager() {
    for (const char* path : {"/usr/bin/openbox", "/usr/bin/xfwm4", "/usr/bin/metacity"}) {
      if (!std::filesystem::exists(path)) continue;
      char* argv[] = {const_cast<char*>(path), nullptr};
      if (posix_spawn(&pid_, path, nullptr, nullptr, argv, environ) == 0) {
        name_ = std::filesystem::path(path).filename();
        settle(std::chrono::milliseconds(1500));
      }
      return;
    }
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

std::string detached_label(const PageWindow& window) {
  for (const auto& label : window.labels())
    if (label.starts_with("detached-tab-")) return label;
  return {};
}

class WindowDetachedDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PageWindow::init_display(true)) GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";
    if (!xtest_available()) GTEST_SKIP() << "the X server has no XTest";
  }

  //! A tab made from the empty tab area's button, which may draw after the explorer.
  static bool first_tab(PageWindow& window) {
    return window.wait_for(
        "(() => { if (document.querySelector('[data-testid=\"tab\"]')) return true;"
        " document.querySelector('[data-testid=\"create-first-tab\"]')?.click(); return false; })()",
        std::chrono::seconds(30));
  }

  //! The main window with one query tab holding `text`.
  void open_with_tab(PageWindow& window, const std::string& text) {
    ASSERT_TRUE(window.open_workbench());
    ASSERT_TRUE(first_tab(window));
    ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"active-editor\"] .cm-content') !== null"));
    window.run_js(
        "const editor = document.querySelector('[data-testid=\"active-editor\"] .cm-content');"
        "editor.focus(); document.execCommand('insertText', false, '" +
        text + "'); return true;");
    ASSERT_TRUE(window.wait_for(
        "document.querySelector('[data-testid=\"active-editor\"] .cm-content').textContent === '" + text + "'"));
    gtk_window_move(GTK_WINDOW(window.native_window()), 100, 60);
    gtk_window_present(GTK_WINDOW(window.native_window()));
    settle(std::chrono::milliseconds(1200));
    window.wait_for_paint();
  }

  //! The screen point of the middle of the first element `selector` finds in the main page.
  std::pair<int, int> on_screen(PageWindow& window, const std::string& selector) {
    // The page may draw the element anew between a wait and the measure (a reload restores its
    // tabs in more than one render): it is measured once it is there.
    nlohmann::json box;
    for (int tries = 0; tries < 20 && !box.is_array(); ++tries) {
      window.wait_for("document.querySelector('" + selector + "') !== null", std::chrono::seconds(5));
      box = window.run_js("const e = document.querySelector('" + selector +
                          "'); if (!e) return null; const r = e.getBoundingClientRect();"
                          " return [r.x + r.width / 2, r.y + r.height / 2];");
    }
    EXPECT_TRUE(box.is_array()) << box.dump();
    if (!box.is_array()) return {0, 0};
    const ScreenRect view = screen_rect(GTK_WIDGET(window.view()));
    return {view.x + static_cast<int>(box[0].get<double>()), view.y + static_cast<int>(box[1].get<double>())};
  }

  //! Snapshots of the main page in the light and the dark theme.
  void shots(PageWindow& window, const std::string& name) {
    for (const bool dark : {false, true}) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
      window.wait_for(std::string("document.documentElement.classList.contains('") + (dark ? "dark" : "light") + "')");
      window.run_js("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));");
      EXPECT_TRUE(window.snapshot(ARTIFACTS / (name + (dark ? "-dark" : "-light") + ".png")));
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }

  //! Waits for the detached window, checks its text, sends the tab back and waits for it in the strip.
  void comes_back(PageWindow& window, const std::string& text, const std::string& shot) {
    std::string label;
    ASSERT_TRUE(pump_main_until(
        [&] {
          label = detached_label(window);
          return !label.empty();
        },
        scaled(std::chrono::seconds(20))))
        << "no detached window opened";
    ASSERT_TRUE(window.wait_for_in(label, "document.querySelector('[data-testid=\"detached-editor\"]') !== null",
                                   std::chrono::seconds(30)));
    EXPECT_EQ(window.run_js_in(label, "return document.querySelector('[data-testid=\"detached-editor\"]').value;"),
              text);
    EXPECT_TRUE(window.wait_for("document.querySelectorAll('[data-testid=\"tab\"]').length === 0"));
    window.wait_for_in(label, "true");
    window.run_js_in(label, "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));");
    EXPECT_TRUE(window.snapshot(ARTIFACTS / (shot + ".png"), label));
    ASSERT_EQ(
        window.run_js_in(label, "document.querySelector('[data-testid=\"detached-reattach\"]').click(); return true;"),
        true);
    EXPECT_TRUE(window.wait_for("document.querySelectorAll('[data-testid=\"tab\"]').length === 1"));
    EXPECT_TRUE(pump_main_until([&] { return detached_label(window).empty(); }, scaled(std::chrono::seconds(20))))
        << "the detached window stayed open";
  }
};

TEST_F(WindowDetachedDragTest, ATabDraggedOutOfTheWindowWithThePointerOpensInItsOwnWindow) {
  WindowManager manager;
  PageWindow window(app_context::embedded_assets());
  const std::string text = "SELECT * FROM dragged_out";
  open_with_tab(window, text);
  if (HasFatalFailure()) return;
  auto [tab_x, tab_y] = on_screen(window, "[data-testid=\"tab\"]");
  const ScreenRect view = screen_rect(GTK_WIDGET(window.view()));
  move_to(tab_x, tab_y);
  settle();
  button(1, true);
  settle(std::chrono::milliseconds(150));
  // Out past the right edge in steps, as a hand moves, and released outside the window.
  const int target = view.x + view.width + 120;
  for (int x = tab_x + 10; x < target; x += 40) {
    move_to(x, tab_y + (x - tab_x) / 20);
    settle(std::chrono::milliseconds(40));
  }
  move_to(target, tab_y + 40);
  settle(std::chrono::milliseconds(300));
  button(1, false);
  settle();
  comes_back(window, text, std::string("window-detached-drag") + (manager.name().empty() ? "" : "-" + manager.name()));
}

TEST_F(WindowDetachedDragTest, TheTabMenuOpensTheTabInItsOwnWindow) {
  WindowManager manager;
  PageWindow window(app_context::embedded_assets());
  const std::string text = "SELECT * FROM from_the_menu";
  open_with_tab(window, text);
  if (HasFatalFailure()) return;
  auto [tab_x, tab_y] = on_screen(window, "[data-testid=\"tab\"]");
  move_to(tab_x, tab_y);
  settle();
  button(3, true);
  button(3, false);
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"tab-menu-open_in_window\"]') !== null"))
      << "the tab menu has no entry to open the tab in a window";
  shots(window, "window-tab-menu");
  auto [entry_x, entry_y] = on_screen(window, "[data-testid=\"tab-menu-open_in_window\"]");
  move_to(entry_x, entry_y);
  settle();
  button(1, true);
  button(1, false);
  settle();
  comes_back(window, text, "window-detached-menu");

  // The entry on the Chinese page.
  window.run_js("localStorage.setItem('i18nextLng', 'zh-CN'); location.reload(); return true;");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"database-explorer\"]') !== null",
                              std::chrono::seconds(30)));
  // An unsaved tab is not kept across a reload.
  ASSERT_TRUE(first_tab(window)) << "no tab after the reload";
  settle();
  std::tie(tab_x, tab_y) = on_screen(window, "[data-testid=\"tab\"]");
  move_to(tab_x, tab_y);
  settle();
  button(3, true);
  button(3, false);
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"tab-menu-open_in_window\"]') !== null"));
  EXPECT_EQ(window.run_js("return document.querySelector('[data-testid=\"tab-menu-open_in_window\"]').textContent;"),
            "在新窗口中打开");
  shots(window, "window-tab-menu-zh-CN");
  window.run_js("localStorage.setItem('i18nextLng', 'en-US'); return true;");
}

}  // namespace
}  // namespace tessaline::testing
