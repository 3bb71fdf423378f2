// The workspace tabs through the dispatcher, as the page saves and restores them, with their state
// file across a restart.
#include "services/workspace/workspace_tabs.hpp"

#include <sys/stat.h>

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"

namespace tessaline::commands {
namespace {

using services::query::StoreFile;
using services::settings::PersistenceStorage;
using services::workspace::WorkspaceStorage;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using utils::Json;

// Fixture that runs the workspace commands against a real store whose file lies in a temporary
// config directory. Tests go through call() or value(), and restart() swaps the store and the
// harness while the directory stays, so whatever is still there afterwards was read from the file.
class WorkspaceTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME has to point at the temporary directory before the persistence manager is
  // created, or the state file would not land there. The initializer list sees to that, as it runs
  // before the body.
  WorkspaceTest() : config_home_("XDG_CONFIG_HOME", root_.path().string()) {
    persistence_ = std::make_shared<PersistenceStorage>(utils::PersistenceManager::create().value());
    restart();
  }

  //! A new store read back from the state file, as after a start of the program.
  void restart() {
    storage_ = std::make_shared<WorkspaceStorage>(
        std::make_shared<StoreFile>(persistence_, std::string(services::workspace::WORKSPACE_FILE)));
    // The previous harness was given the old store, so a new one is needed for commands to reach
    // the new store.
    ipc_ = std::make_unique<testing::IpcHarness>();
    ipc_->manage(storage_);
  }

  // Use call() where a refusal or the exact answer text matters, and value() where the result is
  // to be compared as Json.
  testing::Answer call(const std::string& command, Json args = Json::object()) { return ipc_->call(command, args); }
  Json value(const std::string& command, Json args = Json::object()) { return ipc_->value(command, std::move(args)); }
  //! The stored tabs by id.
  std::map<std::string, Json> tabs() {
    // A repeated id would overwrite its earlier entry, so the size of this map counts distinct
    // ids.
    std::map<std::string, Json> by_id;
    for (auto& tab : value("get_workspace_tabs")) by_id[tab["id"].get<std::string>()] = tab;
    return by_id;
  }
  // Argument names for saving a single tab: tabId and tabType here, but id and tab_type in the
  // listed records. The elements of a whole-workspace save use id and type instead.
  static Json tab_args(const std::string& id, const std::string& title) {
    return {{"tabId", id}, {"title", title}, {"content", "SELECT 1"}, {"tabType", "query"}};
  }

