// The page tells which theme it settled on; the windows follow the shell's own theme switch.
#include <memory>
#include <string>

#include "commands/register.hpp"
#include "ipc/command.hpp"
#include "services/desktop/desktop_host.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::commands {

namespace {

enum class WindowTheme { Light, Dark };
TESSALINE_ENUM(WindowTheme);

TESSALINE_ENUM(WindowTheme) {
  static const utils::EnumCodec codec{"light", "dark"};
  return codec;
}

}  // namespace

void register_window_theme_commands(ipc::CommandTable& table) {
  table.add_async(
      "set_window_background", {"theme", "windows"},
      [](WindowTheme, std::shared_ptr<services::desktop::WindowHost> windows) -> ipc::CommandResult {
        if (!windows->has_window("main"))
          return std::unexpected(utils::Error::not_found("Failed to get main window").with_key("main_window_missing"));
        return utils::Json(nullptr);
      });
}

}  // namespace tessaline::commands
