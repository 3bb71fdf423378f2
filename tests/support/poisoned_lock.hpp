#pragma once
// A guarded value left poisoned: a failure thrown while its lock was held, as a crashed writer leaves it.
#include <stdexcept>

#include "utils/guarded.hpp"

namespace tessaline::testing {

template <class T>
void poison(utils::Guarded<T>& guarded) {
  try {
    auto held = guarded.lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace tessaline::testing
