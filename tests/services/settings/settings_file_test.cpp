/*
 * Saves application settings through the persistence manager into a temporary configuration
 * directory, then checks the bytes, the permissions, the log and the errors that come back.
 * Failures are provoked with real obstacles: a directory where the temporary file belongs, a
 * poisoned lock, a missing file, a path below a plain file. A failed save must leave the old file
 * as it was. The last test flattens an error and its causes into one line of keys and arguments,
 * so a whole chain can be compared as text.
 */
#include "services/settings/settings_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/settings/app_settings.hpp"
#include "services/settings/settings_changes.hpp"
#include "utils/file_ops.hpp"
#include "utils/local_files.hpp"
#include "utils/persistence.hpp"
#include "support/poisoned_lock.hpp"
#include "support/test_support.hpp"

namespace tessaline::services::settings {
namespace {

namespace fs = std::filesystem;
using tessaline::testing::LogCapture;
using tessaline::testing::poison;
using tessaline::testing::read_text;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using ::testing::ElementsAre;

//! A persistence manager in a fresh configuration directory.
class SettingsFileTest : public ::testing::Test {
 protected:
  // The expected messages quote the system's reason in English ("Is a directory"), so the locale
  // is fixed along with the configuration directory.
  SettingsFileTest() : config_home_("XDG_CONFIG_HOME", root_.path().string()), locale_("LC_ALL", "C") {}

  // ASSERT_ macros return void and cannot be used in a function that returns a value, hence
  // EXPECT_TRUE. Tests call this before they put anything into dir(), which must exist by then.
  std::shared_ptr<PersistenceStorage> persistence() {
    auto created = utils::PersistenceManager::create();
    EXPECT_TRUE(created.has_value());
    return std::make_shared<PersistenceStorage>(std::move(*created));
  }
  fs::path dir() const { return root_.path() / "tessaline"; }
  std::string quoted(std::string_view name) const { return "\"" + (dir() / name).string() + "\""; }

