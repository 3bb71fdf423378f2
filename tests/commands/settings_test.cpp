// The settings, menu and preference commands and the settings export and import through the
// dispatcher, as the page calls them, with file dialogs answered from a script.
#include "commands/register.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/setup_settings.hpp"
#include "services/connection_service.hpp"
#include "services/menu/native_menu.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/persistence.hpp"
#include "services/file_grants.hpp"
#include "support/fake_desktop.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"
#include "utils/error.hpp"

namespace tessaline::commands {
namespace {

using services::menu::NativeMenu;
using services::settings::PersistenceStorage;
using services::settings::PreferencesStorage;
using services::settings::SettingsStorage;
using tessaline::testing::LogCapture;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using ::testing::Contains;
using utils::Json;

class RecordingMenuHost final : public services::menu::MenuHost {
 public:
  utils::Status set_app_menu(const NativeMenu& menu) override {
    std::lock_guard lock(mutex_);
    if (!failure_.empty()) return std::unexpected(utils::Error(failure_));
    installed_.push_back(menu);
    return {};
  }
  void set_menu_event_handler(EventHandler) override {}

  std::vector<NativeMenu> installed() {
    std::lock_guard lock(mutex_);
    return installed_;
  }
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }

 private:
  std::mutex mutex_;
  std::vector<NativeMenu> installed_;
  std::string failure_;
};

//! Labels of the menu bar's titles and the ids of its checked items.
std::string summary(const NativeMenu& menu) {
  std::string text = menu.submenus.at(0).label;
  std::function<void(const std::vector<services::menu::MenuItem>&)> walk = [&](const auto& items) {
    for (const auto& item : items) {
      if (item.checked) text += " " + item.id;
      walk(item.items);
    }
  };
  walk(menu.submenus);
  return text;
}

std::shared_ptr<const utils::EncryptionService> cipher_with_key(std::string_view key) {
  return std::make_shared<const utils::EncryptionService>(
      utils::EncryptionService::create(utils::secret_key_from_text(key).value()).value());
}

template <class T>
void poison(utils::Guarded<T>& guarded) {
  try {
    auto held = guarded.lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

class SettingsCommandsTest : public ::testing::Test {
 protected:
  SettingsCommandsTest()
      : config_home_("XDG_CONFIG_HOME", root_.path().string()), locale_("LC_ALL", "C"), ipc_({.worker_threads = 2}) {
    auto settings = services::settings::default_app_settings();
    settings.general.language = "zh-CN";
    settings.visualization.color_scheme = "violet";
    settings_ = std::make_shared<SettingsStorage>(settings);
    persistence_ = std::make_shared<PersistenceStorage>(utils::PersistenceManager::create().value());
    preferences_ = std::make_shared<PreferencesStorage>(services::settings::default_user_preferences());
    ipc_.manage(settings_);
    ipc_.manage(persistence_);
    ipc_.manage(preferences_);
    ipc_.manage(connections_);
    ipc_.manage_as<services::menu::MenuHost>(menu_);
    ipc_.manage_as<services::desktop::DialogHost>(dialogs_);
    ipc_.manage(grants_);
  }

  std::filesystem::path dir() const { return root_.path() / "tessaline"; }
  Json settings_file() const { return Json::parse(std::ifstream(dir() / "app_settings.json")); }
  Json answered(const std::string& command, Json args = Json::object()) { return ipc_.value(command, std::move(args)); }

  testing::Answer call(const std::string& command, Json args = Json::object()) {
    return ipc_.call(command, std::move(args));
  }

  TempDir root_;
  ScopedEnv config_home_;
  ScopedEnv locale_;
  testing::IpcHarness ipc_;
  std::shared_ptr<SettingsStorage> settings_;
  std::shared_ptr<PersistenceStorage> persistence_;
  std::shared_ptr<PreferencesStorage> preferences_;
  std::shared_ptr<RecordingMenuHost> menu_ = std::make_shared<RecordingMenuHost>();
  std::shared_ptr<const utils::EncryptionService> cipher_ = cipher_with_key(utils::DEFAULT_SECRET_KEY);
  std::shared_ptr<services::ConnectionService> connections_ =
      services::ConnectionService::create_at(root_.path() / "tessaline" / "connections.json", cipher_);
  std::shared_ptr<testing::FakeDialogHost> dialogs_ = std::make_shared<testing::FakeDialogHost>();
  std::shared_ptr<services::FileGrants> grants_ = std::make_shared<services::FileGrants>();
};

TEST_F(SettingsCommandsTest, MenuLanguageSwitchInstallsTheMenuAndSavesNothing) {
  struct Row {
    Json language;
    std::string menu;
  };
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
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    EXPECT_TRUE(answer.resolved) << answer.text;
    EXPECT_EQ(answer.text, "null");
    auto installed = menu_->installed();
    ASSERT_EQ(installed.size(), before + 1);
    EXPECT_EQ(summary(installed.back()), row.menu);
  }
  EXPECT_EQ((*settings_->lock())->general.language, "zh-CN");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "tessaline" / "app_settings.json"));

