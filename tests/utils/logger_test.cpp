/*
 * Runs the logger in temporary directories and compares backend.log, the progress lines on stdout
 * and the returned errors with exact texts. The logger is state shared by the whole process, so
 * tests either pair init_logger with reset_logger_for_tests or hold a LogCapture and read its
 * records. A log call has to get past a level gate before its arguments are evaluated, and then
 * past a filter that weighs its target, which comes from the file path or a LOG_TARGET constant.
 * The LogFilter tests at the end parse directive lists directly and need no running logger.
 */
#include "utils/logger.hpp"

#include <unistd.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_context/platform.hpp"
#include "support/test_support.hpp"
#include "utils/logger_init.hpp"
#include "utils/log_filter.hpp"

namespace tessaline::utils {
namespace {

using tessaline::testing::LogCapture;
using tessaline::testing::read_text;
using tessaline::testing::ScopedEnv;
using tessaline::testing::split_lines;
using tessaline::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The target follows from the file; evaluated by the compiler.
static_assert(log_detail::target_from_file("src/services/port_manager.cpp").view() ==
              "Tessaline::services::port_manager");
static_assert(log_detail::target_from_file("src/database/influxdb/v1_driver.cpp").view() ==
              "Tessaline::database::influxdb::v1_driver");
// Neither src/app/setup.cpp nor src/main.cpp adds a module part, so their records carry the bare
// root target.
static_assert(log_detail::target_from_file("src/app/setup.cpp").view() == "Tessaline");
static_assert(log_detail::target_from_file("src/main.cpp").view() == "Tessaline");
// The path holds two src directories and the last one counts: the target starts at utils, so the
// place of the checkout does not show up in it.
static_assert(log_detail::target_from_file("/home/dev/src/tessaline/src/utils/logger.cpp").view() ==
              "Tessaline::utils::logger");
// A target given as text is used as it stands and the file path has no say.
static_assert(log_detail::target_of(std::string_view("Tessaline::config"), "src/config/x.cpp").view() ==
              "Tessaline::config");

// Levels are padded to five characters, hence the leading space in " WARN" and " INFO". The
// timestamp has a fixed width too: 26 characters up to the Z, which the cut in
// RecordLineCarriesTargetFileAndLine relies on.
const std::regex RECORD_LINE(
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (ERROR| WARN| INFO|DEBUG|TRACE) \S+: \S+:\d+: .*$)");

TEST(LoggerTest, StartWritesSessionHeaderOverTheOldLog) {
  TempDir dir;
  auto logs = dir.path() / "logs";
  std::filesystem::create_directories(logs);
  { std::ofstream(logs / "backend.log") << "old run\n"; }
  { std::ofstream(logs / "other.log") << "kept\n"; }
  // With the variable unset the default filter applies. A value inherited from the shell, such as
  // info, would add the start records and break the line count below.
  ScopedEnv filter("TESSALINE_LOG", std::nullopt);
  // A logger left running by an earlier test would make init_logger fail, because its name is
  // still registered. The same holds between the two starts in this test.
  reset_logger_for_tests();
  auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(init_logger(logs));
  reset_logger_for_tests();

  auto lines = split_lines(read_text(logs / "backend.log"));
  ASSERT_EQ(lines.size(), 8u) << "the default filter drops the start-up info records";
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(80, '='));
  EXPECT_EQ(lines[2], "=== 后端日志会话开始 ===");
  EXPECT_EQ(lines[3].substr(0, 20), "Session ID: session-");
  // The prefix checked above is 20 characters long, so the number of Unix seconds starts at index
  // 20.
  auto seconds = std::stoll(lines[3].substr(20));
  // The clock may tick over between taking the time and writing the header, hence the tolerance of
  // two seconds.
  EXPECT_NEAR(seconds, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count(), 2);
  EXPECT_TRUE(std::regex_match(lines[4],
                               std::regex(R"(时间: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << lines[4];
  EXPECT_EQ(lines[5], fmt::format("版本: {}", app_context::PRODUCT_VERSION));
  EXPECT_EQ(lines[6], fmt::format("平台: {} {}", app_context::PLATFORM_OS, app_context::PLATFORM_ARCH));
  EXPECT_EQ(lines[7], std::string(80, '='));
  EXPECT_EQ(read_text(logs / "other.log"), "kept\n");
  EXPECT_EQ(read_text(logs / "backend.log.1"), "old run\n") << "the previous session's log is kept";

  // Only the one session before is kept.
  ASSERT_TRUE(init_logger(logs));
  reset_logger_for_tests();
  EXPECT_THAT(read_text(logs / "backend.log.1"), ::testing::HasSubstr("=== 后端日志会话开始 ==="));
  // The three entries are backend.log, backend.log.1 and other.log. A second start that numbered
  // its backups onwards would leave four.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs), std::filesystem::directory_iterator()), 3);
}

TEST(LoggerTest, ProgressLinesOfAFreshStart) {
  TempDir dir;
  // Neither "a" nor "logs" exists yet, so the start has to create the whole chain of directories.
  auto logs = dir.path() / "a" / "logs";
  // An unusable filter does not stop the start; the default level is used, as the WARN line in the
  // expected output shows.
  ScopedEnv filter("TESSALINE_LOG", "not-a-level");
  reset_logger_for_tests();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(init_logger(logs));
  auto out = split_lines(::testing::internal::GetCapturedStdout());
  reset_logger_for_tests();
  // Three lines with paths and platform values are checked one by one, the other twelve as a list.
  // A new progress line in init_logger has to be added here as well.
  ASSERT_EQ(out.size(), 15u);
  EXPECT_EQ(out[0], "🔍 [Logger] 日志目录: " + logs.string());
  EXPECT_EQ(out[1], "🔍 [Logger] 当前工作目录: " + std::filesystem::current_path().string());
  EXPECT_EQ(out[2], fmt::format("🔍 [Logger] 操作系统: {} {}", app_context::PLATFORM_OS, app_context::PLATFORM_ARCH));
  // No old file: nothing was deleted, and clearing still reports success.
  std::vector<std::string> rest(out.begin() + 3, out.end());
  EXPECT_THAT(
      rest,
      ElementsAre("✅ [Logger] 日志目录创建成功", "✅ [Logger] 清除旧日志成功", "✅ [Logger] 写入会话标记成功",
                  "🔍 [Logger] 开始配置日志系统...", "🔍 [Logger] 日志文件路径: " + (logs / "backend.log").string(),
                  "✅ [Logger] 文件 appender 创建成功", "✅ [Logger] 文件日志层配置完成",
                  "⚠️ [Logger] 控制台日志层已禁用（生产模式）",
                  "🔍 [Logger] 生产模式：使用 WARN 级别（仅记录警告和错误）",  // invalid list: default
                  "✅ [Logger] spdlog 初始化成功", "✅ [Logger] 日志系统配置成功", "✅ [Logger] 日志系统初始化完成"));
}

TEST(LoggerTest, FailuresNestTheirTexts) {
  struct Row {
    const char* name;
    // Puts an obstacle under the temporary root and returns the logs directory to hand to
    // init_logger.
    std::function<std::filesystem::path(const std::filesystem::path&)> prepare;
    std::string expected_error;
  };
  const std::vector<Row> rows = {
      {"logs dir is a file",
       [](const std::filesystem::path& root) {
         std::ofstream(root / "logs") << "x";
         return root / "logs";
       },
       "创建日志目录失败: Not a directory"},
      {"backend.log is a non-empty directory",
       [](const std::filesystem::path& root) {
         // A directory cannot be opened for writing as a file. The error therefore carries the
         // prefix of the session marker step, not that of the clearing step before it.
         std::filesystem::create_directories(root / "logs" / "backend.log" / "inner");
         return root / "logs";
       },
       "写入会话标记失败: Is a directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    reset_logger_for_tests();
    auto result = init_logger(row.prepare(dir.path()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.expected_error);
  }
  // An error passed in place of the directory comes back unchanged, without the prefix of any
  // step.
  EXPECT_EQ(init_logger(std::unexpected(Error("no data directory"))).error(), "no data directory");

  // The capture keeps a logger registered, and spdlog refuses a second one of the same name. The
  // expected text shows two prefixes stacked, one from each level the error passes through.
  LogCapture running;
  ASSERT_TRUE(running.ok());
  TempDir other;
  EXPECT_EQ(init_logger(other.path()).error(),
            "配置日志系统失败: spdlog 初始化失败: logger with name 'Tessaline' already exists");
}

TEST(LoggerTest, RecordLineCarriesTargetFileAndLine) {
  LogCapture log;
  ASSERT_TRUE(log.ok());
  // The log call must stay on the very next line: anything inserted between the two, even a
  // comment, makes the expected line number wrong.
  int line = __LINE__ + 1;
  TESSALINE_LOG_WARN("hello {} {}", 42, "world");
  auto lines = split_lines(log.text());
  ASSERT_FALSE(lines.empty());
  const auto& record = lines.back();
  EXPECT_TRUE(std::regex_match(record, RECORD_LINE)) << record;
  // Index 26 is the Z after the microseconds, so the comparison skips the part that changes from
  // run to run. The two spaces before WARN are the separator and the padding.
  EXPECT_EQ(record.substr(26),
            fmt::format("Z  WARN Tessaline::tests::utils::logger_test: tests/utils/logger_test.cpp:{}: hello 42 world",
                        line));
  // Terminal colour codes start with this escape sequence and must not end up in the file.
  EXPECT_THAT(log.text(), Not(HasSubstr("\x1b[")));
}

// A namespace of its own with the target of the object-storage client's internals.
namespace object_storage_internals {
// Log calls inside this namespace take this constant as their target instead of one made from the
// file path.
constexpr std::string_view LOG_TARGET = "Tessaline::database::s3_api::signing";
// Writes one record on each side of the default limit for this target: the warning is dropped and
// the error kept.
void log_both() {
  TESSALINE_LOG_WARN("s3 warn");
  TESSALINE_LOG_ERROR("s3 error");
}
}  // namespace object_storage_internals

TEST(LoggerTest, DefaultFilterKeepsWarningsAndObjectStorageErrorsOnly) {
  LogCapture log(std::nullopt);
  ASSERT_TRUE(log.ok());
  TESSALINE_LOG_INFO("info dropped");
  TESSALINE_LOG_DEBUG("debug dropped");
  TESSALINE_LOG_WARN("warn kept");
  TESSALINE_LOG_ERROR("error kept");
  object_storage_internals::log_both();
  EXPECT_THAT(log.records(), ElementsAre("WARN Tessaline::tests::utils::logger_test: warn kept",
                                         "ERROR Tessaline::tests::utils::logger_test: error kept",
                                         "ERROR Tessaline::database::s3_api::signing: s3 error"));
}

TEST(LoggerTest, FilterVariableThatPassesInfoShowsStartRecords) {
  // The test logs nothing itself. Both records come from the start, at info level, which is why
  // captures with the default filter do not see them.
  LogCapture log("info");
  ASSERT_TRUE(log.ok());
  EXPECT_THAT(log.records(),
              ElementsAre("INFO Tessaline::utils::logger: 📝 后端日志系统已启动 [生产环境]",
                          "INFO Tessaline::utils::logger: 日志目录: \"" + log.logs_dir().string() + "\""));
}

TEST(LoggerTest, CallBelowTheGateEvaluatesNothing) {
  int evaluations = 0;
  // Counts its own evaluations, so a log call that formats its arguments before testing the level
  // is caught.
  auto costly = [&] { return ++evaluations; };
  // Before the logger runs, warnings and errors are held for it; nothing below them is made.
  TESSALINE_LOG_DEBUG("no logger yet {}", costly());
  EXPECT_EQ(evaluations, 0);

  LogCapture log(std::nullopt);
  ASSERT_TRUE(log.ok());
  TESSALINE_LOG_INFO("below the gate {}", costly());
  TESSALINE_LOG_DEBUG("below the gate {}", costly());
  EXPECT_EQ(evaluations, 0);
  // The count goes from 0 to 1, so the argument is evaluated once. Since a call below the gate
  // evaluates nothing, log arguments must not carry side effects that the program needs.
  TESSALINE_LOG_WARN("at the gate {}", costly());
  EXPECT_EQ(evaluations, 1);
}

void log_each_level() {
  TESSALINE_LOG_DEBUG("d");
  TESSALINE_LOG_INFO("i");
  TESSALINE_LOG_WARN("w");
  TESSALINE_LOG_ERROR("e");
  object_storage_internals::log_both();
}

TEST(LoggerTest, TheChosenLevelDecidesWhatIsWritten) {
  const std::string self = "Tessaline::tests::utils::logger_test: ";
  struct Row {
    // The level name, optionally followed by a colon and a note for the trace output.
    std::string level;
    std::vector<std::string> written;
  };
  // Level names are matched regardless of case, and an unknown one counts as INFO. The storage
  // client's warning appears for Debug alone; at the other levels that target stays limited to
  // errors.
  const Row rows[] = {
      {"ERROR", {"ERROR " + self + "e", "ERROR Tessaline::database::s3_api::signing: s3 error"}},
      {"warn", {"WARN " + self + "w", "ERROR " + self + "e", "ERROR Tessaline::database::s3_api::signing: s3 error"}},
      {"INFO",
       {"INFO " + self + "i", "WARN " + self + "w", "ERROR " + self + "e",
        "ERROR Tessaline::database::s3_api::signing: s3 error"}},
      {"verbose: counts as INFO",
       {"INFO " + self + "i", "WARN " + self + "w", "ERROR " + self + "e",
        "ERROR Tessaline::database::s3_api::signing: s3 error"}},
      {"Debug",
       {"DEBUG " + self + "d", "INFO " + self + "i", "WARN " + self + "w", "ERROR " + self + "e",
        "WARN Tessaline::database::s3_api::signing: s3 warn", "ERROR Tessaline::database::s3_api::signing: s3 error"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    // A fresh capture for each row puts the level back to WARN, which the first set_log_level
    // check depends on.
    LogCapture log(std::nullopt);
    ASSERT_TRUE(log.ok());
    // Cuts the note off: "verbose: counts as INFO" becomes "verbose". Without a colon, find
    // returns npos and substr keeps the whole name.
    auto name = row.level.substr(0, row.level.find(':'));
    // The logger starts at WARN until a level is chosen.
    EXPECT_EQ(set_log_level(name), name != "warn");
    EXPECT_FALSE(set_log_level(name)) << "the same level again changes nothing";
    // Empties the file so that the records compared below come from log_each_level alone.
    ASSERT_TRUE(clear_backend_log(log.logs_dir()));
    log_each_level();
    EXPECT_THAT(log.records(), ::testing::ElementsAreArray(row.written));
  }
}

TEST(LoggerTest, ALevelChosenBeforeTheStartHoldsFromTheStartAndAFilterVariableWins) {
  {
    ScopedEnv filter("TESSALINE_LOG", std::nullopt);
    TempDir dir;
    reset_logger_for_tests();
    log_detail::level_gate.store(static_cast<int>(LogLevel::Warn));  // as in a fresh process
    // The record is held until the logger starts and then judged by the level in force at that
    // moment. ERROR is chosen before the start, so this warning never reaches the file.
    TESSALINE_LOG_WARN("held before the start");
    EXPECT_TRUE(set_log_level("ERROR"));
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(init_logger(dir.path() / "logs"));
    ::testing::internal::GetCapturedStdout();
    TESSALINE_LOG_WARN("after the start");
    TESSALINE_LOG_ERROR("kept");
    auto records = tessaline::testing::record_summaries(split_lines(read_text(dir.path() / "logs" / "backend.log")));
    EXPECT_THAT(records, ElementsAre("ERROR Tessaline::tests::utils::logger_test: kept"));
    // Stops this logger before the capture below starts its own under the same name.
    reset_logger_for_tests();
  }
  LogCapture log("warn");
  ASSERT_TRUE(log.ok());
  // False means that nothing changed: with a filter variable set, the chosen level is ignored.
  EXPECT_FALSE(set_log_level("DEBUG"));
  TESSALINE_LOG_DEBUG("not written: the variable decides");
  TESSALINE_LOG_WARN("written");
  EXPECT_THAT(log.records(), ElementsAre("WARN Tessaline::tests::utils::logger_test: written"));
}

TEST(LoggerTest, ConcurrentWritersKeepLinesIntact) {
  LogCapture log("warn");
  ASSERT_TRUE(log.ok());
  constexpr int THREADS = 8;
  constexpr int RECORDS = 400;
  // Long records make a torn or interleaved write visible, as foreign text would break the run of
  // x at the end of a line.
  const std::string padding(300, 'x');
  std::vector<std::thread> writers;
  for (int thread = 0; thread < THREADS; ++thread)
    writers.emplace_back([&, thread] {
      for (int record = 0; record < RECORDS; ++record) TESSALINE_LOG_WARN("t{} r{} {}", thread, record, padding);
    });
  // All writers must be done before the file is read, or the counts below would come up short.
  for (auto& writer : writers) writer.join();

  std::set<std::string> seen;
  int records = 0;
  for (const auto& line : split_lines(log.text())) {
    // Skips the session header, which is not in record form. A damaged record may be skipped here
    // too, but then the total below is too low.
    if (!std::regex_match(line, RECORD_LINE)) continue;
    ++records;
    ASSERT_EQ(line.substr(line.size() - padding.size()), padding) << line;
    // The message contains no ": " of its own, so the last one in the line marks its start.
    auto message = line.substr(line.rfind(": ") + 2);
    // Cuts at the second space, so "t3 r17 xxx" gives the key "t3 r17", which is unique to one log
    // call.
    seen.insert(message.substr(0, message.find(' ', message.find(' ') + 1)));
  }
  EXPECT_EQ(records, THREADS * RECORDS);
  // The total of 8 * 400 = 3200 shows that no record is missing, and as many distinct keys show
  // that none was written twice in place of another.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * RECORDS));
}

TEST(LoggerTest, ClearingTheLogKeepsLoggingIntoIt) {
  LogCapture log("warn");
  ASSERT_TRUE(log.ok());
  auto file = log.logs_dir() / "backend.log";
  TESSALINE_LOG_WARN("before clear");
  ASSERT_TRUE(clear_backend_log(log.logs_dir()));
  TESSALINE_LOG_WARN("after clear");
  EXPECT_THAT(log.records(), ElementsAre("WARN Tessaline::tests::utils::logger_test: after clear"));
  // A single line is left, so clearing takes the session header away along with the old records.
  EXPECT_EQ(split_lines(log.text()).size(), 1u);

  // Removed behind the logger's back: clearing recreates the file and records land there again.
  std::filesystem::remove(file);
  // On POSIX systems an open descriptor keeps pointing at the removed file. Truncating it would
  // not be enough; the logger has to open the path again.
  ASSERT_TRUE(clear_backend_log(log.logs_dir()));
  TESSALINE_LOG_WARN("after removal");
  EXPECT_THAT(log.records(), ElementsAre("WARN Tessaline::tests::utils::logger_test: after removal"));
}

TEST(LoggerTest, ClearWithoutRunningLoggerEmptiesOrIgnoresTheFile) {
  reset_logger_for_tests();
  TempDir dir;
  // A directory without backend.log counts as already cleared and is no error.
  EXPECT_TRUE(clear_backend_log(dir.path()));
  { std::ofstream(dir.path() / "backend.log") << "text"; }
  EXPECT_TRUE(clear_backend_log(dir.path()));
  EXPECT_EQ(read_text(dir.path() / "backend.log"), "");
}

TEST(LogFilterTest, DirectiveTable) {
  struct Row {
    std::string directives;
    std::string target;
    LogLevel level;
    bool passes;
  };
  // Example for the longest match: with Tessaline=error,Tessaline::services=debug, both cover
  // port_manager and the longer one lets Debug through, while commands::x matches just the first
  // and loses its Warn. Prefixes are compared as text, so s3_api does not cover s3_client. Blanks
  // around the parts and a trailing comma are accepted.
  const std::vector<Row> rows = {
      {"warn", "Tessaline", LogLevel::Warn, true},
      {"warn", "Tessaline", LogLevel::Info, false},
      {"INFO", "Tessaline::services::x", LogLevel::Info, true},
      {"info", "Tessaline", LogLevel::Debug, false},
      {"trace", "anything", LogLevel::Trace, true},
      // Longest matching target decides, whatever the order.
      {"Tessaline=error,Tessaline::services=debug", "Tessaline::services::port_manager", LogLevel::Debug, true},
      {"Tessaline::services=debug,Tessaline=error", "Tessaline::services::port_manager", LogLevel::Debug, true},
      {"Tessaline=error,Tessaline::services=debug", "Tessaline::commands::x", LogLevel::Warn, false},
      // A target directive matches by text prefix.
      {"Tessaline::s=info", "Tessaline::services", LogLevel::Info, true},
      // No bare level: a record no directive covers is dropped.
      {"Tessaline::database=trace", "Tessaline::commands::x", LogLevel::Error, false},
      {"Tessaline::database=trace", "Tessaline::database::client", LogLevel::Trace, true},
      // A bare level and a narrower target.
      {"warn,Tessaline::database::s3_api=error", "Tessaline::database::s3_api::runtime", LogLevel::Warn, false},
      {"warn,Tessaline::database::s3_api=error", "Tessaline::database::s3_api::runtime", LogLevel::Error, true},
      {"warn,Tessaline::database::s3_api=error", "Tessaline::database::s3_client", LogLevel::Warn, true},
      {" debug , Tessaline::x = error ,", "Tessaline::y", LogLevel::Debug, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.directives + " / " + row.target);
    auto filter = LogFilter::parse(row.directives);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->allows(row.target, row.level), row.passes);
  }
}

TEST(LogFilterTest, InvalidListsAndGate) {
  // One bad entry spoils the whole list: "warn,loud" is not cut down to "warn". Empty pieces are
  // tolerated next to a valid directive, but a list with nothing else in it is refused. A lone
  // "Tessaline" fails because a word without "=" has to be a level.
  for (const char* invalid :
       {"", " , ", "verbose", "warn,loud", "Tessaline=", "=info", "Tessaline=verbose", "Tessaline"}) {
    SCOPED_TRACE(invalid);
    EXPECT_FALSE(LogFilter::parse(invalid));
  }
  EXPECT_EQ(LogFilter::default_filter().most_verbose(), LogLevel::Warn);
  // The most verbose level across all directives is reported, whatever its target: error and debug
  // give Debug. A gate set any higher would drop records that one of the targets is meant to let
  // through.
  EXPECT_EQ(LogFilter::parse("error,Tessaline::database=debug")->most_verbose(), LogLevel::Debug);
  EXPECT_EQ(LogFilter::parse("Tessaline=info")->most_verbose(), LogLevel::Info);
  auto standard = LogFilter::default_filter();
  EXPECT_TRUE(standard.allows("Tessaline::database::s3_client", LogLevel::Warn));
  // The limit covers targets below the client's own as well, because it matches by prefix.
  EXPECT_FALSE(standard.allows(std::string(OBJECT_STORAGE_CLIENT_TARGET) + "::runtime", LogLevel::Warn));
  EXPECT_TRUE(standard.allows(OBJECT_STORAGE_CLIENT_TARGET, LogLevel::Error));
}

}  // namespace
}  // namespace tessaline::utils
