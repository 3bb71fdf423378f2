#pragma once
// Every command family's registration; the command table calls each once.

namespace tessaline::ipc {
class CommandTable;
}

namespace tessaline::commands {

void register_database_detection_commands(ipc::CommandTable& table);
void register_port_manager_commands(ipc::CommandTable& table);
//! The menu-language switch.
void register_settings_commands(ipc::CommandTable& table);
void register_system_commands(ipc::CommandTable& table);
void register_updater_commands(ipc::CommandTable& table);
//! The user-preference commands.
void register_user_experience_commands(ipc::CommandTable& table);

}  // namespace tessaline::commands
