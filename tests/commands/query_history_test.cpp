// The query history, saved queries and optimization history through the dispatcher, as the page
// calls them, with their state files across a restart.
#include "commands/register.hpp"

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/poisoned_lock.hpp"
#include "support/ipc_harness.hpp"
#include "support/wait.hpp"
#include "utils/persistence.hpp"
#include "support/test_support.hpp"
#include "services/query/optimization_history.hpp"
#include "services/query/query_history.hpp"
#include "services/query/saved_queries.hpp"

namespace tessaline::commands {
namespace {

using services::query::OptimizationHistoryStorage;
using services::query::QueryHistoryEntry;
using services::query::QueryHistoryStorage;
using services::query::SavedQueryStorage;
using services::query::StoreFile;
using services::settings::PersistenceStorage;
using tessaline::testing::LogCapture;
using tessaline::testing::poison;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using utils::Json;

// Runs the three query stores on one persistence object that lives as long as the test, while
// restart() replaces the stores and the harness around it. Tests change state through commands, or
// directly through a store where a command cannot set up the case, and then read it back through
// commands or from the files.
class QueryStoresTest : public ::testing::Test {
 protected:
  // The variable is set by the member initialiser, before the persistence object is created in the
  // body. The temporary folder itself is the config home here, which is why state_file() looks in
  // its "tessaline" subfolder.
  QueryStoresTest() : config_home_("XDG_CONFIG_HOME", root_.path().string()) {
    persistence_ = std::make_shared<PersistenceStorage>(utils::PersistenceManager::create().value());
    restart();
  }

  //! New stores read back from the state files, as after a start of the program.
  void restart(bool with_files = true) {
    // The old stores end first, writing what they have not saved yet, as at the end of a run.
    ipc_.reset();
    // Only the history needs an explicit end: it saves in the background, so its last write has to
    // be done before the new storage reads the file. The other two are simply replaced by
    // assignment below.
    history_.reset();
    auto file = [&](std::string_view name) {
      // A null file makes a store that lives in memory only, so nothing is read at its start or
      // written later.
      return with_files ? std::make_shared<StoreFile>(persistence_, std::string(name)) : nullptr;
    };
    history_ = std::make_shared<QueryHistoryStorage>(file(services::query::QUERY_HISTORY_FILE));
    saved_ = std::make_shared<SavedQueryStorage>(file(services::query::SAVED_QUERIES_FILE));
    optimizations_ = std::make_shared<OptimizationHistoryStorage>(file(services::query::OPTIMIZATION_HISTORY_FILE));
    ipc_ = std::make_unique<testing::IpcHarness>();
    ipc_->manage(history_);
    ipc_->manage(saved_);
    ipc_->manage(optimizations_);
  }

  // call() gives the answer with its text whether the command succeeded or was refused, so
  // refusals are checked through it. value() gives the answer as JSON and is used where success is
  // expected.
  testing::Answer call(const std::string& command, Json args = Json::object()) { return ipc_->call(command, args); }
  Json value(const std::string& command, Json args = Json::object()) { return ipc_->value(command, std::move(args)); }
  std::filesystem::path state_file(std::string_view name) const { return root_.path() / "tessaline" / name; }

  // Carries no "error" key, which the store reads as null; a test that wants one adds it to the
  // result.
  static Json history_args(const std::string& query, const std::string& connection = "c1") {
    return {{"query", query}, {"database", "db"}, {"connectionId", connection},
            {"duration", 5},  {"rowCount", 2},    {"success", true}};
  }

