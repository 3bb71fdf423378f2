// The real program, started as a user starts it, with HOME and the XDG folders in a temporary
// folder: browser mode ended through close_app, and (with a display) window mode ended by
// SIGTERM, the desktop's way of ending a program. After each start "backend.log" holds the
// session header and nothing that set-up emitted before its logging step.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "utils/http_client.hpp"

extern char** environ;

namespace tessaline {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::read_text;
using testing::split_lines;
using testing::TempDir;

const char* program_path() {
  const char* path = std::getenv("TESSALINE_BIN");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

bool display_present() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

//! One run of the program in a home of its own; stdout and stderr go to files there.
class ProgramRun {
 public:
  ProgramRun() = default;
  void start(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& settings) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      auto equals = text.find('=');
      if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const char* variable : {"TESSALINE_LOG", "TESSALINE_SECRET_KEY", "USERPROFILE", "ENABLE_EMBEDDED_SERVER"})
      environment.erase(variable);
    environment["HOME"] = home().string();
    environment["XDG_CONFIG_HOME"] = (home() / ".config").string();
    environment["XDG_DATA_HOME"] = (home() / ".local" / "share").string();
    environment["XDG_CACHE_HOME"] = (home() / ".cache").string();
    for (const auto& [name, value] : settings) environment[name] = value;
    std::vector<std::string> pairs;
    for (const auto& [name, value] : environment) pairs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& pair : pairs) envp.push_back(pair.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{program_path()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) pid_ = -1;
  }
  ~ProgramRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool started() const { return pid_ > 0; }
  std::filesystem::path home() const { return home_.path(); }
  std::filesystem::path stdout_path() const { return home() / "stdout.txt"; }
  std::filesystem::path stderr_path() const { return home() / "stderr.txt"; }
  std::filesystem::path backend_log() const {
    return home() / ".local" / "share" / "tessaline" / "logs" / "backend.log";
  }

  //! Waits until `done` holds while the program runs; false when it ended or time ran out.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      if (exited_status_now()) return done();
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }

  //! The exit status once the process ended within `timeout`; none if it still runs or died by a signal.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (exited_status_now() || pid_ <= 0) break;
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }

  void terminate() const { ::kill(pid_, SIGTERM); }

  //! The page address that browser mode prints on stdout.
  std::optional<std::string> page_url() const {
    for (const auto& line : split_lines(read_text(stdout_path())))
      if (line.starts_with("http://")) return line;
    return std::nullopt;
  }

  //! The records of backend.log, reduced to "LEVEL target: message".
  std::vector<std::string> log_records() const {
    return testing::record_summaries(split_lines(read_text(backend_log())));
  }

 private:
  bool exited_status_now() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
    return true;
  }

  TempDir home_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

//! What a shell command printed; empty when it cannot run.
std::string output_of(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[4096];
    while (std::size_t count = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, count);
    ::pclose(pipe);
  }
  return output;
}

void expect_session_header(const ProgramRun& run) {
  auto lines = split_lines(read_text(run.backend_log()));
  ASSERT_GE(lines.size(), 8u) << read_text(run.stderr_path());
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(80, '='));
  EXPECT_EQ(lines[2], "=== 后端日志会话开始 ===");
  EXPECT_TRUE(lines[3].starts_with("Session ID: session-")) << lines[3];
  EXPECT_EQ(lines[5], "版本: 0.9.9");
  EXPECT_EQ(lines[6], "平台: linux x86_64");
  EXPECT_EQ(lines[7], std::string(80, '='));
}

void write_broken_config_file(const ProgramRun& run) {
  std::filesystem::create_directories(run.home() / ".config" / "tessaline");
  std::ofstream(run.home() / ".config" / "tessaline" / "config.json") << "{";
}

