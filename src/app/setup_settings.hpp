#pragma once
// Set-up's settings steps: the persistence manager, the two state files, the native menu and its
// click handler.
#include <expected>
#include <functional>
#include <memory>

#include "services/settings/app_settings.hpp"
#include "services/settings/settings_file.hpp"
#include "services/settings/user_preferences.hpp"

namespace tessaline::ipc {
class StateRegistry;
class ShellHandle;
}  // namespace tessaline::ipc

namespace tessaline::app {

//! Makes a persistence manager; the program's own resolves the configuration directory.
using PersistenceFactory = std::function<std::expected<utils::PersistenceManager, utils::Error>()>;

//! The persistence manager behind its lock; a first failure is logged and creation tried once
//! more. When that fails too the program cannot run: it ends after the crash report.
std::shared_ptr<services::settings::PersistenceStorage> create_persistence_manager(
    const PersistenceFactory& create = {});

//! "app_settings.json" under the persistence lock, or the defaults when it cannot be read; logs
//! which, and why. The file is left as it is either way.
services::settings::AppSettings read_app_settings_file(services::settings::PersistenceStorage& persistence);

//! "user_preferences.json" in the same way, or the default preferences.
services::settings::UserPreferences read_user_preferences_file(services::settings::PersistenceStorage& persistence);

//! Builds the menu in the settings' language, with the keys of the user's shortcut list, and
//! installs it through the registered menu host.
void install_native_menu(ipc::StateRegistry& state, const services::settings::AppSettings& settings,
                         const std::vector<services::settings::KeyboardShortcut>& shortcuts = {});

//! Sends later clicks on the menu to on_menu_event.
void install_menu_event_handler(ipc::StateRegistry& state, ipc::ShellHandle& shell);

}  // namespace tessaline::app