  // The stored language is what a rebuild uses.
  (*settings_->lock())->general.language = "en-US";
  LogCapture log;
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

TEST_F(SettingsCommandsTest, MenuCommandsFailWithTheirOwnTexts) {
  struct Row {
    std::string command;
    Json args;
    std::string error;
  };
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

  menu_->fail_with("no window");
  EXPECT_EQ(call("update_menu_language", {{"language", "en-US"}}).text, "设置菜单失败: no window");
  EXPECT_EQ(call("rebuild_native_menu").text, "更新菜单失败: no window");

  LogCapture log;
  poison(*settings_);
  EXPECT_EQ(call("update_menu_language", {{"language", "en-US"}}).text, "获取设置失败");
  EXPECT_EQ(call("rebuild_native_menu").text, "获取设置失败");
  EXPECT_TRUE(menu_->installed().empty());
  auto lock_text = std::string("获取设置存储锁失败: poisoned lock: another task failed inside");
  EXPECT_THAT(log.records(), ::testing::IsSupersetOf(std::vector<std::string>{
                                 "INFO Tessaline::commands::settings: 更新菜单语言: en-US",
                                 "ERROR Tessaline::commands::settings: " + lock_text,
                                 "ERROR Tessaline::commands::system: " + lock_text,
                             }));
}

TEST_F(SettingsCommandsTest, TheLoggingPreferenceSetsWhatTheBackEndWrites) {
  LogCapture log(std::nullopt);
  ASSERT_TRUE(log.ok());
  auto preferences = Json::parse(call("get_user_preferences").text);
  const std::string debug_line = "DEBUG Tessaline::commands::settings: 获取应用设置";
  for (const char* level : {"DEBUG", "ERROR", "INFO"}) {
    SCOPED_TRACE(level);
    preferences["logging"]["level"] = level;
    ASSERT_EQ(call("update_user_preferences", {{"preferences", preferences}}).text, "null");
    ASSERT_TRUE(utils::clear_backend_log(log.logs_dir()));
    ASSERT_TRUE(call("get_app_settings").resolved);
    EXPECT_EQ(log.records(),
              std::string(level) == "DEBUG" ? std::vector<std::string>{debug_line} : std::vector<std::string>{});
  }
  // An import brings its own level.
  preferences["logging"]["level"] = "DEBUG";
  auto target = root_.path() / "with-debug.json";
  {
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
  EXPECT_EQ(Json::parse(defaults.text), utils::to_json_value(services::settings::default_user_preferences()));

  auto sent = Json::parse(defaults.text);
  sent["workspace"]["layout"] = "compact";
  sent["workspace"]["recent_files"] = {"/data/q.sql"};
  sent["notifications"]["sound"] = true;
  sent.erase("logging");

  struct Row {
    std::string what;
    Json preferences;
    std::string error;
  };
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
  auto read = app::read_user_preferences_file(restarted);
  EXPECT_EQ(utils::to_json_value(read), answered);
  EXPECT_EQ(read.workspace.recent_files, std::vector<std::string>{"/data/q.sql"});
}

TEST_F(SettingsCommandsTest, ControllerAndQuerySettingsAreSavedToTheSettingsFile) {
  struct Row {
    std::string what;
    std::string get;
    std::string update;
    std::string argument;
    Json sent;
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
    EXPECT_NE(Json::parse(before.text), row.sent);

    auto saved = call(row.update, {{row.argument, row.sent}});
    ASSERT_TRUE(saved.resolved) << saved.text;
    EXPECT_EQ(saved.text, "null");
    EXPECT_EQ(Json::parse(call(row.get).text), row.sent);

    std::ifstream file(root_.path() / "tessaline" / "app_settings.json");
    auto stored = Json::parse(file);
    for (const auto& key : row.stored_at) stored = stored.at(key.get<std::string>());
    EXPECT_EQ(stored, row.sent);
    // The other sections stay as they were.
    EXPECT_EQ(
        Json::parse(std::ifstream(root_.path() / "tessaline" / "app_settings.json"))["visualization"]["color_scheme"],
        "violet");

    auto partial = row.sent;
    partial.erase(partial.begin());
    auto refused = call(row.update, {{row.argument, partial}});
    EXPECT_FALSE(refused.resolved);
    EXPECT_THAT(refused.text, ::testing::HasSubstr("missing field"));
    EXPECT_EQ(Json::parse(call(row.get).text), row.sent);
  }
}

//! The value at a path of keys.
Json at(Json value, const std::vector<std::string>& path) {
  for (const auto& key : path) value = value.at(key);
  return value;
}

TEST_F(SettingsCommandsTest, EveryChangeIsSavedAndReadBackAfterARestart) {
  auto defaults = utils::to_json_value(services::settings::default_app_settings());
  auto whole = defaults;
  whole["general"]["theme"] = "dark";
  whole["general"]["startup_connection"] = "c1";
  whole["language"] = "ignored";  // not a section: skipped
  auto security = defaults["security"];
  security["session_timeout"] = 600;
  security["controller"]["allow_delete_statements"] = true;
  struct Row {
    std::string command;
    std::string argument;
    Json sent;
    std::vector<std::string> path;  // where the settings hold it
    Json held;                      // what they hold there
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"update_app_settings",
       "newSettings",
       whole,
       {"general", "startup_connection"},
       "c1",
       {"DEBUG 更新应用设置", "INFO 应用设置已更新"}},
      {"update_general_settings",
       "generalSettings",
       {{"theme", "light"}, {"language", "en-US"}},
       {"general"},
       {{"theme", "light"}, {"language", "en-US"}, {"startup_connection", nullptr}},
       {"DEBUG 更新通用设置", "INFO 通用设置已更新"}},
      {"update_editor_settings",
       "editorSettings",
       {{"font_size", 18},
        {"font_family", "x"},
        {"tab_size", 8},
        {"word_wrap", false},
        {"line_numbers", false},
        {"minimap", false}},
       {"editor", "tab_size"},
       8,
       {"DEBUG 更新编辑器设置", "INFO 编辑器设置已更新"}},
      // Values outside the offered lists are stored as they come.
      {"update_query_settings",
       "querySettings",
       {{"timeout", 7},
        {"max_results", 1},
        {"auto_complete", false},
        {"syntax_highlight", false},
        {"format_on_save", true},
        {"enable_lazy_loading", false},
        {"lazy_loading_batch_size", 4294967295u}},
       {"query", "timeout"},
       7,
       {"DEBUG 更新查询设置", "INFO 查询设置已更新"}},
      {"update_visualization_settings",
       "visualizationSettings",
       {{"default_chart_type", "bar"}, {"refresh_interval", 1}, {"max_data_points", 2}, {"color_scheme", "x"}},
       {"visualization", "default_chart_type"},
       "bar",
       {"DEBUG 更新可视化设置", "INFO 可视化设置已更新"}},
      {"update_security_settings",
       "securitySettings",
       security,
       {"security", "controller", "allow_delete_statements"},
       true,
       {"DEBUG 更新安全设置", "INFO 安全设置已更新"}},
      // Only the controller changes; the rest of the security section stays as the row above left it.
      {"update_controller_settings",
       "controllerSettings",
       defaults["security"]["controller"],
       {"security", "session_timeout"},
       600,
       {"DEBUG 更新控制器设置: ControllerSettings { allow_delete_statements: false, allow_drop_statements: false, "
        "allow_dangerous_operations: false, require_confirmation_for_delete: true, require_confirmation_for_drop: "
        "true }",
        "INFO 控制器设置更新成功"}},
      {"update_monitoring_settings",
       "monitoringSettings",
       {{"default_mode", "local"},
        {"auto_refresh_interval", 1},
        {"enable_auto_refresh", false},
        {"remote_metrics_timeout", 2},
        {"fallback_to_local", false}},
       {"monitoring", "default_mode"},
       "local",
       {"DEBUG 更新监控设置", "INFO 监控设置已更新"}},
      {"save_language_preference",
       "language",
       "zh-CN",
       {"general", "language"},
       "zh-CN",
       {"INFO 保存语言偏好: zh-CN", "INFO 语言偏好已更新: zh-CN"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    auto before = answered("get_app_settings");
    LogCapture log;
    auto answer = call(row.command, {{row.argument, row.sent}});
    ASSERT_TRUE(answer.resolved) << answer.text;
    EXPECT_EQ(answer.text, "null");
    auto after = answered("get_app_settings");
    EXPECT_EQ(at(after, row.path), row.held);
    EXPECT_EQ(settings_file(), after) << "the file holds what memory holds";
    // What the command does not replace keeps its value.
    if (row.path[0] != "general" && row.command != "update_app_settings") {
      EXPECT_EQ(after["general"], before["general"]);
    }
    std::vector<std::string> lines;
    for (const auto& line : row.lines)
      lines.push_back(line.substr(0, line.find(' ')) + " Tessaline::commands::settings:" + line.substr(line.find(' ')));
    EXPECT_THAT(log.records(), ::testing::IsSupersetOf(lines));
  }
  EXPECT_FALSE(std::filesystem::exists(dir() / "app_settings.tmp"));

  auto reset = call("reset_app_settings");
  ASSERT_TRUE(reset.resolved);
  EXPECT_EQ(reset.text, services::settings::serialize_app_settings(services::settings::default_app_settings()));
  ASSERT_TRUE(call("update_visualization_settings", {{"visualizationSettings",
                                                      {{"default_chart_type", "pie"},
                                                       {"refresh_interval", 3},
                                                       {"max_data_points", 4},
                                                       {"color_scheme", "green"}}}})
                  .resolved);
  // The next start reads what was saved.
  PersistenceStorage restarted(utils::PersistenceManager::create().value());
  EXPECT_EQ(utils::to_json_value(app::read_app_settings_file(restarted)), answered("get_app_settings"));
  EXPECT_EQ(answered("get_app_settings")["visualization"]["default_chart_type"], "pie");
}

TEST_F(SettingsCommandsTest, ReadingCommandsAnswerInTheRecordsOrder) {
  auto whole = call("get_app_settings");
  EXPECT_TRUE(whole.text.starts_with(R"({"general":{"theme":"system","language":"zh-CN","startup_connection":null},)"))
      << whole.text;
  EXPECT_EQ(call("get_query_settings").text,
            R"({"timeout":30000,"max_results":10000,"auto_complete":true,"syntax_highlight":true,)"
            R"("format_on_save":false,"enable_lazy_loading":true,"lazy_loading_batch_size":500})");
  EXPECT_EQ(call("get_controller_settings").text,
            R"({"allow_delete_statements":false,"allow_drop_statements":false,"allow_dangerous_operations":false,)"
            R"("require_confirmation_for_delete":true,"require_confirmation_for_drop":true})");
  EXPECT_EQ(call("get_monitoring_settings").text,
            R"({"default_mode":"remote","auto_refresh_interval":30000,"enable_auto_refresh":true,)"
            R"("remote_metrics_timeout":10000,"fallback_to_local":true})");
  const std::string schema =
      R"({"chart_types":["line","bar","pie","area","scatter"],)"
      R"("color_schemes":["default","blue","green","purple","orange"],)"
      R"("font_families":["Monaco, 'Courier New', monospace","'Fira Code', monospace",)"
      R"("'Source Code Pro', monospace","'JetBrains Mono', monospace"],)"
      R"("font_sizes":[10,12,14,16,18,20,24],"languages":["zh-CN","en-US"],)"
      R"("max_results_options":[1000,5000,10000,50000,100000],)"
      R"("refresh_intervals":[1000,2000,5000,10000,30000,60000],)"
      R"("session_timeouts":[300,600,1800,3600,7200],"tab_sizes":[2,4,8],"themes":["light","dark","system"],)"
      R"("timeout_options":[5000,10000,30000,60000,120000]})";
  EXPECT_EQ(call("get_settings_schema").text, schema);
  EXPECT_EQ(call("get_settings_schema").text, schema);
}

TEST_F(SettingsCommandsTest, RefusedArgumentsAndLanguageCodesChangeNothing) {
  auto defaults = utils::to_json_value(services::settings::default_app_settings());
  auto without_monitoring = defaults;
  without_monitoring.erase("monitoring");
  auto query_without_batch = defaults["query"];
  query_without_batch.erase("lazy_loading_batch_size");
  struct Row {
    std::string command;
    Json args;
    std::string error;
  };
  const Row rows[] = {
      {"update_app_settings",
       {{"newSettings", without_monitoring}},
       "invalid args `newSettings` for command `update_app_settings`: missing field `monitoring`"},
      {"update_app_settings",
       {{"newSettings", 5}},
       "invalid args `newSettings` for command `update_app_settings`: invalid type: integer `5`, expected struct "
       "AppSettings"},
      {"update_query_settings",
       {{"querySettings", query_without_batch}},
       "invalid args `querySettings` for command `update_query_settings`: missing field `lazy_loading_batch_size`"},
      {"update_editor_settings", Json::object(),
       "invalid args `editorSettings` for command `update_editor_settings`: command update_editor_settings missing "
       "required key editorSettings"},
      {"save_language_preference", {{"language", "zh-cn"}}, "不支持的语言: zh-cn"},
      {"save_language_preference", {{"language", "en-US "}}, "不支持的语言: en-US "},
      {"save_language_preference", {{"language", "en"}}, "不支持的语言: en"},
      {"save_language_preference", {{"language", ""}}, "不支持的语言: "},
  };
  auto before = call("get_app_settings").text;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    LogCapture log;
    auto answer = call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
    if (row.command == "save_language_preference") {
      EXPECT_THAT(log.records(), Contains("WARN Tessaline::commands::settings: 无效的语言代码: " +
                                          row.args["language"].get<std::string>()));
    }
  }
  EXPECT_EQ(call("get_app_settings").text, before);
  EXPECT_FALSE(std::filesystem::exists(dir() / "app_settings.json"));
}

TEST_F(SettingsCommandsTest, AFailedSaveLeavesMemoryAsTheFileIs) {
  auto editor = [](std::uint32_t size) {
    return Json{{"editorSettings",
                 {{"font_size", size},
                  {"font_family", "x"},
                  {"tab_size", 2},
                  {"word_wrap", true},
                  {"line_numbers", true},
                  {"minimap", true}}}};
  };
  ASSERT_TRUE(call("update_editor_settings", editor(11)).resolved);
  std::filesystem::create_directory(dir() / "app_settings.tmp");
  auto temporary = "\"" + (dir() / "app_settings.tmp").string() + "\"";
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"update_editor_settings", editor(12)}, {"reset_app_settings", Json::object()}}) {
    SCOPED_TRACE(command);
    auto failed = call(command, args);
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.text, "保存设置失败: 写入临时配置文件失败: " + temporary + ": Is a directory (os error 21)");
    EXPECT_EQ(answered("get_app_settings")["editor"]["font_size"], 11);
    EXPECT_EQ(answered("get_app_settings")["visualization"]["color_scheme"], "violet");
    EXPECT_EQ(settings_file()["editor"]["font_size"], 11);
  }
  std::filesystem::remove(dir() / "app_settings.tmp");
  poison(*persistence_);
  EXPECT_EQ(call("update_editor_settings", editor(13)).text, "持久化管理器访问失败");
  EXPECT_EQ(answered("get_app_settings")["editor"]["font_size"], 11);
}

