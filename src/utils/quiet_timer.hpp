#pragma once
// A task run once requests for it have stopped for a while.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tessaline::utils {

//! Runs `task` on a thread of its own (started by the first request) once `quiet` has passed with
//! no request since the last. Lives as long as the process: make it with `new` and keep it.
class QuietTimer {
 public:
  QuietTimer(std::chrono::milliseconds quiet, void (*task)()) : quiet_(quiet), task_(task) {}
  QuietTimer(const QuietTimer&) = delete;
  QuietTimer& operator=(const QuietTimer&) = delete;

  //! Moves the task's time on to `quiet` from now.
  void request();

 private:
  void run();

  const std::chrono::milliseconds quiet_;
  void (*const task_)();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool started_ = false;
};

}  // namespace tessaline::utils
