/*
 * Checks how the application settings turn into JSON and back, and how faulty input is answered.
 * The record is written in declaration order and read by two routes, from a parsed JSON value and
 * from raw text, where the text route adds a line and column to its message. The routes can differ
 * in which fault they meet first, because a parsed object hands out its keys sorted. Many cases
 * start from one default document with a section swapped or removed. The default language follows
 * LC_ALL, so comparisons with the defaults must run under a matching locale.
 */
#include "services/settings/app_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/same_reading.hpp"
#include "support/test_support.hpp"

namespace tessaline::services::settings {
namespace {

using tessaline::testing::ScopedEnv;
using utils::Json;

// The defaults under a Chinese locale, byte for byte as the writer gives them; the adjacent
// literals join with nothing between them. Error columns further down are counted in text made
// from this document, so a changed default moves them as well as the comparison with the writer.
constexpr std::string_view DEFAULTS_ZH =
    R"({"general":{"theme":"system","language":"zh-CN","startup_connection":null},)"
    R"("editor":{"font_size":14,"font_family":"Monaco, 'Courier New', monospace","tab_size":2,"word_wrap":true,)"
    R"("line_numbers":true,"minimap":true},)"
    R"("query":{"timeout":30000,"max_results":10000,"auto_complete":true,"syntax_highlight":true,)"
    R"("format_on_save":false,"enable_lazy_loading":true,"lazy_loading_batch_size":500},)"
    R"("visualization":{"default_chart_type":"line","refresh_interval":5000,"max_data_points":1000,)"
    R"("color_scheme":"default"},)"
    R"("security":{"encrypt_connections":true,"session_timeout":3600,"require_confirmation":true,)"
    R"("controller":{"allow_delete_statements":false,"allow_drop_statements":false,)"
    R"("allow_dangerous_operations":false,"require_confirmation_for_delete":true,)"
    R"("require_confirmation_for_drop":true},"trusted_ca_file":null},)"
    R"("monitoring":{"default_mode":"remote","auto_refresh_interval":30000,"enable_auto_refresh":true,)"
    R"("remote_metrics_timeout":10000,"fallback_to_local":true}})";

//! The defaults with one section replaced by `section_text` (JSON text).
std::string document_with(std::string_view key, std::string_view section_text) {
  // The other five sections stay valid, so an error in the result comes from the replaced one. A
  // key that is no section name would be added, not refused. The dump has its keys sorted, not in
  // the order above.
  auto document = Json::parse(DEFAULTS_ZH);
  document[std::string(key)] = Json::parse(section_text);
  return document.dump();
}

TEST(AppSettingsTest, DefaultsAreWrittenCompactInDeclarationOrder) {
  ScopedEnv all("LC_ALL", "zh_CN.UTF-8");
  EXPECT_EQ(serialize_app_settings(default_app_settings()), DEFAULTS_ZH);
  // Stays in force to the end of the test, so each later comparison computes both of its sides
  // with `en-US`. A British locale gives `en-US` too: the setting is not the locale's own name.
  ScopedEnv english("LC_ALL", "en_GB.UTF-8");
  EXPECT_EQ(default_app_settings().general.language, "en-US") << "the language is read at every call";
  // What the writer writes reads back to an equal record, in both reader forms.
  auto text = serialize_app_settings(default_app_settings());
  EXPECT_EQ(utils::from_json_text<AppSettings>(text).value(), default_app_settings());
  // A file written before the trusted CA file was a setting still reads, without one.
  auto older = Json::parse(DEFAULTS_ZH);
  // Removes the key altogether, which is a different input from the null that the defaults carry;
  // both must read as no value.
  older["security"].erase("trusted_ca_file");
  auto read_older = utils::from_json_text<AppSettings>(older.dump());
  ASSERT_TRUE(read_older.has_value()) << read_older.error();
  EXPECT_EQ(read_older->security.trusted_ca_file, std::nullopt);
  EXPECT_EQ(read_app_settings(Json::parse(text)).value(), default_app_settings());
  // Written indented, the file form: two spaces per level, ": ", no final line break.
  auto indented = utils::to_indented_json_text(default_app_settings());
  EXPECT_TRUE(indented.starts_with("{\n  \"general\": {\n    \"theme\": \"system\",\n")) << indented;
  EXPECT_TRUE(indented.ends_with("\n    \"fallback_to_local\": true\n  }\n}")) << indented;
  EXPECT_THAT(indented, ::testing::HasSubstr("\"startup_connection\": null\n  },"));
}

// Swaps one section at a time into a valid document and reads it by both routes. An accepted row
// shows what the reader tolerates, a refused one pins the exact message.
TEST(AppSettingsTest, SectionsReadTheirKeysAndRefuseWrongValues) {
  struct Row {
    std::string_view what;
    std::string_view key;      // the section replaced in the default document
    std::string_view section;  // its text
    std::string value_error;   // empty: reads
  };
  // A u32 reads up to 4294967295, and 4294967296 and -1 are refused by value. Anything written as
  // a float is refused by type, even a whole one: 14.0 stays `14.0` and 1e1 shows as `10.0`.
  // Unknown keys are skipped and names are case-sensitive, so `Timeout` leaves `timeout` missing.
  // A section may also be an array in declaration order, but then its length must be exact, even
  // though `startup_connection` may be left out of an object. The last row lacks
  // `default_chart_type`, yet the wrong `refresh_interval` is the error reported.
  const Row rows[] = {
      {"no startup connection", "general", R"({"theme":"dark","language":"en-US"})", ""},
      {"null startup connection", "general", R"({"theme":"dark","language":"en-US","startup_connection":null})", ""},
      {"number as startup connection", "general", R"({"theme":"t","language":"l","startup_connection":5})",
       "invalid type: integer `5`, expected a string"},
      {"no theme", "general", R"({"language":"l"})", "missing field `theme`"},
      {"largest u32", "editor",
       R"({"font_size":4294967295,"font_family":"f","tab_size":2,"word_wrap":true,"line_numbers":true,"minimap":true})",
       ""},
      {"above u32", "editor",
       R"({"font_size":4294967296,"font_family":"f","tab_size":2,"word_wrap":true,"line_numbers":true,"minimap":true})",
       "invalid value: integer `4294967296`, expected u32"},
      {"negative", "editor",
       R"({"font_size":-1,"font_family":"f","tab_size":2,"word_wrap":true,"line_numbers":true,"minimap":true})",
       "invalid value: integer `-1`, expected u32"},
      {"whole float", "editor",
       R"({"font_size":14.0,"font_family":"f","tab_size":2,"word_wrap":true,"line_numbers":true,"minimap":true})",
       "invalid type: floating point `14.0`, expected u32"},
      {"exponent", "editor",
       R"({"font_size":1e1,"font_family":"f","tab_size":2,"word_wrap":true,"line_numbers":true,"minimap":true})",
       "invalid type: floating point `10.0`, expected u32"},
      {"number as text", "editor",
       R"({"font_size":"14","font_family":"f","tab_size":2,"word_wrap":true,"line_numbers":true,"minimap":true})",
       "invalid type: string \"14\", expected u32"},
      {"text boolean", "editor",
       R"({"font_size":14,"font_family":"f","tab_size":2,"word_wrap":"true","line_numbers":true,"minimap":true})",
       "invalid type: string \"true\", expected a boolean"},
      {"number boolean", "editor",
       R"({"font_size":14,"font_family":"f","tab_size":2,"word_wrap":1,"line_numbers":true,"minimap":true})",
       "invalid type: integer `1`, expected a boolean"},
      {"null boolean", "editor",
       R"({"font_size":14,"font_family":"f","tab_size":2,"word_wrap":null,"line_numbers":true,"minimap":true})",
       "invalid type: null, expected a boolean"},
      {"extra keys of any kind", "editor",
       R"({"font_size":14,"font_family":"f","tab_size":2,"word_wrap":true,"line_numbers":true,"minimap":true,)"
       R"("extra":{"deep":[1,{"x":null}]},"Font_size":"x"})",
       ""},
      {"empty query section", "query", "{}", "missing field `timeout`"},
      {"query without the lazy loading keys", "query",
       R"({"timeout":1,"max_results":1,"auto_complete":true,"syntax_highlight":true,"format_on_save":true})",
       "missing field `enable_lazy_loading`"},
      {"key in another case", "query",
       R"({"Timeout":1,"max_results":1,"auto_complete":true,"syntax_highlight":true,"format_on_save":true,)"
       R"("enable_lazy_loading":true,"lazy_loading_batch_size":1})",
       "missing field `timeout`"},
      {"security without controller", "security",
       R"({"encrypt_connections":true,"session_timeout":1,"require_confirmation":true})", "missing field `controller`"},
      {"controller of the wrong kind", "security",
       R"({"encrypt_connections":true,"session_timeout":1,"require_confirmation":true,"controller":true})",
       "invalid type: boolean `true`, expected struct ControllerSettings"},
      {"section as a text", "monitoring", R"("remote")",
       "invalid type: string \"remote\", expected struct MonitoringSettings"},
      {"section as an array", "general", R"(["dark","en-US",null])", ""},
      {"short array", "general", R"(["dark","en-US"])",
       "invalid length 2, expected struct GeneralSettings with 3 elements"},
      {"missing key reported only after every present one read", "visualization",
       R"({"refresh_interval":"x","max_data_points":1,"color_scheme":"c"})",
       "invalid type: string \"x\", expected u32"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto text = document_with(row.key, row.section);
    // Both routes get the same text, so any difference between the results comes from the reader,
    // not from the input.
    auto from_value = read_app_settings(Json::parse(text));
    auto from_text = utils::from_json_text<AppSettings>(text);
    testing::expect_same_reading(from_value, from_text, row.value_error);
  }
  // A missing start-up connection is written back as null; unknown keys are gone.
  auto general =
      read_app_settings(Json::parse(document_with("general", R"({"theme":"dark","language":"en-US","x":1})")));
  // Must stop here on a failure, since the next line reads the value without checking it.
  ASSERT_TRUE(general);
  EXPECT_EQ(utils::to_json_text(general->general), R"({"theme":"dark","language":"en-US","startup_connection":null})");
}

TEST(AppSettingsTest, TheDocumentNeedsAllSixSections) {
  struct Row {
    std::string what;
    std::string text;
    std::string value_error;
    std::string text_error;
  };
  // Parses a fresh copy each time and dumps it compact on one line, so the error columns count
  // characters of that dump.
  auto without = [](std::initializer_list<const char*> keys) {
    auto document = Json::parse(DEFAULTS_ZH);
    for (auto key : keys) document.erase(key);
    return document.dump();
  };
  // A missing section is noticed at the closing brace, the last character: column 806 without
  // monitoring. Dropping editor as well takes away 140 characters, its comma included, which gives
  // 666, and of the two missing sections the first declared is named. A wrong value is placed at
  // its end: `{"general":{"theme":1` is 21 characters long. The repeated key is refused at column
  // 31, the closing quote of the second `theme`, before its value is read.
  const Row rows[] = {
      {"no monitoring", without({"monitoring"}), "missing field `monitoring`",
       "missing field `monitoring` at line 1 column 806"},
      {"neither editor nor monitoring", without({"editor", "monitoring"}), "missing field `editor`",
       "missing field `editor` at line 1 column 666"},
      {"a number", "5", "invalid type: integer `5`, expected struct AppSettings",
       "invalid type: integer `5`, expected struct AppSettings at line 1 column 1"},
      {"an empty array", "[]", "invalid length 0, expected struct AppSettings with 6 elements",
       "invalid length 0, expected struct AppSettings with 6 elements at line 1 column 2"},
      // Values visit keys in byte order (editor before general); text visits them as written.
      {"two faulty sections", R"({"general":{"theme":1},"editor":{"font_size":true}})",
       "invalid type: boolean `true`, expected u32",
       "invalid type: integer `1`, expected a string at line 1 column 21"},
      {"general malformed, editor missing", R"({"general":{"theme":1}})",
       "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string at line 1 column 21"},
      {"a key given twice in text", R"({"general":{"theme":"a","theme":"b","language":"l"}})", "",
       "duplicate field `theme` at line 1 column 31"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto from_text = utils::from_json_text<AppSettings>(row.text);
    // Each row is a failing text; stopping here keeps error() from being called on a result that
    // holds a value.
    ASSERT_FALSE(from_text.has_value());
    EXPECT_EQ(from_text.error(), row.text_error);
    // An empty value_error skips the value route: a repeated key no longer exists once the text is
    // parsed, so that fault belongs to the text route alone. The case after the loop covers the
    // parsed side.
    if (row.value_error.empty()) continue;
    auto from_value = read_app_settings(Json::parse(row.text));
    ASSERT_FALSE(from_value.has_value());
    EXPECT_EQ(from_value.error(), row.value_error);
  }
  // Parsed first, the repeated key holds its last value and the document reads.
  auto twice = Json::parse(document_with("general", R"({"theme":"a","language":"l"})"));
  // Assigning over the first value leaves the object as parsing the repeated key would, with the
  // later one kept.
  twice["general"]["theme"] = "b";
  EXPECT_EQ(read_app_settings(twice).value().general.theme, "b");
  // The array form of the whole document.
  auto sections = Json::array();
  auto defaults = Json::parse(DEFAULTS_ZH);
  // The order is spelled out because an array is read by position, in declaration order. Looping
  // over the parsed object would give sorted keys and put editor first.
  for (const char* key : {"general", "editor", "query", "visualization", "security", "monitoring"})
    sections.push_back(defaults[key]);
  // The sections carry `zh-CN`, so the defaults they are compared with must be computed under a
  // Chinese locale.
  ScopedEnv all("LC_ALL", "zh_CN.UTF-8");
  EXPECT_EQ(read_app_settings(sections).value(), default_app_settings());
}

TEST(AppSettingsTest, ImportAndExportErrorSteps) {
  // Must exist before the calls below, whose log records are checked at the end.
  tessaline::testing::LogCapture log;
  ASSERT_TRUE(log.ok());
  auto bad = read_app_settings(Json::parse(R"({"general":1})"));
  // The caller gets one fixed message whatever went wrong, while the reader's detail goes to the
  // log. The old and new format steps answer alike and differ in the log text.
  EXPECT_EQ(settings_import_error_old_format(bad).error(), "配置文件格式错误");
  EXPECT_EQ(settings_import_error_new_format(read_app_settings(Json(nullptr))).error(), "配置文件格式错误");
  ScopedEnv all("LC_ALL", "C");
  // A good result passes through unchanged. Argument and expected value are both computed under
  // the same locale, so their language cannot differ.
  EXPECT_EQ(settings_import_error_old_format(default_app_settings()).value(), default_app_settings());
  // The empty braces are a successful result without a value; it comes back as success.
  EXPECT_TRUE(settings_export_write_error({}, "/x").has_value());
  // The path goes to the log alone; the returned message has the reason without it.
  EXPECT_EQ(settings_export_write_error(std::unexpected(utils::Error("Permission denied (os error 13)")), "/ro/x.json")
                .error(),
            "写入文件失败: Permission denied (os error 13)");
  // Keeps the ERROR records and ignores other levels. ElementsAre wants exactly these three in
  // call order, so it also proves that the two successful calls logged no error.
  std::vector<std::string> errors;
  for (const auto& record : log.records())
    if (record.starts_with("ERROR")) errors.push_back(record);
  EXPECT_THAT(
      errors,
      ::testing::ElementsAre(
          "ERROR Tessaline::commands::settings: 解析旧格式配置失败: invalid type: integer `1`, expected struct "
          "GeneralSettings",
          "ERROR Tessaline::commands::settings: 解析新格式配置失败: invalid type: null, expected struct "
          "AppSettings",
          "ERROR Tessaline::commands::settings: 写入配置文件失败: /ro/x.json: Permission denied (os error 13)"));
}

}  // namespace
}  // namespace tessaline::services::settings
