#include "utils/quiet_timer.hpp"

#include <thread>

namespace tessaline::utils {

void QuietTimer::request() {
  {
    std::lock_guard lock(mutex_);
    due_ = std::chrono::steady_clock::now() + quiet_;
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
  }
  wake_.notify_one();
}

void QuietTimer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return due_.has_value(); });
    // Each request moves the time on; the task runs once none has come for a while.
    while (due_ && std::chrono::steady_clock::now() < *due_) wake_.wait_until(lock, *due_);
    due_.reset();
    lock.unlock();
    task_();
    lock.lock();
  }
}

}  // namespace tessaline::utils
