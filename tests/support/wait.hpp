#pragma once
// Waiting on a condition with a deadline, instead of sleeping a fixed time and hoping.
#include <chrono>
#include <functional>
#include <thread>

namespace tessaline::testing {

using namespace std::chrono_literals;

//! Polls `condition` until it holds or `limit` has passed; true when it held.
inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s,
                       std::chrono::milliseconds poll = 5ms) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

//! Polls `condition` for all of `period` and is true when it never held: for "this does not happen
//! (yet)" checks, where waiting the whole period is the point.
inline bool stays_false(const std::function<bool()>& condition, std::chrono::milliseconds period,
                        std::chrono::milliseconds poll = 5ms) {
  auto deadline = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return false;
    std::this_thread::sleep_for(poll);
  }
  return !condition();
}

}  // namespace tessaline::testing
