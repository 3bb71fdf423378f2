#include "app/command_table.hpp"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "app/dispatcher.hpp"
#include "command_names.hpp"
#include "fake_shell.hpp"
#include "recording_responder.hpp"

namespace tessaline::app {
namespace {

TEST(CommandTableTest, RegistersOnlyKnownNamesWithTheTwoSynchronousOnes) {
  std::set<std::string_view> known(testing::ALL_COMMAND_NAMES.begin(), testing::ALL_COMMAND_NAMES.end());
  ASSERT_EQ(known.size(), 314u);
  for (auto name : known) {
    EXPECT_GE(name.size(), 9u);
    EXPECT_LE(name.size(), 40u);
    EXPECT_TRUE(name.size() != 32 && name.size() != 37 && name.size() != 39) << name;
  }
  for (const auto& name : command_table().names()) {
    EXPECT_TRUE(known.contains(name)) << name << " is not a command the page knows";
    const auto* entry = command_table().find(name);
    bool synchronous = name == "get_platform_info" || name == "is_builtin_update_supported";
    EXPECT_EQ(entry->kind == ipc::CommandKind::Synchronous, synchronous) << name;
  }
}

TEST(CommandTableTest, ShellCommandsAnswerAsThePageExpects) {
  ipc::StateRegistry state;
  testing::FakeShell shell;
  TaskRuntime runtime(2, 1);
  Dispatcher dispatcher(command_table(), ipc::CommandEnv{state, shell}, runtime);
  struct Row {
    std::string command;
    std::string answer;
  };
  const Row rows[] = {
      {"get_platform_info", R"({"arch":"x86_64","family":"unix","os":"linux"})"},
      {"is_builtin_update_supported", "true"},
      {"close_app", "null"},
  };
  for (const auto& row : rows) {
    auto responder = std::make_shared<testing::RecordingResponder>();
    dispatcher.submit(ipc::Call{row.command, utils::Json::object(), false, "main", responder});
    auto answer = responder->wait();
    ASSERT_TRUE(answer) << row.command;
    EXPECT_TRUE(answer->resolved) << row.command;
    EXPECT_EQ(answer->text, row.answer) << row.command;
  }
  // close_app tells every page first, then asks for exit code 0 after its short delay.
  auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "app-closing");
  EXPECT_EQ(emitted[0].label, "");
  EXPECT_TRUE(emitted[0].payload.is_null());
  EXPECT_TRUE(shell.exit_codes().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(shell.exit_codes(), std::vector<int>{0});
}

}  // namespace
}  // namespace tessaline::app