TEST_F(SettingsCommandsTest, ABrokenSettingsLockAnswersEachCommandsText) {
  auto defaults = utils::to_json_value(services::settings::default_app_settings());
  poison(*settings_);
  struct Row {
    std::string command;
    Json args;
    std::string error;
    std::string logged;
  };
  const std::string storage = "存储访问失败";
  const std::string settings = "获取设置锁失败";
  const Row rows[] = {
      {"get_app_settings", {}, storage, "获取设置存储锁失败"},
      {"update_app_settings", {{"newSettings", defaults}}, storage, "获取设置存储锁失败"},
      {"reset_app_settings", {}, storage, "获取设置存储锁失败"},
      {"update_general_settings", {{"generalSettings", defaults["general"]}}, storage, "获取设置存储锁失败"},
      {"update_editor_settings", {{"editorSettings", defaults["editor"]}}, storage, "获取设置存储锁失败"},
      {"get_query_settings", {}, settings, "获取设置锁失败"},
      {"update_query_settings", {{"querySettings", defaults["query"]}}, storage, "获取设置存储锁失败"},
      {"update_visualization_settings",
       {{"visualizationSettings", defaults["visualization"]}},
       storage,
       "获取设置存储锁失败"},
      {"update_security_settings", {{"securitySettings", defaults["security"]}}, storage, "获取设置存储锁失败"},
      {"get_controller_settings", {}, settings, "获取设置锁失败"},
      {"update_controller_settings",
       {{"controllerSettings", defaults["security"]["controller"]}},
       settings,
       "获取设置锁失败"},
      {"get_monitoring_settings", {}, storage, "获取设置存储锁失败"},
      {"update_monitoring_settings", {{"monitoringSettings", defaults["monitoring"]}}, storage, "获取设置存储锁失败"},
      {"save_language_preference", {{"language", "en-US"}}, storage, "获取设置存储锁失败"},
      {"export_settings", {}, storage, "获取设置存储锁失败"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    LogCapture log;
    auto answer = call(row.command, row.args.is_null() ? Json::object() : row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
    EXPECT_THAT(log.records(), Contains("ERROR Tessaline::commands::settings: " + row.logged +
                                        ": poisoned lock: another task failed inside"));
  }
  EXPECT_TRUE(call("get_settings_schema").resolved);
  EXPECT_FALSE(std::filesystem::exists(dir() / "app_settings.json"));
}

// -- export and import ------------------------------------------------------------------------------

utils::ConnectionConfig plain_connection(std::string id, std::string password) {
  utils::ConnectionConfig config;
  config.id = std::move(id);
  config.name = "连接 " + config.id;
  config.host = "127.0.0.1";
  config.port = 8086;
  config.timeout = 5;
  config.username = "admin";
  config.password = std::move(password);
  return config;
}

//! Each stored connection's id and plain password.
std::map<std::string, std::string> plain_passwords(const services::ConnectionService& service) {
  std::map<std::string, std::string> passwords;
  for (const auto& stored : service.get_stored_connections()) {
    auto plain = utils::decrypt_connection_secrets(stored, service.encryption());
    passwords[stored.id] = plain ? plain->password.value_or("") : "undecryptable";
  }
  return passwords;
}

mode_t file_mode(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST_F(SettingsCommandsTest, ExportWritesEveryPartToAPrivateFile) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("c1", "pw-one")));
  ASSERT_TRUE(connections_->create_connection(plain_connection("c2", "")));
  auto target = root_.path() / "export.json";
  { std::ofstream(target) << "old content"; }
  std::filesystem::permissions(target, std::filesystem::perms(0644));
  dialogs_->choose({target});
  LogCapture log;
  auto exported = call("export_settings");
  ASSERT_TRUE(exported.resolved) << exported.text;
  EXPECT_EQ(exported.text, "null");
  EXPECT_EQ(file_mode(target), 0600u) << "the file holds the connections' stored secrets";
  EXPECT_THAT(log.records(), Contains("INFO Tessaline::commands::settings: 配置已导出到: " + target.string()));

  ASSERT_EQ(dialogs_->saved.size(), 1u);
  auto request = dialogs_->saved.back();
  EXPECT_EQ(request.title, "导出配置文件");
  EXPECT_FALSE(request.directory);
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].name, "配置文件");
  EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_EQ(request.filters[1].name, "所有文件");
  EXPECT_EQ(request.filters[1].extensions, std::vector<std::string>{"*"});
  EXPECT_TRUE(std::regex_match(request.file_name.value(), std::regex(R"(tessaline-config-\d{8}-\d{6}\.json)")))
      << *request.file_name;

  auto text = tessaline::testing::read_text(target);
  EXPECT_TRUE(text.starts_with("{\n  \"appSettings\": {\n    \"editor\": {\n")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with("\n  \"version\": \"1.0.0\"\n}"));
  EXPECT_THAT(text, ::testing::HasSubstr("\"name\": \"连接 c1\"")) << "non-ASCII is written as it is";
  auto document = Json::parse(text);
  EXPECT_EQ(document["metadata"], Json({{"application", "Tessaline"}, {"description", "Tessaline完整应用配置文件"}}));
  EXPECT_TRUE(document["exportTime"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(document["appSettings"], answered("get_app_settings"));
  EXPECT_EQ(document["userPreferences"], answered("get_user_preferences"));
  // The secrets are those of connections.json, in stored form.
  auto stored = Json::parse(std::ifstream(dir() / "connections.json"))["connections"];
  ASSERT_EQ(document["connections"].size(), 2u);
  for (const auto& connection : document["connections"]) {
    auto same = std::find_if(stored.begin(), stored.end(), [&](const Json& s) { return s["id"] == connection["id"]; });
    ASSERT_NE(same, stored.end());
    EXPECT_EQ(connection["password"], (*same)["password"]);
    EXPECT_NE(connection["password"], "pw-one");
    EXPECT_EQ(connection.size(), 21u);
  }
}

TEST_F(SettingsCommandsTest, ExportFailuresWriteNothing) {
  struct Row {
    std::string what;
    std::vector<std::filesystem::path> chosen;
    std::string error;
  };
  const Row rows[] = {
      {"cancelled", {}, "用户取消了导出操作"},
      {"an empty path", {std::filesystem::path()}, "无效的文件路径"},
      {"missing folder", {root_.path() / "missing" / "x.json"}, "写入文件失败: No such file or directory (os error 2)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    dialogs_->choose(row.chosen);
    LogCapture log;
    auto answer = call("export_settings");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
    if (row.what == "cancelled") {
      EXPECT_THAT(log.records(), Contains("INFO Tessaline::commands::settings: 用户取消了配置导出"));
    }
    if (row.what == "missing folder") {
      EXPECT_THAT(log.records(), Contains("ERROR Tessaline::commands::settings: 写入配置文件失败: " +
                                          (root_.path() / "missing" / "x.json").string() +
                                          ": No such file or directory (os error 2)"));
    }
  }
  EXPECT_THAT(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(root_.path()), {}),
              ::testing::ElementsAre(dir()));
}

TEST_F(SettingsCommandsTest, ImportRestoresAnExportAndSavesIt) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("c1", "pw-one")));
  ASSERT_TRUE(connections_->create_connection(plain_connection("c2", "pw-two")));
  ASSERT_TRUE(call("save_language_preference", {{"language", "en-US"}}).resolved);
  auto preferences = answered("get_user_preferences");
  preferences["workspace"]["layout"] = "compact";
  ASSERT_TRUE(call("update_user_preferences", {{"preferences", preferences}}).resolved);
  auto exported_settings = call("get_app_settings").text;
  auto target = root_.path() / "export.json";
  dialogs_->choose({target});
  ASSERT_TRUE(call("export_settings").resolved);

  // Everything changes after the export ...
  ASSERT_TRUE(call("reset_app_settings").resolved);
  ASSERT_TRUE(connections_->delete_connection("c1"));
  ASSERT_TRUE(connections_->create_connection(plain_connection("c3", "pw-three")));
  preferences["workspace"]["layout"] = "spacious";
  ASSERT_TRUE(call("update_user_preferences", {{"preferences", preferences}}).resolved);

  // ... and the import brings back what was exported.
  dialogs_->choose({target});
  LogCapture log;
  auto imported = call("import_settings");
  ASSERT_TRUE(imported.resolved) << imported.text;
  EXPECT_EQ(imported.text, exported_settings) << "the settings in force, in the record's order";
  EXPECT_EQ(call("get_app_settings").text, exported_settings);
  EXPECT_EQ(plain_passwords(*connections_), (std::map<std::string, std::string>{{"c1", "pw-one"}, {"c2", "pw-two"}}));
  EXPECT_EQ(answered("get_user_preferences")["workspace"]["layout"], "compact");
  ASSERT_EQ(dialogs_->opened.size(), 1u);
  EXPECT_EQ(dialogs_->opened.back().title, "导入配置文件");
  EXPECT_FALSE(dialogs_->opened.back().multiple);
  EXPECT_EQ(dialogs_->opened.back().filters.size(), 2u);
  EXPECT_THAT(log.records(), ::testing::IsSupersetOf(std::vector<std::string>{
                                 "INFO Tessaline::commands::settings: 导入 2 个连接配置",
                                 "INFO Tessaline::commands::settings: 成功导入连接配置: 连接 c1",
                                 "INFO Tessaline::commands::settings: 导入用户偏好设置",
                                 "INFO Tessaline::commands::settings: 用户偏好设置导入成功",
                                 "INFO Tessaline::commands::settings: 完整配置导入成功: " + target.string(),
                             }));

  // All of it survives a restart.
  PersistenceStorage restarted(utils::PersistenceManager::create().value());
  EXPECT_EQ(utils::to_json_text(app::read_app_settings_file(restarted)), exported_settings);
  EXPECT_EQ(app::read_user_preferences_file(restarted).workspace.layout, "compact");
  auto reloaded = services::ConnectionService::create_at(dir() / "connections.json", cipher_);
  ASSERT_TRUE(reloaded->load_from_file());
  EXPECT_EQ(plain_passwords(*reloaded), plain_passwords(*connections_));
}

