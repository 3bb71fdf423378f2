#include "commands/register.hpp"

#include "ipc/command.hpp"

namespace tessaline::commands {

void register_updater_commands(ipc::CommandTable& table) {
  table.add_sync("is_builtin_update_supported", [] { return utils::Json(true); });
}

}  // namespace tessaline::commands
