#pragma once
// Every command family's registration; the command table calls each once.

namespace tessaline::ipc {
class CommandTable;
}

namespace tessaline::commands {

//! The connection commands: records, life cycle, tests and information, the health monitor.
void register_connection_commands(ipc::CommandTable& table);
//! The schema explorer: tree, templates, retention policies, databases, measurements, fields, tags.
void register_database_commands(ipc::CommandTable& table);
void register_database_detection_commands(ipc::CommandTable& table);
void register_port_manager_commands(ipc::CommandTable& table);
//! The menu commands (language switch and rebuild) and the user-preference commands.
void register_settings_commands(ipc::CommandTable& table);
void register_system_commands(ipc::CommandTable& table);
void register_updater_commands(ipc::CommandTable& table);

}  // namespace tessaline::commands
