#include "utils/free_memory.hpp"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "utils/quiet_timer.hpp"

namespace tessaline::utils {

namespace {

// Long enough that answers following one another reuse the memory of the one before.
constexpr std::chrono::milliseconds QUIET_BEFORE_RELEASE{500};

}  // namespace

void tune_allocator() {
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
  // One heap for every thread: a thread's own arena keeps the free memory at its top, which only
  // a free in that arena gives back (malloc_trim leaves it), so each of the dozens of command
  // workers a query lands on kept what its last answer left. A setting of the user's own is kept.
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables == nullptr || std::string_view(tunables).find("glibc.malloc.arena_max") == std::string_view::npos)
    ::mallopt(M_ARENA_MAX, 1);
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
  static auto* releaser = new QuietTimer(QUIET_BEFORE_RELEASE, release_free_memory);
  releaser->request();
}

}  // namespace tessaline::utils