  TempDir root_;
  ScopedEnv config_home_;
  std::shared_ptr<PersistenceStorage> persistence_;
  std::shared_ptr<QueryHistoryStorage> history_;
  std::shared_ptr<SavedQueryStorage> saved_;
  std::shared_ptr<OptimizationHistoryStorage> optimizations_;
  std::unique_ptr<testing::IpcHarness> ipc_;
};

// Uses at(), which throws for an entry without the key, so a missing field fails the test instead
// of turning into an empty string. The key can be changed to list names, ids or warning types.
std::vector<std::string> queries_of(const Json& entries, const char* key = "query") {
  std::vector<std::string> found;
  for (const auto& entry : entries) found.push_back(entry.at(key).get<std::string>());
  return found;
}

// The first half fills the store through the command to meet the cap; the second half pushes
// entries with chosen times to check sorting, filtering and paging apart from the clock.
TEST_F(QueryStoresTest, HistoryCapPagingAndStableOrder) {
  restart(false);  // memory only: 1001 adds without 1001 file writes
  auto first_id = value("add_query_history", history_args("q0")).get<std::string>();
  // A UUID in text form has 32 hex digits and 4 hyphens. The groups before the third take 8 + 1 +
  // 4 + 1 = 14 characters, so index 14 is the version digit.
  EXPECT_EQ(first_id.size(), 36u);
  EXPECT_EQ(first_id[14], '4') << "a version 4 UUID";
  // With q0 that makes 1001 entries against a cap of 1000. The oldest, q0, is pushed out, so
  // deleting it by its id below finds nothing.
  for (int index = 1; index <= 1000; ++index) value("add_query_history", history_args("q" + std::to_string(index)));
  EXPECT_EQ(call("delete_query_history", {{"historyId", first_id}}).text, "历史记录不存在");
  auto newest = value("get_query_history");
  // 50 is the page size when no limit is given; the clear further down shows that 1000 entries
  // were held.
  ASSERT_EQ(newest.size(), 50u);
  EXPECT_EQ(newest[0]["query"], "q1000");
  EXPECT_EQ(newest[0]["error"], nullptr);
  EXPECT_EQ(value("clear_query_history"), 1000);

  // Ten entries at one instant keep the order they were added in; paging cuts the sorted list.
  auto same_time = utils::parse_rfc3339("2024-05-01T00:00:00Z").value();
  for (int index = 0; index < 10; ++index)
    ASSERT_TRUE(history_
                    ->push(QueryHistoryEntry{.id = "id" + std::to_string(index),
                                             .query = "s" + std::to_string(index),
                                             .database = "db",
                                             .connection_id = index % 2 ? "c2" : "c1",
                                             .executed_at = same_time,
                                             .error = std::nullopt})
                    .has_value());
  struct Row {
    const char* name;
    Json args;
    std::vector<std::string> queries;
  };
  // The connection filter applies before the limit: c2 with limit 2 gives s1 and s3, while cutting
  // first would leave only s1. Connection ids are compared with case, so "C2" matches nothing, and
  // an offset past the end gives an empty list rather than an error.
  const Row rows[] = {
      {"offset 2 limit 3", {{"offset", 2}, {"limit", 3}}, {"s2", "s3", "s4"}},
      {"limit 0", {{"limit", 0}}, {}},
      {"offset past the end", {{"offset", 10}}, {}},
      {"one connection", {{"connectionId", "c2"}, {"limit", 2}}, {"s1", "s3"}},
      {"unknown connection", {{"connectionId", "C2"}}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(queries_of(value("get_query_history", row.args)), row.queries);
  }
  EXPECT_EQ(value("delete_query_history", {{"historyId", "id4"}}), nullptr);
  EXPECT_EQ(queries_of(value("get_query_history", {{"limit", 4}})), (std::vector<std::string>{"s0", "s1", "s2", "s3"}));
  EXPECT_EQ(value("clear_query_history", {{"connectionId", "nobody"}}), 0);
  // c1 had the five even entries, and id4 was deleted above, so four are left to clear. The count
  // in the answer is of entries removed.
  EXPECT_EQ(value("clear_query_history", {{"connectionId", "c1"}}), 4);
  EXPECT_EQ(queries_of(value("get_query_history")), (std::vector<std::string>{"s1", "s3", "s5", "s7", "s9"}));
}

// Arguments of the wrong kind are refused before anything is stored; a storage whose lock is
// poisoned answers each command with one short text and puts the detail in the log.
TEST_F(QueryStoresTest, HistoryArgumentsAndBrokenStore) {
  auto negative = history_args("q");
  negative["duration"] = -1;
  auto answer = call("add_query_history", negative);
  EXPECT_FALSE(answer.resolved);
  EXPECT_THAT(answer.text, ::testing::HasSubstr("invalid args `duration` for command `add_query_history`"));
  // The row count must be a whole number: 1.5 is refused rather than rounded.
  auto fractional = history_args("q");
  fractional["rowCount"] = 1.5;
  EXPECT_FALSE(call("add_query_history", fractional).resolved);
  auto with_error = history_args("q");
  with_error["error"] = "boom";
  value("add_query_history", with_error);
  // Index 0 is the one entry there is, since both refused calls added nothing.
  EXPECT_EQ(value("get_query_history")[0]["error"], "boom");

  LogCapture log;
  // From here on the storage cannot be used in this test. The capture above has to exist first, or
  // the record checked below would be missed.
  poison(history_->guarded_for_tests());
  EXPECT_EQ(call("get_query_history").text, "存储访问失败");
  EXPECT_EQ(call("clear_query_history").text, "存储访问失败");
  EXPECT_THAT(log.records(),
              ::testing::Contains("ERROR Tessaline::commands::query_history: 获取历史存储锁失败: poisoned lock: "
                                  "another task failed inside"));
}

// Both the InfluxQL and the IoTDB spellings are covered, since the password stands in a different
// place in each statement.
TEST_F(QueryStoresTest, APasswordTheHistoryIsGivenIsNotKept) {
  const std::pair<const char*, const char*> rows[] = {
      {"an InfluxQL user", "CREATE USER bob WITH PASSWORD 'hunter2' WITH ALL PRIVILEGES"},
      {"an InfluxQL password", "SET PASSWORD FOR bob = 'hunter2'"},
      {"an IoTDB user", "CREATE USER bob 'hunter2'"},
      {"an IoTDB password", "ALTER USER bob SET PASSWORD 'hunter2'"},
  };
  for (const auto& [name, statement] : rows) {
    SCOPED_TRACE(name);
    value("add_query_history", history_args(statement));
    // The newest entry is the one just added, so limit 1 is enough even though the earlier rows
    // are still in the store.
    auto stored = value("get_query_history", {{"limit", 1}})[0]["query"].get<std::string>();
    EXPECT_EQ(stored.find("hunter2"), std::string::npos) << stored;
    // The statement has to stay recognisable, not vanish along with its password: the first 11
    // characters, for instance "CREATE USER", must be unchanged.
    EXPECT_EQ(stored.substr(0, 11), std::string(statement).substr(0, 11));
  }
}

TEST_F(QueryStoresTest, StoresAreThereAfterARestart) {
  value("add_query_history", history_args("SELECT 1"));
  auto saved_id = value("save_query", {{"name", "n"}, {"query", "SELECT 2"}, {"tags", {"a"}}}).get<std::string>();
  // The change is made by a second command, so the check after the restart shows that updates
  // reach the file as well as new queries.
  value("update_saved_query", {{"queryId", saved_id}, {"favorite", true}});
  auto optimization_id = value("add_optimization_history", {{"connectionId", "c1"},
                                                            {"database", "db"},
                                                            {"originalQuery", "a"},
                                                            {"optimizedQuery", "b"},
                                                            {"optimizationResult", {{"z", 1}, {"a", 2}}},
                                                            {"context", nullptr},
                                                            {"tags", Json::array()},
                                                            {"metadata", Json::array({1})}})
                             .get<std::string>();
  // The history's file is written in the background: the check waits for that save, begun or not.
  history_->flush();
  // Only the history was flushed above; the other two files must already be there once their
  // commands have answered.
  for (auto name : {services::query::QUERY_HISTORY_FILE, services::query::SAVED_QUERIES_FILE,
                    services::query::OPTIMIZATION_HISTORY_FILE}) {
    SCOPED_TRACE(name);
    struct stat info {};
    ASSERT_EQ(::stat(state_file(name).c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type. 0600 means that only the owner
    // may read or write the file, since statements and their results can be private.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }

  restart();
  EXPECT_EQ(queries_of(value("get_query_history")), std::vector<std::string>{"SELECT 1"});
  auto saved = value("get_saved_queries");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["id"], saved_id);
  EXPECT_EQ(saved[0]["favorite"], true);
  // The command answers with a string that itself holds JSON, so the list has to be parsed out of
  // it a second time.
  auto taken = Json::parse(value("load_optimization_history").get<std::string>());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0]["id"], optimization_id);
  EXPECT_EQ(taken[0]["optimization_result"], (Json{{"a", 2}, {"z", 1}}));

  // A file that cannot be read is kept aside, not overwritten by the next save.
  {
    // The inner block closes the stream, so the cut-off text is on disk before restart() reads it.
    std::ofstream broken(state_file(services::query::SAVED_QUERIES_FILE), std::ios::trunc);
    broken << "{\"queries\": [tru";
  }
  restart();
  EXPECT_EQ(value("get_saved_queries"), Json::array());
  value("save_query", {{"name", "m"}, {"query", "q"}, {"tags", Json::array()}});
  // Checked after a new query was saved: the unreadable text is still whole in the .bak file,
  // while the store itself began again from an empty list.
  EXPECT_EQ(testing::read_text(state_file("saved_queries.json.bak")), "{\"queries\": [tru");
}

// The four queries are set up so that each filter row picks a different subset, with tags "a" and
// "A" and the word "select" in a different field each time.
TEST_F(QueryStoresTest, SavedQueryFiltersOrderAndUpdates) {
  // Description is sent as null when it is not given, while tags are passed each time because the
  // command requires them.
  auto save = [&](const char* name, const char* query, Json tags, Json description = nullptr) {
    return value("save_query", {{"name", name}, {"query", query}, {"tags", tags}, {"description", description}})
        .get<std::string>();
  };
  auto first = save("Selected rows", "show x", {"b", "a"});
  auto second = save("n2", "select v", {"A"});
  auto third = save("n3", "show y", Json::array(), "Select this");
  save("n4", "show z", {"c"});
  struct Row {
    const char* name;
    Json args;
    std::vector<std::string> names;
  };
  // Tags match with case, and one match is enough. An empty tag list matches nothing, while
  // leaving the key out filters nothing. Search ignores case: "SELECT" finds the name "Selected
  // rows", the statement "select v" and the description "Select this". An empty search lets
  // everything through.
  const Row rows[] = {
      {"all, newest first", Json::object(), {"n4", "n3", "n2", "Selected rows"}},
      {"tag a", {{"tags", {"a"}}}, {"Selected rows"}},
      {"tag a or c", {{"tags", {"a", "c"}}}, {"n4", "Selected rows"}},
      {"empty tags list", {{"tags", Json::array()}}, {}},
      {"search in name, statement and description", {{"search", "SELECT"}}, {"n3", "n2", "Selected rows"}},
      {"search and tags", {{"search", "select"}, {"tags", {"A"}}}, {"n2"}},
      {"empty search", {{"search", ""}}, {"n4", "n3", "n2", "Selected rows"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(queries_of(value("get_saved_queries", row.args), "name"), row.names);
  }

  // Tag "a" belongs to the first query alone, so index 0 is that query both before and after the
  // update.
  auto before = value("get_saved_queries", {{"tags", {"a"}}})[0];
  value("update_saved_query", {{"queryId", first}, {"description", nullptr}});
  auto touched = value("get_saved_queries", {{"tags", {"a"}}})[0];
  // The times are compared as instants, not as text, and the new one must be strictly later. With
  // that field erased on both sides, the rest must be equal, so an update that sets nothing else
  // moves only the time.
  EXPECT_GT(utils::parse_rfc3339(touched["updated_at"].get<std::string>()).value(),
            utils::parse_rfc3339(before["updated_at"].get<std::string>()).value());
  touched.erase("updated_at");
  before.erase("updated_at");
  EXPECT_EQ(touched, before);
  value("update_saved_query", {{"queryId", second}, {"favorite", true}, {"tags", {"x"}}, {"database", "d"}});
  auto listed = value("get_saved_queries");
  // The order follows the last change: n2 was updated just now and "Selected rows" shortly before
  // it, while n4 and n3 keep the order in which they were saved.
  EXPECT_EQ(queries_of(listed, "name"), (std::vector<std::string>{"n2", "Selected rows", "n4", "n3"}));
  EXPECT_EQ(listed[0]["database"], "d");
  EXPECT_EQ(listed[0]["tags"], Json::array({"x"}));

  EXPECT_EQ(value("delete_saved_query", {{"queryId", third}}), nullptr);
  // A second delete of the same id is an error, not a quiet success, and an update of it gives the
  // same text.
  EXPECT_EQ(call("delete_saved_query", {{"queryId", third}}).text, "保存的查询不存在");
  EXPECT_EQ(call("update_saved_query", {{"queryId", third}}).text, "保存的查询不存在");
  EXPECT_FALSE(call("save_query", {{"name", "n"}, {"query", "q"}}).resolved) << "tags are required";
}

// Loading and saving pass the whole list as one JSON text, while the other commands work on single
// entries. The steps share one list, so each count depends on the calls before it.
TEST_F(QueryStoresTest, OptimizationHistoryRoundTripCapAndRefusals) {
  // These are the keys of the stored form, in snake case. The add command takes its arguments in
  // camel case, so this object fits only the save command.
  auto entry = [](int index, const std::string& timestamp = "2024-01-01T00:00:00Z") {
    return Json{{"id", "e" + std::to_string(index)},
                {"timestamp", timestamp},
                {"connection_id", "c1"},
                {"database", "db"},
                {"original_query", "a"},
                {"optimized_query", "b"},
                {"optimization_result", nullptr},
                {"context", {{"k", 1}}},
                {"performance", Json::object()},
                {"tags", Json::array()},
                {"metadata", {{"m", true}}}};
  };
  Json many = Json::array();
  for (int index = 0; index < 1500; ++index) many.push_back(entry(index));
  EXPECT_EQ(value("save_optimization_history", {{"data", many.dump()}}), nullptr);
  auto taken = value("load_optimization_history").get<std::string>();
  // Saving a whole list does not cut it to the cap: all 1500 entries come back.
  EXPECT_EQ(Json::parse(taken).size(), 1500u);
  EXPECT_EQ(value("save_optimization_history", {{"data", taken}}), nullptr);
  EXPECT_EQ(value("load_optimization_history").get<std::string>(), taken) << "the text round-trips unchanged";

  auto added = value("add_optimization_history", {{"connectionId", "c2"},
                                                  {"database", ""},
                                                  {"originalQuery", "x"},
                                                  {"optimizedQuery", "y"},
                                                  {"optimizationResult", nullptr},
                                                  {"context", 1},
                                                  {"tags", {"t"}},
                                                  {"metadata", nullptr}})
                   .get<std::string>();
  auto list = Json::parse(value("load_optimization_history").get<std::string>());
  // Adding does apply the cap. The new entry goes to the front, so 999 places remain for e0 to
  // e998; the last index therefore holds e998, and e999 onwards are dropped.
  ASSERT_EQ(list.size(), 1000u);
  EXPECT_EQ(list[0]["id"], added);
  // The add command was given neither performance nor feedback; the entry is filled in with an
  // empty object and null.
  EXPECT_EQ(list[0]["performance"], Json::object());
  EXPECT_EQ(list[0]["user_feedback"], nullptr);
  EXPECT_EQ(list[999]["id"], "e998");

  EXPECT_EQ(value("update_optimization_feedback", {{"entryId", added}, {"feedback", {{"good", true}}}}), nullptr);
  EXPECT_EQ(value("get_optimization_history", {{"connectionId", "c2"}})[0]["user_feedback"], (Json{{"good", true}}));
  // e999 was in the saved list but fell to the cap when the new entry was added, so it serves as
  // an id that is no longer there.
  EXPECT_EQ(call("delete_optimization_history", {{"entryId", "e999"}}).text, "历史记录不存在");
  EXPECT_EQ(call("update_optimization_feedback", {{"entryId", "e999"}, {"feedback", 1}}).text, "历史记录不存在");

  // A text that is not a list of whole entries changes nothing.
  auto without_metadata = entry(1);
  without_metadata.erase("metadata");
  // One bracket around 300 more gives arrays nested 301 deep, in a text that is otherwise valid
  // JSON.
  std::string deep = "[" + std::string(300, '[') + std::string(300, ']') + "]";
  std::string duplicate_id = entry(1).dump();
  // The dump starts with an opening brace, so inserting at position 1 puts a second "id" ahead of
  // the real one. A plain nlohmann parse would accept a repeated key, so the refusal needs a check
  // of its own.
  duplicate_id.insert(1, "\"id\":\"twice\",");
  struct Row {
    const char* name;
    std::string data;
  };
  const Row refused[] = {
      {"not json", "nope"},
      {"an object", "{}"},
      {"entry without metadata", Json::array({without_metadata}).dump()},
      {"a key twice", "[" + duplicate_id + "]"},
      {"a timestamp without offset", Json::array({entry(1, "2024-01-01T00:00:00")}).dump()},
      {"trailing text", "[] []"},
      {"nested too deep", deep},
  };
  // Stays in place to the end of the test, where the log is checked for the reason that the short
  // answers leave out.
  LogCapture log;
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(call("save_optimization_history", {{"data", row.data}}).text, "数据格式错误");
  }
  // Still the 1000 entries from before: a refused text must not replace or empty the list.
  EXPECT_EQ(Json::parse(value("load_optimization_history").get<std::string>()).size(), 1000u);
  Json deep_value = Json::array();
  // Each pass wraps the value once more, so 200 passes around the first empty array make 201
  // levels, well past the limit of 128.
  for (int level = 0; level < 200; ++level) deep_value = Json::array({deep_value});
  // Refused before the command runs, as every argument nested that deep.
  EXPECT_EQ(call("update_optimization_feedback", {{"entryId", added}, {"feedback", deep_value}}).text,
            "参数嵌套过深: 超过 128 层");

  // 02:00 at +02:00 is the same instant as 00:00 in UTC, so the two e1 entries tie and the 2025
  // entry sorts ahead of both. Two entries with the same id are accepted here, which the delete
  // below relies on.
  value("save_optimization_history",
        {{"data",
          Json::array({entry(1, "2024-01-01T02:00:00+02:00"), entry(1), entry(2, "2025-01-01T00:00:00Z")}).dump()}});
  auto sorted = value("get_optimization_history");
  EXPECT_EQ(queries_of(sorted, "id"), (std::vector<std::string>{"e2", "e1", "e1"}));
  EXPECT_EQ(sorted[1]["timestamp"], "2024-01-01T00:00:00Z") << "read back in UTC";
  value("delete_optimization_history", {{"entryId", "e1"}});
  // One delete removes one entry, even when two carry the id.
  EXPECT_EQ(queries_of(value("get_optimization_history"), "id"), (std::vector<std::string>{"e2", "e1"}));
  EXPECT_EQ(value("clear_optimization_history"), nullptr);
  EXPECT_EQ(value("load_optimization_history"), "[]");
  EXPECT_THAT(log.records(), ::testing::Contains(::testing::StartsWith(
                                 "ERROR Tessaline::commands::optimization_history: 反序列化优化历史失败: ")));
}

// The history is written off the statements' threads: at most once per interval by its writer, and
// at the end; a save that fails is reported, and the next change writes everything again.
TEST_F(QueryStoresTest, HistoryWriterSavesLaterAndReportsFailures) {
  // The failure callback can run on the history's writer thread while the test reads the count, so
  // both take this mutex. The mutex and the list are declared before the storage and so outlive
  // its last save.
  std::mutex mutex;
  std::vector<std::string> failures;
  auto file = std::make_shared<StoreFile>(persistence_, std::string(services::query::QUERY_HISTORY_FILE));
  auto reported = [&](const utils::Error& reason) {
    std::lock_guard lock(mutex);
    failures.push_back(reason.render());
  };
  auto failure_count = [&] {
    std::lock_guard lock(mutex);
    return failures.size();
  };
  // The save's temporary file cannot be written while a folder stands at its name.
  auto blocked = utils::temporary_path_for(state_file(services::query::QUERY_HISTORY_FILE));
  // The entry inside keeps the folder from being empty, so it cannot be removed by a plain remove
  // or replaced by a file.
  std::filesystem::create_directories(blocked / "x");
  {
    // A short interval of 50 ms, so that the writer tries its save soon instead of the test
    // waiting out the default.
    QueryHistoryStorage history(file, reported, std::chrono::milliseconds(50));
    ASSERT_TRUE(history.push(QueryHistoryEntry{.id = "long", .query = std::string(12'000, 'q'), .error = {}}));
    // The statement is cut to the limit already in memory, when it is pushed, not only when it is
    // written.
    EXPECT_EQ(history.list(std::nullopt, 1, 0)->at(0).query.size(), services::query::MAX_HISTORY_QUERY_CHARACTERS);
    EXPECT_TRUE(testing::wait_until([&] { return failure_count() >= 1; })) << "the writer's failed save is reported";
    // With the folder gone the next save can succeed. The push after it marks the history as
    // changed, and the end of the block then destroys the storage.
    std::filesystem::remove_all(blocked);
    ASSERT_TRUE(history.push(QueryHistoryEntry{.id = "second", .query = "SHOW DATABASES", .error = {}}));
  }
  // Read without the mutex: the storage and its writer have ended, so nothing can add to the list
  // any more.
  EXPECT_THAT(failures.front(), ::testing::Not(::testing::IsEmpty()));
  // The end of the storage wrote what it held.
  QueryHistoryStorage reread(file);
  auto entries = reread.list(std::nullopt, 10, 0).value();
  // Both entries count: the one whose own save failed was held in memory and written along with
  // the second.
  ASSERT_EQ(entries.size(), 2u);
}

// A flush answers once the file holds every entry, also when the writer had begun that save
// itself (the first change after a start is saved at once, so the two meet on each round).
TEST_F(QueryStoresTest, AFlushWaitsForTheWritersSave) {
  const std::string name(services::query::QUERY_HISTORY_FILE);
  // Whether the writer or the flush starts the save is a race, so one round could pass by luck;
  // repeating it makes both orders likely.
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    // The file of the round before is removed, so finding one afterwards proves a save in this
    // round. Removing a file that is not there is no error, which the first round needs.
    std::filesystem::remove(state_file(name));
    QueryHistoryStorage history(std::make_shared<StoreFile>(persistence_, name));
    // A different id for each round, so text left from an earlier round cannot satisfy the check
    // below.
    const auto id = fmt::format("round-{}", round);
    ASSERT_TRUE(history.push(QueryHistoryEntry{.id = id, .query = "SHOW DATABASES", .error = {}}));
    // Called at once after the push, to meet the writer while its own save may be under way. The
    // file is read while the storage is still alive, so the save at its end cannot be what makes
    // the test pass.
    history.flush();
    ASSERT_TRUE(std::filesystem::exists(state_file(name)));
    EXPECT_THAT(testing::read_text(state_file(name)), ::testing::HasSubstr(id));
  }
}

TEST_F(QueryStoresTest, AnAnsweredEntryOutlivesAKill) {
  const std::string name(services::query::QUERY_HISTORY_FILE);
  // The file is written at most once an hour: what a kill would lose is only in the journal.
  auto running = std::make_unique<QueryHistoryStorage>(std::make_shared<StoreFile>(persistence_, name), nullptr,
                                                       std::chrono::hours(1));
  // Three threads push ten entries each, 30 in all, so that lines from several statements can meet
  // in the journal.
  std::vector<std::thread> statements;
  for (int thread = 0; thread < 3; ++thread)
    statements.emplace_back([&, thread] {
      // A failed ASSERT here ends only this thread's work; the loss then shows in the counts
      // below.
      for (int index = 0; index < 10; ++index)
        ASSERT_TRUE(running->push(QueryHistoryEntry{.id = fmt::format("{}-{}", thread, index),
                                                    .query = "SHOW DATABASES",
                                                    .executed_at = utils::utc_now(),
                                                    .error = {}}));
    });
  // All pushes must have been answered before the journal is touched, since only answered entries
  // are promised to survive.
  for (auto& thread : statements) thread.join();
  // Another start on the same files while the first has not saved since: every answered entry is
  // there, and a line cut short by the kill is passed over.
  std::ofstream(state_file(name + ".journal"), std::ios::app) << R"({"id":"cut","query":"SHOW)";
  {
    // The first storage is still alive, so its save at the end has not run and cannot stand in for
    // the journal. 30 means that all answered entries were read and the cut line added none.
    QueryHistoryStorage restarted(std::make_shared<StoreFile>(persistence_, name));
    EXPECT_EQ(restarted.list(std::nullopt, 100, 0)->size(), 30u);
  }
  // Opened after the previous storage has ended. Entries read from both the file and a journal
  // left in place would count twice and give more than 30.
  QueryHistoryStorage again(std::make_shared<StoreFile>(persistence_, name));
  EXPECT_EQ(again.list(std::nullopt, 100, 0)->size(), 30u) << "the journal was folded into the file once";
  // Held until both counts are taken: destroying it earlier would write the file and hide a loss
  // in the journal.
  running.reset();
}

// These commands work on the text alone: no connection service is given to the harness, and the
// connection id "x" names nothing.
TEST_F(QueryStoresTest, StatementTextCommands) {
  auto validated = value("validate_query", {{"query", "SELECT * FROM cpu"}});
  // Compares the raw text rather than parsed JSON, so the order of the keys and the exact wording
  // are fixed too.
  EXPECT_EQ(call("validate_query", {{"query", "SELECT * FROM cpu"}}).text,
            "{\"valid\":true,\"errors\":[],\"warnings\":[{\"line\":1,\"column\":1,\"message\":\"建议避免使用 SELECT "
            "*，明确指定需要的字段可以提高查询性能\",\"warning_type\":\"Performance\"},{\"line\":1,\"column\":1,"
            "\"message\":\"建议添加时间范围限制以提高查询性能和减少资源消耗\",\"warning_type\":\"Performance\"}],"
            "\"suggestions\":[{\"line\":1,\"column\":1,\"message\":\"考虑添加 LIMIT "
            "子句来限制返回的结果数量\",\"suggestion_type\":\"Optimization\"},{\"line\":1,\"column\":1,\"message\":"
            "\"对于时序数据，考虑使用聚合函数如 mean(), sum(), count() "
            "来减少返回的数据量\",\"suggestion_type\":\"Optimization\"}]}");
  struct Row {
    const char* name;
    std::string query;
    bool valid;
    std::vector<std::string> warnings;
    std::vector<std::string> suggestions;
  };
  // The rules look at plain text. "time>=0" still gets the Performance warning that "time > now()"
  // avoids, and the column "deleted" draws a BestPractice warning because it contains "delete". A
  // refused statement still gets its warnings and suggestions, and types are listed once for each
  // message, in order.
  const Row rows[] = {
      {"a tidy aggregate",
       "SELECT mean(\"usage\") FROM cpu WHERE time > now() - 1h GROUP BY time(5m) LIMIT 10",
       true,
       {},
       {"Alternative", "Optimization"}},
      {"time without a blank",
       "SELECT v FROM cpu WHERE time>=0",
       true,
       {"Performance"},
       {"Optimization", "Optimization"}},
      {"word boundaries are ignored",
       "SELECT deleted FROM cpu WHERE host='a'",
       true,
       {"Performance", "BestPractice"},
       {"Optimization", "Optimization", "Optimization"}},
      {"blank statement", " ", false, {"Performance"}, {"Optimization"}},
      {"chained drop is refused",
       "SELECT 1;DROP MEASUREMENT cpu",
       false,
       {"Performance", "BestPractice"},
       {"Optimization", "Optimization"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = value("validate_query", {{"query", row.query}});
    EXPECT_EQ(result["valid"], row.valid);
    // A refused statement carries exactly one error, so the checks stop at the first or give a
    // single verdict.
    EXPECT_EQ(result["errors"].size(), row.valid ? 0u : 1u);
    EXPECT_EQ(queries_of(result["warnings"], "warning_type"), row.warnings);
    EXPECT_EQ(queries_of(result["suggestions"], "suggestion_type"), row.suggestions);
  }
  // Each line is trimmed and blank ones are dropped, and a Windows line end becomes a plain one;
  // text made only of blanks becomes empty.
  EXPECT_EQ(value("format_query", {{"query", "  SELECT *\r\n\n\t FROM cpu  \n \n"}}), "SELECT *\nFROM cpu");
  EXPECT_EQ(value("format_query", {{"query", "\n  \n"}}), "");
  // The length is counted in characters, not bytes: this text has 11 characters but takes 33 bytes
  // in UTF-8.
  EXPECT_EQ(value("explain_query", {{"connectionId", "x"}, {"query", "十个中文字符的查询语句"}}),
            "查询分析:\n- 查询长度: 11 字符\n- 查询类型: 其他操作\n- 建议: 使用适当的时间范围和 LIMIT 子句来优化性能");
  // The keyword is in lower case here, so the kind of statement has to be found without regard to
  // case.
  EXPECT_EQ(value("explain_query", {{"connectionId", "x"}, {"query", "show databases"}})
                    .get<std::string>()
                    .find("元数据查询") != std::string::npos,
            true);
  EXPECT_EQ(call("generate_smart_sql", {{"request", {{"sql_type", "select_all"}, {"measurement", "cpu"}}}}).text,
            "{\"sql\":\"SELECT * FROM \\\"cpu\\\" LIMIT 100\",\"description\":\"查询测量中的所有数据\"}");
  // A type that is present but unknown is refused by the command with its own text, while a
  // missing one fails earlier, when the argument is decoded, and the answer names the field.
  EXPECT_EQ(call("generate_smart_sql", {{"request", {{"sql_type", "nope"}}}}).text, "不支持的 SQL 类型");
  EXPECT_THAT(call("generate_smart_sql", {{"request", Json::object()}}).text,
              ::testing::HasSubstr("missing field `sql_type`"));
}

}  // namespace
}  // namespace tessaline::commands
