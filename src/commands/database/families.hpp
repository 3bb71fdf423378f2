/*
 * Declares the functions through which the groups of database commands enter one shared command
 * table, as register_import_commands does for import_data; the table is only forward-declared, so
 * a source file that adds to it must include its full definition itself.
 */
#pragma once
// The parts of the database command family; register.cpp calls each once.

namespace tessaline::ipc {
class CommandTable;
}

namespace tessaline::commands::database {

void register_tree_commands(ipc::CommandTable& table);
void register_template_commands(ipc::CommandTable& table);
void register_retention_policy_commands(ipc::CommandTable& table);
void register_database_admin_commands(ipc::CommandTable& table);
void register_measurement_commands(ipc::CommandTable& table);
void register_database_info_commands(ipc::CommandTable& table);
void register_table_commands(ipc::CommandTable& table);
void register_metadata_export_commands(ipc::CommandTable& table);
void register_import_commands(ipc::CommandTable& table);
void register_export_commands(ipc::CommandTable& table);

}  // namespace tessaline::commands::database
