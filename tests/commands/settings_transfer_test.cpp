// The settings export and import through the dispatcher, with file dialogs answered from a script.
#include "commands/settings_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace settings_tests;

// -- export and import ------------------------------------------------------------------------------

utils::ConnectionConfig plain_connection(std::string id, std::string password) {
  // The password is set in plain text; encrypting is left to the service or to the test. The name
  // is built from the id, so "c1" becomes "连接 c1", the form that the log and error texts in these
  // tests expect.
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
  // Keyed by id, so a comparison covers which connections exist as well as their passwords, and
  // does not depend on the order in which they are stored.
  std::map<std::string, std::string> passwords;
  for (const auto& stored : service.get_stored_connections()) {
    auto plain = utils::decrypt_connection_secrets(stored, service.encryption());
    // A secret that cannot be decrypted appears as the word "undecryptable", so the comparison
    // fails with the id in view. A connection without a password gives an empty string.
    passwords[stored.id] = plain ? plain->password.value_or("") : "undecryptable";
  }
  return passwords;
}

mode_t file_mode(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // The mask drops the file type bits and keeps the nine permission bits, so the result can be
  // compared with a value such as 0600.
  return info.st_mode & 0777;
}

// Exports over an existing file, then checks in turn the file's mode, the request made to the
// dialog, the layout of the text and the parsed contents against what the commands answer.
TEST_F(SettingsCommandsTest, ExportWritesEveryPartToAPrivateFile) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("c1", "pw-one")));
  // The second connection has an empty password, so the export has to carry an entry of that kind
  // too.
  ASSERT_TRUE(connections_->create_connection(plain_connection("c2", "")));
  auto target = root_.path() / "export.json";
  { std::ofstream(target) << "old content"; }
  // The old file can be read by everyone. Finding 0600 afterwards shows that the export narrows
  // the mode even when the file was already there.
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
  // The proposed name carries eight and then six digits, as in
  // tessaline-config-20300102-030405.json. regex_match needs the whole name to fit, not just a
  // part of it.
  EXPECT_TRUE(std::regex_match(request.file_name.value(), std::regex(R"(tessaline-config-\d{8}-\d{6}\.json)")))
      << *request.file_name;

  auto text = tessaline::testing::read_text(target);
  // The layout is checked on the raw text, since parsing would lose it: two spaces for each level,
  // appSettings first, version last and no line break at the end.
  EXPECT_TRUE(text.starts_with("{\n  \"appSettings\": {\n    \"editor\": {\n")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with("\n  \"version\": \"1.0.0\"\n}"));
  EXPECT_THAT(text, ::testing::HasSubstr("\"name\": \"连接 c1\"")) << "non-ASCII is written as it is";
  auto document = Json::parse(text);
  EXPECT_EQ(document["metadata"], Json({{"application", "Tessaline"}, {"description", "Tessaline完整应用配置文件"}}));
  // The time is written with a zero offset, that is in UTC, whatever the zone of the machine.
  EXPECT_TRUE(document["exportTime"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(document["appSettings"], answered("get_app_settings"));
  EXPECT_EQ(document["userPreferences"], answered("get_user_preferences"));
  // The secrets are those of connections.json, in stored form.
  auto stored = Json::parse(std::ifstream(dir() / "connections.json"))["connections"];
  ASSERT_EQ(document["connections"].size(), 2u);
  for (const auto& connection : document["connections"]) {
    // Entries are paired by id, so the export and connections.json may list them in different
    // orders.
    auto same = std::find_if(stored.begin(), stored.end(), [&](const Json& s) { return s["id"] == connection["id"]; });
    ASSERT_NE(same, stored.end());
    // The export copies the stored form of the password as it is. It is neither decrypted nor
    // encrypted anew, since a new encryption could give a different text.
    EXPECT_EQ(connection["password"], (*same)["password"]);
    EXPECT_NE(connection["password"], "pw-one");
    // plain_connection sets seven fields, yet every exported entry has 21 keys, so fields left
    // unset are written out as well.
    EXPECT_EQ(connection.size(), 21u);
  }
}

// Covers a cancelled dialog, a choice that is no usable path and a target that cannot be written,
// each with its own text.
TEST_F(SettingsCommandsTest, ExportFailuresWriteNothing) {
  struct Row {
    std::string what;
    std::vector<std::filesystem::path> chosen;
    std::string error;
  };
  // An empty list stands for a cancelled dialog, while a list holding one empty path is a choice
  // that was made but is not valid. The two must not give the same error.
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
  // The data folder must be the only entry left under the root: the export neither creates the
  // missing folder nor leaves a partial file behind.
  EXPECT_THAT(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(root_.path()), {}),
              ::testing::ElementsAre(dir()));
}

