// What the window's page draws its first screen's frame from: the language and the explorer's
// width where the saved layout is one the frame draws the same, nothing where it is not.
#include "services/settings/first_screen.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/installed_fonts.hpp"

namespace tessaline::services::settings {
namespace {

// One change to the default layout and the frame it must give. `change` edits both arguments in
// place, starting from `en-US` and the default preferences.
struct Case {
  const char* name;
  std::function<void(std::string& language, UserPreferences&)> change;
  const char* expected;  // the JSON text, or "" for no frame
};

TEST(FirstScreenValues, FollowTheSavedLayout) {
  // The width is used as saved up to a bound: 32.5 stays, 80 becomes 40.0, and 25.0 stands in when
  // no positions are saved. An empty view or density counts as the default one. A collapsed flag
  // of 1 gives no frame, while 0 reads as if it were absent. The changes that set a width
  // dereference panel_positions, so the defaults must hold one.
  const Case cases[] = {
      {"defaults", [](std::string&, UserPreferences&) {}, R"({"language":"en-US","leftSize":25.0})"},
      {"Chinese", [](std::string& language, UserPreferences&) { language = "zh-CN"; },
       R"({"language":"zh-CN","leftSize":25.0})"},
      {"a record without a view or a density",
       [](std::string&, UserPreferences& p) {
         p.workspace.view.clear();
         p.workspace.layout.clear();
       },
       R"({"language":"en-US","leftSize":25.0})"},
      {"a wider explorer",
       [](std::string&, UserPreferences& p) { (*p.workspace.panel_positions)["left-panel"] = 32.5; },
       R"({"language":"en-US","leftSize":32.5})"},
      {"a width the workbench bounds",
       [](std::string&, UserPreferences& p) { (*p.workspace.panel_positions)["left-panel"] = 80; },
       R"({"language":"en-US","leftSize":40.0})"},
      {"no panel positions", [](std::string&, UserPreferences& p) { p.workspace.panel_positions.reset(); },
       R"({"language":"en-US","leftSize":25.0})"},
      {"another view", [](std::string&, UserPreferences& p) { p.workspace.view = "query"; }, ""},
      {"a collapsed explorer",
       [](std::string&, UserPreferences& p) { p.workspace.panel_sizes["left-panel-collapsed"] = 1; }, ""},
      {"a shown explorer's flag",
       [](std::string&, UserPreferences& p) { p.workspace.panel_sizes["left-panel-collapsed"] = 0; },
       R"({"language":"en-US","leftSize":25.0})"},
      {"compact density", [](std::string&, UserPreferences& p) { p.workspace.layout = "compact"; }, ""},
      {"high contrast", [](std::string&, UserPreferences& p) { p.accessibility.high_contrast = true; }, ""},
      {"large text", [](std::string&, UserPreferences& p) { p.accessibility.font_size = "large"; }, ""},
      {"another font", [](std::string&, UserPreferences& p) { p.accessibility.font_family = "serif"; }, ""},
  };
  for (const auto& [name, change, expected] : cases) {
    SCOPED_TRACE(name);
    std::string language = "en-US";
    // Made anew for each case, so one change cannot leak into the next.
    UserPreferences preferences = default_user_preferences();
    change(language, preferences);
    const auto values = first_screen_values(language, preferences);
    // An empty string is not valid JSON and would make parse throw, so it is compared as text. The
    // others are compared parsed, which leaves key order and spacing free.
    if (*expected == '\0')
      EXPECT_EQ(values, "");
    else
      EXPECT_EQ(nlohmann::json::parse(values), nlohmann::json::parse(expected));
  }
}

TEST(FirstScreenValues, FilledIntoThePageAsAnAttributeValue) {
  std::string page = R"(<html data-first-screen="__SHELL_FIRST_SCREEN__"><body></body></html>)";
  // Quotes, angle brackets and the ampersand become entities so the value cannot end the attribute
  // early. The backslash stays, so decoding the attribute gives the JSON back unchanged.
  shell::fill_first_screen(page, R"({"language":"en-US","x":"<\"&>"})");
  EXPECT_EQ(
      page,
      R"(<html data-first-screen="{&quot;language&quot;:&quot;en-US&quot;,&quot;x&quot;:&quot;&lt;\&quot;&amp;&gt;&quot;}"><body></body></html>)");
  std::string browser = R"(<html data-first-screen="__SHELL_FIRST_SCREEN__">)";
  // With no frame to draw, the placeholder must still go, leaving an empty attribute.
  shell::fill_first_screen(browser, "");
  EXPECT_EQ(browser, R"(<html data-first-screen="">)");
}

}  // namespace
}  // namespace tessaline::services::settings
