#pragma once
// The parts of the performance family beside the local monitoring commands; register_performance_commands
// calls each once.

namespace tessaline::ipc {
class CommandTable;
}

namespace tessaline::commands::performance {

//! Server metrics, connection figures, storage analysis, health checks, bottlenecks, reports, lock waits.
void register_server_commands(ipc::CommandTable& table);

}  // namespace tessaline::commands::performance
