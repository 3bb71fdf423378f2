/*
 * Keeps one flag per thread; a scope swaps its own in and later restores the previous one, so
 * nested scopes must end innermost first, on their own thread.
 */
#include "utils/call_cancel.hpp"

#include <utility>

namespace tessaline::utils {

namespace {
thread_local GivenUpFlag current_flag;
}  // namespace

const GivenUpFlag& current_given_up_flag() { return current_flag; }

ScopedGivenUpFlag::ScopedGivenUpFlag(GivenUpFlag flag) : previous_(std::exchange(current_flag, std::move(flag))) {}

ScopedGivenUpFlag::~ScopedGivenUpFlag() { current_flag = std::move(previous_); }

}  // namespace tessaline::utils
