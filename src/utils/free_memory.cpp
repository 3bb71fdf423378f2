#include "utils/free_memory.hpp"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tessaline::utils {

namespace {

// Long enough that answers following one another reuse the memory of the one before.
constexpr std::chrono::milliseconds QUIET_BEFORE_RELEASE{500};

//! Hands free pages back once large answers have stopped for a moment, on a thread of its own.
class Releaser {
 public:
  void request() {
    {
      std::lock_guard lock(mutex_);
      due_ = std::chrono::steady_clock::now() + QUIET_BEFORE_RELEASE;
      if (!started_) {
        started_ = true;
        std::thread([this] { run(); }).detach();
      }
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return due_.has_value(); });
      // Each request moves the time on; the release comes once none has come for a while.
      while (due_ && std::chrono::steady_clock::now() < *due_) wake_.wait_until(lock, *due_);
      due_.reset();
      lock.unlock();
      release_free_memory();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool started_ = false;
};

}  // namespace

void tune_allocator() {
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void tune_child_allocator() {
  // Any fixed threshold turns the rise off; this one is the allocator's own default.
  constexpr std::string_view NAME = "glibc.malloc.trim_threshold";
  constexpr std::string_view SETTING = "glibc.malloc.trim_threshold=131072";
  const char* current = std::getenv("GLIBC_TUNABLES");
  std::string value = current != nullptr ? current : "";
  if (value.find(NAME) != std::string::npos) return;
  value = value.empty() ? std::string(SETTING) : value + ":" + std::string(SETTING);
  ::setenv("GLIBC_TUNABLES", value.c_str(), 1);
}

void release_free_memory() { ::malloc_trim(0); }

void release_free_memory_soon() {
  // Never destroyed: its thread runs for the process's life.
  static auto* releaser = new Releaser();
  releaser->request();
}

}  // namespace tessaline::utils
