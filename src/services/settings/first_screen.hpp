#pragma once
// What the window's page needs before its script runs to draw the workbench's frame at once.
#include <string>
#include <string_view>

#include "services/settings/user_preferences.hpp"

namespace tessaline::services::settings {

//! A JSON object of the back end's `language` and the explorer's width in percent, or empty when the
//! saved layout is one the frame does not draw: another view, a collapsed explorer, another density,
//! text size or font, or high contrast. The page then paints once its script has drawn it.
std::string first_screen_values(std::string_view language, const UserPreferences& preferences);

}  // namespace tessaline::services::settings
