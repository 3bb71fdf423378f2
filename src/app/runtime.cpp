/*
 * Runs posted tasks on two sets of threads: workers that drive one I/O context, which also serves
 * the timers, and a separate pool for blocking work. Each task passes through run_guarded, so an
 * exception ends in report_task_failure instead of unwinding a thread. That reporter is
 * process-wide and may be replaced while tasks run.
 */
#include "app/runtime.hpp"

#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "utils/signal_stack.hpp"

namespace tessaline::app {

namespace asio = boost::asio;

struct TaskRuntime::Impl {
  asio::io_context io;
  // Keeps io.run() from returning while the queue is empty; without it, workers would exit before
  // the first task arrives.
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> workers;
  asio::thread_pool blocking;

  Impl(std::size_t worker_threads, std::size_t blocking_threads) : blocking(blocking_threads) {
    for (std::size_t index = 0; index < worker_threads; ++index)
      workers.emplace_back([this] {
        utils::install_thread_signal_stack();
        io.run();
      });
  }
  // Stopping discards tasks still queued and timers still pending; joining waits for those already
  // running. The threads must be joined before the members they use are destroyed.
  ~Impl() {
    guard.reset();
    io.stop();
    for (auto& worker : workers) worker.join();
    blocking.stop();
    blocking.join();
  }
};

TaskRuntime::TaskRuntime(std::size_t worker_threads, std::size_t blocking_threads)
    : impl_(std::make_unique<Impl>(worker_threads, blocking_threads)) {}

TaskRuntime::~TaskRuntime() = default;

void TaskRuntime::spawn(std::function<void()> task) {
  asio::post(impl_->io, [task = std::move(task)] {
    run_guarded(task, [](const char* what) { report_task_failure("task", what); });
  });
}

void TaskRuntime::spawn_blocking(std::function<void()> task) {
  asio::post(impl_->blocking, [task = std::move(task)] {
    run_guarded(task, [](const char* what) { report_task_failure("blocking task", what); });
  });
}

void TaskRuntime::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->io, delay);
  // The handler holds the timer itself, since destroying the timer would cancel the wait.
  timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& error) {
    if (error) return;
    run_guarded(task, [](const char* what) { report_task_failure("timer task", what); });
  });
}

void* TaskRuntime::io_context() { return &impl_->io; }

void run_guarded(const std::function<void()>& task, const std::function<void(const char* what)>& on_failure) {
  // The blocking pool starts its threads itself; its tasks give each one its stack on first use.
  utils::install_thread_signal_stack();
  try {
    task();
  } catch (const std::exception& error) {
    // The text belongs to the exception, so on_failure must copy it to keep it beyond the call.
    on_failure(error.what());
  } catch (...) {
    on_failure("unknown exception");
  }
}

namespace {
std::mutex reporter_mutex;
TaskFailureReporter task_failure_reporter;
}  // namespace

void set_task_failure_reporter(TaskFailureReporter reporter) {
  std::lock_guard lock(reporter_mutex);
  task_failure_reporter = std::move(reporter);
}

void report_task_failure(const char* where, const char* what, const std::source_location& location) {
  TaskFailureReporter reporter;
  {
    // Copied under the lock but called outside it, so a reporter may itself report or install
    // another without deadlocking.
    std::lock_guard lock(reporter_mutex);
    reporter = task_failure_reporter;
  }
  if (reporter) {
    reporter(where, what, location);
  } else {
    std::fprintf(stderr, "%s failed: %s\n", where, what);
  }
}

}  // namespace tessaline::app