// Exports a known state, changes all three parts, imports, and compares first with the running
// program and then with what a new start would read.
TEST_F(SettingsCommandsTest, ImportRestoresAnExportAndSavesIt) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("c1", "pw-one")));
  ASSERT_TRUE(connections_->create_connection(plain_connection("c2", "pw-two")));
  // Moves the settings away from their defaults before the export; otherwise the later reset would
  // change nothing and the import would have nothing to restore.
  ASSERT_TRUE(call("save_language_preference", {{"language", "en-US"}}).resolved);
  auto preferences = answered("get_user_preferences");
  preferences["workspace"]["layout"] = "compact";
  ASSERT_TRUE(call("update_user_preferences", {{"preferences", preferences}}).resolved);
  // Kept as text and not parsed, so the comparisons below also cover the order of the fields.
  auto exported_settings = call("get_app_settings").text;
  auto target = root_.path() / "export.json";
  dialogs_->choose({target});
  ASSERT_TRUE(call("export_settings").resolved);

  // Everything changes after the export ...
  ASSERT_TRUE(call("reset_app_settings").resolved);
  // One connection is removed, one is added and c2 is left alone. The import must bring back c1,
  // keep c2 and drop c3, which shows that it replaces the list and does not merge into it.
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
  // Other records may come in between, and the order is not checked. The last text ends with the
  // path of the imported file.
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
  // The second service gets the same cipher, because the passwords in the file can only be read
  // with the key that encrypted them.
  auto reloaded = services::ConnectionService::create_at(dir() / "connections.json", cipher_);
  ASSERT_TRUE(reloaded->load_from_file());
  EXPECT_EQ(plain_passwords(*reloaded), plain_passwords(*connections_));
}

// A page that chose the file itself (browser mode's: its save becomes a download, its open the
// browser's picker) names it; only a path a dialog granted, or one of the program's own folders, is taken.
TEST_F(SettingsCommandsTest, ExportAndImportTakeAFileThePageChose) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("c1", "pw-one")));
  auto exported_settings = call("get_app_settings").text;
  // Both paths lie in the same folder and only this one is granted, so the refusals below cannot
  // be due to the place where the file lies.
  auto target = root_.path() / "chosen.json";
  auto elsewhere = root_.path() / "not-chosen.json";
  // Stands in for a dialog that gave this path. Only Write is granted here, and the import of the
  // same path further down is expected to work as well.
  grants_->grant(target, services::FileAccess::Write);
  struct Row {
    const char* name;
    const char* command;
    std::filesystem::path path;
    std::string expected;
  };
  // The grant is needed for writing and for reading alike. The relative path is refused although
  // its file name equals that of the granted file.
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
    // The check comes before the file is opened, so a refused export does not leave even an empty
    // file.
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
  }
  ASSERT_EQ(call("export_settings", {{"path", target.string()}}).text, "null");
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(call("reset_app_settings").resolved);
  // The settings were at their defaults when they were exported, so this deletion is the visible
  // change that the import has to undo.
  ASSERT_TRUE(connections_->delete_connection("c1"));
  auto imported = call("import_settings", {{"path", target.string()}});
  ASSERT_TRUE(imported.resolved) << imported.text;
  EXPECT_EQ(imported.text, exported_settings);
  EXPECT_EQ(plain_passwords(*connections_), (std::map<std::string, std::string>{{"c1", "pw-one"}}));
  EXPECT_TRUE(dialogs_->opened.empty() && dialogs_->saved.empty()) << "no dialog is asked for";
}

