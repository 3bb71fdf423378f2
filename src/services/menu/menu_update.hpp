#pragma once
// Installing a freshly built menu: for a language switch (built off the command threads after a
// short pause, the stored language left as it is) and for a rebuild from the stored settings. The
// settings are held only while they are copied, never while the menu is built or installed.
#include <functional>
#include <memory>
#include <string>

#include "services/menu/native_menu.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/user_preferences.hpp"
#include "utils/error.hpp"

namespace tessaline::services::menu {

//! Runs a task on the pool for blocking work.
using RunBlocking = std::function<void(std::function<void()>)>;

//! Builds the menu for `language` from a copy of the stored settings (and of the user's shortcut
//! list, whose keys the items show) on `run_blocking`'s pool and installs it; returns once it is
//! installed or has failed.
utils::Status switch_menu_language(const std::string& language, settings::SettingsStorage& storage,
                                   settings::PreferencesStorage& preferences, std::shared_ptr<MenuHost> host,
                                   const RunBlocking& run_blocking);

//! Builds the menu in the stored language from the stored settings and shortcut list, and installs it.
utils::Status rebuild_native_menu(settings::SettingsStorage& storage, settings::PreferencesStorage& preferences,
                                  MenuHost& host);

}  // namespace tessaline::services::menu