// A page that chose the file itself (browser mode's: its save becomes a download, its open the
// browser's picker) names it; only a path a dialog granted, or one of the program's own folders, is taken.
TEST_F(SettingsCommandsTest, ExportAndImportTakeAFileThePageChose) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("c1", "pw-one")));
  auto exported_settings = call("get_app_settings").text;
  auto target = root_.path() / "chosen.json";
  auto elsewhere = root_.path() / "not-chosen.json";
  grants_->grant(target, services::FileAccess::Write);
  struct Row {
    const char* name;
    const char* command;
    std::filesystem::path path;
    std::string expected;
  };
  const Row refused[] = {
      {"an export to a path no dialog gave", "export_settings", elsewhere,
       "拒绝访问未经对话框选择的路径: " + elsewhere.string()},
      {"an import of a path no dialog gave", "import_settings", elsewhere,
       "拒绝访问未经对话框选择的路径: " + elsewhere.string()},
      {"a relative path", "export_settings", "chosen.json", "拒绝访问未经对话框选择的路径: chosen.json"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(call(row.command, {{"path", row.path.string()}}).text, row.expected);
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
  }
  ASSERT_EQ(call("export_settings", {{"path", target.string()}}).text, "null");
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(call("reset_app_settings").resolved);
  ASSERT_TRUE(connections_->delete_connection("c1"));
  auto imported = call("import_settings", {{"path", target.string()}});
  ASSERT_TRUE(imported.resolved) << imported.text;
  EXPECT_EQ(imported.text, exported_settings);
  EXPECT_EQ(plain_passwords(*connections_), (std::map<std::string, std::string>{{"c1", "pw-one"}}));
  EXPECT_TRUE(dialogs_->opened.empty() && dialogs_->saved.empty()) << "no dialog is asked for";
}

