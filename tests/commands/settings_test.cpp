// The settings, menu and preference commands through the dispatcher, as the page calls them: the
// menu's language, the logging preference and preferences kept across a restart.
#include "commands/settings_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace settings_tests;

// Each row asks for one language and checks the menu that was put up. The label follows the
// language in the call, while the lang_ mark follows the stored setting, so "en-US" gives "File"
// together with lang_chinese.
TEST_F(SettingsCommandsTest, MenuLanguageSwitchInstallsTheMenuAndSavesNothing) {
  struct Row {
    Json language;
    std::string menu;
  };
  // Only the exact text "en-US" gives the English label. An unknown language, another letter case
  // and the empty string all fall back to the Chinese one and are not refused.
  const Row rows[] = {
      {"en-US", "File theme_violet mode_system lang_chinese"}, {"zh-CN", "文件 theme_violet mode_system lang_chinese"},
      {"fr-FR", "文件 theme_violet mode_system lang_chinese"}, {"en-us", "文件 theme_violet mode_system lang_chinese"},
      {"", "文件 theme_violet mode_system lang_chinese"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language.dump());
    auto before = menu_->installed().size();
    auto started = std::chrono::steady_clock::now();
    auto answer = call("update_menu_language", {{"language", row.language}});
    // The command is expected to take at least 50 ms. Only a lower bound is checked, so a slow
    // machine cannot fail the test, and the steady clock is not moved by changes to the system
    // time.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    EXPECT_TRUE(answer.resolved) << answer.text;
    EXPECT_EQ(answer.text, "null");
    auto installed = menu_->installed();
    // Exactly one menu per call. This has to be an ASSERT, because the next line reads back(),
    // which needs a list that is not empty.
    ASSERT_EQ(installed.size(), before + 1);
    EXPECT_EQ(summary(installed.back()), row.menu);
  }
  // The loop asked for several languages, yet the stored one is still zh-CN and no settings file
  // has appeared.
  EXPECT_EQ((*settings_->lock())->general.language, "zh-CN");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "tessaline" / "app_settings.json"));

  // The stored language is what a rebuild uses.
  (*settings_->lock())->general.language = "en-US";
  LogCapture log;
  // The rebuild takes no language argument. With en-US stored, the label and the lang_ mark both
  // change, unlike the first row above where only the label did.
  auto rebuilt = call("rebuild_native_menu");
  EXPECT_EQ(rebuilt.text, "null");
  EXPECT_EQ(summary(menu_->installed().back()), "File theme_violet mode_system lang_english");
  EXPECT_THAT(log.records(), ::testing::IsSupersetOf(std::vector<std::string>{
                                 "DEBUG Tessaline::commands::system: 重建原生菜单",
                                 "INFO Tessaline: 为平台创建原生菜单: linux, 语言: en-US",
                                 "INFO Tessaline::commands::system: 菜单重建成功，正在更新应用菜单...",
                                 "INFO Tessaline::commands::system: 应用菜单更新成功",
                             }));
}

