// The built page in a real GTK window under Xvfb: the loading screen gives way to the workbench,
// and the system theme follows the desktop's dark preference. Snapshots of both land in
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
