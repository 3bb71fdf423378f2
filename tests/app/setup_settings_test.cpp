/*
 * Checks how stored settings and preferences are read at start-up, and that setup_app puts the
 * results to use. The reading tests write a file into a temporary configuration folder, load it
 * through a new PersistenceStorage, then compare the values taken and the log record that gives
 * the reason for any default. The last test runs the whole set-up in a child process and inspects
 * the registered stores, the installed menu and a simulated click. All of them rely on the fixture
 * having pointed XDG_CONFIG_HOME at the temporary folder before a persistence manager is created.
 */
#include "app/setup_settings.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/setup.hpp"
#include "support/fake_shell.hpp"
#include "services/menu/native_menu.hpp"
#include "support/test_support.hpp"
#include "ipc/state_registry.hpp"
#include "utils/error.hpp"

namespace tessaline::app {
namespace {

namespace fs = std::filesystem;
using services::settings::AppSettings;
using services::settings::PersistenceStorage;
using services::settings::UserPreferences;
using tessaline::testing::LogCapture;
using tessaline::testing::read_text;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using utils::Json;

// Gives each test its own configuration folder and a fixed locale, so neither the user's files nor
// the machine's language can affect the expected values.
class SetupSettingsTest : public ::testing::Test {
 protected:
  // The folder is created here because write() opens files in it without creating parents, and a
  // failed open would go unnoticed there.
  SetupSettingsTest() : config_home_("XDG_CONFIG_HOME", root_.path().string()), locale_("LC_ALL", "en_US.UTF-8") {
    fs::create_directories(dir());
  }
  fs::path dir() const { return root_.path() / "tessaline"; }
  // The log records show paths in double quotes, so the expected reasons are built the same way.
  std::string quoted(std::string_view name) const { return "\"" + (dir() / name).string() + "\""; }
  void write(std::string_view name, std::string_view text) const {
    // Binary mode keeps the bytes as given, which the byte-order mark and invalid UTF-8 rows need.
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // the code under test opens it.
    std::ofstream(dir() / name, std::ios::binary) << text;
  }