// The document is well formed in every part, but its connection was encrypted with a key that this
// installation does not have. The import must find that out before it changes anything.
TEST_F(SettingsCommandsTest, ADocumentWithSecretsOfAnotherKeyChangesNothing) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("mine", "pw-mine")));
  auto foreign_cipher = cipher_with_key("another_installation_key_0123456");
  auto foreign = utils::encrypt_connection_secrets(plain_connection("theirs", "pw-theirs"), *foreign_cipher).value();
  auto document = Json{
      {"appSettings", utils::to_json_value(services::settings::default_app_settings())},
      {"connections", utils::connection_config_to_value({foreign})},
      {"userPreferences", answered("get_user_preferences")},
  };
  // A marker in a part that can be read without trouble. If preferences were applied before the
  // connections were checked, this value would show up below.
  document["userPreferences"]["workspace"]["layout"] = "imported";
  auto target = root_.path() / "foreign.json";
  { std::ofstream(target) << document.dump(2); }
  auto settings_before = call("get_app_settings").text;
  // The raw text is kept, so that even a rewrite with the same meaning but other bytes would be
  // noticed.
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
  // No call in this test has saved the settings, so the existence of this file alone would show
  // that the import had begun to write.
  EXPECT_FALSE(std::filesystem::exists(dir() / "app_settings.json"));
}

// For the allow_ switches true is the looser value, for the require_ switches it is false. The
// import compares switch by switch and takes a value only if it does not loosen the one in force.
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
  // Against the values in force, the first switch gets stricter (true to false) and is taken. The
  // next three would get looser and are kept. The last one is equal, so it is not reported.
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
  // Only switches whose imported value was turned down are listed, in the order of the record. The
  // page can use the list to tell the user what was not taken over.
  EXPECT_EQ(answer["keptControllerSettings"],
            Json({"allow_drop_statements", "allow_dangerous_operations", "require_confirmation_for_delete"}));
  // A stricter switch is taken, a looser one keeps its value; the rest of the document is imported.
  auto expected = Json{{"allow_delete_statements", false},
                       {"allow_drop_statements", false},
                       {"allow_dangerous_operations", false},
                       {"require_confirmation_for_delete", true},
                       {"require_confirmation_for_drop", true}};
  // The same result is checked in the import's answer, in the settings in force and in the file,
  // since a looser value left in the file would return at the next start.
  EXPECT_EQ(answer["security"]["controller"], expected);
  EXPECT_EQ(answered("get_controller_settings"), expected);
  EXPECT_EQ(settings_file()["security"]["controller"], expected);
  EXPECT_EQ(answered("get_app_settings")["general"]["theme"], "dark");
  EXPECT_THAT(log.records(),
              Contains("WARN Tessaline::commands::settings: 导入的配置会放宽语句控制，以下开关保持当前值: "
                       "allow_drop_statements, allow_dangerous_operations, require_confirmation_for_delete"));
  // Without anything to keep, the answer is the settings alone.
  dialogs_->choose({target});
  // The document now holds the values in force, so nothing has to be kept back and the answer must
  // lack the keptControllerSettings key.
  document["security"]["controller"] = expected;
  { std::ofstream(target) << document.dump(); }
  EXPECT_EQ(call("import_settings").text, call("get_app_settings").text);
}

