#include "commands/register.hpp"

#include <functional>

#include "services/menu/menu_update.hpp"
#include "services/settings/app_settings.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands {

using services::menu::MenuHost;
using services::settings::SettingsStorage;

void register_settings_commands(ipc::CommandTable& table) {
  table.add_async("update_menu_language", {"language", "settingsStorage", "menu", "app"},
                  [](std::string language, std::shared_ptr<SettingsStorage> storage, std::shared_ptr<MenuHost> host,
                     ipc::ShellHandle* shell) {
                    return services::menu::switch_menu_language(
                        language, *storage, std::move(host),
                        [shell](std::function<void()> task) { shell->run_blocking(std::move(task)); });
                  });
}

}  // namespace tessaline::commands