TEST_F(SettingsCommandsTest, ADocumentWithSecretsOfAnotherKeyChangesNothing) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("mine", "pw-mine")));
  auto foreign_cipher = cipher_with_key("another_installation_key_0123456");
  auto foreign = utils::encrypt_connection_secrets(plain_connection("theirs", "pw-theirs"), *foreign_cipher).value();
  auto document = Json{
      {"appSettings", utils::to_json_value(services::settings::default_app_settings())},
      {"connections", utils::connection_config_to_value({foreign})},
      {"userPreferences", answered("get_user_preferences")},
  };
  document["userPreferences"]["workspace"]["layout"] = "imported";
  auto target = root_.path() / "foreign.json";
  { std::ofstream(target) << document.dump(2); }
  auto settings_before = call("get_app_settings").text;
  auto connections_before = tessaline::testing::read_text(dir() / "connections.json");

  dialogs_->choose({target});
  LogCapture log;
  auto refused = call("import_settings");
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.text,
            "无法读取连接配置 '连接 theirs' 的密钥: 密码解密失败: 解密失败: authentication "
            "failed。该文件可能来自使用其他密钥的"
            "安装，未导入任何内容，现有配置保持不变");
  EXPECT_THAT(refused.text, ::testing::Not(::testing::HasSubstr("取消"))) << "the page would take it for a cancel";
  EXPECT_EQ(plain_passwords(*connections_), (std::map<std::string, std::string>{{"mine", "pw-mine"}}));
  EXPECT_EQ(tessaline::testing::read_text(dir() / "connections.json"), connections_before);
  EXPECT_EQ(call("get_app_settings").text, settings_before);
  EXPECT_EQ(answered("get_user_preferences")["workspace"]["layout"], "comfortable");
  EXPECT_FALSE(std::filesystem::exists(dir() / "app_settings.json"));
}