// Runs one unreadable document after another against the same state. Every row must give its own
// error and leave settings, preferences and connections untouched, so no row depends on the ones
// before it.
TEST_F(SettingsCommandsTest, ImportFailuresChangeNothing) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("mine", "pw-mine")));
  auto settings = utils::to_json_value(services::settings::default_app_settings());
  // A marker: the theme in force is "system", so seeing "imported" after a row would mean that
  // part of a refused document had been applied.
  settings["general"]["theme"] = "imported";
  auto without_monitoring = settings;
  without_monitoring.erase("monitoring");
  auto editor_as_number = settings;
  editor_as_number["editor"] = 1;
  struct Row {
    std::string what;
    std::optional<std::string> content;  // nullopt: no file
    std::string error;
    // An empty text means that the log is not checked for this row, not that nothing is logged.
    std::string logged;
  };
  auto preferences_before = answered("get_user_preferences");
  auto path = root_.path() / "document.json";
  // A document with the key appSettings is read in the new format, even if the value is null; one
  // without it is read as bare settings. The error shows which way was taken:
  // "appSettings.monitoring" for the one, "monitoring" for the other. The last two rows have valid
  // settings and a fault in a later part, so every part must be read before the first is applied.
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
    // Binary mode writes the bytes unchanged, among them the \xFF that is never valid in UTF-8.
    // For the row without content the file stays absent.
    if (row.content) std::ofstream(path, std::ios::binary) << *row.content;
    dialogs_->choose({path});
    LogCapture log;
    auto answer = call("import_settings");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
    EXPECT_EQ(answered("get_app_settings")["general"]["theme"], "system");
    EXPECT_FALSE(std::filesystem::exists(dir() / "app_settings.json"));
    // Compares the whole set of preferences and not just one field, so that a partly applied
    // document is noticed.
    EXPECT_EQ(answered("get_user_preferences"), preferences_before);
    if (!row.logged.empty()) {
      EXPECT_THAT(log.records(), Contains(row.logged));
    }
    EXPECT_EQ(plain_passwords(*connections_), (std::map<std::string, std::string>{{"mine", "pw-mine"}}));
  }
  // An empty choice is a cancel. It has its own text, and the log holds it as INFO, not as an
  // error.
  dialogs_->choose({});
  LogCapture log;
  EXPECT_EQ(call("import_settings").text, "用户取消了导入操作");
  EXPECT_THAT(log.records(), Contains("INFO Tessaline::commands::settings: 用户取消了配置导入"));
}

// Names the one point at which an import is made to fail: a step of the transaction together with
// the file it works on.
struct PlantedFailure {
  utils::StateFileTransaction::Step step;
  std::string file_name;
};
// Held outside the test because fail_planted is given only a step and a path and has no other way
// to learn what to fail. While it is empty, no step fails.
std::optional<PlantedFailure> planted_failure;

bool fail_planted(utils::StateFileTransaction::Step step, const std::filesystem::path& path) {
  // The final file name is compared at every step, also while the temporary file is written, so
  // one name such as connections.json serves for all three steps.
  return planted_failure && planted_failure->step == step && path.filename() == planted_failure->file_name;
}

