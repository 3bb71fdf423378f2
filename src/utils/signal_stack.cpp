/*
 * Gives a thread its own mapped stack for signal handlers through a thread-local object that sets
 * it up on the first call and takes it down at thread exit.
 */
#include "utils/signal_stack.hpp"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

namespace tessaline::utils {
namespace {

// Enough for the crash hook's report, which formats into fixed buffers.
constexpr std::size_t SIGNAL_STACK_BYTES = 64 * 1024;

class ThreadSignalStack {
 public:
  ThreadSignalStack() {
    stack_t current{};
    // The null argument only queries. If that fails or a stack is already enabled, `memory_` stays
    // null and the destructor leaves it alone.
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    void* memory = ::mmap(nullptr, SIGNAL_STACK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t spare{};
    spare.ss_sp = memory;
    spare.ss_size = SIGNAL_STACK_BYTES;
    if (::sigaltstack(&spare, nullptr) != 0) {
      ::munmap(memory, SIGNAL_STACK_BYTES);
      return;
    }
    memory_ = memory;
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;
  ~ThreadSignalStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    // Disabled before the unmapping, so a late signal is not delivered onto unmapped memory.
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory_, SIGNAL_STACK_BYTES);
  }

 private:
  void* memory_ = nullptr;
};

}  // namespace

void install_thread_signal_stack() noexcept {
  thread_local ThreadSignalStack stack;
  (void)stack;
}

}  // namespace tessaline::utils