TEST_F(SettingsCommandsTest, AnImportNeverLoosensTheStatementController) {
  auto controller = Json{{"allow_delete_statements", true},
                         {"allow_drop_statements", false},
                         {"allow_dangerous_operations", false},
                         {"require_confirmation_for_delete", true},
                         {"require_confirmation_for_drop", true}};
  ASSERT_TRUE(call("update_controller_settings", {{"controllerSettings", controller}}).resolved);
  // An old-format document: the settings alone.
  auto document = utils::to_json_value(services::settings::default_app_settings());
  document["general"]["theme"] = "dark";
  document["security"]["controller"] = {{"allow_delete_statements", false},
                                        {"allow_drop_statements", true},
                                        {"allow_dangerous_operations", true},
                                        {"require_confirmation_for_delete", false},
                                        {"require_confirmation_for_drop", true}};
  auto target = root_.path() / "loose.json";
  { std::ofstream(target) << document.dump(); }
  dialogs_->choose({target});
  LogCapture log;
  auto imported = call("import_settings");
  ASSERT_TRUE(imported.resolved) << imported.text;
  auto answer = Json::parse(imported.text);
  EXPECT_EQ(answer["keptControllerSettings"],
            Json({"allow_drop_statements", "allow_dangerous_operations", "require_confirmation_for_delete"}));
  // A stricter switch is taken, a looser one keeps its value; the rest of the document is imported.
  auto expected = Json{{"allow_delete_statements", false},
                       {"allow_drop_statements", false},
                       {"allow_dangerous_operations", false},
                       {"require_confirmation_for_delete", true},
                       {"require_confirmation_for_drop", true}};
  EXPECT_EQ(answer["security"]["controller"], expected);
  EXPECT_EQ(answered("get_controller_settings"), expected);
  EXPECT_EQ(settings_file()["security"]["controller"], expected);
  EXPECT_EQ(answered("get_app_settings")["general"]["theme"], "dark");
  EXPECT_THAT(log.records(),
              Contains("WARN Tessaline::commands::settings: 导入的配置会放宽语句控制，以下开关保持当前值: "
                       "allow_drop_statements, allow_dangerous_operations, require_confirmation_for_delete"));
  // Without anything to keep, the answer is the settings alone.
  dialogs_->choose({target});
  document["security"]["controller"] = expected;
  { std::ofstream(target) << document.dump(); }
  EXPECT_EQ(call("import_settings").text, call("get_app_settings").text);
}

