#include "commands/register.hpp"

#include <cstdint>

#include "services/port_manager.hpp"
#include "ipc/command.hpp"

namespace tessaline::commands {

void register_port_manager_commands(ipc::CommandTable& table) {
  table.add_async("is_port_available", {"port"}, [](std::uint16_t port) {
    return utils::Json(services::PortManager::instance().is_port_available(port));
  });
}

}  // namespace tessaline::commands
