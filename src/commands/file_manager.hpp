#pragma once
// Starting the desktop's file manager on a folder: "xdg-open" with the folder as its one argument
// (no shell), not waited for; the child is reaped when it ends.
#include <expected>
#include <filesystem>
#include <string>

#include "utils/error.hpp"

namespace tessaline::commands {

//! The failure is the cause.
utils::Status open_in_file_manager(const std::filesystem::path& directory);

}  // namespace tessaline::commands
