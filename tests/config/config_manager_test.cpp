/*
 * Checks how ConfigManager::create turns a directory into a loaded configuration, and what it
 * reports when one of its steps fails. The cases mostly write a config.json into a temporary
 * directory, run create on it and compare the resulting config, the error with its chain of
 * causes, or the log records. Small builders derive the JSON texts from one valid settings object,
 * so the line and column numbers expected in the error table hang on the exact characters of those
 * constants. The locale variables are pinned where the default language matters.
 */
#include "config/config_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tessaline::config {
namespace {

using tessaline::testing::LogCapture;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

//! The messages below an error's own, outermost first.
std::vector<std::string> causes(const utils::Error& error) {
  // The walk starts at error.cause(), so the error's own message is left out. An error without a
  // cause gives an empty vector, on which back() must not be called.
  std::vector<std::string> texts;
  for (const auto* cause = error.cause(); cause != nullptr; cause = cause->cause()) texts.push_back(cause->message());
  return texts;
}

// Exactly 118 characters, and the columns in FileOutcomeTable count on that: after the 45
// characters with_settings puts in front, the closing brace sits at column 163, where a missing
// theme is reported. No value holds a comma or a closing brace, which settings_with needs to find
// where a value ends.
constexpr const char* VALID_SETTINGS =
    R"({"theme":"dark","language":"en-US","query_timeout":60,"max_query_history":5,"enable_logging":false,"log_level":"warn"})";

// The text before the settings is 45 characters long, so a settings object of {} ends at column
// 47, the column its missing field is reported at.
std::string with_settings(const std::string& settings) {
  return R"({"version":"1.0","connections":[],"settings":)" + settings + "}";
}

// Swaps one value and leaves the other keys in place. The 3 stands for the two quotes and the
// colon: query_timeout is found at index 35, its value starts at 35 + 13 + 3 = 51 and ends before
// the comma at 53. The key has to be present in VALID_SETTINGS, as the find result goes straight
// into the sum. The value is raw JSON, so a string brings its own quotes.
std::string settings_with(const std::string& key, const std::string& value) {
  std::string settings = VALID_SETTINGS;
  auto start = settings.find("\"" + key + "\":") + key.size() + 3;
  auto end = settings.find_first_of(",}", start);
  return settings.replace(start, end - start, value);
}

// The digits of the port start at index 39, which the u16 row overwrites by position. The object
// names timeout but not connection_timeout, so ValidFileIsReadWhole can watch a default being
// filled in.
constexpr const char* CONNECTION = R"({"id":"c","name":"n","host":"h","port":8086,"ssl":false,"timeout":5})";

TEST(ConfigManagerTest, FileOutcomeTable) {
  struct Row {
    std::string name;
    std::string content;
    std::string error;  // empty: read successfully; otherwise the reader's whole text below "解析配置文件失败"
  };
  // A bad value is reported at its last character: -1 follows 45 + 51 = 96 characters and ends at
  // column 98. A duplicate key is reported at the end of the key, before its value is read, and a
  // missing field at the closing brace, which is why a wrong type earlier in the object wins.
  // Taking substr(1) of the valid settings drops the opening brace so that another key can be put
  // in front.
  const std::vector<Row> rows = {
      {"valid", with_settings(VALID_SETTINGS), ""},
      {"extra keys, duplicates inside skipped values",
       R"({"x":{"a":1,"a":2},"version":"1","connections":[)" + std::string(CONNECTION) +
           R"(],"settings":{"more":[1,{"b":1,"b":2}],)" + std::string(VALID_SETTINGS).substr(1) + "}",
       ""},
      {"array forms", R"(["1",[],["light","zh-CN",1,2,true,"info"]])", ""},
      {"largest u64", with_settings(settings_with("query_timeout", "18446744073709551615")), ""},
      {"keys in any order, white space after the value",
       R"({"settings":)" + std::string(VALID_SETTINGS) + R"(,"connections":[],"version":"1"}  )" + "\n", ""},
      {"empty file", "", "EOF while parsing a value at line 1 column 0"},
      {"only a string", R"("x")", R"(invalid type: string "x", expected struct AppConfig at line 1 column 3)"},
      {"text after the value", with_settings(VALID_SETTINGS) + " x", "trailing characters at line 1 column 166"},
      {"no settings", R"({"version":"1","connections":[]})", "missing field `settings` at line 1 column 32"},
      {"no log_level",
       with_settings(R"({"theme":"a","language":"b","query_timeout":1,"max_query_history":2,"enable_logging":true})"),
       "missing field `log_level` at line 1 column 135"},
      {"empty settings", with_settings("{}"), "missing field `theme` at line 1 column 47"},
      {"capital Theme is not theme", with_settings(std::string(VALID_SETTINGS).replace(2, 5, "Theme")),
       "missing field `theme` at line 1 column 163"},
      {"a type error comes before a missing key", with_settings(R"({"query_timeout":"30","theme":"a"})"),
       R"(invalid type: string "30", expected u64 at line 1 column 66)"},
      {"negative timeout", with_settings(settings_with("query_timeout", "-1")),
       "invalid value: integer `-1`, expected u64 at line 1 column 98"},
      {"fractional timeout", with_settings(settings_with("query_timeout", "30.5")),
       "invalid type: floating point `30.5`, expected u64 at line 1 column 100"},
      {"exponent timeout", with_settings(settings_with("max_query_history", "3e1")),
       "invalid type: floating point `30.0`, expected u64 at line 1 column 122"},
      {"string timeout", with_settings(settings_with("query_timeout", "\"30\"")),
       R"(invalid type: string "30", expected u64 at line 1 column 100)"},
      {"integer flag", with_settings(settings_with("enable_logging", "1")),
       "invalid type: integer `1`, expected a boolean at line 1 column 139"},
      {"null text", with_settings(settings_with("theme", "null")),
       "invalid type: null, expected a string at line 1 column 58"},
      {"connections not a list", R"({"version":"1","connections":{},"settings":)" + std::string(VALID_SETTINGS) + "}",
       "invalid type: map, expected a sequence at line 1 column 29"},
      {"a connection entry is a connection record",
       R"({"version":"1","connections":[{"id":"c"}],"settings":)" + std::string(VALID_SETTINGS) + "}",
       "missing field `name` at line 1 column 40"},
      {"a connection's port is a u16",
       R"({"version":"1","connections":[)" + std::string(CONNECTION).replace(39, 4, "65536") + R"(],"settings":)" +
           std::string(VALID_SETTINGS) + "}",
       "invalid value: integer `65536`, expected u16 at line 1 column 74"},
      {"settings twice",
       with_settings(VALID_SETTINGS).substr(0, with_settings(VALID_SETTINGS).size() - 1) + R"(,"settings":)" +
           VALID_SETTINGS + "}",
       "duplicate field `settings` at line 1 column 174"},
      {"theme twice", with_settings(R"({"theme":"a",)" + std::string(VALID_SETTINGS).substr(1)),
       "duplicate field `theme` at line 1 column 65"},
      {"short array", with_settings(R"(["light","zh-CN",1,2,true])"),
       "invalid length 5, expected struct AppSettings with 6 elements at line 1 column 71"},
      {"long array", R"(["1",[],["light","zh-CN",1,2,true,"info"],4])", "trailing characters at line 1 column 43"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    { std::ofstream(dir.path() / "config.json", std::ios::binary) << row.content; }
    // The temporary stream is destroyed at the end of its statement, so the file is flushed and
    // closed before create reads it.
    auto manager = ConfigManager::create(dir.path());
    if (row.error.empty()) {
      // The streamed text is evaluated when the expectation fails, so error() is not asked of a
      // manager that was read successfully.
      EXPECT_TRUE(manager) << causes(manager.error()).back();
      continue;
    }
    ASSERT_FALSE(manager);
    EXPECT_EQ(manager.error().message(), "创建配置管理器失败");
    ASSERT_EQ(causes(manager.error()).size(), 2u);
    EXPECT_EQ(causes(manager.error())[0], "解析配置文件失败");
    EXPECT_EQ(causes(manager.error())[1], row.error);
    EXPECT_EQ(tessaline::testing::read_text(dir.path() / "config.json"), row.content) << "a broken file stays as it is";
  }
}

TEST(ConfigManagerTest, ValidFileIsReadWhole) {
  TempDir dir;
  {
    // Version, connections and settings are matched by position here, and so are the six settings.
    // Each setting differs from the default that AbsentFileTakesDefaultsAndWritesNothing expects,
    // and 7 and 8 differ from each other, so a skipped or swapped field shows up.
    std::ofstream(dir.path() / "config.json")
        << R"(["2.0",[)" << CONNECTION << R"(],["dark","en-US",7,8,false,"debug"]])";
  }
  auto manager = ConfigManager::create(dir.path());
  ASSERT_TRUE(manager);
  const auto& config = manager->config();
  EXPECT_EQ(config.version, "2.0");
  ASSERT_EQ(config.connections.size(), 1u);
  EXPECT_EQ(config.connections[0].host, "h");
  EXPECT_EQ(config.connections[0].connection_timeout, 30u) << "a connection's defaults fill its absent keys";
  EXPECT_EQ(config.settings.theme, "dark");
  EXPECT_EQ(config.settings.language, "en-US");
  EXPECT_EQ(config.settings.query_timeout, 7u);
  EXPECT_EQ(config.settings.max_query_history, 8u);
  EXPECT_FALSE(config.settings.enable_logging);
  EXPECT_EQ(config.settings.log_level, "debug");
}

TEST(ConfigManagerTest, AbsentFileTakesDefaultsAndWritesNothing) {
  // Either of these two would win over LANG, so both are cleared and LANG alone decides that the
  // default language is zh-CN.
  ScopedEnv all("LC_ALL", std::nullopt);
  ScopedEnv messages("LC_MESSAGES", std::nullopt);
  ScopedEnv lang("LANG", "zh_CN.UTF-8");
  TempDir dir;
  auto config_dir = dir.path() / "config" / "tessaline";
  LogCapture log(std::nullopt);
  auto manager = ConfigManager::create(config_dir);
  ASSERT_TRUE(manager);
  EXPECT_TRUE(std::filesystem::is_directory(config_dir));
  EXPECT_TRUE(std::filesystem::is_empty(config_dir));
  const auto& config = manager->config();
  EXPECT_EQ(config.version, "0.9.9");
  EXPECT_TRUE(config.connections.empty());
  EXPECT_EQ(config.settings.theme, "light");
  EXPECT_EQ(config.settings.language, "zh-CN");
  EXPECT_EQ(config.settings.query_timeout, 30u);
  EXPECT_EQ(config.settings.max_query_history, 100u);
  EXPECT_TRUE(config.settings.enable_logging);
  EXPECT_EQ(config.settings.log_level, "info");
  EXPECT_THAT(log.records(), IsEmpty()) << "the default filter passes none of these records";
}

TEST(ConfigManagerTest, DefaultLanguageFollowsTheLocale) {
  struct Row {
    std::optional<std::string> all, messages, lang;
    std::string expected;
  };
  // The language part has to be exactly zh, in either case and followed by nothing, a hyphen or an
  // underscore: ZH-tw passes, while zho_CN and zhx-CN go on with a letter and fall back to en-US.
  // A Chinese LANG is overruled by an English LC_ALL, and a Chinese LC_MESSAGES overrules an
  // English LANG.
  const Row rows[] = {
      {std::nullopt, std::nullopt, "zh_CN.UTF-8", "zh-CN"},
      {std::nullopt, std::nullopt, "ZH-tw", "zh-CN"},
      {std::nullopt, std::nullopt, "zh", "zh-CN"},
      {std::nullopt, std::nullopt, "zho_CN", "en-US"},
      {std::nullopt, std::nullopt, "de_DE.UTF-8", "en-US"},
      {std::nullopt, std::nullopt, std::nullopt, "en-US"},
      {"en_US.UTF-8", std::nullopt, "zh_CN.UTF-8", "en-US"},
      {std::nullopt, "zh_CN@x", "en_GB", "zh-CN"},
      // White space around the value, Unicode's included, does not count.
      {std::nullopt, std::nullopt, " zh-CN ", "zh-CN"},
      {std::nullopt, std::nullopt, "\u3000zh_Hans\u00a0", "zh-CN"},
      {std::nullopt, std::nullopt, "zhx-CN", "en-US"},
      {std::nullopt, std::nullopt, "z", "en-US"},
      {std::nullopt, std::nullopt, "C", "en-US"},
      {std::nullopt, std::nullopt, " ", "en-US"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    ScopedEnv all("LC_ALL", row.all);
    ScopedEnv messages("LC_MESSAGES", row.messages);
    ScopedEnv lang("LANG", row.lang);
    EXPECT_EQ(default_language(), row.expected) << row.lang.value_or("-");
  }
}

TEST(ConfigManagerTest, StepFailuresAndTheirRecords) {
  TempDir dir;
  // create also takes the result of resolving the directory, so a failure there becomes the cause
  // below its own step.
  auto unresolved = ConfigManager::create(std::unexpected(utils::Error("no home")));
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().message(), "创建配置管理器失败");
  EXPECT_THAT(causes(unresolved.error()), ElementsAre("获取应用配置目录失败", "no home"));

  { std::ofstream(dir.path() / "file") << "x"; }
  auto not_a_dir = ConfigManager::create(dir.path() / "file" / "tessaline");
  ASSERT_FALSE(not_a_dir);
  EXPECT_THAT(causes(not_a_dir.error()), ElementsAre("创建配置目录失败", "Not a directory"));

  // A directory named config.json exists but cannot be read as a file, so it is an error and not
  // the absent file that takes defaults.
  std::filesystem::create_directories(dir.path() / "c" / "config.json");
  auto unreadable = ConfigManager::create(dir.path() / "c");
  ASSERT_FALSE(unreadable);
  EXPECT_THAT(causes(unreadable.error()), ElementsAre("读取配置文件失败", "Is a directory"));

  std::filesystem::create_directories(dir.path() / "u");
  { std::ofstream(dir.path() / "u" / "config.json") << with_settings(settings_with("theme", "\"\xff\"")); }
  // The byte 0xff occurs in no valid UTF-8 text. The failure belongs to the reading step, not to
  // the parsing step.
  auto not_text = ConfigManager::create(dir.path() / "u");
  ASSERT_FALSE(not_text);
  EXPECT_THAT(causes(not_text.error()), ElementsAre("读取配置文件失败", "stream did not contain valid UTF-8"));

  TempDir valid;
  { std::ofstream(valid.path() / "config.json") << with_settings(VALID_SETTINGS); }
  // Started after the four failing calls, so their records stay out of the list compared below.
  LogCapture log("trace");
  ASSERT_TRUE(ConfigManager::create(valid.path()));
  auto quoted = "\"" + (valid.path() / "config.json").string() + "\"";
  std::vector<std::string> records;
  for (const auto& record : log.records())
    if (record.find(" Tessaline::config: ") != std::string::npos) records.push_back(record);
  EXPECT_THAT(records,
              ElementsAre("INFO Tessaline::config: 初始化应用配置", "DEBUG Tessaline::config: 配置文件路径: " + quoted,
                          "DEBUG Tessaline::config: 加载配置文件: " + quoted,
                          "INFO Tessaline::config: 配置文件加载成功", "INFO Tessaline::config: 应用配置初始化成功"));
}

}  // namespace
}  // namespace tessaline::config
