#include "app/command_table.hpp"

#include "commands/register.hpp"
#include "commands/register.hpp"
#include "commands/register.hpp"
#include "commands/register.hpp"
#include "commands/register.hpp"

namespace tessaline::app {

namespace {

ipc::CommandTable build() {
  ipc::CommandTable table;
  commands::register_connection_commands(table);
  commands::register_database_commands(table);
  commands::register_database_detection_commands(table);
  commands::register_port_manager_commands(table);
  commands::register_settings_commands(table);
  commands::register_system_commands(table);
  commands::register_updater_commands(table);
  return table;
}

}  // namespace

const ipc::CommandTable& command_table() {
  static const ipc::CommandTable table = build();
  return table;
}

}  // namespace tessaline::app
