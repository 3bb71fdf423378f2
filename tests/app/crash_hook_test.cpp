/*
 * Checks how a crash becomes a report and where that report goes: stderr, the crash log in the
 * user's folder, and the running logger. The first tests call crash_report and report_crash in the
 * test process, with the environment replaced for each. The death tests fork a child that installs
 * the hook and crashes; the parent then reads the log file the child left in the shared temporary
 * folder. expected_report and crash_log_entries serve both groups, so a change to the report's
 * layout has to be made there.
 */
#include "app/crash_hook.hpp"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "app_context/platform.hpp"
#include "support/test_support.hpp"
#include "utils/logger_init.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::app {
namespace {

using tessaline::testing::LogCapture;
using tessaline::testing::read_text;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using ::testing::HasSubstr;

// With a one-line error this gives eight lines: the title, five fields, a blank line and the
// tracker line. It has no newline at the end; stderr and the log add their own.
std::string expected_report(std::string_view location, std::string_view error) {
  return fmt::format(
      "Tessaline Application Crash Report\nVersion: {}\nPlatform: {}\nArchitecture: {}\nLocation: {}\nError: {}\n\n"
      "Please report this issue at: {}",
      app_context::PRODUCT_VERSION, app_context::PLATFORM_OS, app_context::PLATFORM_ARCH, location, error,
      app_context::ISSUE_TRACKER_URL);
}

//! Every entry: "YYYY-MM-DD HH:MM:SS UTC\n" + report + "\n" + 80 "=" + "\n".
std::vector<std::string> crash_log_entries(const std::string& text) {
  // The lazy middle group ends at the first line of 80 equals signs, so two entries do not merge
  // into one match. [\s\S] is used because a dot does not match a newline in this regex grammar.
  static const std::regex ENTRY(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)\n([\s\S]*?)\n={80}\n)");
  std::vector<std::string> reports;
  std::string joined;
  // The iterator silently skips text that does not match. Joining the matches and comparing them
  // with the input exposes it: with "junk" before a whole entry, joined lacks "junk" and the check
  // fails.
  for (std::sregex_iterator match(text.begin(), text.end(), ENTRY), end; match != end; ++match) {
    reports.push_back((*match)[2]);
    joined += match->str();
  }
  EXPECT_EQ(joined, text) << "the crash log holds nothing but whole entries";
  return reports;
}

TEST(CrashHookTest, ReportHasEightLinesWithOrWithoutMessage) {
  // Location and error repeat the same file:line:column. A message follows after a colon and a
  // newline; without one the colon is dropped too.
  EXPECT_EQ(crash_report({"src/a.cpp", 12, 5, "boom\nsecond line"}),
            expected_report("src/a.cpp:12:5", "failure at src/a.cpp:12:5:\nboom\nsecond line"));
  EXPECT_EQ(crash_report({"src/a.cpp", 12, 5, std::nullopt}),
            expected_report("src/a.cpp:12:5", "failure at src/a.cpp:12:5"));
}

