/*
 * Runs close_app through the real command registration, a harness with one worker and a shell
 * double, once with event delivery working and once with it throwing. Both times the command must
 * answer null and ask for exit code 0; a failed broadcast adds no more than a warning to the log.
 * Each row has its own shell, harness and log capture, so nothing carries over.
 */
#include "commands/register.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ipc/command.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"

namespace tessaline::commands {
namespace {

using ::testing::ElementsAreArray;

//! A shell whose broadcast may fail; the exit request is what matters.
class ClosingShell final : public ipc::ShellHandle {
 public:
  explicit ClosingShell(bool emit_fails) : emit_fails_(emit_fails) {}
  void emit(std::string_view, const nlohmann::json&) override {
    if (emit_fails_) throw std::runtime_error("event channel closed");
  }
  void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
  void request_exit(int code) override { exit_code = code; }
  // The delay is ignored and the task runs at once, so the test never has to wait for postponed
  // work.
  void run_after(std::chrono::milliseconds, std::function<void()> task) override { task(); }
  void run_blocking(std::function<void()> task) override { task(); }

  // Starts at -1 so that a 0 proves an exit was requested; atomic because a worker thread may set
  // it.
  std::atomic<int> exit_code{-1};

 private:
  bool emit_fails_;
};

TEST(SystemCommandsTest, CloseAppLogsAndExitsEvenWhenThePagesCannotBeTold) {
  struct Row {
    bool emit_fails;
    std::vector<std::string> records;
  };
  const Row rows[] = {
      {false, {"DEBUG Tessaline::commands::system: 关闭应用"}},
      {true,
       {"DEBUG Tessaline::commands::system: 关闭应用",
        "WARN Tessaline::commands::system: 发送应用关闭事件失败: event channel closed"}},
  };
  ipc::CommandTable table;
  register_system_commands(table);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.emit_fails ? "emit fails" : "emit works");
    testing::LogCapture log("Tessaline::commands=trace");
    ClosingShell shell(row.emit_fails);
    testing::IpcHarness ipc({.table = &table, .shell = &shell, .worker_threads = 1});
    auto answer = ipc.call("close_app");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.text, "null");
    EXPECT_EQ(shell.exit_code.load(), 0);
    // An exact match, so a working broadcast must leave no warning.
    EXPECT_THAT(log.records(), ElementsAreArray(row.records));
  }
}

}  // namespace
}  // namespace tessaline::commands
