// The dashboards through the dispatcher: creating, listing, editing and copying them as the page
// does, the records' reading rules, the catalogues, and the state file across a restart.
#include "services/dashboard/dashboard_store.hpp"

#include <sys/stat.h>

#include <set>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"

namespace tessaline::commands {
namespace {

using services::dashboard::DashboardStorage;
using services::query::StoreFile;
using services::settings::PersistenceStorage;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using ::testing::HasSubstr;
using utils::Json;

// Holds the required fields and leaves out the optional description and the time range's
// "relative", which the stored record then writes as null. Tests change or remove one key to
// provoke a single error.
Json create_request(const std::string& name) {
  return {{"name", name},
          {"layout", {{"columns", 12}, {"rows", 8}, {"gap", 4}}},
          {"refresh_interval", 30},
          {"time_range", {{"start", "now-1h"}, {"end", "now"}}}};
}

// Leaves out the widget's refresh_interval and most config keys, so the stored text shows how
// absent ones are written. The threshold value is the integer 80 on purpose: it must come back as
// 80.0.
Json widget_request(const std::string& dashboard_id, const std::string& title) {
  return {{"dashboard_id", dashboard_id},
          {"widget_type", "chart"},
          {"title", title},
          {"position", {{"x", 0}, {"y", 0}, {"width", 6}, {"height", 4}}},
          {"config", {{"chart_type", "line"}, {"thresholds", {{{"value", 80}, {"color", "red"}, {"label", "hot"}}}}}},
          {"query", "SELECT mean(v) FROM cpu"},
          {"database", "telegraf"}};
}

// A call passes from the harness to the DashboardStorage it manages, which keeps its records in a
// StoreFile on top of persistence_. The members' order matters: root_ must exist before
// config_home_ points the environment at its path, and both before the constructor body runs.
class DashboardTest : public ::testing::Test {
 protected:
  // The environment variable is set in the initializer list, before the body creates the
  // PersistenceManager, so the store's file ends up below the temporary folder and not in the real
  // user's configuration.
  DashboardTest() : config_home_("XDG_CONFIG_HOME", root_.path().string()) {
    persistence_ = std::make_shared<PersistenceStorage>(utils::PersistenceManager::create().value());
    restart();
  }

  // Replaces the storage and the harness but keeps persistence_, so dashboards seen afterwards
  // must have come back through it and not from the old storage object. The storage is made first
  // because the new harness is handed it.
  void restart() {
    storage_ = std::make_shared<DashboardStorage>(
        std::make_shared<StoreFile>(persistence_, std::string(services::dashboard::DASHBOARDS_FILE)));
    ipc_ = std::make_unique<testing::IpcHarness>();
    ipc_->manage(storage_);
  }

  // Gives the raw answer, for tests that look at a refusal, at the order of keys or at the way a
  // number is written. Where only the resulting JSON matters, value() is used instead.
  testing::Answer call(const std::string& command, Json args = Json::object()) { return ipc_->call(command, args); }
  Json value(const std::string& command, Json args = Json::object()) { return ipc_->value(command, std::move(args)); }
  // Answers the id the command generated, which the other calls need to name the dashboard.
  std::string create(const std::string& name) {
    return value("create_dashboard", {{"request", create_request(name)}}).get<std::string>();
  }
  Json dashboard(const std::string& id) { return value("get_dashboard", {{"dashboardId", id}}); }
  std::string add_widget(const std::string& id, const std::string& title) {
    return value("add_widget_to_dashboard", {{"request", widget_request(id, title)}}).get<std::string>();
  }
  // Keeps the list's order, so it serves both for the order of dashboards and for the order of
  // widgets in one dashboard.
  static std::vector<std::string> ids_of(const Json& list) {
    std::vector<std::string> ids;
    for (const auto& item : list) ids.push_back(item["id"].get<std::string>());
    return ids;
  }

  TempDir root_;
  ScopedEnv config_home_;
  std::shared_ptr<PersistenceStorage> persistence_;
  std::shared_ptr<DashboardStorage> storage_;
  std::unique_ptr<testing::IpcHarness> ipc_;
};

TEST_F(DashboardTest, CreatedDashboardIsWrittenInRecordOrder) {
  EXPECT_EQ(value("get_dashboards"), Json::array());
  auto id = create("ops");
  // A lower-case version 4 UUID: the 13th hex digit is the version, 4, and the 17th is the
  // variant, one of 8, 9, a or b.
  EXPECT_THAT(id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));