TEST(CrashHookTest, CrashLogFollowsUserProfileThenHome) {
  struct Row {
    const char* name;
    bool user_profile;
    bool home;
    const char* expected;  // "profile", "home" or nullptr
  };
  const Row rows[] = {
      {"HOME only", false, true, "home"},
      {"USERPROFILE first", true, true, "profile"},
      {"neither", false, false, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir profile;
    TempDir home;
    ScopedEnv profile_env("USERPROFILE", row.user_profile ? std::optional(profile.path().string()) : std::nullopt);
    ScopedEnv home_env("HOME", row.home ? std::optional(home.path().string()) : std::nullopt);
    ::testing::internal::CaptureStderr();
    // Two reports in a row show that the second is appended to the file the first one created.
    report_crash({"src/x.cpp", 1, 2, "first"});
    report_crash({"src/x.cpp", 3, 4, std::nullopt});
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, expected_report("src/x.cpp:1:2", "failure at src/x.cpp:1:2:\nfirst") + "\n" +
                       expected_report("src/x.cpp:3:4", "failure at src/x.cpp:3:4") + "\n");
    auto profile_log = profile.path() / ".tessaline_crash.log";
    auto home_log = home.path() / ".tessaline_crash.log";
    if (row.expected == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(profile_log));
      EXPECT_FALSE(std::filesystem::exists(home_log));
      // With neither variable there is no path at all, rather than a fallback such as the working
      // directory.
      EXPECT_FALSE(crash_log_path());
      continue;
    }
    auto used = std::string(row.expected) == "home" ? home_log : profile_log;
    auto unused = std::string(row.expected) == "home" ? profile_log : home_log;
    EXPECT_FALSE(std::filesystem::exists(unused));
    auto reports = crash_log_entries(read_text(used));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], expected_report("src/x.cpp:1:2", "failure at src/x.cpp:1:2:\nfirst"));
    EXPECT_EQ(reports[1], expected_report("src/x.cpp:3:4", "failure at src/x.cpp:3:4"));
    // Only the owner may read and write the log (mode 0600). Masking with perms::all leaves
    // special bits such as sticky out of the comparison.
    EXPECT_EQ(std::filesystem::status(used).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

TEST(CrashHookTest, EarlierEntriesAreKeptAndUnwritableHomeIsSilent) {
  TempDir home;
  ScopedEnv profile_env("USERPROFILE", std::nullopt);
  ScopedEnv home_env("HOME", home.path().string());
  {
    // The old entry has the layout crash_log_entries expects. The stream is a temporary, so it is
    // flushed and closed at the end of the statement, before report_crash opens the same file.
    std::ofstream(home.path() / ".tessaline_crash.log") << "2020-01-01 00:00:00 UTC\nold\n"
                                                        << std::string(80, '=') << "\n";
  }
  ::testing::internal::CaptureStderr();
  report_crash({"src/x.cpp", 1, 1, "new"});
  ::testing::internal::GetCapturedStderr();
  auto reports = crash_log_entries(read_text(home.path() / ".tessaline_crash.log"));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "old");

  // A file where the home folder should be: the crash log cannot be opened, and nothing more happens.
  ScopedEnv file_home("HOME", (home.path() / ".tessaline_crash.log").string());
  ::testing::internal::CaptureStderr();
  report_crash({"src/x.cpp", 2, 2, "lost"});
  // Losing the file does not lose the report: it still reaches stderr.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("lost"));
}

TEST(CrashHookTest, ReportReachesTheLogWhenTheLoggerRuns) {
  // With no home variable there is no crash log, which leaves stderr and the logger as the
  // report's destinations.
  ScopedEnv profile_env("USERPROFILE", std::nullopt);
  ScopedEnv home_env("HOME", std::nullopt);
  LogCapture log(std::nullopt);
  ASSERT_TRUE(log.ok());
  ::testing::internal::CaptureStderr();
  report_crash({"src/x.cpp", 7, 3, "boom"});
  ::testing::internal::GetCapturedStderr();
  auto text = log.text();
  auto record = text.find(" ERROR Tessaline: src/app/crash_hook.cpp:");
  // Must stop the test on a miss, since substr with npos as its start would throw.
  ASSERT_NE(record, std::string::npos) << text;
  EXPECT_THAT(
      text.substr(record),
      HasSubstr(": Application panic: " + expected_report("src/x.cpp:7:3", "failure at src/x.cpp:7:3:\nboom") + "\n"));
}

// The installed hook, in a child process each, with HOME in a temporary folder.
class CrashHookDeathTest : public ::testing::Test {
 protected:
  // The fast style forks and runs just the statement, so the child writes into the parent's home_.
  // The threadsafe style would run the test again in a new process and construct home_ anew there,
  // and entries() in the parent could find nothing.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  std::vector<std::string> entries() { return crash_log_entries(read_text(home_.path() / ".tessaline_crash.log")); }
  // Runs inside the forked child only, so the changed environment and the installed handlers do
  // not reach the test process. The environment is set before the hook is installed, so the hook
  // sees the temporary home whenever it looks it up.
  void prepare_child() {
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", home_.path().c_str(), 1);
    install_crash_hook();
  }
  TempDir home_;
};