// An import writes three files. This test fails each step for each file, nine imports in all, and
// expects the files and the values in memory to be as before every time. The same document must
// then go through once nothing fails.
TEST_F(SettingsCommandsTest, AnImportIsAllOrNothing) {
  ASSERT_TRUE(connections_->create_connection(plain_connection("mine", "pw-mine")));
  // Saves the settings unchanged, only to have the file exist. With the connection above and the
  // preferences below, all three files are there beforehand, so there is old content to read and
  // to put back.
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
  // Maps each file name in the data folder to its text. Comparing two such maps shows a changed or
  // missing file and also a temporary file left behind.
  auto contents = [&] {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
      found[entry.path().filename().string()] = tessaline::testing::read_text(entry.path());
    return found;
  };
  auto before = contents();
  auto settings_before = call("get_app_settings").text;
  // The hook is static and outlives the test, so it has to be cleared before the test ends.
  utils::StateFileTransaction::fail_for_tests = fail_planted;
  using Step = utils::StateFileTransaction::Step;
  // Rename is the hardest step: when the second or third file fails, those before it are already
  // replaced and must be put back from the old content.
  for (auto step : {Step::ReadOld, Step::WriteTemporary, Step::Rename}) {
    for (const auto& file : files) {
      SCOPED_TRACE(file + " at step " + std::to_string(static_cast<int>(step)));
      planted_failure = PlantedFailure{step, file};
      dialogs_->choose({target});
      auto answer = call("import_settings");
      EXPECT_FALSE(answer.resolved);
      EXPECT_THAT(answer.text, ::testing::StartsWith("导入配置失败: ")) << answer.text;
      EXPECT_EQ(contents(), before) << "every file as before, no temporary file left";
      // The values in memory must not run ahead of the files: after a failed write the commands
      // still answer with the old state.
      EXPECT_EQ(call("get_app_settings").text, settings_before);
      EXPECT_EQ(answered("get_user_preferences")["workspace"]["layout"], "comfortable");
      EXPECT_EQ(plain_passwords(*connections_), (std::map<std::string, std::string>{{"mine", "pw-mine"}}));
    }
  }
  // A real failure of the system: a directory where a temporary file goes.
  planted_failure.reset();
  // A folder under the temporary file's name makes the real write fail, without the hook. The file
  // inside keeps it from being removed as an empty folder.
  std::filesystem::create_directory(dir() / "user_preferences.tmp");
  std::ofstream(dir() / "user_preferences.tmp" / "keep") << "x";
  dialogs_->choose({target});
  EXPECT_THAT(call("import_settings").text, ::testing::HasSubstr("写入临时配置文件失败"));
  // Removed before the comparison, since contents() would list the folder too, and because the
  // import below needs the name to be free.
  std::filesystem::remove_all(dir() / "user_preferences.tmp");
  EXPECT_EQ(contents(), before);

  // The document is the same as in the failed runs, so its success shows that they failed because
  // of the planted faults and not because of its contents.
  dialogs_->choose({target});
  auto imported = call("import_settings");
  // Cleared before the ASSERT, which would leave the test at once on a failure and let the hook
  // reach into later tests.
  utils::StateFileTransaction::fail_for_tests = nullptr;
  ASSERT_TRUE(imported.resolved) << imported.text;
  EXPECT_EQ(answered("get_user_preferences")["workspace"]["layout"], "imported");
  EXPECT_EQ(plain_passwords(*connections_), (std::map<std::string, std::string>{{"new", "pw-new"}}));
  EXPECT_EQ(settings_file()["general"]["theme"], "imported");
}

// The path comes from a dialog in every row, so what is tested is the kind and size of the file
// and not the right to open it.
TEST_F(SettingsCommandsTest, AnImportReadsOnlyARegularFileOfAtMost64MiB) {
  auto big = root_.path() / "big.json";
  { std::ofstream(big) << "{}"; }
  // 64 shifted left by 20 is 67108864 bytes, and the added one makes the file the smallest that is
  // too large. resize_file extends it without the test having to write that much data.
  std::filesystem::resize_file(big, (64u << 20) + 1);
  auto fifo = root_.path() / "pipe.json";
  // Nobody opens the other end of the pipe. An ordinary open for reading would wait for a writer,
  // so a mistake here shows as a test that hangs and not as a wrong text.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto real = root_.path() / "real.json";
  { std::ofstream(real) << "{}"; }
  auto link = root_.path() / "link.json";
  // The link leads to a small regular file, so only the link itself can be the reason for the
  // refusal; following it would give a different error.
  std::filesystem::create_symlink(real, link);
  struct Row {
    const char* name;
    std::filesystem::path path;
    std::string error;
  };
  const Row rows[] = {
      {"a directory", root_.path(), "读取文件失败: 不是普通文件"},
      {"a FIFO (never waited on)", fifo, "读取文件失败: 不是普通文件"},
      {"a file over 64 MiB", big, "读取文件失败: 文件超过 64 MiB"},
      {"a link put in the chosen file's place", link, "读取文件失败: 不是普通文件"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dialogs_->choose({row.path});
    auto answer = call("import_settings");
    EXPECT_FALSE(answer.resolved);
    // The size limit has its own text. The folder, the pipe and the link share one, as none of
    // them is a regular file.
    EXPECT_EQ(answer.text, row.error);
  }
}

}  // namespace
}  // namespace tessaline::commands
