#pragma once
// The task runtime: worker threads for commands and tasks, timers, and a separate pool for
// blocking work, so that slow file or menu work never starves command threads.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <source_location>

namespace tessaline::app {

class TaskRuntime {
 public:
  TaskRuntime(std::size_t worker_threads, std::size_t blocking_threads);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);
  void run_after(std::chrono::milliseconds delay, std::function<void()> task);

  //! The runtime's I/O context, for code that drives sockets on it (a boost::asio::io_context).
  void* io_context();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

//! Runs `task`, turning an escaping exception into `on_failure(what)`; a task never throws out.
void run_guarded(const std::function<void()>& task, const std::function<void(const char* what)>& on_failure);

//! Receives every exception caught at a task boundary, with the boundary's place in the source
//! (the crash hook installs its report here).
using TaskFailureReporter =
    std::function<void(const char* where, const char* what, const std::source_location& location)>;
void set_task_failure_reporter(TaskFailureReporter reporter);
void report_task_failure(const char* where, const char* what,
                         const std::source_location& location = std::source_location::current());

}  // namespace tessaline::app
