// The log-file commands with a temporary HOME, while the program's logger writes "backend.log".
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_home.hpp"
#include "utils/logger.hpp"
#include "utils/logger_init.hpp"

namespace tessaline::commands {
namespace {

namespace fs = std::filesystem;
using testing::AppHome;
using testing::read_text;
using utils::Json;

//! The process-wide logger writing the home's "backend.log" (warnings and errors only, so that the
//! commands' own records leave its time alone), removed afterwards.
class RunningLogger {
 public:
  // The filter is a member initializer, so the level is in place before the body calls
  // init_logger.
  explicit RunningLogger(const fs::path& logs) : filter_("TESSALINE_LOG", "warn") {
    // The logger belongs to the whole process, so one left by an earlier test has to go before
    // this home gets its own.
    utils::reset_logger_for_tests();
    ::testing::internal::CaptureStdout();
    // A constructor cannot return a failure, so the outcome is kept in ok_ for the test to assert.
    // What is printed to stdout meanwhile is captured and dropped.
    ok_ = utils::init_logger(logs).has_value();
    ::testing::internal::GetCapturedStdout();
  }
  // The body runs before filter_ is destroyed, so the logger is reset first and the environment
  // restored after it.
  ~RunningLogger() { utils::reset_logger_for_tests(); }
  bool ok() const { return ok_; }

