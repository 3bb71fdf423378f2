/*
 * Checks how user preferences are read from JSON and written back, and how the update limit judges
 * calls. A full default document is built as text from constants; tests change one member of it
 * through a JSON pointer and read the result both from text and from a parsed value, since the two
 * ways must agree. Further tests compare the written text exactly, so member order, number form
 * and left-out keys count. The array form and the limit's handling of equal, close and backward
 * times come last.
 */
#include "services/settings/user_preferences.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/same_reading.hpp"

namespace tessaline::services::settings {
namespace {

using utils::Json;

// These constants are compared as exact text, so member order, the lack of spaces and forms such
// as 40.0 matter. Adjacent raw strings join into one line.
constexpr std::string_view NOTIFICATIONS =
    R"({"enabled":true,"query_completion":true,"connection_status":true,"system_alerts":true,)"
    R"("export_completion":true,"sound":false,"desktop":true,"position":"bottomRight"})";
constexpr std::string_view ACCESSIBILITY =
    R"({"high_contrast":false,"font_size":"medium","font_family":"system","reduced_motion":false,)"
    R"("screen_reader":false,"keyboard_navigation":true})";
constexpr std::string_view WORKSPACE =
    R"({"layout":"comfortable","panel_sizes":{},"panel_positions":{"bottom-panel":40.0,"left-panel":25.0},)"
    R"("open_tabs":[],"pinned_queries":[],"recent_files":[],"restore_tabs_on_startup":true,"view":"datasource"})";
constexpr std::string_view LOGGING =
    R"({"level":"ERROR","enable_file_logging":true,"max_file_size_mb":10,"max_files":5})";

// The members must be joined in the order they are written out, because the result is compared
// with to_json_text character by character.
std::string defaults_text() {
  return R"({"shortcuts":[],"notifications":)" + std::string(NOTIFICATIONS) + R"(,"accessibility":)" +
         std::string(ACCESSIBILITY) + R"(,"workspace":)" + std::string(WORKSPACE) + R"(,"logging":)" +
         std::string(LOGGING) + "}";
}

//! The default preferences with one member path replaced (or removed, for a null `replacement`
//! given as the text "REMOVE").
std::string preferences_with(const Json::json_pointer& where, std::string_view replacement) {
  auto document = Json::parse(defaults_text());
  if (replacement == "REMOVE") {
    // erase works on the containing object: for "/logging/max_files" the parent is "/logging" and
    // the key "max_files"; for "/logging" the parent is the whole document.
    document[where.parent_pointer()].erase(where.back());
  } else {
    // Assigning through a pointer creates a member that is not there yet, which is how the row for
    // "/workspace/extra" adds its key.
    document[where] = Json::parse(replacement);
  }
  return document.dump();
}

TEST(UserPreferencesTest, DefaultsAndTheirWrittenForm) {
  EXPECT_EQ(utils::to_json_text(default_user_preferences()), defaults_text());
  EXPECT_EQ(default_logging_settings(), LoggingSettings{});
  // auto copies the member before the temporary document is destroyed; a reference here would
  // dangle.
  auto panels = utils::to_json_value(default_user_preferences())["workspace"];
  EXPECT_EQ(panels["panel_sizes"], Json::object());
  EXPECT_EQ(panels["panel_positions"].dump(), R"({"bottom-panel":40.0,"left-panel":25.0})");
  // Together with the first check this closes the circle: defaults to text and the same text back
  // to equal defaults.
  EXPECT_EQ(utils::from_json_text<UserPreferences>(defaults_text()).value(), default_user_preferences());
}

TEST(UserPreferencesTest, MembersReadTheirKeysAndRefuseWrongValues) {
  using Pointer = Json::json_pointer;
  struct Row {
    std::string_view what;
    Pointer where;
    std::string_view replacement;
    // The message expected when a parsed value is read. Reading from text can add a position, as
    // the duplicate field test below shows.
    std::string value_error;  // empty: reads
  };
  // Absent and null are different cases. Logging may be absent but not null, panel positions may
  // be both, and panel sizes may not be null. For u32 the bound is exact: 4294967295 reads,
  // 4294967296 does not, and 5.0 is refused although it is whole. When several keys are missing,
  // the error names one: without sound and position it is `sound`.
  const Row rows[] = {
      {"no logging: the defaults", Pointer("/logging"), "REMOVE", ""},
      {"null logging", Pointer("/logging"), "null", "invalid type: null, expected struct LoggingSettings"},
      {"logging without max_files", Pointer("/logging/max_files"), "REMOVE", "missing field `max_files`"},
      {"largest u32", Pointer("/logging/max_file_size_mb"), "4294967295", ""},
      {"negative", Pointer("/logging/max_file_size_mb"), "-1", "invalid value: integer `-1`, expected u32"},
      {"above u32", Pointer("/logging/max_file_size_mb"), "4294967296",
       "invalid value: integer `4294967296`, expected u32"},
      {"fraction", Pointer("/logging/max_file_size_mb"), "10.5", "invalid type: floating point `10.5`, expected u32"},
      {"whole float", Pointer("/logging/max_files"), "5.0", "invalid type: floating point `5.0`, expected u32"},
      {"font size as a number", Pointer("/accessibility/font_size"), "14",
       "invalid type: integer `14`, expected a string"},
      {"neither sound nor position", Pointer("/notifications"),
       R"({"enabled":true,"query_completion":true,"connection_status":true,"system_alerts":true,)"
       R"("export_completion":true,"desktop":true})",
       "missing field `sound`"},
      {"boolean as a text", Pointer("/notifications/desktop"), R"("true")",
       "invalid type: string \"true\", expected a boolean"},
      {"no workspace", Pointer("/workspace"), "REMOVE", "missing field `workspace`"},
      {"no panel positions", Pointer("/workspace/panel_positions"), "REMOVE", ""},
      {"null panel positions", Pointer("/workspace/panel_positions"), "null", ""},
      {"null panel sizes", Pointer("/workspace/panel_sizes"), "null", "invalid type: null, expected a map"},
      {"panel value as a text", Pointer("/workspace/panel_sizes"), R"({"a":"1"})",
       "invalid type: string \"1\", expected f64"},
      {"panel value null", Pointer("/workspace/panel_positions"), R"({"a":null})", "invalid type: null, expected f64"},
      {"recent file not a text", Pointer("/workspace/recent_files"), "[1]",
       "invalid type: integer `1`, expected a string"},
      {"extra keys of any kind", Pointer("/workspace/extra"), R"({"nested":[{"x":1}]})", ""},
      {"shortcut without enabled", Pointer("/shortcuts"),
       R"([{"id":"a","name":"n","description":"d","keys":["Ctrl"],"category":"c"}])", "missing field `enabled`"},
      {"shortcut without id and name", Pointer("/shortcuts"),
       R"([{"description":"d","keys":[],"category":"c","enabled":true}])", "missing field `id`"},
      {"keys as one text", Pointer("/shortcuts"),
       R"([{"id":"a","name":"n","description":"d","keys":"Ctrl+S","category":"c","enabled":true}])",
       "invalid type: string \"Ctrl+S\", expected a sequence"},
      {"shortcut enabled as a number", Pointer("/shortcuts"),
       R"([{"id":"a","name":"n","description":"d","keys":[],"category":"c","enabled":1}])",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts again from the full defaults, so its one change is the sole reason for an
    // error.
    auto text = preferences_with(row.where, row.replacement);
    // The same text takes both ways in: parsed to a value first, and read directly.
    auto from_value = utils::from_json_value<UserPreferences>(Json::parse(text));
    auto from_text = utils::from_json_text<UserPreferences>(text);
    testing::expect_same_reading(from_value, from_text, row.value_error);
  }
}

TEST(UserPreferencesTest, WhatIsReadIsWrittenBack) {
  struct Row {
    std::string_view what;
    std::string workspace;  // the workspace member as given
    std::string written;    // as written back
  };
  // A view that is not given is written as "datasource", and panel numbers take floating point
  // form: 1 becomes 1.0 and -2.5e3 becomes -2500.0. Absent and null positions are both left out,
  // while an empty map stays as {}.
  const Row rows[] = {
      {"positions absent: left out",
       R"({"layout":"l","panel_sizes":{"a":1},"open_tabs":[],"pinned_queries":[],"recent_files":[],"restore_tabs_on_startup":false})",
       R"({"layout":"l","panel_sizes":{"a":1.0},"open_tabs":[],"pinned_queries":[],"recent_files":[],"restore_tabs_on_startup":false,"view":"datasource"})"},
      {"positions null: left out",
       R"({"layout":"","panel_sizes":{},"panel_positions":null,"open_tabs":[""],"pinned_queries":[],"recent_files":[],"restore_tabs_on_startup":true})",
       R"({"layout":"","panel_sizes":{},"open_tabs":[""],"pinned_queries":[],"recent_files":[],"restore_tabs_on_startup":true,"view":"datasource"})"},
      {"positions empty: an empty object",
       R"({"layout":"l","panel_sizes":{"x":0.1,"y":-2.5e3},"panel_positions":{},"open_tabs":[],"pinned_queries":["q"],"recent_files":["/a b/c.sql"],"restore_tabs_on_startup":true})",
       R"({"layout":"l","panel_sizes":{"x":0.1,"y":-2500.0},"panel_positions":{},"open_tabs":[],"pinned_queries":["q"],"recent_files":["/a b/c.sql"],"restore_tabs_on_startup":true,"view":"datasource"})"},
      {"a name given twice in a panel map keeps the last value",
       R"({"layout":"l","panel_sizes":{"a":1,"a":2},"open_tabs":[],"pinned_queries":[],"recent_files":[],"restore_tabs_on_startup":true})",
       R"({"layout":"l","panel_sizes":{"a":2.0},"open_tabs":[],"pinned_queries":[],"recent_files":[],"restore_tabs_on_startup":true,"view":"datasource"})"},
      {"the view kept apart from the density",
       R"({"layout":"compact","panel_sizes":{},"open_tabs":[],"pinned_queries":[],"recent_files":[],"restore_tabs_on_startup":true,"view":"query"})",
       R"({"layout":"compact","panel_sizes":{},"open_tabs":[],"pinned_queries":[],"recent_files":[],"restore_tabs_on_startup":true,"view":"query"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto read = utils::from_json_text<WorkspaceSettings>(row.workspace);
    ASSERT_TRUE(read.has_value()) << read.error().render();
    // Compared as text because equal objects could still differ in key order or number form.
    EXPECT_EQ(utils::to_json_text(*read), row.written);
  }
  // In text a member key given twice fails; in a parsed value the last one is read.
  auto twice =
      R"({"layout":"a","layout":"b","panel_sizes":{},"open_tabs":[],"pinned_queries":[],"recent_files":[],"restore_tabs_on_startup":true})";
  // Column 22 is the closing quote of the second "layout": the brace is column 1, the first key 2
  // to 9, the colon 10, "a" 11 to 13, the comma 14, and the repeated key 15 to 22.
  EXPECT_EQ(utils::from_json_text<WorkspaceSettings>(twice).error(), "duplicate field `layout` at line 1 column 22");
  // Json::parse has already merged the two keys into one, so the reader cannot see the duplicate.
  EXPECT_EQ(utils::from_json_value<WorkspaceSettings>(Json::parse(twice)).value().layout, "b");
  // Shortcuts keep their order and duplicates; an extra key is dropped.
  auto shortcuts = utils::from_json_text<UserPreferences>(preferences_with(
      Json::json_pointer("/shortcuts"),
      R"([{"id":"s","name":"保存","description":"d","keys":["Ctrl","S"],"category":"c","enabled":true,"x":1},)"
      R"({"id":"s","name":"n","description":"","keys":[],"category":"","enabled":false}])"));
  ASSERT_TRUE(shortcuts.has_value()) << shortcuts.error().render();
  // The prefix runs on to "notifications", which proves that the list ends after two shortcuts and
  // that both entries with id "s" are kept.
  EXPECT_THAT(
      utils::to_json_text(*shortcuts),
      ::testing::StartsWith(
          R"({"shortcuts":[{"id":"s","name":"保存","description":"d","keys":["Ctrl","S"],"category":"c","enabled":true},)"
          R"({"id":"s","name":"n","description":"","keys":[],"category":"","enabled":false}],"notifications")"));
}

TEST(UserPreferencesTest, ArrayFormMayLeaveOutOnlyTheLogging) {
  auto members = Json::array();
  auto defaults = Json::parse(defaults_text());
  // In the array form the position alone says which member an element is, so the keys are pushed
  // in written order.
  for (const char* key : {"shortcuts", "notifications", "accessibility", "workspace"}) members.push_back(defaults[key]);
  auto four = utils::from_json_value<UserPreferences>(members);
  ASSERT_TRUE(four.has_value()) << four.error().render();
  // The fifth element is missing and the logging defaults take its place.
  EXPECT_EQ(four->logging, default_logging_settings());
  // Drops the workspace at index 3, which leaves three elements; the workspace has no default to
  // fall back on.
  members.erase(3);
  EXPECT_EQ(utils::from_json_value<UserPreferences>(members).error(),
            "invalid length 3, expected struct UserPreferences with 5 elements");
  // Inside a member every position needs its element, null for an absent optional one.
  auto workspace = Json::parse(R"(["l", {}, null, [], [], [], true])");
  // The seven elements end before the view, the last member written, and the array still reads.
  EXPECT_FALSE(utils::from_json_value<WorkspaceSettings>(workspace).value().panel_positions.has_value());
  // Removing the null shifts the later elements down by one, so the list of open tabs lands where
  // the positions belong. The read must fail instead of guessing which member was left out.
  workspace.erase(2);
  EXPECT_FALSE(utils::from_json_value<WorkspaceSettings>(workspace).has_value());
}

// A gap is the time since the previous call and is 0 when the clock went back. The first call is
// measured from 0, so its gap is 1000.
TEST(UserPreferencesTest, RateLimitCountsEveryCall) {
  struct Step {
    std::uint64_t now;
    std::uint32_t count;
    std::uint64_t gap;
    bool frequent;
    bool same_second;
  };
  // A gap of 3 is frequent, a gap of 5 is not. After 1008 the call at 1007 has gap 0 and counts as
  // the same second. It still becomes the new reference: the call at 1013 has a gap of 6, counted
  // from 1007, not 5 from 1008.
  const Step steps[] = {
      {1000, 1, 1000, false, false},  // the first call is never frequent, whatever the time
      {1000, 2, 0, true, true},      {1003, 3, 3, true, false},
      {1008, 4, 5, false, false},    {1007, 5, 0, true, true},  // the clock went back
      {1013, 6, 6, false, false},
  };
  // One limit serves all the steps, as each gap and count depends on the calls before it; the
  // order of the rows is part of the test.
  PreferenceUpdateLimit limit;
  for (const auto& step : steps) {
    // The count names the step, since the times repeat.
    SCOPED_TRACE(step.count);
    auto decision = limit.count_call(step.now);
    EXPECT_EQ(decision.count, step.count);
    EXPECT_EQ(decision.gap, step.gap);
    EXPECT_EQ(decision.frequent, step.frequent);
    EXPECT_EQ(decision.same_second, step.same_second);
  }
}

}  // namespace
}  // namespace tessaline::services::settings
