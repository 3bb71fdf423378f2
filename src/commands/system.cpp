#include "commands/register.hpp"

#include <chrono>
#include <exception>

#include "app_context/platform.hpp"
#include "ipc/command.hpp"
#include "services/menu/menu_update.hpp"
#include "utils/logger.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::commands {

using utils::Json;

void register_system_commands(ipc::CommandTable& table) {
  register_system_file_commands(table);

  table.add_sync("get_platform_info", [] {
    return Json{{"os", app_context::PLATFORM_OS},
                {"arch", app_context::PLATFORM_ARCH},
                {"family", app_context::PLATFORM_FAMILY}};
  });

  // Pages get a short moment to save their state before the loop ends.
  table.add_async("close_app", {"app"}, [](ipc::ShellHandle* shell) {
    TESSALINE_LOG_DEBUG("关闭应用");
    // The pages not hearing of it must not keep the program open.
    try {
      shell->emit("app-closing", nullptr);
    } catch (const std::exception& error) {
      TESSALINE_LOG_WARN("发送应用关闭事件失败: {}", error.what());
    }
    shell->run_after(std::chrono::milliseconds(100), [shell] { shell->request_exit(0); });
  });

  table.add_async(
      "rebuild_native_menu", {"settingsStorage", "menu"},
      [](std::shared_ptr<services::settings::SettingsStorage> storage, std::shared_ptr<services::menu::MenuHost> host) {
        return services::menu::rebuild_native_menu(*storage, *host);
      });
}

}  // namespace tessaline::commands