 private:
  testing::ScopedEnv filter_;
  bool ok_ = false;
};

// Gives access and modification time the same Unix second, so that the order by age does not
// depend on how fast the test writes. A failed ASSERT leaves this helper, not the test that called
// it.
void set_modified(const fs::path& path, std::int64_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> listed_names(AppHome& home) {
  auto answer = home.call("list_log_files");
  EXPECT_TRUE(answer.resolved) << answer.text;
  std::vector<std::string> names;
  for (const auto& entry : Json::parse(answer.text)) names.push_back(entry["name"]);
  return names;
}

TEST(LogFilesTest, ListsOnlyLogFilesNewestFirst) {
  AppHome home;
  auto logs = home.logs();
  struct File {
    std::string name;
    std::int64_t modified;
  };
  // The files to be left out carry 5000, the newest time, so one let in by mistake would stand
  // first. The name ".log" has no extension for std::filesystem, and "app.LOG" shows that case
  // counts.
  const File files[] = {{"backend.log", 3000},    {"a.b.log", 2000}, {"bad\xff.log", 4000}, {"app.LOG", 5000},
                        {"archive.log.gz", 5000}, {".log", 5000},    {"notes.txt", 5000}};
  for (const auto& file : files) {
    AppHome::write(logs / file.name, "x");
    // Writing sets the modification time to now, so the fixed time has to be set afterwards.
    set_modified(logs / file.name, file.modified);
  }
  // A folder whose name fits is no log file either.
  fs::create_directories(logs / "old.log");
  EXPECT_EQ(listed_names(home), (std::vector<std::string>{"unknown", "backend.log", "a.b.log"}));
  auto text = home.call("list_log_files").text;
  // Compared as raw text, which also pins the order of the members: name before path.
  EXPECT_TRUE(text.starts_with(R"([{"name":"unknown","path":)")) << text;
  auto first = Json::parse(text).at(0);
  // The byte ff is not valid UTF-8, so the path shows U+FFFD (ef bf bd) in its place, while the
  // name falls back to "unknown".
  EXPECT_EQ(first["path"], (logs / "bad\xef\xbf\xbd.log").string());
  EXPECT_EQ(first["size"], 1);
  // 4000 seconds after the epoch: 3600 + 6 * 60 + 40, so 01:06:40.
  EXPECT_EQ(first["modified"], "1970-01-01T01:06:40+00:00");
}

TEST(LogFilesTest, WithoutTheFolderListsNothingAndCreatesNothing) {
  AppHome home;
  EXPECT_EQ(home.call("list_log_files").text, "[]");
  EXPECT_EQ(home.call("cleanup_old_log_files", {{"keepCount", 0}}).text, "0");
  EXPECT_EQ(home.call("get_log_dir_path").text, Json(home.logs().string()).dump());
  EXPECT_EQ(home.call("get_backend_log_path").text, Json((home.logs() / "backend.log").string()).dump());
  EXPECT_EQ(home.call("read_backend_logs").text, R"("")");
  EXPECT_EQ(home.call("clear_backend_logs").text, "null");
  // Checked after the listing, pruning, reading and clearing, so a folder made by one of them
  // would be noticed here.
  EXPECT_FALSE(fs::exists(home.logs()));
  auto negative = home.call("cleanup_old_log_files", {{"keepCount", -1}});
  EXPECT_FALSE(negative.resolved);
}

TEST(LogFilesTest, TheMissingKeyRecorderRefusesWithItsKindAndKey) {
  AppHome home;
  struct Row {
    const char* name;
    const char* command;
    Json args;
  };
  const Row rows[] = {
      {"clearing", "clear_missing_i18n_keys", Json::object()},
      {"reading", "read_missing_i18n_keys", Json::object()},
      {"saving", "save_missing_i18n_keys", {{"missingKeys", {"a"}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = home.call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, "此功能仅在开发环境下可用");
    auto record = Json::parse(answer.record);
    EXPECT_EQ(record["kind"], "unsupported") << answer.record;
    EXPECT_EQ(record["key"], "development_only") << answer.record;
    // The message has no values to fill in, so the list is empty but still present.
    EXPECT_EQ(record["args"], Json::array()) << answer.record;
  }
}

TEST(LogFilesTest, ClearingAndPruningKeepTheLiveLogWriting) {
  AppHome home;
  // Declared after home and so destroyed before it, while the folder it writes to still stands.
  RunningLogger logger(home.logs());
  ASSERT_TRUE(logger.ok());
  TESSALINE_LOG_WARN("before clearing");
  ASSERT_NE(Json::parse(home.call("read_backend_logs").text).get<std::string>().find("before clearing"),
            std::string::npos);
  EXPECT_EQ(home.call("clear_backend_logs").text, "null");
  TESSALINE_LOG_WARN("after clearing");
  auto text = Json::parse(home.call("read_backend_logs").text).get<std::string>();
  // The old line is gone and the later one is there: clearing emptied the file that the running
  // logger goes on writing to.
  EXPECT_EQ(text.find("before clearing"), std::string::npos);
  EXPECT_NE(text.find("after clearing"), std::string::npos);

  for (int index = 0; index < 3; ++index) {
    auto path = home.logs() / ("frontend-" + std::to_string(index) + ".log");
    AppHome::write(path, "old");
    // The times are 1000, 1001 and 1002, so "frontend-2.log" is the newest of the three.
    set_modified(path, 1000 + index);
  }
  set_modified(home.logs() / "backend.log", 500);  // oldest, still the live one
  EXPECT_EQ(home.call("cleanup_old_log_files", {{"keepCount", 5}}).text, "0");
  // The live log does not use up the count: "frontend-2.log" is the one kept, the other two go,
  // and "backend.log" stays although it is the oldest.
  EXPECT_EQ(home.call("cleanup_old_log_files", {{"keepCount", 1}}).text, "2");
  EXPECT_EQ(listed_names(home), (std::vector<std::string>{"frontend-2.log", "backend.log"}));
  // Even a count of 0 spares the live log, so one file is removed.
  EXPECT_EQ(home.call("cleanup_old_log_files", {{"keepCount", 0}}).text, "1");
  EXPECT_EQ(listed_names(home), std::vector<std::string>{"backend.log"});
  TESSALINE_LOG_WARN("after pruning");
  text = Json::parse(home.call("read_backend_logs").text).get<std::string>();
  EXPECT_NE(text.find("after pruning"), std::string::npos);
}

TEST(LogFilesTest, DeletesOnlyLogFilesOfTheLogsFolderByName) {
  AppHome home;
  auto logs = home.logs();
  auto outside = home.root() / "elsewhere";
  AppHome::write(outside / "other.log", "keep");
  AppHome::write(logs / "old.log", "x");
  AppHome::write(logs / "bad\xff.log", "x");
  fs::create_symlink(outside / "other.log", logs / "link.log");
  const std::string dir = logs.string();
  struct Row {
    const char* name;
    std::string path;
    std::string error;  // empty: deleted
  };
  // Neither "notes.txt" nor "README" exists, so their errors show that the extension is judged
  // before existence. The last row's path names no file on disk as spelled; it has to be matched
  // to the file whose name is shown that way.
  const Row rows[] = {
      {"a text file", dir + "/notes.txt", "只能删除 .log 文件"},
      {"no extension", dir + "/README", "文件没有扩展名"},
      {"a log file elsewhere", (outside / "other.log").string(),
       "只能删除日志目录中的日志文件: " + (outside / "other.log").string()},
      {"a parent segment", dir + "/../../../elsewhere/other.log",
       "只能删除日志目录中的日志文件: " + dir + "/../../../elsewhere/other.log"},
      {"a link in the folder", dir + "/link.log", "只能删除日志目录中的日志文件: " + dir + "/link.log"},
      {"missing", dir + "/none.log", "文件不存在: " + dir + "/none.log"},
      {"a listed file", dir + "/old.log", ""},
      {"a name shown lossily, as the listing gave it", dir + "/bad\xef\xbf\xbd.log", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = home.call("delete_log_file", {{"path", row.path}});
    EXPECT_EQ(answer.resolved, row.error.empty()) << answer.text;
    if (!row.error.empty()) EXPECT_EQ(answer.text, row.error);
  }
  // The refused link and parent segment both lead to this file, so its content proves that neither
  // was followed.
  EXPECT_EQ(read_text(outside / "other.log"), "keep");
  EXPECT_TRUE(fs::is_symlink(logs / "link.log"));
  EXPECT_FALSE(fs::exists(logs / "old.log"));
  EXPECT_FALSE(fs::exists(logs / "bad\xff.log"));

  // Two names that show alike: neither is deleted.
  AppHome::write(logs / "twin\xff.log", "x");
  AppHome::write(logs / "twin\xfe.log", "x");
  // The bytes ff and fe are both shown as U+FFFD, so this path fits two files and the command has
  // to refuse rather than pick one.
  auto ambiguous = home.call("delete_log_file", {{"path", dir + "/twin\xef\xbf\xbd.log"}});
  EXPECT_FALSE(ambiguous.resolved);
  EXPECT_TRUE(fs::exists(logs / "twin\xff.log"));
  EXPECT_TRUE(fs::exists(logs / "twin\xfe.log"));
}

}  // namespace
}  // namespace tessaline::commands