// Errors are met in the order the commands work: first reading the arguments, then locking the
// settings, then installing the menu. Each stage has its own text.
TEST_F(SettingsCommandsTest, MenuCommandsFailWithTheirOwnTexts) {
  struct Row {
    std::string command;
    Json args;
    std::string error;
  };
  // A missing key and a value of the wrong type are told apart in the text, and both name the
  // argument and the command.
  const Row arguments[] = {
      {"update_menu_language", Json::object(),
       "invalid args `language` for command `update_menu_language`: command update_menu_language missing required "
       "key language"},
      {"update_menu_language",
       {{"language", 5}},
       "invalid args `language` for command `update_menu_language`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& row : arguments) {
    SCOPED_TRACE(row.command);
    auto answer = call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
  }

  // The failure stays in force for both calls. The two commands pass on the same cause, "no
  // window", behind different prefixes.
  menu_->fail_with("no window");
  EXPECT_EQ(call("update_menu_language", {{"language", "en-US"}}).text, "设置菜单失败: no window");
  EXPECT_EQ(call("rebuild_native_menu").text, "更新菜单失败: no window");

  LogCapture log;
  // The menu is still set to fail here, yet the answers now speak of the settings. The lock is
  // therefore taken before an install is tried.
  poison(*settings_);
  EXPECT_EQ(call("update_menu_language", {{"language", "en-US"}}).text, "获取设置失败");
  EXPECT_EQ(call("rebuild_native_menu").text, "获取设置失败");
  EXPECT_TRUE(menu_->installed().empty());
  // The page gets only the short text; the cause goes to the log. Both commands log the same
  // words, each under its own module name.
  auto lock_text = std::string("获取设置存储锁失败: poisoned lock: another task failed inside");
  EXPECT_THAT(log.records(), ::testing::IsSupersetOf(std::vector<std::string>{
                                 "INFO Tessaline::commands::settings: 更新菜单语言: en-US",
                                 "ERROR Tessaline::commands::settings: " + lock_text,
                                 "ERROR Tessaline::commands::system: " + lock_text,
                             }));
}

// A saved level has to apply to the very next command, without a restart. The probe is
// get_app_settings, which writes one DEBUG record when that level is on.
TEST_F(SettingsCommandsTest, TheLoggingPreferenceSetsWhatTheBackEndWrites) {
  LogCapture log(std::nullopt);
  ASSERT_TRUE(log.ok());
  auto preferences = Json::parse(call("get_user_preferences").text);
  const std::string debug_line = "DEBUG Tessaline::commands::settings: 获取应用设置";
  for (const char* level : {"DEBUG", "ERROR", "INFO"}) {
    SCOPED_TRACE(level);
    preferences["logging"]["level"] = level;
    ASSERT_EQ(call("update_user_preferences", {{"preferences", preferences}}).text, "null");
    // The log is emptied after the update, so that records of the update itself do not count in
    // the exact comparison below.
    ASSERT_TRUE(utils::clear_backend_log(log.logs_dir()));
    ASSERT_TRUE(call("get_app_settings").resolved);
    // The whole list is compared. At DEBUG it is the one probe line, at ERROR and INFO it must be
    // empty.
    EXPECT_EQ(log.records(),
              std::string(level) == "DEBUG" ? std::vector<std::string>{debug_line} : std::vector<std::string>{});
  }
  // An import brings its own level.
  preferences["logging"]["level"] = "DEBUG";
  // The loop ended with INFO in force, so a DEBUG line after the import can only come from the
  // level in the imported document.
  auto target = root_.path() / "with-debug.json";
  {
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before the import reads it.
    std::ofstream(target) << Json{
        {"appSettings", utils::to_json_value(services::settings::default_app_settings())},
        {"userPreferences",
         preferences}}.dump();
  }
  dialogs_->choose({target});
  ASSERT_TRUE(call("import_settings").resolved);
  ASSERT_TRUE(utils::clear_backend_log(log.logs_dir()));
  ASSERT_TRUE(call("get_app_settings").resolved);
  EXPECT_THAT(log.records(), Contains(debug_line));
}

TEST_F(SettingsCommandsTest, PreferencesSavedAreThereAfterARestart) {
  auto defaults = call("get_user_preferences");
  ASSERT_TRUE(defaults.resolved);
  // Nothing has been saved yet, so the answer has to equal the built-in defaults.
  EXPECT_EQ(Json::parse(defaults.text), utils::to_json_value(services::settings::default_user_preferences()));

  auto sent = Json::parse(defaults.text);
  sent["workspace"]["layout"] = "compact";
  sent["workspace"]["recent_files"] = {"/data/q.sql"};
  sent["notifications"]["sound"] = true;
  // The logging section may be left out. The update below is still accepted, and the section is
  // answered with its default values.
  sent.erase("logging");

  struct Row {
    std::string what;
    Json preferences;
    std::string error;
  };
  // The copies are taken after the edits above, so each refused document differs from the accepted
  // one in a single point.
  auto without_workspace = sent;
  without_workspace.erase("workspace");
  auto shortcut_without_category = sent;
  shortcut_without_category["shortcuts"] =
      Json::parse(R"([{"id":"a","name":"n","description":"d","keys":["F5"],"enabled":true}])");
  const Row refused[] = {
      {"no workspace", without_workspace,
       "invalid args `preferences` for command `update_user_preferences`: missing field `workspace`"},
      {"shortcut without category", shortcut_without_category,
       "invalid args `preferences` for command `update_user_preferences`: missing field `category`"},
  };
  LogCapture log;
  for (const auto& row : refused) {
    SCOPED_TRACE(row.what);
    auto answer = call("update_user_preferences", {{"preferences", row.preferences}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
  }
  auto saved = call("update_user_preferences", {{"preferences", sent}});
  EXPECT_EQ(saved.text, "null");
  // Refused calls are not counted: this first counted call is not warned about.
  EXPECT_THAT(log.records(), ::testing::Not(Contains(::testing::HasSubstr("过于频繁"))));

  auto answered = Json::parse(call("get_user_preferences").text);
  EXPECT_EQ(answered["workspace"]["layout"], "compact");
  EXPECT_EQ(answered["logging"], utils::to_json_value(services::settings::default_logging_settings()));

  // The next start reads what was saved.
  services::settings::PersistenceStorage restarted(utils::PersistenceManager::create().value());
  // A second storage object reads the file through the function used at start, so the comparison
  // does not rest on values held in memory by the first one.
  auto read = app::read_user_preferences_file(restarted);
  EXPECT_EQ(utils::to_json_value(read), answered);
  EXPECT_EQ(read.workspace.recent_files, std::vector<std::string>{"/data/q.sql"});
}

// For each section: read, update, read again, look into the file, then send an incomplete section
// and see that the saved one stays.
TEST_F(SettingsCommandsTest, ControllerAndQuerySettingsAreSavedToTheSettingsFile) {
  struct Row {
    std::string what;
    std::string get;
    std::string update;
    std::string argument;
    Json sent;
    // The keys to follow from the root of the settings file down to the section, for example
    // security and then controller. The query section lies directly under the root.
    Json stored_at;
  };
  Json controller = {{"allow_delete_statements", true},
                     {"allow_drop_statements", true},
                     {"allow_dangerous_operations", false},
                     {"require_confirmation_for_delete", true},
                     {"require_confirmation_for_drop", false}};
  Json query = {{"timeout", 60000},
                {"max_results", 5000},
                {"auto_complete", false},
                {"syntax_highlight", true},
                {"format_on_save", false},
                {"enable_lazy_loading", true},
                {"lazy_loading_batch_size", 2000}};
  const Row rows[] = {
      {"controller", "get_controller_settings", "update_controller_settings", "controllerSettings", controller,
       Json::array({"security", "controller"})},
      {"query", "get_query_settings", "update_query_settings", "querySettings", query, Json::array({"query"})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto before = call(row.get);
    ASSERT_TRUE(before.resolved) << before.text;
    // The values sent must differ from those in force, or the reads after the update would pass
    // even if nothing had been saved.
    EXPECT_NE(Json::parse(before.text), row.sent);

    auto saved = call(row.update, {{row.argument, row.sent}});
    ASSERT_TRUE(saved.resolved) << saved.text;
    EXPECT_EQ(saved.text, "null");
    EXPECT_EQ(Json::parse(call(row.get).text), row.sent);

    std::ifstream file(root_.path() / "tessaline" / "app_settings.json");
    auto stored = Json::parse(file);
    // Goes down one level for each key. A missing key makes at() throw, which fails the test.
    for (const auto& key : row.stored_at) stored = stored.at(key.get<std::string>());
    EXPECT_EQ(stored, row.sent);
    // The other sections stay as they were.
    EXPECT_EQ(
        Json::parse(std::ifstream(root_.path() / "tessaline" / "app_settings.json"))["visualization"]["color_scheme"],
        "violet");

    auto partial = row.sent;
    // Drops whichever field comes first. The check below looks only for "missing field", so it
    // does not depend on the order of the fields.
    partial.erase(partial.begin());
    auto refused = call(row.update, {{row.argument, partial}});
    EXPECT_FALSE(refused.resolved);
    EXPECT_THAT(refused.text, ::testing::HasSubstr("missing field"));
    // A missing field is not filled from a default or from the old value: the whole update is
    // refused and the saved section stays as it was.
    EXPECT_EQ(Json::parse(call(row.get).text), row.sent);
  }
}

}  // namespace
}  // namespace tessaline::commands
