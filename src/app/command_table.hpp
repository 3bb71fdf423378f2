#pragma once
#include <span>
#include <string_view>

#include "ipc/command.hpp"

namespace tessaline::app {

//! One command family: its name (as in commands/<name>) and its registration.
struct CommandFamily {
  std::string_view name;
  void (*register_commands)(ipc::CommandTable& table);
};

//! Every family whose commands are built, in registration order.
std::span<const CommandFamily> command_families();

//! Every command whose body is built, from each family's registration.
const ipc::CommandTable& command_table();

}  // namespace tessaline::app
