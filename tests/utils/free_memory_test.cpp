#include "utils/free_memory.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tessaline::utils {
namespace {

TEST(FreeMemoryTest, ChildProcessesGetAFixedTrimThresholdAndTheUsersOwnSettingsStay) {
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> saved = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    std::optional<std::string> given;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "glibc.malloc.trim_threshold=131072"},
      {"", "glibc.malloc.trim_threshold=131072"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.trim_threshold=131072"},
      // The user's own threshold is theirs.
      {"glibc.malloc.trim_threshold=4194304", "glibc.malloc.trim_threshold=4194304"},
  };
  for (const auto& test : cases) {
    if (test.given) {
      ::setenv("GLIBC_TUNABLES", test.given->c_str(), 1);
    } else {
      ::unsetenv("GLIBC_TUNABLES");
    }
    tune_child_allocator();
    const char* now = std::getenv("GLIBC_TUNABLES");
    EXPECT_EQ(now != nullptr ? std::string(now) : "(unset)", test.expected) << test.given.value_or("(unset)");
  }
  if (saved) {
    ::setenv("GLIBC_TUNABLES", saved->c_str(), 1);
  } else {
    ::unsetenv("GLIBC_TUNABLES");
  }
}

}  // namespace
}  // namespace tessaline::utils