  // Declaration order matters: members are built top down, and config_home_ needs the path of
  // root_. They are destroyed in reverse, so the store and harness are gone before the variable is
  // restored and the directory is removed.
  TempDir root_;
  ScopedEnv config_home_;
  std::shared_ptr<PersistenceStorage> persistence_;
  std::shared_ptr<WorkspaceStorage> storage_;
  std::unique_ptr<testing::IpcHarness> ipc_;
};

TEST_F(WorkspaceTest, SavedTabIsListedWithSnakeCaseKeysAndNullsForAbsentTexts) {
  EXPECT_EQ(value("get_workspace_tabs"), Json::array());
  EXPECT_EQ(value("get_active_workspace_tab"), nullptr);

  // One optional text is given, one is sent as null and the table name is left out; the last two
  // must both be listed as null.
  auto args = tab_args("t1", "first");
  args["database"] = "db1";
  args["connectionId"] = nullptr;
  EXPECT_EQ(call("save_tab_to_workspace", args).text, R"("t1")");

  // The raw text is matched because a parsed Json would no longer show the order of the keys. The
  // two times differ from run to run, so a pattern stands in for them.
  auto answer = call("get_workspace_tabs");
  ASSERT_TRUE(answer.resolved);
  // Keys in record order, absent texts as null.
  EXPECT_THAT(answer.text,
              ::testing::MatchesRegex(R"(\[\{"id":"t1","title":"first","content":"SELECT 1","tab_type":"query",)"
                                      R"("created_at":"[0-9T:.-]+Z","updated_at":"[0-9T:.-]+Z","database":"db1",)"
                                      R"("connection_id":null,"table_name":null\}\])"));
}

// Saving under a known id updates the record in place: title and updated_at change, created_at
// stays. The times are parsed before the comparison so that they are ordered as times and not as
// text.
TEST_F(WorkspaceTest, SavingATabAgainKeepsItsCreationTime) {
  ASSERT_TRUE(call("save_tab_to_workspace", tab_args("t1", "first")).resolved);
  auto first = tabs().at("t1");
  ASSERT_TRUE(call("save_tab_to_workspace", tab_args("t1", "second")).resolved);
  auto second = tabs().at("t1");

  EXPECT_EQ(second["title"], "second");
  EXPECT_EQ(second["created_at"], first["created_at"]);
  EXPECT_GT(utils::parse_rfc3339(second["updated_at"].get<std::string>()).value(),
            utils::parse_rfc3339(first["updated_at"].get<std::string>()).value());

  // The whole-workspace save keeps it as well, for tabs that were stored before.
  ASSERT_TRUE(call("save_tabs_to_workspace", {{"tabs", {{{"id", "t1"}, {"title", "third"}}}}}).resolved);
  EXPECT_EQ(tabs().at("t1")["created_at"], first["created_at"]);
  EXPECT_EQ(tabs().at("t1")["title"], "third");
}

// The active id is stored apart from the tabs and isn't checked against them. It is cleared by
// null, by removing the tab it names and by clearing the workspace.
TEST_F(WorkspaceTest, ActiveTabFollowsRemovalAndClearing) {
  for (const auto* id : {"a", "b"}) ASSERT_TRUE(call("save_tab_to_workspace", tab_args(id, id)).resolved);
  struct Step {
    const char* name;
    const char* command;
    Json args;
    Json active_after;
  };
  // Each step starts from the state the one before it left, so the order is part of the test.
  // Removing "b" or "zz" leaves "a" active; removing "a" itself resets it to null.
  const Step steps[] = {
      {"an id that names no tab is accepted", "set_active_workspace_tab", {{"tabId", "nowhere"}}, "nowhere"},
      {"null clears", "set_active_workspace_tab", {{"tabId", nullptr}}, nullptr},
      {"set a", "set_active_workspace_tab", {{"tabId", "a"}}, "a"},
      {"removing another tab leaves it", "remove_tab_from_workspace", {{"tabId", "b"}}, "a"},
      {"removing an unknown tab is no error", "remove_tab_from_workspace", {{"tabId", "zz"}}, "a"},
      {"removing the active tab clears it", "remove_tab_from_workspace", {{"tabId", "a"}}, nullptr},
      {"a missing argument clears", "set_active_workspace_tab", Json::object(), nullptr},
      {"set again", "set_active_workspace_tab", {{"tabId", "x"}}, "x"},
      {"clearing the workspace clears it", "clear_workspace", Json::object(), nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(value(step.command, step.args), nullptr);
    EXPECT_EQ(value("get_active_workspace_tab"), step.active_after);
  }
  EXPECT_EQ(value("get_workspace_tabs"), Json::array());
}

// A whole-workspace save replaces all stored tabs and skips elements it can't use instead of
// refusing the list. A list that is no array is refused as a whole.
TEST_F(WorkspaceTest, WholeWorkspaceSaveReadsElementsLeniently) {
  ASSERT_TRUE(call("save_tab_to_workspace", tab_args("old", "gone after the replace")).resolved);
  // Of these ten elements five have no usable id and are dropped. The other five include "twice"
  // two times, where the later one wins, so four tabs are stored, and "old" is not among them.
  Json elements = Json::array({
      {{"id", "no-title"}},
      {{"id", "empty-title"}, {"title", ""}, {"type", "sql"}},
      {{"id", "number-title"}, {"title", 5}, {"connectionId", "c1"}, {"tableName", "cpu"}},
      {{"title", "no id"}},
      {{"id", nullptr}},
      {{"id", 7}},
      {{"id", ""}},
      Json::array({"not", "an", "object"}),
      {{"id", "twice"}, {"title", "earlier"}},
      {{"id", "twice"}, {"title", "later"}, {"created_at", "2001-01-01T00:00:00Z"}},
  });
  EXPECT_EQ(value("save_tabs_to_workspace", {{"tabs", elements}, {"activeTabId", "elsewhere"}}), nullptr);

  auto stored = tabs();
  EXPECT_THAT(stored, ::testing::SizeIs(4));
  struct Row {
    const char* id;
    const char* title;
    const char* tab_type;
    Json connection_id;
  };
  // A title that is missing or not a text becomes 未命名, while an empty one is kept as given. A
  // missing type becomes "query".
  for (const auto& row : {Row{"no-title", "未命名", "query", nullptr}, Row{"empty-title", "", "sql", nullptr},
                          Row{"number-title", "未命名", "query", "c1"}, Row{"twice", "later", "query", nullptr}}) {
    SCOPED_TRACE(row.id);
    // This must stop the test when the id is missing, since operator[] on the map would insert a
    // null entry.
    ASSERT_TRUE(stored.contains(row.id));
    EXPECT_EQ(stored[row.id]["title"], row.title);
    EXPECT_EQ(stored[row.id]["tab_type"], row.tab_type);
    EXPECT_EQ(stored[row.id]["connection_id"], row.connection_id);
    EXPECT_EQ(stored[row.id]["content"], "");
  }
  EXPECT_EQ(stored["number-title"]["table_name"], "cpu");
  // A creation time sent by the page is ignored; the store sets its own for an id it did not have
  // before.
  EXPECT_NE(stored["twice"]["created_at"], "2001-01-01T00:00:00Z");
  EXPECT_EQ(value("get_active_workspace_tab"), "elsewhere");

  // Not an array: refused before the body, the workspace stays as it was.
  auto refused = call("save_tabs_to_workspace", {{"tabs", {{"id", "x"}}}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_THAT(refused.text, ::testing::StartsWith("invalid args `tabs` for command `save_tabs_to_workspace`: "));
  EXPECT_THAT(tabs(), ::testing::SizeIs(4));
}

TEST_F(WorkspaceTest, TabsAndActiveTabSurviveARestartInAPrivateFile) {
  auto args = tab_args("t1", "kept");
  args["tableName"] = "cpu";
  ASSERT_TRUE(call("save_tab_to_workspace", args).resolved);
  ASSERT_TRUE(call("save_tab_to_workspace", tab_args("t2", "also kept")).resolved);
  ASSERT_TRUE(call("set_active_workspace_tab", {{"tabId", "t2"}}).resolved);
  // The whole list is kept for the comparison, so order and both times have to survive the restart
  // as well as the texts.
  auto before = value("get_workspace_tabs");

  restart();
  EXPECT_EQ(value("get_workspace_tabs"), before);
  EXPECT_EQ(value("get_active_workspace_tab"), "t2");

  struct stat info {};
  // If stat fails, info holds nothing worth checking, so the test ends here. The mask 0777 strips
  // the file type bits, and 0600 leaves read and write to the owner alone.
  ASSERT_EQ(::stat((root_.path() / "tessaline" / "workspace.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);

  // Clearing reaches the file too.
  ASSERT_TRUE(call("clear_workspace").resolved);
  restart();
  EXPECT_EQ(value("get_workspace_tabs"), Json::array());
  EXPECT_EQ(value("get_active_workspace_tab"), nullptr);
}

// An exception that passes through a held lock leaves the store broken for good, and later
// commands answer with an error instead of working on data that may be half changed.
TEST_F(WorkspaceTest, EveryCommandFailsOnABrokenLock) {
  try {
    // The guard has to be a named local: it must still be held at the throw, so that unwinding is
    // what releases it.
    auto held = storage_->guarded_for_tests().lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  // The arguments are all valid, so each failure comes from the lock and not from argument checks.
  // Reading commands are listed too, as they take the same lock.
  const std::pair<const char*, Json> calls[] = {
      {"save_tab_to_workspace", tab_args("t", "t")},
      {"save_tabs_to_workspace", {{"tabs", Json::array()}}},
      {"remove_tab_from_workspace", {{"tabId", "t"}}},
      {"get_workspace_tabs", Json::object()},
      {"set_active_workspace_tab", {{"tabId", "t"}}},
      {"get_active_workspace_tab", Json::object()},
      {"clear_workspace", Json::object()},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    auto answer = call(command, args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, "存储访问失败");
  }
}

}  // namespace
}  // namespace tessaline::commands
