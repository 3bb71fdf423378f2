/*
 * Compares the program's command table with a separate list of names and families, then runs its
 * handlers in two ways. One test calls them directly with an empty state registry and a fake
 * shell. The last goes through the IPC harness, whose fake shell keeps emitted events and exit
 * codes for the checks that follow the calls.
 */
#include "app/command_table.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "command_names.hpp"
#include "support/ipc_harness.hpp"
#include "support/wait.hpp"

namespace tessaline::app {
namespace {

TEST(CommandTableTest, RegistersOnlyKnownNamesWithTheTwoSynchronousOnes) {
  std::set<std::string_view> known(testing::ALL_COMMAND_NAMES.begin(), testing::ALL_COMMAND_NAMES.end());
  // The set folds repeated names, so this counts distinct ones; adding or removing a command means
  // changing the number here too.
  ASSERT_EQ(known.size(), 327u);
  for (auto name : known) {
    EXPECT_GE(name.size(), 9u);
    EXPECT_LE(name.size(), 40u);
    EXPECT_TRUE(name.size() != 32 && name.size() != 37 && name.size() != 39) << name;
  }
  // Checked in one direction: a registered name must be known, while a known name without a
  // handler does not fail here.
  for (const auto& name : command_table().names()) {
    EXPECT_TRUE(known.contains(name)) << name << " is not a command the page knows";
    const auto* entry = command_table().find(name);
    bool synchronous = name == "get_platform_info" || name == "is_builtin_update_supported";
    EXPECT_EQ(entry->kind == ipc::CommandKind::Synchronous, synchronous) << name;
  }
}

TEST(CommandTableTest, EachFamilyRegistersOnlyItsOwnNames) {
  std::map<std::string_view, std::string_view> family_of;
  for (const auto& known : testing::ALL_COMMANDS) family_of.emplace(known.name, known.family);
  std::size_t registered = 0;
  std::set<std::string_view> families;
  for (const auto& family : command_families()) {
    SCOPED_TRACE(family.name);
    EXPECT_TRUE(families.insert(family.name).second) << "registered twice";
    ipc::CommandTable table;
    // A fresh table per family, so names() holds just what this family's function added.
    family.register_commands(table);
    for (const auto& name : table.names()) {
      auto found = family_of.find(name);
      // Stops the test here because the next line dereferences the iterator.
      ASSERT_NE(found, family_of.end()) << name << " is not a command the page knows";
      EXPECT_EQ(found->second, family.name) << name << " belongs to another family";
    }
    registered += table.names().size();
  }
  // The families' counts must add up to the whole table, so a command that reaches the table
  // outside command_families() shows up as a difference.
  EXPECT_EQ(registered, command_table().names().size());
}

// What the fuzz harness of the IPC arguments relies on: every command of the program reads its
// arguments and stops, answering null or naming the argument it refuses, without a body or state.
TEST(CommandTableTest, EveryCommandReadsItsArgumentsAlone) {
  ipc::StateRegistry state;
  testing::FakeShell shell;
  ipc::CommandEnv env{state, shell};
  // Three shapes of input: no keys, not an object, and a number under connectionId. A command
  // without required arguments may answer null, others must refuse by naming one.
  for (const auto& args : {utils::Json::object(), utils::Json::array(), utils::Json{{"connectionId", 1}}}) {
    for (const auto& name : command_table().names()) {
      ipc::Call call;
      call.command = name;
      call.args = args;
      call.arguments_only = true;
      auto result = command_table().find(name)->handler(call, env);
      if (result) {
        EXPECT_EQ(result->dump(), "null") << name;
      } else {
        EXPECT_TRUE(result.error().render().starts_with("invalid args `")) << name << ": " << result.error().render();
      }
    }
  }
}

TEST(CommandTableTest, ShellCommandsAnswerAsThePageExpects) {
  testing::IpcHarness ipc({.worker_threads = 2});
  auto& shell = ipc.fake_shell();
  struct Row {
    std::string command;
    std::string answer;
  };
  const Row rows[] = {
      {"get_platform_info", R"({"arch":"x86_64","family":"unix","os":"linux"})"},
      {"is_builtin_update_supported", "false"},
      {"close_app", "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    auto answer = ipc.call(row.command);
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.text, row.answer);
  }
  // close_app tells every page first, then asks for exit code 0 after its short delay.
  auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "app-closing");
  EXPECT_EQ(emitted[0].label, "");
  EXPECT_TRUE(emitted[0].payload.is_null());
  // Holds only while close_app's delay is still running, which is why close_app is the last row
  // and nothing slow stands between.
  EXPECT_TRUE(shell.exit_codes().empty());
  EXPECT_TRUE(testing::wait_until([&] { return !shell.exit_codes().empty(); }));
  EXPECT_EQ(shell.exit_codes(), std::vector<int>{0});
}

}  // namespace
}  // namespace tessaline::app
