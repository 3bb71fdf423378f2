/*
 * Holds the one log target name the IoTDB command sources share.
 */
#pragma once
#include <string_view>

namespace tessaline::commands::iotdb {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::iotdb";

}  // namespace tessaline::commands::iotdb
