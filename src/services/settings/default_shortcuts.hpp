#pragma once
#include <vector>

#include "services/settings/user_preferences.hpp"

namespace tessaline::services::settings {

//! The ten built-in shortcuts, in the order the page lists them.
std::vector<KeyboardShortcut> default_shortcuts();

}  // namespace tessaline::services::settings
