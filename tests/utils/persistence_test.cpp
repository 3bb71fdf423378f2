/*
 * Runs the persistence manager and the directory functions against real files in a temporary tree.
 * The fixture redirects the environment before a test creates its manager, because the directories
 * are resolved from those variables; a test that changes them later has to create or resolve
 * again. Saves are checked along their whole path: the text goes to a temporary name, is renamed
 * onto the state file and is then loaded back. Failures are compared by their full text, including
 * the system's error number, so the expected strings are tied to Linux.
 */
#include "utils/persistence.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_support.hpp"
#include "utils/config.hpp"
#include "utils/paths.hpp"

namespace tessaline::utils {
namespace {

namespace fs = std::filesystem;

//! Points HOME and the XDG variables into a fresh temporary folder, and restores them afterwards.
class StateDirTest : public ::testing::Test {
 protected:
  // SetUp saves and TearDown restores exactly these names. A test that changes another variable
  // has to add it here, or the change leaks into later tests of the same process.
  static constexpr const char* VARIABLES[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};

  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tessaline-state-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* name : VARIABLES) {
      const char* value = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to an empty string, so that
      // TearDown can unset the first and set the second back to empty.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    set("HOME", root_ / "home");
    set("XDG_CONFIG_HOME", root_ / "xdg-config");
    // With these two unset, data and cache paths fall back to folders below HOME, while the config
    // path comes from its XDG variable. None of the folders exists yet; only root_ does.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }
  // The final 1 lets setenv replace a value that is already there.
  static void set(const char* name, const fs::path& value) { setenv(name, value.c_str(), 1); }

  // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
  // catches a missing file.
  static std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Truncates a file that exists but keeps its mode. The unnamed stream closes at the end of the
  // statement, so the bytes can be read by the next one.
  static void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
  static unsigned mode_of(const fs::path& path) {
    // Zeroed because the expectation below does not stop the function: after a failed stat the
    // mode returned is 0.
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }
  // Creates the config directory as a side effect. It uses EXPECT since the fatal ASSERT macros
  // work only in functions returning void.
  PersistenceManager manager() {
    auto created = PersistenceManager::create();
    EXPECT_TRUE(created.has_value()) << created.error().chain_text();
    return std::move(created).value();
  }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Tests call this once to save and again to compare, so it has to return equal records every time.
ConnectionConfig sample_record() {
  ConnectionConfig config;
  config.id = "c1";
  config.name = "local";
  config.host = "127.0.0.1";
  config.port = 8086;
  config.timeout = 5;
  return config;
}

TEST_F(StateDirTest, DirectoriesFollowTheXdgRules) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> environment;  // value "" unsets the variable
    std::string config, data, logs, cache;
  };
  const std::string home = (root_ / "home").string();
  const Row rows[] = {
      {"absolute XDG folders",
       {{"XDG_CONFIG_HOME", "/x/config"}, {"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "/x/cache"}},
       "/x/config/tessaline",
       "/x/data/tessaline",
       "/x/data/tessaline/logs",
       "/x/cache/tessaline"},
      {"no XDG folders",
       {{"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}},
       home + "/.config/tessaline",
       home + "/.local/share/tessaline",
       home + "/.local/share/tessaline/logs",
       home + "/.cache/tessaline"},
      // Relative values do not count.
      {"relative XDG folders",
       {{"XDG_CONFIG_HOME", "relative"}, {"XDG_DATA_HOME", "./x"}, {"XDG_CACHE_HOME", "x"}},
       home + "/.config/tessaline",
       home + "/.local/share/tessaline",
       home + "/.local/share/tessaline/logs",
       home + "/.cache/tessaline"},
  };
  // Each row sets or unsets all three XDG variables, so nothing carries over from the row before
  // it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& [name, value] : row.environment) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    EXPECT_EQ(config_dir().value(), row.config);
    EXPECT_EQ(data_dir().value(), row.data);
    EXPECT_EQ(logs_dir().value(), row.logs);
    EXPECT_EQ(cache_dir().value(), row.cache);
  }
  // SetUp names this folder without making it, so its absence shows that the four functions only
  // computed paths.
  EXPECT_FALSE(fs::exists(root_ / "home")) << "resolving must not touch the disk";
  // The backslash is doubled, the quote gets a backslash, and the real newline turns into the two
  // characters backslash and n.
  EXPECT_EQ(quoted_path("/tmp/a\\b\"c\nd"), R"("/tmp/a\\b\"c\nd")");
}

TEST_F(StateDirTest, CreationMakesPrivateDirectoriesAndLeavesExistingOnesAlone) {
  auto persistence = manager();
  EXPECT_EQ(persistence.config_dir(), root_ / "xdg-config" / "tessaline");
  // Neither level existed before manager() ran, so the parent has to be created with the private
  // mode too, not just the last folder.
  EXPECT_EQ(mode_of(root_ / "xdg-config"), 0700u);
  EXPECT_EQ(mode_of(persistence.config_dir()), 0700u);
  write(persistence.config_dir() / "keep.json", "{}");
  // 0750 differs from the mode used at creation, so a second create that reset permissions would
  // show up as 0700 below.
  chmod(persistence.config_dir().c_str(), 0750);
  auto again = manager();
  EXPECT_EQ(read(again.config_dir() / "keep.json"), "{}");
  EXPECT_EQ(mode_of(again.config_dir()), 0750u);
  EXPECT_EQ(get_config_dir().value(), again.config_dir());

  // A file where the directory (or a parent of it) should be.
  write(root_ / "file", "x");
  set("XDG_CONFIG_HOME", root_ / "file");
  // Here the parent, root_/file, is a regular file, so no tessaline folder can be made inside it.
  auto blocked = PersistenceManager::create();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().chain_text(), "创建配置目录失败: Not a directory (os error 20)");
  fs::remove(root_ / "file");
  fs::create_directories(root_ / "xdg2");
  write(root_ / "xdg2" / "tessaline", "x");
  set("XDG_CONFIG_HOME", root_ / "xdg2");
  // Now the parent is a real folder and the last component is the file. A bare mkdir would report
  // "File exists" (17), yet the same "Not a directory" text is expected as for a blocked parent.
  auto occupied = get_config_dir();
  ASSERT_FALSE(occupied.has_value());
  EXPECT_EQ(occupied.error().chain_text(), "创建配置目录失败: Not a directory (os error 20)");
}

TEST_F(StateDirTest, SaveWritesIndentedTextThroughTheTemporaryFile) {
  auto persistence = manager();
  const auto path = persistence.config_dir() / "app_settings.json";
  write(path, "old");
  // The old file is made readable by others so that the 0600 expected after saving cannot have
  // been inherited from a looser or equal mode.
  chmod(path.c_str(), 0644);
  ASSERT_TRUE(persistence.save_config("app_settings.json", sample_record()).has_value());
  const std::string text = read(path);
  EXPECT_EQ(text, to_indented_json_text(sample_record()));
  EXPECT_EQ(text.substr(0, 4), "{\n  ");
  // The text ends at the closing brace, with no newline after it.
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(mode_of(path), 0600u);
  // Listing the whole folder shows that the temporary file was renamed away rather than copied and
  // left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(persistence.config_dir())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"app_settings.json"});

  auto loaded = persistence.load_config<ConnectionConfig>("app_settings.json");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().chain_text();
  EXPECT_EQ(*loaded, sample_record());
  ASSERT_TRUE(persistence.save_config("plain.json", Json::parse(R"({"b":[],"a":1})")).has_value());
  // Keys come out sorted, so b before a in the input is written as a before b, and an empty array
  // stays on one line.
  EXPECT_EQ(read(persistence.config_dir() / "plain.json"), "{\n  \"a\": 1,\n  \"b\": []\n}");
  EXPECT_EQ(persistence.load_config<Json>("plain.json").value(), Json::parse(R"({"a":1,"b":[]})"));

  // Only the last extension is replaced, so a.b.json gives a.b.tmp; a name without one, such as
  // settings, has .tmp appended.
  EXPECT_EQ(temporary_path_for("/d/app_settings.json"), "/d/app_settings.tmp");
  EXPECT_EQ(temporary_path_for("/d/user_preferences.json"), "/d/user_preferences.tmp");
  EXPECT_EQ(temporary_path_for("/d/settings"), "/d/settings.tmp");
  EXPECT_EQ(temporary_path_for("/d/a.b.json"), "/d/a.b.tmp");
}

TEST_F(StateDirTest, FailedSavesLeaveTheOldFileWhole) {
  auto persistence = manager();
  const auto dir = persistence.config_dir();

  // A directory where the temporary file should go: nothing is renamed.
  write(dir / "app_settings.json", "old");
  // The save fails at the temporary name with error 21 and must stop there: going on to the rename
  // would replace "old".
  fs::create_directory(dir / "app_settings.tmp");
  auto blocked = persistence.save_config("app_settings.json", sample_record());
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().chain_text(),
            "写入临时配置文件失败: \"" + (dir / "app_settings.tmp").string() + "\": Is a directory (os error 21)");
  EXPECT_EQ(read(dir / "app_settings.json"), "old");

  // A non-empty directory at the state file: the rename fails and the temporary file stays.
  fs::create_directories(dir / "user_preferences.json" / "inside");
  // This time the temporary file can be written, and the failure comes from renaming a file onto a
  // directory.
  auto renamed = persistence.save_config("user_preferences.json", sample_record());
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error().chain_text(),
            "重命名配置文件失败: \"" + (dir / "user_preferences.json").string() + "\": Is a directory (os error 21)");
  // The leftover holds the complete new record, so all the text had been written before the rename
  // was tried.
  EXPECT_EQ(read(dir / "user_preferences.tmp"), to_indented_json_text(sample_record()));
  EXPECT_TRUE(fs::exists(dir / "user_preferences.json" / "inside"));
}

TEST_F(StateDirTest, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
  auto persistence = manager();
  const auto dir = persistence.config_dir();
  const auto victim = root_ / "victim.txt";
  write(victim, "precious");
  // Two kinds of link are covered: this one leads to an existing file, which a write through it
  // would overwrite; the next one dangles, and a write through it would create absent.txt.
  fs::create_symlink(victim, dir / "user_preferences.tmp");
  fs::create_symlink(root_ / "absent.txt", dir / "app_settings.tmp");
  ASSERT_TRUE(persistence.save_config("user_preferences.json", sample_record()).has_value());
  ASSERT_TRUE(persistence.save_config("app_settings.json", sample_record()).has_value());
  EXPECT_EQ(read(victim), "precious");
  EXPECT_FALSE(fs::exists(root_ / "absent.txt"));
  EXPECT_EQ(read(dir / "user_preferences.json"), to_indented_json_text(sample_record()));
  // If the link itself had been renamed into place, the state file would now be a link.
  EXPECT_FALSE(fs::is_symlink(dir / "user_preferences.json"));
  // symlink_status looks at the link and not its target, so even a dangling link left at the
  // temporary name would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "user_preferences.tmp")));
}

TEST_F(StateDirTest, LoadFailuresAndTheirTexts) {
  auto persistence = manager();
  const auto dir = persistence.config_dir();
  write(dir / "brace.json", "{");
  write(dir / "latin1.json", "{\"id\":\"caf\xE9\"}");
  write(dir / "partial.json", R"({"id":"c1","name":"n"})");
  fs::create_directory(dir / "folder.json");
  auto quoted = [&](const char* name) { return "\"" + (dir / name).string() + "\""; };
  struct Row {
    const char* name;
    std::string error;
  };
  // The columns count from one: the closing brace of partial.json is its 22nd character, where
  // host is known to be missing. The UTF-8 offset counts from zero: the bad byte follows ten good
  // ones. Bad UTF-8 is reported as a read failure, not a parse failure.
  const Row rows[] = {
      {"missing.json", "配置文件不存在: " + quoted("missing.json")},
      {"brace.json", "解析配置文件失败: " + quoted("brace.json") + ": EOF while parsing an object at line 1 column 1"},
      {"partial.json", "解析配置文件失败: " + quoted("partial.json") + ": missing field `host` at line 1 column 22"},
      {"latin1.json", "读取配置文件失败: " + quoted("latin1.json") + ": invalid UTF-8 at byte 10"},
      {"folder.json", "读取配置文件失败: " + quoted("folder.json") + ": Is a directory (os error 21)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto loaded = persistence.load_config<ConnectionConfig>(row.name);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().chain_text(), row.error);
  }
}

TEST_F(StateDirTest, ConcurrentSavesNeverShareTheTemporaryFile) {
  auto persistence = manager();
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int writer = 0; writer < 8; ++writer) {
    // The writer number is captured by value because the loop variable changes, and ends, while
    // threads still run.
    writers.emplace_back([&, writer] {
      auto record = sample_record();
      // Length and letter both encode the writer: number 3 saves 2300 times the letter d. Text
      // mixed from two writers would break that pairing or the JSON itself.
      record.name = std::string(2000 + writer * 100, static_cast<char>('a' + writer));
      for (int round = 0; round < 10; ++round)
        if (!persistence.save_config("connections.json", record)) ++failures;
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0);
  auto loaded = persistence.load_config<ConnectionConfig>("connections.json");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().chain_text();
  // Any writer may finish last, so the expected length is worked out from the first letter: d
  // gives 2000 + 3 * 100 = 2300.
  EXPECT_EQ(loaded->name.size(), 2000 + (loaded->name[0] - 'a') * 100u);
}

TEST_F(StateDirTest, RecordsNamePathsQuotedAndFilesBare) {
  // The capture has to start before manager(), whose creation writes the first two expected
  // records.
  tessaline::testing::LogCapture log("Tessaline::utils::persistence=trace,Tessaline::utils::config=trace");
  auto persistence = manager();
  const auto dir = persistence.config_dir();
  const auto file = dir / "app_settings.json";
  ASSERT_TRUE(persistence.save_config("app_settings.json", nlohmann::json{{"a", 1}}));
  ASSERT_TRUE(persistence.load_config<nlohmann::json>("app_settings.json"));
  EXPECT_FALSE(persistence.load_config<nlohmann::json>("missing.json"));
  write(dir / "broken.json", "{");
  EXPECT_FALSE(persistence.load_config<nlohmann::json>("broken.json"));
  ASSERT_TRUE(get_config_dir());

  auto quoted = [](const fs::path& path) { return "\"" + path.string() + "\""; };
  const std::string manager_target = "Tessaline::utils::persistence: ";
  // Compares order and count too, so an extra record fails the test: two from creation, two from
  // the save, two from the load, none for the missing file, one for the broken one and one from
  // get_config_dir.
  EXPECT_THAT(log.records(), ::testing::ElementsAreArray(std::vector<std::string>{
                                 "DEBUG " + manager_target + "配置目录: " + quoted(dir),
                                 "INFO " + manager_target + "持久化管理器初始化成功，配置目录: " + quoted(dir),
                                 "DEBUG " + manager_target + "写入配置文件: " + quoted(file),
                                 "INFO " + manager_target + "配置文件写入成功: app_settings.json",
                                 "DEBUG " + manager_target + "读取配置文件: " + quoted(file),
                                 "INFO " + manager_target + "配置文件读取成功: app_settings.json",
                                 // A missing file is refused before the reading record; a broken one after it.
                                 "DEBUG " + manager_target + "读取配置文件: " + quoted(dir / "broken.json"),
                                 "DEBUG Tessaline::utils::config: 配置目录: " + quoted(dir),
                             }));
}

}  // namespace
}  // namespace tessaline::utils
