#pragma once
// The parts of the IoTDB command family; register.cpp calls each once.

namespace tessaline::ipc {
class CommandTable;
}

namespace tessaline::commands::iotdb {

void register_storage_group_commands(ipc::CommandTable& table);
void register_timeseries_commands(ipc::CommandTable& table);
void register_template_commands(ipc::CommandTable& table);
void register_server_info_commands(ipc::CommandTable& table);
void register_import_commands(ipc::CommandTable& table);

}  // namespace tessaline::commands::iotdb
