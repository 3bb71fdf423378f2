/*
 * Defines one compile-time string, the log target name shared by the database commands.
 */
#pragma once
#include <string_view>

namespace tessaline::commands::database {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::database";

}  // namespace tessaline::commands::database
