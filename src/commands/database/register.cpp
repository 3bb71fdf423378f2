/*
 * Adds the database commands to one command table by calling the registration function of each
 * family in turn. The families fill the same table, passed by reference, and hand nothing to one
 * another.
 */
#include "commands/register.hpp"

#include "commands/database/families.hpp"

namespace tessaline::commands {

void register_database_commands(ipc::CommandTable& table) {
  database::register_tree_commands(table);
  database::register_template_commands(table);
  database::register_retention_policy_commands(table);
  database::register_database_admin_commands(table);
  database::register_measurement_commands(table);
  database::register_database_info_commands(table);
  database::register_table_commands(table);
  database::register_metadata_export_commands(table);
  database::register_import_commands(table);
  database::register_export_commands(table);
}

}  // namespace tessaline::commands
