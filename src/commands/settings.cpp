#include "commands/register.hpp"

#include <chrono>
#include <functional>

#include "services/menu/menu_update.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/preference_update.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands {

using services::menu::MenuHost;
using services::settings::PersistenceStorage;
using services::settings::PreferencesStorage;
using services::settings::SettingsStorage;
using services::settings::UserPreferences;
using utils::Json;

namespace {

//! Whole seconds since 1970; 0 (as for a first call) when the clock reads an earlier time.
std::uint64_t seconds_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

void register_settings_commands(ipc::CommandTable& table) {
  table.add_async("update_menu_language", {"language", "settingsStorage", "menu", "app"},
                  [](std::string language, std::shared_ptr<SettingsStorage> storage, std::shared_ptr<MenuHost> host,
                     ipc::ShellHandle* shell) {
                    return services::menu::switch_menu_language(
                        language, *storage, std::move(host),
                        [shell](std::function<void()> task) { shell->run_blocking(std::move(task)); });
                  });
  table.add_async("get_user_preferences", {"preferencesStorage"}, [](std::shared_ptr<PreferencesStorage> storage) {
    return services::settings::get_user_preferences(*storage);
  });
  table.add_async("update_user_preferences", {"preferences", "preferencesStorage", "persistence"},
                  [](UserPreferences preferences, std::shared_ptr<PreferencesStorage> storage,
                     std::shared_ptr<PersistenceStorage> persistence) {
                    return services::settings::update_user_preferences(*storage, *persistence, std::move(preferences),
                                                                       seconds_now());
                  });
}

}  // namespace tessaline::commands
