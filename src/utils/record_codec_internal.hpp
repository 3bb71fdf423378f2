#pragma once

// What the record codec's sources share; not part of its interface.

#include <expected>
#include <string>
#include <utility>

#include "utils/error.hpp"

namespace tessaline::utils::record_detail {

//! Deeper input is refused instead of risking the stack.
inline constexpr int MAX_DEPTH = 128;

template <class T>
std::unexpected<Error> failure(T&& message) {
  return std::unexpected(Error::invalid_input(std::string(std::forward<T>(message))));
}

}  // namespace tessaline::utils::record_detail