  TempDir root_;
  ScopedEnv config_home_;
  ScopedEnv locale_;
};

TEST_F(SettingsFileTest, SavedSettingsAreThePrettyFileAndNothingElse) {
  LogCapture log;
  auto storage = persistence();
  auto settings = default_app_settings();
  // Covers both sides of escaping: the quotes must be written with backslashes, the Chinese
  // characters as they are.
  settings.general.startup_connection = "生产 \"east\"";
  // The largest 32-bit unsigned value, which must survive the round trip unchanged.
  settings.editor.font_size = 4294967295u;
  ASSERT_TRUE(save_app_settings_to_file(*storage, settings).has_value());

  auto text = read_text(dir() / "app_settings.json");
  EXPECT_EQ(text, utils::to_indented_json_text(settings));
  EXPECT_TRUE(text.starts_with("{\n  \"general\": {\n    \"theme\": \"system\",\n")) << text;
  EXPECT_THAT(text, ::testing::HasSubstr("\"startup_connection\": \"生产 \\\"east\\\"\"\n"));
  // The text ends with the closing brace, without a line break after it.
  EXPECT_EQ(text.back(), '}');
  EXPECT_FALSE(fs::exists(dir() / "app_settings.tmp"));
  struct stat info {};
  ASSERT_EQ(::stat((dir() / "app_settings.json").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The guard is a temporary, so the lock is held for the load and released at the end of this
  // statement. The load also produces the two reading records expected below.
  auto again = (*storage->lock())->load_config<AppSettings>(APP_SETTINGS_FILE);
  ASSERT_TRUE(again.has_value()) << again.error().chain_text();
  EXPECT_EQ(*again, settings);
  // IsSupersetOf ignores order and allows further records, so extra log lines do not break the
  // test.
  EXPECT_THAT(log.records(), ::testing::IsSupersetOf(std::vector<std::string>{
                                 "DEBUG Tessaline::utils::persistence: 写入配置文件: " + quoted("app_settings.json"),
                                 "INFO Tessaline::utils::persistence: 配置文件写入成功: app_settings.json",
                                 std::string("DEBUG Tessaline::commands::settings: 应用设置已持久化到文件"),
                                 "DEBUG Tessaline::utils::persistence: 读取配置文件: " + quoted("app_settings.json"),
                                 "INFO Tessaline::utils::persistence: 配置文件读取成功: app_settings.json",
                             }));
}

TEST_F(SettingsFileTest, FailedSavesKeepTheOldFileAndSayWhy) {
  auto storage = persistence();
  { std::ofstream(dir() / "app_settings.json") << "old"; }
  // Blocks the temporary file, not the settings file. The old text can survive because the new one
  // goes to app_settings.tmp first.
  fs::create_directory(dir() / "app_settings.tmp");
  {
    LogCapture log;
    auto blocked = save_app_settings_to_file(*storage, default_app_settings());
    ASSERT_FALSE(blocked.has_value());
    // The system's reason comes last.
    EXPECT_EQ(blocked.error(),
              "保存设置失败: 写入临时配置文件失败: " + quoted("app_settings.tmp") + ": Is a directory (os error 21)");
    EXPECT_EQ(read_text(dir() / "app_settings.json"), "old");
    EXPECT_THAT(
        log.records(),
        ::testing::Contains("ERROR Tessaline::commands::settings: 保存应用设置到文件失败: 写入临时配置文件失败: " +
                            quoted("app_settings.tmp") + ": Is a directory (os error 21)"));
  }
  // Without this the second save would have two reasons to fail, and the poisoned lock could not
  // be told apart from the blocked file.
  fs::remove(dir() / "app_settings.tmp");
  {
    LogCapture log;
    poison(*storage);
    // Not wrapped in the save's text.
    EXPECT_EQ(save_app_settings_to_file(*storage, default_app_settings()).error(), "持久化管理器访问失败");
    EXPECT_THAT(
        log.records(),
        ::testing::Contains("ERROR Tessaline::commands::settings: 获取持久化管理器锁失败: poisoned lock: another "
                            "task failed inside"));
  }
  EXPECT_EQ(read_text(dir() / "app_settings.json"), "old");
}

//! The keyed links of a chain, outermost first: "key(arg, arg) > key()".
std::string keyed_links(const utils::Error& error) {
  // Walks from the outermost error through cause() until it is null. A failed settings save gives
  // "save_settings_failed() > state_temporary_write_failed(<path>) > os_error(Is a directory,
  // 21)".
  std::string text;
  for (const utils::Error* link = &error; link != nullptr; link = link->cause()) {
    // A link without a key adds neither text nor a separator, so its neighbours stand next to each
    // other.
    if (link->key().empty()) continue;
    if (!text.empty()) text += " > ";
    text += link->key() + "(";
    for (std::size_t index = 0; index < link->args().size(); ++index)
      text += (index == 0 ? "" : ", ") + link->args()[index];
    text += ")";
  }
  return text;
}

// What the page words a failure from: each link's key and the values it fills in, and the kind.
TEST_F(SettingsFileTest, FailuresAnswerTheirKeysArgumentsAndKind) {
  auto storage = persistence();
  // create_directory makes just the last level of a path, so the manager has to be created first.
  fs::create_directory(dir() / "app_settings.tmp");
  fs::create_directory(dir() / "folder");
  { std::ofstream(dir() / "plain") << "a file, not a folder"; }
  struct Row {
    const char* name;
    // The runs share one return type. Those that read a file carry a value on success, so they
    // pass on the error alone.
    std::function<utils::Status()> run;
    std::string links;
    utils::ErrorKind kind;
  };
  // Both strings are declared ahead of the rows, whose expected texts are built from them and
  // whose lambdas capture by reference.
  const auto tmp = (dir() / "app_settings.tmp").string();
  const auto missing = (dir() / "missing.json").string();
  const Row rows[] = {
      {"a settings file that cannot be written",
       [&] { return save_app_settings_to_file(*storage, default_app_settings()); },
       "save_settings_failed() > state_temporary_write_failed(" + tmp + ") > os_error(Is a directory, 21)",
       utils::ErrorKind::Io},
      {"a language the program does not speak", [] { return check_language_code("fr-FR"); },
       "language_unsupported(fr-FR)", utils::ErrorKind::InvalidInput},
      {"a state file that is not there",
       [&]() -> utils::Status {
         auto read = utils::read_state_file(missing);
         if (!read) return std::unexpected(read.error());
         return {};
       },
       "state_file_missing(" + missing + ")", utils::ErrorKind::NotFound},
      {"a folder where a text file was chosen",
       [&]() -> utils::Status {
         auto read = utils::read_regular_text_file(dir() / "folder", 1 << 20);
         if (!read) return std::unexpected(read.error());
         return {};
       },
       "not_regular_file()", utils::ErrorKind::InvalidInput},
      {"a file saved below a file",
       [&] {
         utils::AtomicFileSink sink(dir() / "plain" / "out.csv");
         return sink.commit();
       },
       "save_file_failed()", utils::ErrorKind::Io},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto failed = row.run();
    // Stops the test if a run succeeds, because error() may be read only from a failed result.
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(keyed_links(failed.error()), row.links);
    // The kind is asked of the outermost error, the one a caller receives.
    EXPECT_EQ(failed.error().kind(), row.kind);
  }
}

}  // namespace
}  // namespace tessaline::services::settings
