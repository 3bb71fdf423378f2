/*
 * Decides from the saved preferences whether the early frame would match the real layout, and
 * gives its values as JSON if so. The checks that can refuse come first and answer an empty
 * string; the width is worked out only after them.
 */
#include "services/settings/first_screen.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tessaline::services::settings {

namespace {

// The explorer's default width and its bounds in the workbench.
constexpr double LEFT_DEFAULT = 25;
constexpr double LEFT_MIN = 5;
constexpr double LEFT_MAX = 40;

// A text that was never set counts as its default, so a fresh record still gets the early frame.
bool is_default_or_empty(const std::string& value, std::string_view default_value) {
  return value.empty() || value == default_value;
}

}  // namespace

std::string first_screen_values(std::string_view language, const UserPreferences& preferences) {
  const auto& workspace = preferences.workspace;
  const auto& access = preferences.accessibility;
  if (!is_default_or_empty(workspace.view, "datasource") || !is_default_or_empty(workspace.layout, "comfortable") ||
      access.high_contrast || !is_default_or_empty(access.font_size, "medium") ||
      !is_default_or_empty(access.font_family, "system"))
    return {};
  if (auto collapsed = workspace.panel_sizes.find("left-panel-collapsed");
      collapsed != workspace.panel_sizes.end() && collapsed->second == 1)
    return {};
  double left = LEFT_DEFAULT;
  if (workspace.panel_positions)
    if (auto found = workspace.panel_positions->find("left-panel"); found != workspace.panel_positions->end())
      left = found->second;
  // A width of 3 becomes 5 and 60 becomes 40. The negated test catches NaN, for which every
  // ordering comparison is false; `left < LEFT_MIN` would let it through.
  if (!(left >= LEFT_MIN)) left = LEFT_MIN;  // NaN too
  left = std::min(left, LEFT_MAX);
  return nlohmann::json{{"language", language}, {"leftSize", left}}.dump();
}

}  // namespace tessaline::services::settings
