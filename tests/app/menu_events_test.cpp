/*
 * Checks what a menu click, given as an id and a list of window names, turns into: a "menu-action"
 * broadcast, log records or an exit request. The first two tests call on_menu_event directly with
 * a FakeShell, then compare what it emitted, its exit codes and the captured log. The last test
 * uses the real Shell, where quitting ends a main loop or the process itself, so it runs in child
 * processes and is judged by their exit status.
 */
#include "app/menu_events.hpp"

#include <unistd.h>

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "support/fake_shell.hpp"
#include "shell/shell.hpp"
#include "support/test_support.hpp"

namespace tessaline::app {
namespace {

using tessaline::testing::FakeShell;
using tessaline::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

TEST(MenuEventsTest, ClicksBecomeActionsSentToEveryPage) {
  struct Row {
    std::string id;
    std::vector<std::string> windows;
    std::vector<std::string> sent;     // payloads of "menu-action"
    std::vector<std::string> records;  // among the records
  };
  // The window list changes the log text, not the payload: with "detached-tab-1" and "main" the
  // records name "main", with "detached-tab-1" alone they name that one. "quit" without a window
  // leaves just the error record and requests no exit.
  const Row rows[] = {
      {"view_datasource",
       {"detached-tab-1", "main"},
       {"navigate:/connections"},
       {"INFO Tessaline: ✅ 找到主窗口: main", "INFO Tessaline: 📤 发送菜单动作: navigate:/connections 到窗口: main",
        "INFO Tessaline: ✅ 菜单事件发送成功: navigate:/connections"}},
      {"new_query",
       {"detached-tab-1"},
       {"new_query"},
       {"WARN Tessaline: ⚠️ 未找到 'main' 窗口，尝试获取第一个可用窗口",
        "INFO Tessaline: ✅ 使用第一个可用窗口: detached-tab-1",
        "INFO Tessaline: 📤 发送菜单动作: new_query 到窗口: detached-tab-1"}},
      {"not_in_the_table",
       {"main"},
       {},
       {"WARN Tessaline: 🚫 未处理的菜单事件ID: not_in_the_table", "WARN Tessaline: 📋 所有可用窗口: [\"main\"]"}},
      {"quit", {}, {}, {"ERROR Tessaline: ❌ 没有找到任何可用窗口"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    LogCapture log;
    FakeShell shell;
    on_menu_event(shell, row.id, row.windows);
    std::vector<std::string> sent;
    for (const auto& event : shell.emitted()) {
      EXPECT_EQ(event.event, "menu-action");
      EXPECT_EQ(event.label, "") << "a broadcast";
      sent.push_back(event.payload.get<std::string>());
    }
    EXPECT_EQ(sent, row.sent);
    EXPECT_TRUE(shell.exit_codes().empty());
    // A superset match tolerates further records and ignores order.
    EXPECT_THAT(log.records(), IsSupersetOf(row.records));
  }
}

TEST(MenuEventsTest, QuitEndsTheProgramWithoutSendingAnything) {
  LogCapture log;
  FakeShell shell;
  on_menu_event(shell, "quit", {"main"});
  EXPECT_EQ(shell.exit_codes(), std::vector<int>{0});
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_THAT(log.records(), ::testing::Not(::testing::Contains(::testing::HasSubstr("发送菜单"))));
}

TEST(MenuEventsTest, QuitInARunningProgramExitsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The click is queued before the loop starts, so it arrives while the loop runs. Status 7 means
  // the loop ended with a nonzero exit code; 9 means it was still running after ten seconds, which
  // keeps a lost quit from hanging the test.
  EXPECT_EXIT(
      {
        TaskRuntime runtime(1, 1);
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        shell::Shell shell(runtime, loop);
        struct Click {
          shell::Shell* shell;
        } click{&shell};
        g_idle_add(
            [](gpointer data) -> gboolean {
              on_menu_event(*static_cast<Click*>(data)->shell, "quit", {"main"});
              return G_SOURCE_REMOVE;
            },
            &click);
        g_timeout_add_seconds(
            10, [](gpointer) -> gboolean { _exit(9); }, nullptr);
        g_main_loop_run(loop);
        // As the program's entry does once its loop has ended.
        _exit(shell.exit_code() == 0 ? 0 : 7);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        TaskRuntime runtime(1, 1);
        shell::Shell shell(runtime, nullptr);
        on_menu_event(shell, "quit", {"main"});
        _exit(3);  // not reached: without a loop to end, the process ends at once
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessaline::app
