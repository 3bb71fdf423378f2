/*
 * Runs the application's set-up in child processes and checks the order of its steps, what it
 * registers, how it fails and what it logs. Fakes for the shell, the window and the service
 * factories print "step:" lines on stderr, which the parent compares with an expected journal.
 * Other tests read the log, the crash report or the folders that the child left behind. Parent and
 * child share one temporary folder, so the parent prepares the files first and inspects them once
 * the child has ended.
 */
#include "app/setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/main_window.hpp"
#include "services/connections/connection_service.hpp"
#include "services/database_version_detector.hpp"
#include "services/extensions/extension_records.hpp"
#include "services/settings/user_preferences.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_support.hpp"
#include "utils/encryption.hpp"
#include "utils/guarded.hpp"
#include "utils/persistence.hpp"
#include "utils/record_codec.hpp"
#include "ipc/shell_handle.hpp"
#include "ipc/state_registry.hpp"
#include "utils/error.hpp"

namespace tessaline::app {
namespace {

using tessaline::testing::read_text;
using tessaline::testing::split_lines;
using tessaline::testing::TempDir;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Accepts every call and does nothing. Tasks handed to run_after or run_blocking are dropped, so
// tests using this shell see just what set-up does directly.
class IdleShell : public ipc::ShellHandle {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
  void request_exit(int) override {}
  void run_after(std::chrono::milliseconds, std::function<void()>) override {}
  void run_blocking(std::function<void()>) override {}
};

//! Records of backend.log after its session header, reduced to "LEVEL target: message".
std::vector<std::string> records_after_header(const std::filesystem::path& log_file) {
  auto lines = split_lines(read_text(log_file));
  // A failed EXPECT does not stop the function, so the next check tests the size again before it
  // reads the third line.
  EXPECT_GE(lines.size(), 8u);
  EXPECT_EQ(lines.size() >= 3 ? lines[2] : "", "=== 后端日志会话开始 ===");
  return tessaline::testing::record_summaries(lines);
}

// Set-up installs process-wide hooks and the logger, so each run is a child process of its own.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fast style forks and carries on from this point, so the child works in the very folder
    // that the parent prepared and later inspects. A re-executed test would construct its own
    // root_.
    GTEST_FLAG_SET(death_test_style, "fast");
    std::filesystem::create_directories(root_.path() / "config");
    std::filesystem::create_directories(previews());
  }
  std::filesystem::path previews() const { return root_.path() / "cache" / "video_previews"; }
  // The config folder here is separate from the one the persistence manager uses: config.json is
  // looked for in this one, while preferences and settings live in "xdg-config/tessaline", found
  // through XDG_CONFIG_HOME.
  SetupDirs dirs() const {
    return SetupDirs{root_.path() / "config", root_.path() / "data" / "logs", root_.path() / "cache"};
  }
  //! The child's environment: everything below the test's folder.
  void use_test_home() const {
    ::setenv("HOME", root_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_.path() / "xdg-config").c_str(), 1);
    ::unsetenv("USERPROFILE");
    ::unsetenv("TESSALINE_SECRET_KEY");
  }
  // Runs a complete set-up with the default services, without a main window, and expects it to
  // return. The environment is changed inside the child, so no setting leaks into the parent or
  // the next run. An empty filter removes TESSALINE_LOG, so a value from the developer's shell
  // cannot change the outcome.
  void run_setup(const std::optional<std::string>& filter, const SetupDirs& dirs) {
    EXPECT_EXIT(
        {
          if (filter)
            ::setenv("TESSALINE_LOG", filter->c_str(), 1);
          else
            ::unsetenv("TESSALINE_LOG");
          use_test_home();
          ipc::StateRegistry state;
          IdleShell shell;
          setup_app(state, shell, dirs);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
  TempDir root_;
};

//! Set-up's journal: each fake notes what it was asked, on stderr, so that a child process can
//! hand the order back to the test.
void note(const std::string& entry) { std::fprintf(stderr, "step: %s\n", entry.c_str()); }

//! A window that does what it is asked and notes it.
class RecordingWindow : public MainWindowOps {
 public:
  utils::Status set_title(std::string_view title) override {
    note(fmt::format("window title {}", title));
    return {};
  }
  utils::Result<SystemTheme> theme() override { return SystemTheme::Light; }
  utils::Result<std::optional<MonitorInfo>> primary_monitor() override {
    // A 1920 by 1080 monitor at scale 1.0 leads to the expected window of 1440 by 810, three
    // quarters of each side.
    return std::optional(MonitorInfo{1920, 1080, 0, 0, 1.0});
  }
  utils::Status set_size(double width, double height) override {
    note(fmt::format("window size {}x{}", width, height));
    return {};
  }
  utils::Status center() override {
    note("window center");
    return {};
  }
  // Leaves no note, so a call to it would not show up in the journal.
  utils::Status set_position(double, double) override { return {}; }
};

// Notes the call and then builds a real service from the built-in default key, so the steps after
// it get a cipher that works.
std::expected<utils::EncryptionService, utils::Error> working_cipher() {
  note("cipher");
  return utils::EncryptionService::create(utils::secret_key_from_text(utils::DEFAULT_SECRET_KEY).value());
}

//! The lines the fakes noted, in order.
std::string journal(std::initializer_list<std::string> entries) {
  std::string text;
  // The entries are joined without gaps: "a" and "b" give "step: a", a line break, then "step: b".
  // Searching stderr for this text therefore also fails if another note or message comes between
  // two steps.
  for (const auto& entry : entries) text += "step: " + entry + "\n";
  return text;
}

using Persistence = utils::Guarded<utils::PersistenceManager>;

//! Which of the objects set-up registers are there already.
std::string registered_so_far(const ipc::StateRegistry& state) {
  // Used as a progress marker: the three flags turn true one after another, so the text shows how
  // far set-up had come when a fake was called.
  return fmt::format("connections {}, detector {}, persistence {}", state.get<services::ConnectionService>() != nullptr,
                     state.get<services::LockedDetector>() != nullptr, state.get<Persistence>() != nullptr);
}

//! A shell that notes the tasks set-up starts, and runs them at once.
class NotingShell : public IdleShell {
 public:
  // Keeps a reference, so the registry has to outlive the shell; the test declares it first.
  explicit NotingShell(const ipc::StateRegistry& state) : state_(state) {}
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    // The note is written before the task runs, and the task runs inside this call, so anything it
    // notes lands at a fixed place in the journal instead of depending on timing.
    note(fmt::format("task after {} ms with {}", delay.count(), registered_so_far(state_)));
    task();
  }

 private:
  const ipc::StateRegistry& state_;
};

TEST_F(SetupTest, StepsRunInOrderAndThePersistenceManagerIsRegistered) {
  // The factories and the shell note the registry's state when they are called, which pins each
  // step between two registrations. The persistence factory, for example, must see the connections
  // and the detector registered but no persistence manager yet. The notes written after setup_app
  // returns extend the same journal.
  EXPECT_EXIT(
      {
        use_test_home();
        ipc::StateRegistry state;
        NotingShell shell(state);
        RecordingWindow window;
        SetupServices services;
        services.main_window = &window;
        services.create_encryption_service = [&] {
          note("before the cipher: " + registered_so_far(state));
          return working_cipher();
        };
        services.create_persistence_manager = [&] {
          // Wraps the real factory, so the folder checked at the end of the test is really
          // created.
          note("before the persistence manager: " + registered_so_far(state));
          return utils::PersistenceManager::create();
        };
        setup_app(state, shell, dirs(), services);
        auto registered = state.get<Persistence>();
        note(registered ? "registered " + (*registered->lock())->config_dir().string() : "nothing registered");
        // The extension stores, created empty.
        bool stores =
            state.get<services::extensions::PluginStorage>() && state.get<services::extensions::ApiStorage>() &&
            state.get<services::extensions::WebhookStorage>() && state.get<services::extensions::AutomationStorage>();
        note(stores ? "extension stores" : "no extension stores");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      HasSubstr(journal({// The video server starts right after the old previews are cleaned up.
                         "task after 0 ms with connections false, detector false, persistence false",
                         "window title Tessaline", "window size 1440x810", "window center",
                         "before the cipher: connections false, detector false, persistence false", "cipher",
                         // The saved connections start loading right after the service is registered.
                         "task after 0 ms with connections true, detector false, persistence false",
                         "before the persistence manager: connections true, detector true, persistence false",
                         // The front end's port is reserved last.
                         "task after 0 ms with connections true, detector true, persistence true",
                         "registered " + (root_.path() / "xdg-config" / "tessaline").string(), "extension stores"})));
  // Checked in the parent, as lasting proof that the child's manager created its folder.
  EXPECT_TRUE(std::filesystem::is_directory(root_.path() / "xdg-config" / "tessaline"));
}

// Both ways for the cipher to fail must end the process with the set-up failure status, before the
// persistence step and with a crash report that carries the message.
TEST_F(SetupTest, FailingCipherEndsStartUpBeforeAnythingIsRegistered) {
  struct Row {
    std::string name;
    std::optional<std::string> secret_key;
    bool fake_self_test_failure;
    std::string failure;
  };
  // The first row replaces the factory with one that fails. The second keeps the default factory
  // and sets a key of the wrong length: "too-short" has 9 characters, which is the count in the
  // expected message.
  const std::vector<Row> rows = {
      {"self-test fails", std::nullopt, true, "Failed to create encryption service: 加密服务验证失败"},
      {"key setting unusable", "too-short", false,
       "Failed to create encryption service: 加密密钥无效: TESSALINE_SECRET_KEY 必须是 32 个 ASCII 字符（当前为 9 "
       "字节）"},
  };
  auto failed_self_test = []() -> std::expected<utils::EncryptionService, utils::Error> {
    return std::unexpected(utils::Error("加密服务验证失败"));
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both rows write to the same crash log, so it is removed first; otherwise an earlier entry
    // could satisfy the check below.
    std::filesystem::remove(root_.path() / ".tessaline_crash.log");
    // The "step: " notes here are traps: one is printed if the persistence factory is reached, the
    // other if setup_app returns. The matcher rejects stderr if either appears.
    EXPECT_EXIT(
        {
          use_test_home();
          if (row.secret_key) ::setenv("TESSALINE_SECRET_KEY", row.secret_key->c_str(), 1);
          ipc::StateRegistry state;
          IdleShell shell;
          SetupServices services;
          if (row.fake_self_test_failure) services.create_encryption_service = failed_self_test;
          services.create_persistence_manager = [] {
            // This factory should not be reached. If it is, the note makes the failure visible.
            note("persistence manager");
            return utils::PersistenceManager::create();
          };
          setup_app(state, shell, dirs(), services);
          note("set-up returned");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(SETUP_FAILURE_STATUS),
        ::testing::AllOf(HasSubstr("Tessaline Application Crash Report\n"),
                         HasSubstr("Error: failure at src/app/setup.cpp:"), HasSubstr(":\n" + row.failure + "\n"),
                         Not(HasSubstr("step: "))));
    // Reported through the crash hook: the entry survives in the crash log.
    EXPECT_THAT(read_text(root_.path() / ".tessaline_crash.log"), HasSubstr(row.failure + "\n\nPlease report"));
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "xdg-config" / "tessaline")) << "no later step ran";
  }
}

TEST_F(SetupTest, PersistenceManagerGetsOneRetry) {
  // Fails on the listed attempts; the real manager otherwise.
  auto flaky = [](std::set<int> failing) {
    // The callable owns its list and its counter, and is mutable so that the count carries over
    // from one call to the next. Each call to flaky starts again from zero.
    return [failing, attempt = 0]() mutable -> std::expected<utils::PersistenceManager, utils::Error> {
      ++attempt;
      note(fmt::format("persistence attempt {}", attempt));
      // The error has a cause, so the report can be checked for the joined text: the outer
      // message, a colon, then "disk gone".
      if (failing.contains(attempt))
        return std::unexpected(utils::Error("创建配置目录失败", utils::Error("disk gone")));
      return utils::PersistenceManager::create();
    };
  };
  // With {1}, attempt 1 fails and attempt 2 returns the real manager, so set-up must go on and
  // register it.
  EXPECT_EXIT(
      {
        use_test_home();
        ipc::StateRegistry state;
        IdleShell shell;
        SetupServices services;
        services.create_persistence_manager = flaky({1});
        setup_app(state, shell, dirs(), services);
        note(state.get<Persistence>() ? "registered" : "nothing registered");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      HasSubstr(journal({"persistence attempt 1", "persistence attempt 2", "registered"})));

  // With {1, 2, 3}, a third attempt would fail too and note itself. The missing "attempt 3" shows
  // that set-up gives up after the second failure.
  EXPECT_EXIT(
      {
        use_test_home();
        ipc::StateRegistry state;
        IdleShell shell;
        SetupServices services;
        services.create_persistence_manager = flaky({1, 2, 3});
        setup_app(state, shell, dirs(), services);
        note("set-up returned");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(SETUP_FAILURE_STATUS),
      ::testing::AllOf(HasSubstr(journal({"persistence attempt 1", "persistence attempt 2"})),
                       HasSubstr(":\n创建配置目录失败: disk gone\n"), Not(HasSubstr("attempt 3")),
                       Not(HasSubstr("set-up returned"))));
}

TEST_F(SetupTest, UncreatableConfigurationDirectoryIsFatalAfterTheRetry) {
  // A file where the folder's parent should be: creating it fails both times for real.
  { std::ofstream(root_.path() / "xdg-config") << "not a folder"; }
  // No factory is replaced here, so the message comes from the real attempt to create
  // "xdg-config/tessaline" below a regular file, which the system refuses with error 20, "Not a
  // directory".
  EXPECT_EXIT(
      {
        use_test_home();
        ipc::StateRegistry state;
        IdleShell shell;
        setup_app(state, shell, dirs());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(SETUP_FAILURE_STATUS),
      HasSubstr(":\n创建配置目录失败: Not a directory (os error 20)\n\nPlease report"));
}

TEST_F(SetupTest, RegistersTheVersionDetectorAsASharedObject) {
  // Status 2 means that the detector was not registered, 3 that it gave an unexpected result.
  // Nothing listens on the chosen port, so the detection has to fail, yet the result must list
  // three tried methods, which shows that the registered object really works.
  EXPECT_EXIT(
      {
        use_test_home();
        ipc::StateRegistry state;
        IdleShell shell;
        setup_app(state, shell, dirs());
        auto detector = state.get<services::LockedDetector>();
        if (!detector) std::_Exit(2);
        services::DetectionRequest request;
        request.host = "127.0.0.1";
        request.port = tessaline::testing::closed_loopback_port();
        auto result = detector->detect(request);
        std::_Exit(!result.success && result.tried_methods.size() == 3 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// The level comes from the preferences file, and each row counts which levels reach the log. The
// unfinished config.json makes every run log an error, so even the strictest level has something
// to keep.
TEST_F(SetupTest, TheStoredLogLevelDecidesWhatTheLogKeeps) {
  { std::ofstream(root_.path() / "config" / "config.json") << "{"; }
  auto stale = previews() / "old.mp4";
  { std::ofstream(stale) << "x"; }
  // The preview is backdated by 48 hours so that the clean-up treats it as old. It is written
  // once, before the loop, and must be gone by the end.
  std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  const std::string no_window = "WARN Tessaline: 无法获取主窗口，跳过响应式大小设置";
  const std::string config_failure =
      "ERROR Tessaline: Failed to initialize config: 创建配置管理器失败: 解析配置文件失败: "
      "EOF while parsing an object at line 1 column 1";
  auto preferences_file = root_.path() / "xdg-config" / "tessaline" / "user_preferences.json";
  struct Row {
    std::optional<std::string> level;  // nullopt: no preferences file, the defaults
    std::vector<std::string> kept;     // every record of these levels, in order
    std::set<std::string> levels;
  };
  // A row with an empty kept list checks the levels but not the full text. The row without a file
  // expects the same as "ERROR", so that is the default level, and "warn" shows that lower case is
  // accepted.
  const Row rows[] = {
      {std::nullopt, {config_failure}, {"ERROR"}},
      {"ERROR", {config_failure}, {"ERROR"}},
      {"warn", {no_window, config_failure}, {"ERROR", "WARN"}},
      {"INFO", {}, {"ERROR", "WARN", "INFO"}},
      {"DEBUG", {}, {"ERROR", "WARN", "INFO", "DEBUG"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level.value_or("no file"));
    // Removes the preferences of the row before, so a row without a level really runs on the
    // defaults.
    std::filesystem::remove(preferences_file);
    if (row.level) {
      auto preferences = services::settings::default_user_preferences();
      preferences.logging.level = *row.level;
      std::filesystem::create_directories(preferences_file.parent_path());
      // The temporary stream closes at the end of this statement, so the file is complete before
      // the child starts.
      std::ofstream(preferences_file) << utils::to_indented_json_text(preferences);
    }
    run_setup(std::nullopt, dirs());
    // All rows log to the same folder. The exact lists below match only if the records read come
    // from a single run; otherwise the second row would find the error twice.
    auto records = records_after_header(root_.path() / "data" / "logs" / "backend.log");
    std::set<std::string> levels;
    // The level is the text before the first space, so "ERROR Tessaline: ..." yields "ERROR".
    for (const auto& record : records) levels.insert(record.substr(0, record.find(' ')));
    EXPECT_EQ(levels, row.levels);
    if (!row.kept.empty()) EXPECT_THAT(records, ElementsAreArray(row.kept));
    EXPECT_THAT(records, ::testing::Contains(config_failure));
  }
  EXPECT_FALSE(std::filesystem::exists(stale)) << "the clean-up step ran";
  // A config file that cannot be parsed is reported but left as it was.
  EXPECT_EQ(read_text(root_.path() / "config" / "config.json"), "{");
}

TEST_F(SetupTest, InfoFilterShowsTheStepsAfterLogging) {
  auto unresolved = dirs();
  unresolved.local_data_dir = std::unexpected(utils::Error(std::string("no cache folder")));
  // The filter from the environment takes effect over the default level: without it and without a
  // preferences file, only errors would be kept, as the test above shows.
  run_setup("info", unresolved);
  auto records = records_after_header(root_.path() / "data" / "logs" / "backend.log");
  // The list is exact and in order, so a new INFO record in set-up has to be added here too.
  EXPECT_THAT(records,
              ElementsAreArray(std::vector<std::string>{
                  "WARN Tessaline: Failed to cleanup temp video files: Failed to get cache directory",
                  "WARN Tessaline: 无法获取主窗口，跳过响应式大小设置",
                  "INFO Tessaline::utils::logger: 📝 后端日志系统已启动 [生产环境]",
                  "INFO Tessaline::utils::logger: 日志目录: \"" + (root_.path() / "data" / "logs").string() + "\"",
                  "INFO Tessaline: 日志系统初始化成功",
                  "INFO Tessaline::config: 初始化应用配置",
                  "INFO Tessaline::config: 配置文件不存在，使用默认配置",
                  "INFO Tessaline::config: 应用配置初始化成功",
                  "INFO Tessaline::services::port_manager: 端口管理器初始化完成",
                  "INFO Tessaline: Application setup completed",
              }))
      << "warnings from before the logging step are held and written once the logger runs";
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "config" / "config.json")) << "set-up writes no config file";
}

TEST_F(SetupTest, LoggerFailureGoesToStderrAndSetupContinues) {
  auto broken = dirs();
  // SetupDirs can carry an error in place of a path, which lets a test imitate a folder that could
  // not be resolved.
  broken.logs_dir = std::unexpected(utils::Error(std::string("no data folder")));
  // Status 3 is reached only when setup_app returns, which tells a set-up that carried on from one
  // that ended the process itself. The message is looked for on stderr because there is no log
  // file to hold it.
  EXPECT_EXIT(
      {
        use_test_home();
        ipc::StateRegistry state;
        IdleShell shell;
        setup_app(state, shell, broken);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "Failed to initialize logger: no data folder\n");
}

}  // namespace
}  // namespace tessaline::app