TEST_F(CrashHookDeathTest, UncaughtExceptionOnAThread) {
  // An exception that leaves a thread's function ends in std::terminate, which then aborts. That
  // gives two chances to report, the uncaught exception and SIGABRT, and only the first may be
  // written.
  EXPECT_EXIT(
      {
        prepare_child();
        std::thread([] { throw std::runtime_error("worker broke"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "Tessaline Application Crash Report");
  auto reports = entries();
  ASSERT_EQ(reports.size(), 1u) << "the abort after the report is not reported again";
  EXPECT_EQ(reports[0], expected_report("unknown:0:0", "failure at unknown:0:0:\nuncaught exception: worker broke"));
}

TEST_F(CrashHookDeathTest, TaskBoundaryFailureIsReportedAndTheProcessGoesOn) {
  // Exit code 7 can only come from the line after report_task_failure, so it proves that the call
  // returned.
  EXPECT_EXIT(
      {
        prepare_child();
        report_task_failure("get_connections", "bad state");
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(7), "uncaught exception in get_connections: bad state");
  auto reports = entries();
  ASSERT_EQ(reports.size(), 1u);
  // The location is the place of the call in this file, unlike the unknown:0:0 of exceptions and
  // signals. The line number is left open so that edits above do not break the check.
  EXPECT_THAT(reports[0], HasSubstr("Location: tests/app/crash_hook_test.cpp:"));
}

TEST_F(CrashHookDeathTest, FatalSignal) {
  // After the report the process still dies of the signal it received, so a parent process sees
  // the real cause and not an ordinary exit.
  EXPECT_EXIT(
      {
        prepare_child();
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "fatal signal SIGSEGV");
  auto reports = entries();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], expected_report("unknown:0:0", "failure at unknown:0:0:\nfatal signal SIGSEGV"));
}

TEST_F(CrashHookDeathTest, FatalSignalReachesTheRunningLog) {
  TempDir logs;
  // A logger that fails to start ends the child with code 1, which KilledBySignal rejects, so the
  // failure cannot pass for a crash.
  EXPECT_EXIT(
      {
        prepare_child();
        ::unsetenv("TESSALINE_LOG");
        if (!utils::init_logger(logs.path())) std::_Exit(1);
        ::raise(SIGBUS);
      },
      ::testing::KilledBySignal(SIGBUS), "fatal signal SIGBUS");
  auto text = read_text(logs.path() / "backend.log");
  // The leading newline means the record must start a line and have at least one line before it.
  static const std::regex RECORD(
      R"(\n\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ERROR Tessaline: src/app/crash_hook\.cpp:\d+: Application panic: )");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, RECORD)) << text;
  // Compares everything up to the end of the file, so the report must be complete and the last
  // thing logged.
  EXPECT_EQ(text.substr(match.position() + match.length()),
            expected_report("unknown:0:0", "failure at unknown:0:0:\nfatal signal SIGBUS") + "\n");
}

//! Recurses until the thread's stack is gone.
int overflow_stack(int depth) {
  // Volatile storage and the addition after the recursive call keep each level's kilobyte on the
  // stack and rule out a tail call. A stack of 8 MiB is used up in at most 8192 levels.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return overflow_stack(depth + 1) + frame[0];
}

TEST_F(CrashHookDeathTest, AStackOverflowOnAnyThreadStillWritesTheReport) {
  struct Row {
    std::string name;
    // Puts the work on the kind of thread the row is about; the runtime is unused for the plain
    // thread.
    std::function<void(TaskRuntime&, std::function<void()>)> start;
  };
  const Row rows[] = {
      {"task worker", [](TaskRuntime& runtime, std::function<void()> work) { runtime.spawn(std::move(work)); }},
      {"blocking pool",
       [](TaskRuntime& runtime, std::function<void()> work) { runtime.spawn_blocking(std::move(work)); }},
      {"plain thread of the program",
       [](TaskRuntime&, std::function<void()> work) {
         std::thread([work = std::move(work)] {
           // A signal handler cannot run on the exhausted stack, so the thread needs an alternate
           // one before it overflows. The two runtime rows make no such call here and rely on the
           // runtime's own threads having one.
           utils::install_thread_signal_stack();
           work();
         }).detach();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share home_, so an entry left by the previous row would make the count 2.
    std::filesystem::remove(home_.path() / ".tessaline_crash.log");
    // The child's main thread pauses in a loop, which leaves the overflow's signal as the way out
    // and keeps the runtime alive until then. Without an overflow the child would hang, not fail.
    EXPECT_EXIT(
        {
          prepare_child();
          TaskRuntime runtime(2, 2);
          row.start(runtime, [] { (void)overflow_stack(0); });
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(SIGSEGV), "fatal signal SIGSEGV");
    auto reports = entries();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], expected_report("unknown:0:0", "failure at unknown:0:0:\nfatal signal SIGSEGV"));
  }
}

TEST_F(CrashHookDeathTest, AbortIsReportedOnce) {
  EXPECT_EXIT(
      {
        prepare_child();
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "fatal signal SIGABRT");
  // Dying of SIGABRT after handling SIGABRT must not add a second entry.
  EXPECT_EQ(entries().size(), 1u);
}

}  // namespace
}  // namespace tessaline::app
