// Every settings change saved and read back after a restart, the reading commands' order, refused
// arguments, failed saves and a broken settings lock.
#include "commands/settings_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace settings_tests;

//! The value at a path of keys.
Json at(Json value, const std::vector<std::string>& path) {
  // Assignment takes its right side by value, so the child is copied out before the parent holding
  // it is replaced. A key that doesn't exist throws, which fails the test.
  for (const auto& key : path) value = value.at(key);
  return value;
}

// The rows run in order on the same settings, and several rely on what an earlier one left, so
// they can't be reordered freely.
TEST_F(SettingsCommandsTest, EveryChangeIsSavedAndReadBackAfterARestart) {
  auto defaults = utils::to_json_value(services::settings::default_app_settings());
  auto whole = defaults;
  whole["general"]["theme"] = "dark";
  whole["general"]["startup_connection"] = "c1";
  whole["language"] = "ignored";  // not a section: skipped
  // Two changes in one section, one of them in the nested controller. The controller row later
  // puts the controller back to its defaults and checks that the timeout of 600 survived.
  auto security = defaults["security"];
  security["session_timeout"] = 600;
  security["controller"]["allow_delete_statements"] = true;
  struct Row {
    std::string command;
    std::string argument;
    Json sent;
    std::vector<std::string> path;  // where the settings hold it
    Json held;                      // what they hold there
    // Level and text only. The name of the logging module, the same for all rows, is put between
    // them in the loop.
    std::vector<std::string> lines;
  };
  // The first row sets the startup connection to "c1". The second sends a general section without
  // that field and expects null, so a section is replaced as a whole and not merged. It also sets
  // the language to en-US, which makes the last row's zh-CN a real change. 4294967295 is the
  // largest 32-bit unsigned number.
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
    // Read again for each row, as the settings to compare with are those the previous row left.
    auto before = answered("get_app_settings");
    // A new capture for each row, so a line logged by an earlier command can't satisfy this one.
    LogCapture log;
    auto answer = call(row.command, {{row.argument, row.sent}});
    ASSERT_TRUE(answer.resolved) << answer.text;
    EXPECT_EQ(answer.text, "null");
    auto after = answered("get_app_settings");
    EXPECT_EQ(at(after, row.path), row.held);
    EXPECT_EQ(settings_file(), after) << "the file holds what memory holds";
    // What the command does not replace keeps its value.
    if (row.path[0] != "general" && row.command != "update_app_settings") {
      // Rows that write to another section must leave the general one alone. Those that replace
      // it, or the settings as a whole, are excluded by the condition.
      EXPECT_EQ(after["general"], before["general"]);
    }
    std::vector<std::string> lines;
    // Splits at the first blank and keeps that blank with the text: "INFO 应用设置已更新" becomes "INFO
    // Tessaline::commands::settings: 应用设置已更新".
    for (const auto& line : row.lines)
      lines.push_back(line.substr(0, line.find(' ')) + " Tessaline::commands::settings:" + line.substr(line.find(' ')));
    // Other records may lie between the expected ones, and their order isn't checked.
    EXPECT_THAT(log.records(), ::testing::IsSupersetOf(lines));
  }
  // A save goes through this temporary file. It must not be left behind once the settings are in
  // place.
  EXPECT_FALSE(std::filesystem::exists(dir() / "app_settings.tmp"));

  auto reset = call("reset_app_settings");
  ASSERT_TRUE(reset.resolved);
  // The reset answers the new settings themselves and not null, so the caller needn't ask for them
  // again.
  EXPECT_EQ(reset.text, services::settings::serialize_app_settings(services::settings::default_app_settings()));
  // One more change after the reset makes the file differ from the defaults. Without it, a start
  // that failed to read the file and fell back to defaults would pass the check below.
  ASSERT_TRUE(call("update_visualization_settings", {{"visualizationSettings",
                                                      {{"default_chart_type", "pie"},
                                                       {"refresh_interval", 3},
                                                       {"max_data_points", 4},
                                                       {"color_scheme", "green"}}}})
                  .resolved);
  // The next start reads what was saved.
  PersistenceStorage restarted(utils::PersistenceManager::create().value());
  // A second storage over the same folder plays the restarted program: it shares no memory with
  // the first, so what it returns can only come from the file.
  EXPECT_EQ(utils::to_json_value(app::read_app_settings_file(restarted)), answered("get_app_settings"));
  EXPECT_EQ(answered("get_app_settings")["visualization"]["default_chart_type"], "pie");
}

