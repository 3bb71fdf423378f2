#pragma once

// What the connection service's sources share; not part of its interface.

#include <string>

#include "utils/error.hpp"

namespace tessaline::services::connection_detail {

//! The outermost message of an error, as an outer text shows it.
std::string outer_text(const utils::Error& error);

}  // namespace tessaline::services::connection_detail
