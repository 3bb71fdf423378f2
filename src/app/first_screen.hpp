#pragma once
#include <string>

#include "ipc/state_registry.hpp"

namespace tessaline::app {

//! What the main window's page draws its first screen's frame from, read from the settings and
//! the user preferences that set-up registered in `state`; empty before set-up or when either
//! cannot be read.
std::string first_screen_from(const ipc::StateRegistry& state);

}  // namespace tessaline::app