TEST_F(SettingsCommandsTest, ImportFailuresChangeNothing) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("mine", "pw-mine")));
  auto settings = utils::to_json_value(services::settings::default_app_settings());
  settings["general"]["theme"] = "imported";
  auto without_monitoring = settings;
  without_monitoring.erase("monitoring");
  auto editor_as_number = settings;
  editor_as_number["editor"] = 1;
  struct Row {
    std::string what;
    std::optional<std::string> content;  // nullopt: no file
    std::string error;
    std::string logged;
  };
  auto preferences_before = answered("get_user_preferences");
  auto path = root_.path() / "document.json";
  const Row rows[] = {
      {"no file", std::nullopt, "读取文件失败: No such file or directory (os error 2)",
       "ERROR Tessaline::commands::settings: 读取配置文件失败: " + path.string() +
           ": No such file or directory (os error 2)"},
      {"not UTF-8", "{\"x\": \"\xFF\"}", "读取文件失败: stream did not contain valid UTF-8", ""},
      {"not JSON", "{", "配置文件格式无效", ""},
      {"appSettings null beside valid sections",
       Json{{"appSettings", nullptr}, {"general", settings["general"]}}.dump(),
       "配置文件格式错误: 无法读取 appSettings 部分: invalid type: null, expected struct AppSettings",
       "ERROR Tessaline::commands::settings: 解析新格式配置失败: invalid type: null, expected struct AppSettings"},
      {"empty array", "[]",
       "配置文件格式错误: 无法读取 settings 部分: invalid length 0, expected struct AppSettings with 6 elements",
       "ERROR Tessaline::commands::settings: 解析旧格式配置失败: invalid length 0, expected struct AppSettings with "
       "6 elements"},
      {"a section missing", Json{{"appSettings", without_monitoring}}.dump(),
       "配置文件格式错误: 无法读取 appSettings.monitoring 部分: missing field `monitoring`",
       "ERROR Tessaline::commands::settings: 解析新格式配置失败: missing field `monitoring`"},
      {"a section of the old format that does not read", without_monitoring.dump(),
       "配置文件格式错误: 无法读取 monitoring 部分: missing field `monitoring`", ""},
      {"a malformed section named", Json{{"appSettings", editor_as_number}}.dump(),
       "配置文件格式错误: 无法读取 appSettings.editor 部分: invalid type: integer `1`, expected struct EditorSettings",
       ""},
      {"connections not a list of connections",
       Json{{"appSettings", settings}, {"connections", {{{"id", "x"}}}}}.dump(),
       "配置文件格式错误: 无法读取 connections 部分: missing field `name`",
       "ERROR Tessaline::commands::settings: 连接配置格式错误，未导入任何内容: missing field `name`"},
      {"preferences that do not read",
       Json{{"appSettings", settings}, {"userPreferences", {{"shortcuts", "none"}}}}.dump(),
       "配置文件格式错误: 无法读取 userPreferences 部分: invalid type: string \"none\", expected a sequence",
       "ERROR Tessaline::commands::settings: 用户偏好设置格式错误，未导入任何内容: invalid type: string \"none\", "
       "expected a sequence"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(path);
    if (row.content) std::ofstream(path, std::ios::binary) << *row.content;
    dialogs_->choose({path});
    LogCapture log;
    auto answer = call("import_settings");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
    EXPECT_EQ(answered("get_app_settings")["general"]["theme"], "system");
    EXPECT_FALSE(std::filesystem::exists(dir() / "app_settings.json"));
    EXPECT_EQ(answered("get_user_preferences"), preferences_before);
    if (!row.logged.empty()) {
      EXPECT_THAT(log.records(), Contains(row.logged));
    }
    EXPECT_EQ(plain_passwords(*connections_), (std::map<std::string, std::string>{{"mine", "pw-mine"}}));
  }
  dialogs_->choose({});
  LogCapture log;
  EXPECT_EQ(call("import_settings").text, "用户取消了导入操作");
  EXPECT_THAT(log.records(), Contains("INFO Tessaline::commands::settings: 用户取消了配置导入"));
}

}  // namespace
}  // namespace tessaline::commands

