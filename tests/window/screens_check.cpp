// The screens a user meets on the road from a connection to its database's figures, in the real
// GTK window under Xvfb with the program's whole set-up and a real InfluxDB 1.x: the tree with the
// retention policies, their list, the database information, the global search, the guide, the
// settings and their font list, each in both languages and both themes. Snapshots land in tests/e2e/.artifacts/ as
// window-screen-<screen>-<language>-<theme>.png; each screen must be the page's own (no failure
// screen) and in the page's one language.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "peers/influxdb1_peer.hpp"
#include "window/window_check.hpp"
#include "support/source_dir.hpp"

namespace tessaline::testing {
namespace {

// One table of screens drives a single test: each entry carries the page statements that open it,
// the condition that it is shown and the statements that close it. The test first connects,
// reloads the page and opens the tree down to a retention policy, as the later steps need that
// state. It then walks the table once per language and takes each screen in light and dark, so 8
// screens give 32 snapshots. Every screen has to leave the page as it found it, because the next
// entry starts from there.
const std::filesystem::path ARTIFACTS = std::filesystem::path(TESSALINE_SOURCE_DIR) / "tests/e2e/.artifacts";
constexpr const char* DATABASE = "window_screens_db";

struct Screen {
  const char* name;
  // Runs as the body of an async function, so it may use await; empty when the screen is already
  // there.
  std::string open;   //!< the page statements that open it
  // One JavaScript expression, polled until it is true; it should ask for content and not just the
  // dialog where data arrives later.
  std::string shown;  //!< the condition that it is shown
  std::string close;  //!< the statements that close it again
};

class WindowScreensTest : public WindowCheck {};

TEST_F(WindowScreensTest, ScreensOfTheConnectionRoadInBothLanguagesAndThemes) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  set_dark(false);
  PageWindow window(app_context::embedded_assets());
  ASSERT_TRUE(open_connected_workbench(window, "window-screens", "window screens", peer.port, DATABASE));
  // A body that throws never reaches the added return, so the comparison with true fails and
  // prints the statements. EXPECT lets the test go on after that.
  auto step = [&](const std::string& body) { EXPECT_EQ(window.run_js(body + "; return true;"), true) << body; };
  // The page reads the saved connections as it starts.
  step("location.reload()");
  // The old page has an explorer too; only the missing __flow, lost with the old document, tells
  // that the reloaded page is the one answering.
  ASSERT_TRUE(
      window.wait_for("document.querySelector('[data-testid=\"database-explorer\"]') !== null && "
                      "!window.__flow",
                      std::chrono::seconds(30)));
  // The reload dropped the driver that open_connected_workbench had loaded, and every step below
  // calls it.
  ASSERT_EQ(window.run_js(PAGE_DRIVER), true);
  ASSERT_TRUE(window.wait_for("(await __flow.find('window screens')) !== undefined", std::chrono::seconds(30)));
  step("__flow.row('window screens').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))");
  // The children of a tree row come later than the double click, so each level is awaited before
  // the next row is used.
  ASSERT_TRUE(
      window.wait_for(std::string("(await __flow.find('") + DATABASE + "')) !== undefined", std::chrono::seconds(30)));
  step(std::string("__flow.row('") + DATABASE + "').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))");
  ASSERT_TRUE(window.wait_for("(await __flow.find('autogen')) !== undefined", std::chrono::seconds(30)));