//! POST /ipc/<command> with the page's key; the status code.
long call_command(const std::string& page_url, const std::string& command) {
  auto hash = page_url.find("/#key=");
  auto client = utils::HttpClient::build({});
  if (hash == std::string::npos || !client) return -1;
  utils::HttpRequest request;
  request.method = utils::HttpMethod::Post;
  request.url = page_url.substr(0, hash) + "/ipc/" + command;
  request.headers = {{"Content-Type", "application/json"}, {"X-Invoke-Key", page_url.substr(hash + 6)}};
  request.body = "{}";
  auto response = client->send(request);
  return response ? response->status : -1;
}

// Without a filter the stored preferences' level decides, and the defaults' is ERROR: only the
// broken config.json, read after the logging step, reaches the file; the warning a step before it
// held waits for the level and is dropped. With a filter that passes every level, the held
// warning comes first, then the logger's own start record: no record below warnings of the
// earlier steps got in.
struct FilterRow {
  std::optional<std::string> filter;
  std::function<void(const std::vector<std::string>&)> check;
};

// Browser mode has no main window to size, so its set-up holds that step's warning; a window has one.
std::vector<FilterRow> filter_rows(bool window_mode) {
  std::vector<std::string> held;
  if (!window_mode) held.push_back("WARN Tessaline: 无法获取主窗口，跳过响应式大小设置");
  return {
      {std::nullopt,
       [](const std::vector<std::string>& records) {
         EXPECT_THAT(records,
                     ::testing::ElementsAre("ERROR Tessaline: Failed to initialize config: 创建配置管理器失败: "
                                            "解析配置文件失败: EOF while parsing an object at line 1 column 1"));
       }},
      {"trace",
       [held](const std::vector<std::string>& records) {
         ASSERT_THAT(records.size(), ::testing::Ge(held.size() + 1));
         for (std::size_t index = 0; index < held.size(); ++index) EXPECT_EQ(records[index], held[index]);
         EXPECT_EQ(records[held.size()], "INFO Tessaline::utils::logger: 📝 后端日志系统已启动 [生产环境]");
         EXPECT_THAT(records, ::testing::Contains("INFO Tessaline: Application setup completed"));
         for (const auto& record : std::vector<std::string>(records.begin() + held.size(), records.end())) {
           EXPECT_THAT(record, Not(HasSubstr("Application setup started")));
           EXPECT_THAT(record, Not(HasSubstr("持久化管理器")));
           EXPECT_THAT(record, Not(HasSubstr("加密服务")));
           EXPECT_THAT(record, Not(HasSubstr("窗口")));
         }
       }},
  };
}

TEST(ProgramStartTest, BrowserModeStartEndedByCloseApp) {
  if (program_path() == nullptr) GTEST_SKIP() << "TESSALINE_BIN not set";
  for (const auto& row : filter_rows(false)) {
    SCOPED_TRACE(row.filter.value_or("default filter"));
    std::map<std::string, std::string> settings;
    if (row.filter) settings["TESSALINE_LOG"] = *row.filter;
    ProgramRun run;
    write_broken_config_file(run);
    run.start({"--serve", "--port", "0"}, settings);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for([&] { return run.page_url().has_value(); })) << read_text(run.stderr_path());
    EXPECT_EQ(call_command(*run.page_url(), "close_app"), 200);
    EXPECT_EQ(run.wait_exit(), std::optional<int>(0)) << read_text(run.stderr_path());
    EXPECT_TRUE(read_text(run.stderr_path()).starts_with("Starting Tessaline v0.9.9\n"));
    expect_session_header(run);
    row.check(run.log_records());
  }
}