namespace tessaline::commands {
namespace {

struct PlantedFailure {
  utils::StateFileTransaction::Step step;
  std::string file_name;
};
std::optional<PlantedFailure> planted_failure;

bool fail_planted(utils::StateFileTransaction::Step step, const std::filesystem::path& path) {
  return planted_failure && planted_failure->step == step && path.filename() == planted_failure->file_name;
}

TEST_F(SettingsCommandsTest, AnImportIsAllOrNothing) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("mine", "pw-mine")));
  ASSERT_TRUE(call("update_general_settings", {{"generalSettings", answered("get_app_settings")["general"]}}).resolved);
  auto preferences = answered("get_user_preferences");
  ASSERT_TRUE(call("update_user_preferences", {{"preferences", preferences}}).resolved);
  auto document = Json{
      {"appSettings", utils::to_json_value(services::settings::default_app_settings())},
      {"connections", utils::connection_config_to_value(
                          {utils::encrypt_connection_secrets(plain_connection("new", "pw-new"), *cipher_).value()})},
      {"userPreferences", preferences},
  };
  document["appSettings"]["general"]["theme"] = "imported";
  document["userPreferences"]["workspace"]["layout"] = "imported";
  auto target = root_.path() / "document.json";
  { std::ofstream(target) << document.dump(2); }
  const std::vector<std::string> files = {"connections.json", "user_preferences.json", "app_settings.json"};
  auto contents = [&] {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
      found[entry.path().filename().string()] = tessaline::testing::read_text(entry.path());
    return found;
  };
  auto before = contents();
  auto settings_before = call("get_app_settings").text;
  utils::StateFileTransaction::fail_for_tests = fail_planted;
  using Step = utils::StateFileTransaction::Step;
  for (auto step : {Step::ReadOld, Step::WriteTemporary, Step::Rename}) {
    for (const auto& file : files) {
      SCOPED_TRACE(file + " at step " + std::to_string(static_cast<int>(step)));
      planted_failure = PlantedFailure{step, file};
      dialogs_->choose({target});
      auto answer = call("import_settings");
      EXPECT_FALSE(answer.resolved);
      EXPECT_THAT(answer.text, ::testing::StartsWith("导入配置失败: ")) << answer.text;
      EXPECT_EQ(contents(), before) << "every file as before, no temporary file left";
      EXPECT_EQ(call("get_app_settings").text, settings_before);
      EXPECT_EQ(answered("get_user_preferences")["workspace"]["layout"], "comfortable");
      EXPECT_EQ(plain_passwords(*connections_), (std::map<std::string, std::string>{{"mine", "pw-mine"}}));
    }
  }
  // A real failure of the system: a directory where a temporary file goes.
  planted_failure.reset();
  std::filesystem::create_directory(dir() / "user_preferences.tmp");
  std::ofstream(dir() / "user_preferences.tmp" / "keep") << "x";
  dialogs_->choose({target});
  EXPECT_THAT(call("import_settings").text, ::testing::HasSubstr("写入临时配置文件失败"));
  std::filesystem::remove_all(dir() / "user_preferences.tmp");
  EXPECT_EQ(contents(), before);

  dialogs_->choose({target});
  auto imported = call("import_settings");
  utils::StateFileTransaction::fail_for_tests = nullptr;
  ASSERT_TRUE(imported.resolved) << imported.text;
  EXPECT_EQ(answered("get_user_preferences")["workspace"]["layout"], "imported");
  EXPECT_EQ(plain_passwords(*connections_), (std::map<std::string, std::string>{{"new", "pw-new"}}));
  EXPECT_EQ(settings_file()["general"]["theme"], "imported");
}

TEST_F(SettingsCommandsTest, AnImportReadsOnlyARegularFileOfAtMost64MiB) {
  auto big = root_.path() / "big.json";
  { std::ofstream(big) << "{}"; }
  std::filesystem::resize_file(big, (64u << 20) + 1);
  auto fifo = root_.path() / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::filesystem::path path;
    std::string error;
  };
  const Row rows[] = {
      {"a directory", root_.path(), "读取文件失败: 不是普通文件"},
      {"a FIFO (never waited on)", fifo, "读取文件失败: 不是普通文件"},
      {"a file over 64 MiB", big, "读取文件失败: 文件超过 64 MiB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dialogs_->choose({row.path});
    auto answer = call("import_settings");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
  }
}

}  // namespace
}  // namespace tessaline::commands
