// The page's stores that keep a state file, through the dispatcher: a change takes effect only once
// the file holds it, a file grows only with what it holds, and no argument nests deep enough to
// end the program.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/arguments.hpp"
#include "services/dashboard/dashboard_store.hpp"
#include "services/query/optimization_history.hpp"
#include "services/query/saved_queries.hpp"
#include "services/workspace/workspace_tabs.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"
#include "utils/persistence.hpp"

namespace tessaline::commands {
namespace {

namespace fs = std::filesystem;
using services::query::StoreFile;
using services::settings::PersistenceStorage;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using utils::Json;

//! A JSON text of `depth` arrays inside one another.
std::string nested_text(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
Json nested_value(std::size_t depth) {
  Json value = Json::array();
  Json* innermost = &value;
  for (std::size_t level = 1; level < depth; ++level) {
    innermost->push_back(Json::array());
    innermost = &innermost->back();
  }
  return value;
}

class StateSavesTest : public ::testing::Test {
 public:
  StateSavesTest() : config_home_("XDG_CONFIG_HOME", root_.path().string()) {
    persistence_ = std::make_shared<PersistenceStorage>(utils::PersistenceManager::create().value());
    restart();
  }

  //! The four stores read back from their files, as after a start of the program.
  void restart(std::size_t size_limit = StoreFile::DEFAULT_SIZE_LIMIT) {
    auto file = [&](std::string_view name) {
      return std::make_shared<StoreFile>(persistence_, std::string(name), size_limit);
    };
    ipc_ = std::make_unique<testing::IpcHarness>();
    ipc_->manage(std::make_shared<services::workspace::WorkspaceStorage>(file(services::workspace::WORKSPACE_FILE)));
    ipc_->manage(std::make_shared<services::dashboard::DashboardStorage>(file(services::dashboard::DASHBOARDS_FILE)));
    ipc_->manage(std::make_shared<services::query::SavedQueryStorage>(file(services::query::SAVED_QUERIES_FILE)));
    ipc_->manage(std::make_shared<services::query::OptimizationHistoryStorage>(
        file(services::query::OPTIMIZATION_HISTORY_FILE)));
  }
  fs::path dir() const { return root_.path() / "tessaline"; }
  testing::Answer call(const std::string& command, Json args = Json::object()) {
    return ipc_->call(command, std::move(args));
  }

  TempDir root_;
  ScopedEnv config_home_;
  std::shared_ptr<PersistenceStorage> persistence_;
  std::unique_ptr<testing::IpcHarness> ipc_;
};

Json dashboard_request(const std::string& name) {
  return {{"name", name},
          {"layout", {{"columns", 12}, {"rows", 8}, {"gap", 4}}},
          {"refresh_interval", 30},
          {"time_range", {{"start", "now-1h"}, {"end", "now"}}}};
}

Json optimization(const std::string& query) {
  return {{"connectionId", "c1"},
          {"database", "db"},
          {"originalQuery", query},
          {"optimizedQuery", query},
          {"optimizationResult", Json::object()},
          {"context", Json::object()},
          {"tags", Json::array()},
          {"metadata", Json::object()}};
}

struct StoreRow {
  const char* name;
  std::string file;
  std::function<void(StateSavesTest&)> before;  //!< a first change that is saved
  std::string command;
  Json args;
  std::string list_command;
};

std::vector<StoreRow> store_rows() {
  return {
      {"workspace tabs",
       "workspace.json",
       [](StateSavesTest& test) {
         ASSERT_TRUE(test.call("save_tab_to_workspace",
                               {{"tabId", "t1"}, {"title", "kept"}, {"content", "x"}, {"tabType", "query"}})
                         .resolved);
       },
       "save_tab_to_workspace",
       {{"tabId", "t2"}, {"title", "lost"}, {"content", "y"}, {"tabType", "query"}},
       "get_workspace_tabs"},
      {"dashboards",
       "dashboards.json",
       [](StateSavesTest& test) {
         ASSERT_TRUE(test.call("create_dashboard", {{"request", dashboard_request("kept")}}).resolved);
       },
       "create_dashboard",
       {{"request", dashboard_request("lost")}},
       "get_dashboards"},
      {"saved queries",
       "saved_queries.json",
       [](StateSavesTest& test) {
         ASSERT_TRUE(
             test.call("save_query", {{"name", "kept"}, {"query", "SELECT 1"}, {"tags", Json::array()}}).resolved);
       },
       "save_query",
       {{"name", "lost"}, {"query", "SELECT 2"}, {"tags", Json::array()}},
       "get_saved_queries"},
      {"optimization records", "optimization_history.json",
       [](StateSavesTest& test) { ASSERT_TRUE(test.call("add_optimization_history", optimization("kept")).resolved); },
       "add_optimization_history", optimization("lost"), "load_optimization_history"},
  };
}

TEST_F(StateSavesTest, AFailedSaveIsAFailedCommandAndMemoryStaysAsTheFileIs) {
  for (const auto& row : store_rows()) {
    SCOPED_TRACE(row.name);
    row.before(*this);
    auto listed = call(row.list_command).text;
    auto file_before = tessaline::testing::read_text(dir() / row.file);
    // The system refuses the temporary file: a directory is in its place.
    auto temporary = utils::temporary_path_for(dir() / row.file);
    fs::create_directory(temporary);
    std::ofstream(temporary / "keep") << "x";
    auto answer = call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_THAT(answer.text, StartsWith("保存" + row.file + "失败: 写入临时配置文件失败: "));
    EXPECT_EQ(call(row.list_command).text, listed);
    EXPECT_EQ(tessaline::testing::read_text(dir() / row.file), file_before);
    fs::remove_all(temporary);
  }
  restart();
  for (const auto& row : store_rows()) {
    SCOPED_TRACE(row.name);
    auto listed = call(row.list_command).text;
    EXPECT_THAT(listed, HasSubstr("kept"));
    EXPECT_THAT(listed, ::testing::Not(HasSubstr("lost")));
  }
}

TEST_F(StateSavesTest, EachStoreRefusesAFileOverItsSizeLimit) {
  restart(4096);
  for (const auto& row : store_rows()) {
    SCOPED_TRACE(row.name);
    row.before(*this);
    auto listed = call(row.list_command).text;
    auto big = row.args;
    // The largest text member of each request carries the bulk.
    for (const char* key : {"content", "query", "originalQuery"})
      if (big.contains(key)) big[key] = std::string(8192, 'x');
    if (big.contains("request")) big["request"]["name"] = std::string(8192, 'x');
    auto answer = call(row.command, big);
    EXPECT_FALSE(answer.resolved);
    EXPECT_THAT(answer.text, StartsWith("保存" + row.file + "失败: 文件超过大小上限 ("));
    EXPECT_EQ(call(row.list_command).text, listed);
  }
}

TEST_F(StateSavesTest, NoArgumentNestsDeepEnoughToEndTheProgram) {
  ASSERT_TRUE(call("create_dashboard", {{"request", dashboard_request("d")}}).resolved);
  auto id = Json::parse(call("get_dashboards").text)[0]["id"].get<std::string>();
  struct Row {
    const char* name;
    std::size_t depth;
    bool refused;
  };
  const Row rows[] = {
      {"128 levels, the limit", 128, false},
      {"129 levels", 129, true},
      {"80 kB of brackets", 40'000, true},
      {"2 MB of brackets", 1'000'000, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The shells' reader, on the text as the page sends it.
    auto decoded = ipc::decode_arguments(nested_text(row.depth));
    EXPECT_EQ(!decoded, row.refused);
    if (!decoded) {
      EXPECT_EQ(decoded.error(), "参数嵌套过深: 超过 128 层");
    }
    // The dispatcher, for a value built some other way: the arguments object and "updates" are two
    // of the levels.
    // The 2 MB row is for the text reader only: copying such a value would overflow the test's stack.
    if (row.depth > 40'000) continue;
    Json args = {{"dashboardId", id}, {"updates", Json::object()}};
    args["updates"]["variables"] = nested_value(row.depth - 2);
    auto answer = call("update_dashboard", std::move(args));
    if (row.refused) {
      EXPECT_FALSE(answer.resolved);
      EXPECT_EQ(answer.text, "参数嵌套过深: 超过 128 层");
    } else {
      EXPECT_THAT(answer.text, ::testing::Not(HasSubstr("嵌套过深")));
    }
  }
  // Brackets inside strings are text, whatever their number.
  auto quoted = R"({"a":")" + std::string(1000, '[') + R"(\"["})";
  ASSERT_TRUE(ipc::decode_arguments(quoted));
  EXPECT_EQ((*ipc::decode_arguments(quoted))["a"].get<std::string>().size(), 1002u);
  // The file stays in proportion to what it holds.
  EXPECT_LT(fs::file_size(dir() / "dashboards.json"), 64u * 1024);
  EXPECT_TRUE(call("get_dashboards").resolved) << "the program is still there";
}

}  // namespace
}  // namespace tessaline::commands
