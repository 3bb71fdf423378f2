/*
 * Holds the one log target string that the performance commands share.
 */
#pragma once
#include <string_view>

namespace tessaline::commands::performance {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::performance";

}  // namespace tessaline::commands::performance
