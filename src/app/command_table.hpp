#pragma once
#include "ipc/command.hpp"

namespace tessaline::app {

//! Every command whose body is built, from each family's registration.
const ipc::CommandTable& command_table();

}  // namespace tessaline::app
