// The built page in a real GTK window under Xvfb: the loading screen, or the workbench's frame,
// gives way to the workbench, and the system theme follows the desktop's dark preference. Snapshots of both land in
// tests/e2e/.artifacts/.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "window/window_check.hpp"
#include "support/source_dir.hpp"

namespace tessaline::testing {
namespace {

const std::filesystem::path ARTIFACTS = std::filesystem::path(TESSALINE_SOURCE_DIR) / "tests/e2e/.artifacts";

class PageWindowTest : public WindowCheck {};

TEST_F(PageWindowTest, LoadingScreenGivesWayToTheWorkbench) {
  set_dark(false);
  PageWindow window(app_context::embedded_assets());
  ASSERT_TRUE(window.open());
  ASSERT_TRUE(window.wait_for("document.documentElement.dataset.appState === 'ready'"))
      << window.run_js("return document.body.innerText.slice(0, 200);").dump();
  EXPECT_TRUE(window.wait_for("document.querySelector('[data-testid=\"workbench\"]') !== null"));
  EXPECT_EQ(window.run_js("return document.getElementById('loading-screen') === null;"), true);
  EXPECT_EQ(window.run_js("return document.title;"), "Tessaline");
  EXPECT_EQ(window.run_js("return document.documentElement.classList.contains('light');"), true);
}

// The window's page draws the workbench's frame before its script runs, in the theme and language
// the workbench then takes, and the workbench takes its place: nothing of it is left.
TEST_F(PageWindowTest, FirstScreenFrameGivesWayToTheWorkbench) {
  set_dark(true);
  PageWindow window(app_context::embedded_assets());
  ASSERT_TRUE(window.open_with_setup());
  ASSERT_TRUE(window.wait_for("document.documentElement.dataset.appState === 'ready'"));
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"workbench\"]') !== null"));
  const auto timing = window.run_js(
      "const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;"
      "return {drawn: at('page: frame drawn'), asked: at('page: script asked for'),"
      " values: JSON.parse(document.documentElement.dataset.firstScreen || 'null')};");
  ASSERT_TRUE(timing["drawn"].is_number()) << timing.dump();
  ASSERT_TRUE(timing["asked"].is_number()) << timing.dump();
  EXPECT_LE(timing["drawn"].get<double>(), timing["asked"].get<double>());
  ASSERT_TRUE(timing["values"].is_object()) << timing.dump();
  EXPECT_EQ(timing["values"]["leftSize"], 25);
  EXPECT_EQ(window.run_js("return document.documentElement.lang;"), timing["values"]["language"]);
  EXPECT_EQ(window.run_js("return document.querySelectorAll('[data-first-screen-frame]').length;"), 0);
  EXPECT_EQ(window.run_js("return document.documentElement.classList.contains('dark') &&"
                          " !document.documentElement.classList.contains('light');"),
            true);
  set_dark(false);
}

TEST_F(PageWindowTest, SystemThemeFollowsTheDesktop) {
  set_dark(false);
  PageWindow window(app_context::embedded_assets());
  ASSERT_TRUE(window.open());
  ASSERT_TRUE(window.wait_for("document.documentElement.dataset.appState === 'ready'"));
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"workbench\"]') !== null"));
  window.wait_for_paint();
  EXPECT_TRUE(window.snapshot(ARTIFACTS / "window-light.png"));

  set_dark(true);
  EXPECT_TRUE(window.wait_for("document.documentElement.classList.contains('dark')"))
      << "the page's system theme did not follow the desktop's dark preference";
  EXPECT_EQ(window.run_js("return getComputedStyle(document.body).backgroundColor;"), "rgb(2, 8, 23)");
  window.wait_for_paint();
  EXPECT_TRUE(window.snapshot(ARTIFACTS / "window-dark.png"));
  set_dark(false);
  EXPECT_TRUE(window.wait_for("document.documentElement.classList.contains('light')"));
}

}  // namespace
}  // namespace tessaline::testing
