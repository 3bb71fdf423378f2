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
inline std::unexpected<Error> failure(Error error) { return std::unexpected(std::move(error)); }

//! A decoder's failure where no place in a text can be named.
inline Error unplaced(std::string message) {
  auto words = message;
  return Error::invalid_input(std::move(message)).with_key("decode_failed", {std::move(words)});
}

}  // namespace tessaline::utils::record_detail
