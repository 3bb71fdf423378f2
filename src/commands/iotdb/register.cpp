/*
 * Fills the command table it is given with the IoTDB commands, handing that same table to each
 * family in turn.
 */
#include "commands/iotdb/families.hpp"
#include "commands/register.hpp"

namespace tessaline::commands {

void register_iotdb_commands(ipc::CommandTable& table) {
  iotdb::register_storage_group_commands(table);
  iotdb::register_timeseries_commands(table);
  iotdb::register_template_commands(table);
  iotdb::register_server_info_commands(table);
  iotdb::register_import_commands(table);
}

}  // namespace tessaline::commands