  // The active element is looked up when the statement runs, so the same text can close two layers
  // in turn.
  const std::string escape =
      "document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))";
  auto gone = [](const char* id) {
    return std::string("document.querySelector('[data-testid=\"") + id + "\"]') === null";
  };
  // The 100 ms pause lets the context menu appear before its entry is clicked; the entry is found
  // by data-action, which is the same in both languages.
  auto menu_item = [](const char* action) {
    return std::string("await __flow.openMenu('") + DATABASE +
           "'); await new Promise((r) => setTimeout(r, 100)); __flow.click('[data-testid=\"tree-context-menu\"] "
           "[data-action=\"" +
           action + "\"]')";
  };
  // Conditions wait for loaded data: the disk figure must hold a digit, and a guide counter such
  // as "1 / 12" yields 12, while a missing one yields NaN, which is not above 0. The font list
  // also waits for running animations to end, so that no snapshot catches it halfway. Its close
  // sends Escape twice, for the list and then for the settings, with up to 200 waits of 50 ms
  // between them for the list to go.
  const std::vector<Screen> screens = {
      {"tree", "", "(await __flow.find('autogen')) !== undefined", ""},
      {"retention-policies", menu_item("manage_retention_policies"),
       "document.querySelector('[data-testid=\"retention-policy-list\"]')?.innerText.includes('autogen')", escape},
      {"database-info", menu_item("database_info"),
       "/\\d/.test(document.querySelector('[data-testid=\"database-info-dialog\"] [data-figure=\"disk\"]')?.innerText "
       "?? '')",
       escape},
      {"global-search", "__flow.menu('global_search')",
       "document.querySelector('[data-testid=\"global-search\"]') !== null", escape},
      {"user-guide", "__flow.menu('user_manual')",
       "Number(document.querySelector('[data-testid=\"user-guide\"]')?.innerText.match(/\\d+ \\/ (\\d+)/)?.[1]) > 0",
       escape},
      {"settings", "__flow.menu('preferences')", "document.querySelector('[data-testid=\"settings-dialog\"]') !== null",
       escape},
      {"font-list",
       "const until = async (s) => { for (let i = 0; i < 200 && !document.querySelector(s); i += 1) await new "
       "Promise((r) => setTimeout(r, 50)); }; __flow.menu('preferences'); await until('[data-testid=\"settings-menu\"] "
       "[data-tab=\"preferences\"]'); __flow.click('[data-testid=\"settings-menu\"] [data-tab=\"preferences\"]'); "
       "await until('[data-testid=\"font-family-select\"]'); __flow.click('[data-testid=\"font-family-select\"]')",
       "document.querySelector('[data-testid=\"font-family-list\"] [data-font=\"inter\"]') !== null && "
       "document.getAnimations().every((a) => a.playState !== 'running')",
       escape +
           "; for (let i = 0; i < 200 && document.querySelector('[data-testid=\"font-family-list\"]'); i += 1) await "
           "new Promise((r) => setTimeout(r, 50)); " +
           escape},
      {"workspace", "__flow.click('[data-testid=\"function-workspace\"]')",
       "document.querySelector('[data-testid=\"workspace-empty\"], [data-testid=\"workspace-tab\"]') !== null",
       "__flow.click('[data-testid=\"workspace-close\"]')"},
  };
  // The English page holds no CJK text; the Chinese one its own script.
  const std::string cjk = "/[\\u3400-\\u9fff]/.test(document.body.innerText)";
  for (const auto& [language, item] : {std::pair{"en-US", "lang_english"}, std::pair{"zh-CN", "lang_chinese"}}) {
    step(std::string("__flow.menu('") + item + "')");
    // The menu click returns before the page has changed its language, and the text check below
    // would read the old one.
    ASSERT_TRUE(window.wait_for(std::string("document.documentElement.lang === '") + language + "'"));
    for (const auto& screen : screens) {
      SCOPED_TRACE(std::string(screen.name) + " " + language);
      if (!screen.open.empty()) step(screen.open);
      ASSERT_TRUE(window.wait_for(screen.shown, std::chrono::seconds(30)));
      // Both sides are booleans: Chinese characters must be present for zh-CN and absent for
      // en-US. The std::string makes this a comparison of text, not of pointers.
      EXPECT_EQ(window.run_js("return " + cjk + ";"), std::string(language) == "zh-CN")
          << window.run_js("return document.body.innerText.slice(0, 400);").dump();
      for (bool dark : {false, true}) {
        set_dark(dark);
        // The page follows the desktop setting with a delay; the class on the root element shows
        // that it has switched.
        ASSERT_TRUE(window.wait_for(std::string("document.documentElement.classList.contains('") +
                                    (dark ? "dark" : "light") + "')"));
        window.wait_for_paint();
        EXPECT_TRUE(window.snapshot(ARTIFACTS / (std::string("window-screen-") + screen.name + "-" + language + "-" +
                                                 (dark ? "dark" : "light") + ".png")));
      }
      // Back to light, so that the next screen opens and is checked in the same theme as the
      // first.
      set_dark(false);
      if (!screen.close.empty()) {
        step(screen.close);
        // All the panels are checked, whichever was open, since one left behind would cover the
        // next screen.
        EXPECT_TRUE(window.wait_for(gone("retention-policy-list") + " && " + gone("database-info-dialog") + " && " +
                                    gone("global-search") + " && " + gone("user-guide") + " && " +
                                    gone("settings-dialog") + " && " + gone("workspace-panel")))
            << window
                   .run_js(
                       "return [document.activeElement?.outerHTML.slice(0, 200), document.body.innerText.slice(0, "
                       "300)];")
                   .dump();
      }
    }
  }
  step("__flow.menu('lang_english')");
}

}  // namespace
}  // namespace tessaline::testing