// The answers are compared as text, because comparing parsed objects might not notice a change in
// the order of the fields.
TEST_F(SettingsCommandsTest, ReadingCommandsAnswerInTheRecordsOrder) {
  auto whole = call("get_app_settings");
  // Only the first section is compared, which is enough to show that the settings start with it
  // and that an unset startup connection is written as null.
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
  // Here the keys are in alphabetical order, unlike the settings above, which keep the order of
  // their fields.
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
  // Asked twice, since the answer has to be the same on every call.
  EXPECT_EQ(call("get_settings_schema").text, schema);
}

TEST_F(SettingsCommandsTest, RefusedArgumentsAndLanguageCodesChangeNothing) {
  auto defaults = utils::to_json_value(services::settings::default_app_settings());
  // Each broken argument is a complete one with a single field taken out, so that field is the
  // only possible reason for the refusal.
  auto without_monitoring = defaults;
  without_monitoring.erase("monitoring");
  auto query_without_batch = defaults["query"];
  query_without_batch.erase("lazy_loading_batch_size");
  struct Row {
    std::string command;
    Json args;
    std::string error;
  };
  // The language codes have to match exactly: other case, a trailing blank, a bare "en" and an
  // empty text are all refused. The message repeats the code as sent, blank included.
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
    // Only these rows get as far as the command, which logs the code it refuses. The others end
    // while the arguments are decoded.
    if (row.command == "save_language_preference") {
      EXPECT_THAT(log.records(), Contains("WARN Tessaline::commands::settings: 无效的语言代码: " +
                                          row.args["language"].get<std::string>()));
    }
  }
  EXPECT_EQ(call("get_app_settings").text, before);
  // The fixture starts without a settings file, so its absence shows that none of the refused
  // calls saved anything.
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
  // One successful save first, so that both the file and memory hold 11 and a later difference can
  // be seen on either side.
  ASSERT_TRUE(call("update_editor_settings", editor(11)).resolved);
  // A directory in the place of the temporary file makes opening it for writing fail with error
  // 21. This works for every user, where taking away write permission would not stop root.
  std::filesystem::create_directory(dir() / "app_settings.tmp");
  auto temporary = "\"" + (dir() / "app_settings.tmp").string() + "\"";
  // The reset is tried as well, because it replaces all settings at once and would do the most
  // harm if memory changed before the save succeeded.
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"update_editor_settings", editor(12)}, {"reset_app_settings", Json::object()}}) {
    SCOPED_TRACE(command);
    auto failed = call(command, args);
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.text, "保存设置失败: 写入临时配置文件失败: " + temporary + ": Is a directory (os error 21)");
    EXPECT_EQ(answered("get_app_settings")["editor"]["font_size"], 11);
    // The fixture's own scheme is still there. A reset that had reached memory would have replaced
    // it.
    EXPECT_EQ(answered("get_app_settings")["visualization"]["color_scheme"], "violet");
    EXPECT_EQ(settings_file()["editor"]["font_size"], 11);
  }
  // Clears the first obstacle, so the next failure can only come from the broken lock.
  std::filesystem::remove(dir() / "app_settings.tmp");
  poison(*persistence_);
  EXPECT_EQ(call("update_editor_settings", editor(13)).text, "持久化管理器访问失败");
  // The change to 13 is not kept either: memory stays as it was when the storage for saving can't
  // be reached, just as when writing fails.
  EXPECT_EQ(answered("get_app_settings")["editor"]["font_size"], 11);
}

TEST_F(SettingsCommandsTest, ABrokenSettingsLockAnswersEachCommandsText) {
  auto defaults = utils::to_json_value(services::settings::default_app_settings());
  // Has to come before the rows, as each of them expects to find the lock broken already.
  poison(*settings_);
  struct Row {
    std::string command;
    Json args;
    std::string error;
    std::string logged;
  };
  // Two texts for the same broken lock. Reading the query settings and reading or updating the
  // controller settings answer the second, the other commands below the first. The logged text
  // differs accordingly.
  const std::string storage = "存储访问失败";
  const std::string settings = "获取设置锁失败";
  // The arguments sent are valid defaults, so a refusal can't come from decoding them and has to
  // come from the lock.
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
    // The empty braces in the rows give a JSON null, which is turned into an empty object here, as
    // the arguments are sent as an object.
    auto answer = call(row.command, row.args.is_null() ? Json::object() : row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
    // The log adds the cause of the failure, which the answer to the caller leaves out.
    EXPECT_THAT(log.records(), Contains("ERROR Tessaline::commands::settings: " + row.logged +
                                        ": poisoned lock: another task failed inside"));
  }
  // The schema is a fixed list of choices and doesn't touch the settings, so it still answers with
  // their lock broken.
  EXPECT_TRUE(call("get_settings_schema").resolved);
  // None of the updating commands may save on the way to its error, so no file appears.
  EXPECT_FALSE(std::filesystem::exists(dir() / "app_settings.json"));
}

}  // namespace
}  // namespace tessaline::commands