TEST(ProgramStartTest, WindowModeStartEndedBySigterm) {
  if (program_path() == nullptr) GTEST_SKIP() << "TESSALINE_BIN not set";
  if (!display_present()) GTEST_SKIP() << "no display";
  for (const auto& row : filter_rows(true)) {
    SCOPED_TRACE(row.filter.value_or("default filter"));
    std::map<std::string, std::string> settings;
    if (row.filter) settings["TESSALINE_LOG"] = *row.filter;
    ProgramRun run;
    write_broken_config_file(run);
    run.start({}, settings);
    ASSERT_TRUE(run.started());
    // The configuration file is read after the window step: once its record is in, set-up ran.
    ASSERT_TRUE(run.wait_for([&] {
      return read_text(run.backend_log()).find("Failed to initialize config") != std::string::npos;
    })) << read_text(run.stderr_path());
    EXPECT_THAT(read_text(run.stderr_path()), Not(HasSubstr("browser mode")));
    // As the X server sees it: set-up sized and centred the real window for the 1920x1080 screen.
    if (output_of("xwininfo -root").find("-geometry 1920x1080+0+0") != std::string::npos) {
      std::string window_line;
      bool placed = run.wait_for(
          [&] {
            for (const auto& line : split_lines(output_of("xwininfo -root -tree")))
              if (line.find("\"Tessaline\": (\"tessaline\"") != std::string::npos) window_line = line;
            return window_line.find(" 1440x810+240+135 ") != std::string::npos;
          },
          5s);
      EXPECT_TRUE(placed) << window_line;
    }
    run.terminate();
    EXPECT_EQ(run.wait_exit(), std::optional<int>(0)) << read_text(run.stderr_path());
    expect_session_header(run);
    row.check(run.log_records());
  }
}

// --help and --version answer on the terminal and end at once: no window, no server, no log.
TEST(ProgramStartTest, HelpAndVersionPrintAndExit) {
  if (program_path() == nullptr) GTEST_SKIP() << "TESSALINE_BIN not set";
  struct Row {
    const char* argument;
    const char* expected;
  };
  for (const Row& row : {Row{"--help", "Usage: tessaline [--serve [--port N]] [--help] [--version]\n"},
                         Row{"--version", "Tessaline 0.9.9\n"}}) {
    SCOPED_TRACE(row.argument);
    ProgramRun run;
    run.start({row.argument}, {});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.wait_exit(), std::optional<int>(0)) << read_text(run.stderr_path());
    EXPECT_TRUE(read_text(run.stdout_path()).starts_with(row.expected)) << read_text(run.stdout_path());
    EXPECT_FALSE(std::filesystem::exists(run.backend_log()));
  }
}

// A command line the program cannot follow says what is wrong and shows the usage on stderr, and
// the program ends with status 2 before it opens a window, a server or its log.
TEST(ProgramStartTest, UnknownOptionsPrintTheUsageAndEndWithStatus2) {
  if (program_path() == nullptr) GTEST_SKIP() << "TESSALINE_BIN not set";
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Row rows[] = {
      {"unknown option", {"--serve", "--bogus"}, "tessaline: unknown option --bogus\n"},
      {"unknown short option", {"-x"}, "tessaline: unknown option -x\n"},
      {"option with a value glued on", {"--port=8080"}, "tessaline: unknown option --port=8080\n"},
      {"stray argument", {"--serve", "file.sql"}, "tessaline: unexpected argument file.sql\n"},
      {"port without its value", {"--serve", "--port"}, "tessaline: --port needs a value\n"},
      {"port out of range", {"--serve", "--port", "70000"}, "tessaline: invalid --port value 70000\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProgramRun run;
    run.start(row.arguments, {});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.wait_exit(), std::optional<int>(2)) << read_text(run.stderr_path());
    EXPECT_EQ(read_text(run.stderr_path()),
              std::string(row.reason) +
                  "Usage: tessaline [--serve [--port N]] [--help] [--version]\n"
                  "\n"
                  "Without options the desktop window opens; with no display available the program serves itself\n"
                  "to a browser as with --serve.\n"
                  "\n"
                  "  --serve     serve the program to a browser on 127.0.0.1 and print the page's address\n"
                  "  --port N    the port for --serve (default: a free one)\n"
                  "  --help      print this text and exit\n"
                  "  --version   print the version and exit\n");
    EXPECT_EQ(read_text(run.stdout_path()), "");
    EXPECT_FALSE(std::filesystem::exists(run.backend_log()));
  }
}

}  // namespace
}  // namespace tessaline