  auto answer = call("get_dashboard", {{"dashboardId", id}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  // Matched as text because the order of the keys and the explicit nulls for values not given,
  // such as description and relative, are part of what is pinned.
  EXPECT_THAT(answer.text, ::testing::MatchesRegex(
                               R"(\{"id":"[0-9a-f-]{36}","name":"ops","description":null,)"
                               R"("layout":\{"columns":12,"rows":8,"gap":4\},"widgets":\[\],"refresh_interval":30,)"
                               R"("time_range":\{"start":"now-1h","end":"now","relative":null\},"variables":\[\],)"
                               R"("created_at":"[0-9T:.-]+Z","updated_at":"[0-9T:.-]+Z"\})"));
  auto created = dashboard(id);
  // Compared as parsed times, since the pattern above leaves the number of fraction digits open.
  // Equal times are accepted.
  EXPECT_LE(utils::parse_rfc3339(created["created_at"].get<std::string>()).value(),
            utils::parse_rfc3339(created["updated_at"].get<std::string>()).value());

  // Widgets keep their thresholds' numbers as doubles and absent keys as null.
  auto widget_id = add_widget(id, "cpu");
  auto widget_text = call("get_dashboard", {{"dashboardId", id}}).text;
  EXPECT_THAT(widget_text, HasSubstr(R"("config":{"chart_type":"line","color_scheme":null,"show_legend":null,)"
                                     R"("show_grid":null,"y_axis_label":null,"x_axis_label":null,)"
                                     R"("thresholds":[{"value":80.0,"color":"red","label":"hot"}],)"
                                     R"("aggregation":null,"group_by":null},)"));
  EXPECT_THAT(widget_text, HasSubstr(R"("database":"telegraf","refresh_interval":null})"));
  // The id answered when adding the widget must be the one stored with it, as later edits and
  // removals find the widget by it.
  EXPECT_EQ(dashboard(id)["widgets"][0]["id"], widget_id);
}

TEST_F(DashboardTest, ListIsNewestFirstAndAnEditMovesADashboardToTheFront) {
  auto first = create("first");
  auto second = create("second");
  auto third = create("third");
  EXPECT_EQ(ids_of(value("get_dashboards")), (std::vector<std::string>{third, second, first}));

  // The request names the dashboard and changes nothing, yet it still counts as an edit: the order
  // goes from third, second, first to first, third, second. A successful edit answers null.
  ASSERT_EQ(value("update_dashboard", {{"request", {{"id", first}}}}), nullptr);
  EXPECT_EQ(ids_of(value("get_dashboards")), (std::vector<std::string>{first, third, second}));

  // The source stands last in the list at this point, so finding the copy in front shows that it
  // is placed by its own time and not beside its source.
  auto copy = value("duplicate_dashboard", {{"dashboardId", second}, {"newName", "copy"}}).get<std::string>();
  EXPECT_EQ(ids_of(value("get_dashboards")).front(), copy);
}

TEST_F(DashboardTest, DuplicateCopiesContentWithFreshIdsAndLeavesTheSource) {
  auto source = create("source");
  // Fills the optional parts so that the copy has something to lose: a description, and a variable
  // with an object as its default and an option whose value is null. The keys "b" and "a" are
  // given out of order for the text check at the end.
  ASSERT_EQ(value("update_dashboard", {{"request",
                                        {{"id", source},
                                         {"description", "desc"},
                                         {"variables",
                                          {{{"name", "host"},
                                            {"var_type", "query"},
                                            {"label", "Host"},
                                            {"default_value", {{"b", 1}, {"a", 2.5}}},
                                            {"options", {{{"label", "one"}, {"value", nullptr}}}}}}}}}}),
            nullptr);
  std::vector<std::string> widget_ids = {add_widget(source, "w1"), add_widget(source, "w2")};
  // Taken after all the edits to the source, so a later difference can only come from the copying.
  auto before = dashboard(source);

  auto copy_id = value("duplicate_dashboard", {{"dashboardId", source}, {"newName", "copy"}}).get<std::string>();
  auto copy = dashboard(copy_id);
  EXPECT_NE(copy_id, source);
  EXPECT_EQ(copy["name"], "copy");
  EXPECT_NE(copy["created_at"], before["created_at"]);
  // The set starts with the source's widget ids, so an insert fails both for an id carried over
  // from the source and for one used twice within the copy.
  std::set<std::string> seen(widget_ids.begin(), widget_ids.end());
  for (const auto& widget : copy["widgets"]) EXPECT_TRUE(seen.insert(widget["id"].get<std::string>()).second);
  EXPECT_EQ(copy["widgets"][0]["title"], "w1");
  EXPECT_EQ(copy["widgets"][1]["title"], "w2");

  // Everything else is the source's.
  for (const char* key : {"description", "layout", "refresh_interval", "time_range", "variables"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(copy[key], before[key]);
  }
  // Compares the whole record, updated_at included: copying must not count as an edit of the
  // source.
  EXPECT_EQ(dashboard(source), before);
  // The request gave "b" before "a", while the stored object is written with its keys sorted. This
  // needs the raw text, not the parsed value.
  EXPECT_EQ(call("get_dashboard", {{"dashboardId", source}}).text.find(R"("default_value":{"a":2.5,"b":1})") !=
                std::string::npos,
            true);
}

TEST_F(DashboardTest, EditsApplyOnlyGivenFieldsAndFailuresLeaveTheDashboardAlone) {
  // Three widgets let the middle one be edited and then removed, which shows that an edit keeps
  // its place at index 1 and that a removal keeps the order of the other two.
  auto id = create("board");
  auto w1 = add_widget(id, "w1");
  auto w2 = add_widget(id, "w2");
  auto w3 = add_widget(id, "w3");

  // Null is the same as a missing key.
  ASSERT_EQ(value("update_dashboard", {{"request", {{"id", id}, {"name", nullptr}, {"variables", nullptr}}}}), nullptr);
  EXPECT_EQ(dashboard(id)["name"], "board");

  // A partial config replaces the whole one; a widget_type key is ignored.
  ASSERT_EQ(value("update_dashboard_widget", {{"request",
                                               {{"dashboard_id", id},
                                                {"widget_id", w2},
                                                {"widget_type", "table"},
                                                {"config", {{"show_legend", false}}},
                                                {"refresh_interval", 10}}}}),
            nullptr);
  auto widget = dashboard(id)["widgets"][1];
  EXPECT_EQ(widget["widget_type"], "chart");
  EXPECT_EQ(widget["config"]["show_legend"], false);
  EXPECT_EQ(widget["config"]["chart_type"], nullptr);
  EXPECT_EQ(widget["refresh_interval"], 10);

  ASSERT_EQ(value("remove_widget_from_dashboard", {{"dashboardId", id}, {"widgetId", w2}}), nullptr);
  EXPECT_EQ(ids_of(dashboard(id)["widgets"]), (std::vector<std::string>{w1, w3}));

  // The state that every refused call below must leave untouched. It is taken after w2 was
  // removed, which is why the rows can use w2 as an unknown widget.
  auto before = dashboard(id);
  struct Row {
    const char* name;
    const char* command;
    Json args;
    const char* error;
  };
  const Row rows[] = {
      {"unknown widget to update",
       "update_dashboard_widget",
       {{"request", {{"dashboard_id", id}, {"widget_id", w2}, {"title", "x"}}}},
       "组件不存在"},
      {"unknown widget to remove",
       "remove_widget_from_dashboard",
       {{"dashboardId", id}, {"widgetId", w2}},
       "组件不存在"},
      {"widget id in another case",
       "remove_widget_from_dashboard",
       {{"dashboardId", id}, {"widgetId", "X" + w1.substr(1)}},
       "组件不存在"},
      {"unknown dashboard to update", "update_dashboard", {{"request", {{"id", "nope"}}}}, "仪表板不存在"},
      {"unknown dashboard for a widget",
       "add_widget_to_dashboard",
       {{"request", widget_request("nope", "w")}},
       "仪表板不存在"},
      {"widget without database",
       "add_widget_to_dashboard",
       {{"request",
         [&] {
           // The lambda runs at once and yields a complete request lacking just one key, so the
           // error can only be about database. Its text names the missing field.
           auto request = widget_request(id, "w");
           request.erase("database");
           return request;
         }()}},
       "invalid args `request` for command `add_widget_to_dashboard`: missing field `database`"},
      {"widget with a null database",
       "add_widget_to_dashboard",
       {{"request",
         [&] {
           // Unlike in an update, where null means the field was not given, null for this required
           // string is refused, and with a different text than a missing key.
           auto request = widget_request(id, "w");
           request["database"] = nullptr;
           return request;
         }()}},
       "invalid args `request` for command `add_widget_to_dashboard`: invalid type: null, expected a string"},
      {"missing dashboardId", "get_dashboard", Json::object(),
       "invalid args `dashboardId` for command `get_dashboard`: command get_dashboard missing required key "
       "dashboardId"},
      {"unknown dashboard to copy",
       "duplicate_dashboard",
       {{"dashboardId", "nope"}, {"newName", "x"}},
       "原仪表板不存在"},
      {"unknown dashboard to delete", "delete_dashboard", {{"dashboardId", "nope"}}, "仪表板不存在"},
  };
  // All rows run against the same dashboard, and the comparison after the loop then covers them
  // together.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
  }
  EXPECT_EQ(dashboard(id), before) << "a failed call changed the dashboard, updated_at included";

  ASSERT_EQ(value("delete_dashboard", {{"dashboardId", id}}), nullptr);
  // A deleted dashboard is reported with the same text as an id that never existed.
  EXPECT_EQ(call("get_dashboard", {{"dashboardId", id}}).text, "仪表板不存在");
}

TEST_F(DashboardTest, RequestRecordsReadArraysAndReportTheirShape) {
  struct Row {
    const char* name;
    Json request;
    std::string error;  // empty: accepted
  };
  const std::string prefix = "invalid args `request` for command `create_dashboard`: ";
  // Swaps one key of an otherwise valid request, so that an expected error can come from that key
  // alone.
  auto with = [](const char* key, Json value) {
    auto request = create_request("r");
    request[key] = std::move(value);
    return request;
  };
  // A record may also be an array, read by position. In the whole-request row, "r" is the name,
  // null the description, {1, 2, 3} the layout, 5 the refresh interval and the last array the time
  // range. Optional places must still be present. Several missing fields give one error, for the
  // first of them: a layout with only columns reports rows, not gap. 4294967296 is one more than
  // the largest u32, 4294967295.
  const Row rows[] = {
      {"layout as an array", with("layout", {12, 8, 4}), ""},
      {"short layout array", with("layout", {12, 8}),
       prefix + "invalid length 2, expected struct DashboardLayout with 3 elements"},
      {"long layout array", with("layout", {12, 8, 4, 1}),
       prefix + "invalid length 4, expected fewer elements in array"},
      {"time range array needs its optional place", with("time_range", {"a", "b"}),
       prefix + "invalid length 2, expected struct TimeRange with 3 elements"},
      {"time range array with null relative", with("time_range", {"a", "b", nullptr}), ""},
      {"relative time array", with("time_range", {"a", "b", {5, "m"}}), ""},
      {"layout lacking rows and gap", with("layout", {{"columns", 1}}), prefix + "missing field `rows`"},
      {"negative column count", with("layout", {{"columns", -1}, {"rows", 1}, {"gap", 1}}),
       prefix + "invalid value: integer `-1`, expected u32"},
      {"fractional column count", with("layout", {{"columns", 1.5}, {"rows", 1}, {"gap", 1}}),
       prefix + "invalid type: floating point `1.5`, expected u32"},
      {"column count past u32", with("layout", {{"columns", 4294967296}, {"rows", 1}, {"gap", 1}}),
       prefix + "invalid value: integer `4294967296`, expected u32"},
      {"whole request as an array", Json::array({"r", nullptr, {1, 2, 3}, 5, {"a", "b", nullptr}}), ""},
      {"short request array", Json::array({"r", nullptr, {1, 2, 3}, 5}),
       prefix + "invalid length 4, expected struct CreateDashboardRequest with 5 elements"},
      {"missing name is reported first", Json::object({{"refresh_interval", 1}}), prefix + "missing field `name`"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = call("create_dashboard", {{"request", row.request}});
    // For accepted rows it is enough that the call resolves; its answer is a new id that cannot be
    // known beforehand.
    if (row.error.empty()) {
      EXPECT_TRUE(answer.resolved) << answer.text;
    } else {
      EXPECT_FALSE(answer.resolved);
      EXPECT_EQ(answer.text, row.error);
    }
  }

  // A variable must give default_value, and may give it as null.
  auto id = create("vars");
  // Starts without default_value to provoke the refusal, then gains it as null for the call that
  // must pass. That keeps the two requests alike in everything else.
  Json variable = {{"name", "v"}, {"var_type", "custom"}, {"label", "V"}};
  auto refused = call("update_dashboard", {{"request", {{"id", id}, {"variables", {variable}}}}});
  EXPECT_EQ(refused.text, "invalid args `request` for command `update_dashboard`: missing field `default_value`");
  variable["default_value"] = nullptr;
  ASSERT_EQ(value("update_dashboard", {{"request", {{"id", id}, {"variables", {variable}}}}}), nullptr);
  // options and query were not given and are written as null, just like the default that was given
  // as null; only leaving out default_value is an error.
  EXPECT_THAT(call("get_dashboard", {{"dashboardId", id}}).text,
              HasSubstr(R"("variables":[{"name":"v","var_type":"custom","label":"V","default_value":null,)"
                        R"("options":null,"query":null}])"));
}

TEST_F(DashboardTest, DashboardsSurviveARestartInAPrivateFile) {
  auto id = create("kept");
  add_widget(id, "w");
  // A second dashboard is created and deleted so that the restart also shows that a deletion
  // reaches the file and the record does not come back.
  auto gone = create("gone");
  ASSERT_EQ(value("delete_dashboard", {{"dashboardId", gone}}), nullptr);
  auto before = value("get_dashboards");

  restart();
  // Equality of the whole list covers the widget and the timestamps too, so reading the records
  // back must not alter them.
  EXPECT_EQ(value("get_dashboards"), before);
  struct stat info {};
  ASSERT_EQ(::stat((root_.path() / "tessaline" / "dashboards.json").c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. What remains, 0600, lets only the owner read
  // and write.
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(DashboardTest, EveryCommandFailsOnABrokenLock) {
  // Has to come before the lock is broken, because creating a dashboard fails afterwards like
  // every other command.
  auto id = create("board");
  try {
    // The exception must leave this scope while the guard is alive: the guard is then destroyed
    // during unwinding, and that is what marks the lock as broken. Letting it go normally would
    // leave the storage usable.
    auto held = storage_->guarded_for_tests().lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  // The arguments are well formed, so no call is refused while they are being read. The widget "w"
  // does not exist, yet the expected error is the storage one, which shows that the lock is taken
  // before the widget is looked up.
  const std::pair<const char*, Json> calls[] = {
      {"create_dashboard", {{"request", create_request("x")}}},
      {"get_dashboards", Json::object()},
      {"get_dashboard", {{"dashboardId", id}}},
      {"delete_dashboard", {{"dashboardId", id}}},
      {"duplicate_dashboard", {{"dashboardId", id}, {"newName", "x"}}},
      {"update_dashboard", {{"request", {{"id", id}}}}},
      {"add_widget_to_dashboard", {{"request", widget_request(id, "w")}}},
      {"update_dashboard_widget", {{"request", {{"dashboard_id", id}, {"widget_id", "w"}}}}},
      {"remove_widget_from_dashboard", {{"dashboardId", id}, {"widgetId", "w"}}},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    auto answer = call(command, args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, "存储访问失败");
  }
}

TEST(DashboardCatalogues, ChartTypesAndColourSchemesAreWrittenWithSortedKeys) {
  // The catalogues are asked of a harness with no dashboard storage handed to it, so they must not
  // depend on one.
  testing::IpcHarness ipc;
  auto types = ipc.call("get_chart_types");
  ASSERT_TRUE(types.resolved);
  // The text shows the sorted order of the keys, category, description, icon, id, name, which the
  // parsed value could not prove.
  EXPECT_THAT(types.text,
              ::testing::StartsWith(R"([{"category":"time-series","description":"显示数据随时间的变化趋势",)"
                                    R"("icon":"line-chart","id":"line","name":"折线图"},)"));
  auto parsed = Json::parse(types.text);
  // Asserted, not just expected, because the indexes 5 and 7 below rely on all eight entries being
  // there.
  ASSERT_EQ(parsed.size(), 8u);
  EXPECT_EQ(parsed[5]["icon"], "dashboard");
  EXPECT_EQ(parsed[7]["id"], "metric");

  auto schemes = Json::parse(ipc.call("get_color_schemes").text);
  ASSERT_EQ(schemes.size(), 5u);
  for (const auto& scheme : schemes) {
    SCOPED_TRACE(scheme["id"].get<std::string>());
    // A set drops repeats, so a scheme of eight colours with two alike would count seven and fail
    // the size check.
    std::set<std::string> colors;
    for (const auto& color : scheme["colors"]) {
      EXPECT_THAT(color.get<std::string>(), ::testing::MatchesRegex("#[0-9a-f]{6}"));
      colors.insert(color.get<std::string>());
    }
    EXPECT_EQ(colors.size(), 8u);
  }
  EXPECT_EQ(schemes[1]["colors"][7], "#e6f7ff");
  // The first ten characters are the opening brackets and the quoted key "colors", which shows
  // that this key is written before the others, "id" among them.
  EXPECT_EQ(ipc.call("get_color_schemes").text.substr(0, 10), R"([{"colors")");
}

}  // namespace
}  // namespace tessaline::commands
