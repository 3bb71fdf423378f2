#pragma once
// A call the page gave up on (it stopped a query, or went away): its transport raises the call's
// flag, and an HTTP request that the call's body sends from its own thread ends at its next
// progress check, so that the server sees its request closed.
#include <atomic>
#include <memory>

namespace tessaline::utils {

using GivenUpFlag = std::shared_ptr<const std::atomic<bool>>;

//! The flag of the call this thread runs the body of; null outside such a call.
const GivenUpFlag& current_given_up_flag();

//! Makes `flag` the thread's flag for its lifetime.
class ScopedGivenUpFlag {
 public:
  explicit ScopedGivenUpFlag(GivenUpFlag flag);
  ~ScopedGivenUpFlag();
  ScopedGivenUpFlag(const ScopedGivenUpFlag&) = delete;
  ScopedGivenUpFlag& operator=(const ScopedGivenUpFlag&) = delete;

 private:
  GivenUpFlag previous_;
};

}  // namespace tessaline::utils