  // Must stay the first member: members are initialized in declaration order, and config_home_
  // takes its value from this folder's path. Destruction runs in reverse, so the environment
  // guards go before the folder does.
  TempDir root_;
  ScopedEnv config_home_;
  ScopedEnv locale_;
};

//! The default settings as a document, with one change made by `edit`.
std::string settings_document(const std::function<void(Json&)>& edit) {
  // Starting from the real defaults keeps the document complete, so a row differs from a full file
  // by exactly what its edit does.
  auto document = utils::to_json_value(services::settings::default_app_settings());
  edit(document);
  return document.dump(2);
}

// Rows fall into three groups: no file, a file that is read (empty reason), and an unreadable file
// that is set aside under a new name. A missing key, a wrong type or an unknown key still counts
// as read.
TEST_F(SetupSettingsTest, SettingsFileOrTheDefaultsWithTheReason) {
  struct Row {
    std::string what;
    std::optional<std::string> file;  // nullopt: no file
    std::string reason;               // empty: the file is read
    std::string theme;                // of the settings taken
    bool set_aside = false;           // unreadable: moved to "app_settings.json.bak"
  };
  // Rows with a section given twice are built by cutting the document's opening brace with
  // substr(1) and putting `{"general": {}, ` in front, so "general" appears first empty and then
  // with its full contents. They expect the theme "system", which is also the default, so they
  // show that the file is accepted rather than which copy wins.
  const Row rows[] = {
      {"no file", std::nullopt, "配置文件不存在: " + quoted("app_settings.json"), "system"},
      {"a valid file", settings_document([](Json& d) { d["general"]["theme"] = "dark"; }), "", "dark"},
      {"extra keys", settings_document([](Json& d) {
         d["general"]["theme"] = "x";
         // An unknown top-level key must not cause the file to be refused.
         d["later"] = {1, 2};
       }),
       "", "x"},
      // A file from before a key existed keeps its values; the keys it lacks take their defaults.
      {"one section missing", settings_document([](Json& d) {
         d["general"]["theme"] = "dark";
         d.erase("monitoring");
       }),
       "", "dark"},
      {"a key missing", settings_document([](Json& d) {
         d["general"]["theme"] = "old";
         d["query"].erase("lazy_loading_batch_size");
       }),
       "", "old"},
      // One value of the wrong type costs only its own key.
      {"a key missing and a wrong type", settings_document([](Json& d) {
         // The number 5 cannot be a theme, so "system" is expected, while the empty reason says
         // that the file as a whole still loads despite the missing key.
         d["general"]["theme"] = 5;
         d["editor"]["font_size"] = 17;
         d["query"].erase("lazy_loading_batch_size");
       }),
       "", "system"},
      // A section given twice is read leniently too: the values of one of them are taken.
      {"a key missing and a section twice",
       "{\"general\": {}, " + settings_document([](Json& d) { d["query"].erase("timeout"); }).substr(1), "", "system"},
      {"empty", "", "解析配置文件失败: " + quoted("app_settings.json"), "system", true},
      {"not JSON", "theme = dark", "解析配置文件失败: " + quoted("app_settings.json"), "system", true},
      {"byte-order mark", "\xEF\xBB\xBF" + settings_document([](Json&) {}),
       "解析配置文件失败: " + quoted("app_settings.json"), "system", true},
      {"a section given twice", "{\"general\": {}, " + settings_document([](Json&) {}).substr(1), "", "system"},
      {"not UTF-8", "{\"x\": \"\xFF\"}", "读取配置文件失败: " + quoted("app_settings.json"), "system", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share one folder, so the file and its backup from the row before are removed;
    // otherwise "no file" or the backup check could be decided by leftovers.
    fs::remove(dir() / "app_settings.json");
    fs::remove(dir() / "app_settings.json.bak");
    if (row.file) write("app_settings.json", *row.file);
    // A temporary file left by a failed save plays no part.
    write("app_settings.tmp", "{");
    LogCapture log;
    PersistenceStorage persistence(utils::PersistenceManager::create().value());
    auto settings = read_app_settings_file(persistence);
    EXPECT_EQ(settings.general.theme, row.theme);
    EXPECT_EQ(settings.general.language, "en-US");
    // Only a file that was set aside is worth a warning; a missing one is normal on a first start.
    // The "empty" row therefore expects "WARN Tessaline: 📝 使用默认应用设置 (原因: 解析配置文件失败: ...)", and "no
    // file" the same form with INFO and its own reason.
    auto expected = row.reason.empty() ? std::string("INFO Tessaline: ✅ 从文件加载应用设置成功")
                                       : (row.set_aside ? "WARN" : "INFO") +
                                             std::string(" Tessaline: 📝 使用默认应用设置 (原因: ") + row.reason + ")";
    EXPECT_THAT(log.records(), ::testing::Contains(expected));
    if (row.set_aside) {
      // The backup must hold the exact bytes of the unreadable file, so the user's text can still
      // be recovered.
      EXPECT_EQ(read_text(dir() / "app_settings.json.bak"), *row.file) << "kept before any save replaces it";
      EXPECT_FALSE(fs::exists(dir() / "app_settings.json"));
    } else if (row.file) {
      EXPECT_EQ(read_text(dir() / "app_settings.json"), *row.file) << "the file is left as it was";
    } else {
      EXPECT_FALSE(fs::exists(dir() / "app_settings.json"));
    }
  }
}

TEST_F(SetupSettingsTest, AnOlderSettingsFileKeepsItsValuesAndNamesWhatWasDefaulted) {
  write("app_settings.json", settings_document([](Json& d) {
          d["editor"]["font_size"] = 20;
          d["query"]["timeout"] = 7;
          d["query"].erase("enable_lazy_loading");
          d["query"].erase("lazy_loading_batch_size");
          // Leaving out startup_connection is not reported: the exact record expected below names
          // the other missing entries but not this one.
          d["general"].erase("startup_connection");
          // A section that is missing as a whole is reported once by its own name, not key by key.
          d.erase("monitoring");
        }));
  LogCapture log;
  PersistenceStorage persistence(utils::PersistenceManager::create().value());
  auto settings = read_app_settings_file(persistence);
  auto defaults = services::settings::default_app_settings();
  // The values 20 and 7 were set by the edit above and sit beside keys that were removed from the
  // same file, so they show that filling in defaults does not overwrite what the file holds.
  EXPECT_EQ(settings.editor.font_size, 20u);
  EXPECT_EQ(settings.query.timeout, 7u);
  EXPECT_EQ(settings.query.enable_lazy_loading, defaults.query.enable_lazy_loading);
  EXPECT_EQ(settings.query.lazy_loading_batch_size, defaults.query.lazy_loading_batch_size);
  EXPECT_EQ(settings.monitoring, defaults.monitoring);
  EXPECT_THAT(log.records(),
              ::testing::IsSupersetOf(std::vector<std::string>{
                  "WARN Tessaline: 应用设置文件缺少以下设置项，已使用默认值: monitoring, query.enable_lazy_loading, "
                  "query.lazy_loading_batch_size",
                  "INFO Tessaline: ✅ 从文件加载应用设置成功"}));
}

// Each row damages one key of an otherwise good file. That key must fall back to its default and
// be named in a warning, while the rest of the file stays in force.
TEST_F(SetupSettingsTest, OneBadValueTakesTheDefaultForItsKeyOnly) {
  struct Row {
    const char* name;
    std::function<void(Json&)> edit;
    std::string rejected;
  };
  const Row rows[] = {
      {"a text for a number", [](Json& d) { d["editor"]["font_size"] = "big"; }, "editor.font_size"},
      {"out of range", [](Json& d) { d["query"]["timeout"] = -1; }, "query.timeout"},
      {"a number for a switch", [](Json& d) { d["security"]["controller"]["allow_drop_statements"] = 1; },
       "security.controller.allow_drop_statements"},
      {"a list for a text", [](Json& d) { d["general"]["language"] = Json::array(); }, "general.language"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write("app_settings.json", settings_document([&](Json& d) {
            // These two values differ from the row's damaged key and must survive. They are set
            // before row.edit, which gives the row the last word on the document.
            d["general"]["theme"] = "dark";
            d["visualization"]["color_scheme"] = "violet";
            row.edit(d);
          }));
    LogCapture log;
    PersistenceStorage persistence(utils::PersistenceManager::create().value());
    auto settings = read_app_settings_file(persistence);
    EXPECT_EQ(settings.general.theme, "dark");
    EXPECT_EQ(settings.visualization.color_scheme, "violet");
    auto value = utils::to_json_value(settings);
    auto defaults = utils::to_json_value(services::settings::default_app_settings());
    // The dotted name in the log becomes a JSON pointer, for example "editor.font_size" becomes
    // "/editor/font_size". One comparison on the JSON form then serves every row, whatever the
    // type of the field.
    auto pointer = Json::json_pointer("/" + std::regex_replace(row.rejected, std::regex("\\."), "/"));
    EXPECT_EQ(value[pointer], defaults[pointer]);
    EXPECT_THAT(log.records(),
                ::testing::Contains("WARN Tessaline: 应用设置文件中以下设置项的值无效，已使用默认值: " + row.rejected));
  }
}

TEST_F(SetupSettingsTest, PreferencesFileOrTheDefaultsWithTheReason) {
  auto defaults = utils::to_json_value(services::settings::default_user_preferences());
  auto without_logging = defaults;
  // A preferences file without the logging section must still load, with the logging defaults
  // filled in and its own layout kept.
  without_logging.erase("logging");
  without_logging["workspace"]["layout"] = "compact";
  struct Row {
    std::string what;
    std::optional<std::string> file;
    std::string reason;
    std::string layout;
  };
  // Unlike a section given twice in the settings file, a repeated key here makes the parse fail,
  // so neither "a" nor "b" is taken and the default layout "comfortable" applies.
  const Row rows[] = {
      {"no file", std::nullopt, "配置文件不存在: " + quoted("user_preferences.json"), "comfortable"},
      {"no logging member", without_logging.dump(), "", "compact"},
      {"empty", "", "解析配置文件失败: " + quoted("user_preferences.json"), "comfortable"},
      {"layout given twice", R"({"shortcuts":[],"workspace":{"layout":"a","layout":"b"}})",
       "解析配置文件失败: " + quoted("user_preferences.json"), "comfortable"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Clears the file of the row before, so that a row without a file really starts without one.
    fs::remove(dir() / "user_preferences.json");
    if (row.file) write("user_preferences.json", *row.file);
    LogCapture log;
    PersistenceStorage persistence(utils::PersistenceManager::create().value());
    auto preferences = read_user_preferences_file(persistence);
    EXPECT_EQ(preferences.workspace.layout, row.layout);
    // Holds for every row, because none of them supplies a logging section that could be used.
    EXPECT_EQ(preferences.logging, services::settings::default_logging_settings());
    // The reason is logged at INFO in all cases here, even for a file that cannot be parsed, where
    // the settings reader warns.
    auto expected = row.reason.empty() ? std::string("INFO Tessaline: ✅ 从文件加载用户偏好成功")
                                       : "INFO Tessaline: 📝 使用默认用户偏好 (原因: " + row.reason + ")";
    EXPECT_THAT(log.records(), ::testing::Contains(expected));
  }
  // The defaults of a first start.
  EXPECT_EQ(utils::to_json_value(services::settings::default_user_preferences())["workspace"]["panel_positions"],
            Json({{"left-panel", 25.0}, {"bottom-panel", 40.0}}));
}

// Stands in for the platform's menu. It keeps a copy of each menu it is given and the latest click
// handler, so the test can count installations and fire a click itself.
class RecordingMenuHost final : public services::menu::MenuHost {
 public:
  utils::Status set_app_menu(const services::menu::NativeMenu& menu) override {
    installed.push_back(menu);
    return {};
  }
  void set_menu_event_handler(EventHandler handler) override { this->handler = std::move(handler); }

  std::vector<services::menu::NativeMenu> installed;
  EventHandler handler;
};

TEST_F(SetupSettingsTest, SetupRegistersTheStoresAndInstallsTheMenu) {
  // Both values are read back after set-up: the language selects the menu compared below, and
  // "rose" proves that the registered store holds this file rather than the defaults.
  write("app_settings.json", settings_document([](Json& d) {
          d["general"]["language"] = "en-US";
          d["visualization"]["color_scheme"] = "rose";
        }));
  // Set-up installs the process-wide logger and hooks, so it runs in a child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit status, one bit for each failed part: 1 for the stores, 2
  // for the menu, 4 for the click. Status 6, for example, means that the stores were right and the
  // other two were not. The host is put in the registry before setup_app runs, since that is how
  // set-up gets hold of it.
  EXPECT_EXIT(
      {
        ipc::StateRegistry state;
        testing::FakeShell shell;
        auto host = std::make_shared<RecordingMenuHost>();
        state.manage<services::menu::MenuHost>(host);
        setup_app(state, shell, SetupDirs{dir(), root_.path() / "logs", root_.path() / "cache"});
        auto settings = state.get<services::settings::SettingsStorage>();
        auto preferences = state.get<services::settings::PreferencesStorage>();
        auto persistence = state.get<PersistenceStorage>();
        bool stores = settings && preferences && persistence &&
                      (*settings->lock())->visualization.color_scheme == "rose" &&
                      **preferences->record.lock() == services::settings::default_user_preferences() &&
                      (*persistence->lock())->config_dir() == dir();
        bool menu = host->installed.size() == 1 && host->installed[0].submenus[0].label == "File" &&
                    host->installed[0] == services::menu::build_native_menu("en-US", **settings->lock());
        // A click goes to the pages.
        bool clicks = false;
        if (host->handler) {
          // Calls the handler that set-up installed, so the whole way from the menu host to the
          // shell is covered.
          host->handler("view_query", {"main"});
          // The start-up port task may announce the front end's port meanwhile.
          std::vector<testing::FakeShell::Emitted> emitted;
          // Port events are dropped before counting; otherwise the check for exactly one event
          // would depend on timing.
          for (auto& event : shell.emitted())
            if (event.event != "port-event") emitted.push_back(std::move(event));
          clicks = emitted.size() == 1 && emitted[0].event == "menu-action" && emitted[0].payload == "navigate:/query";
        }
        std::_Exit((stores ? 0 : 1) | (menu ? 0 : 2) | (clicks ? 0 : 4));
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(dir() / "user_preferences.json")) << "set-up writes no state file";
}

}  // namespace
}  // namespace tessaline::app
