// The tree's context menus: their fixed shape, and their statements run on the real server with
// names that need quoting.
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/client.hpp"
#include "database/influxdb/driver.hpp"
#include "peers/influxdb1_peer.hpp"
#include "support/ipc_harness.hpp"

namespace tessaline::commands {
namespace {

using ::testing::ElementsAreArray;
using Json = nlohmann::json;

// Reads the top level only, in menu order, so comparing the result with ElementsAreArray pins the
// order as well as the names. Ids inside a submenu need a separate call on its "children" array.
// Every item must carry an "id", separators included, because the const lookup cannot add a
// missing key.
std::vector<std::string> ids(const Json& menu) {
  std::vector<std::string> found;
  for (const auto& item : menu) found.push_back(item["id"].get<std::string>());
  return found;
}

//! Every item of the answer, submenu items included.
void each_item(const Json& menu, const std::function<void(const Json&, bool top)>& visit, bool top = true) {
  for (const auto& item : menu) {
    visit(item, top);
    // Depth first, with a parent visited before its children. Passing false here is what lets a
    // visitor tell submenu items from top-level ones, at whatever depth they sit.
    if (item.contains("children")) each_item(item["children"], visit, false);
  }
}

// Each test gets a new fixture and so its own harness. The helpers cover calls that must succeed;
// tests that expect a refusal or need the raw answer text call ipc_ directly.
class ContextMenuTest : public ::testing::Test {
 protected:
  // Takes args by value because it adds the connectionId, replacing one the caller gave. A refused
  // call is recorded as a failure and answered as an empty array, so the test goes on to its other
  // checks instead of parsing an error text as JSON.
  Json menu(const std::string& command, Json args) {
    args["connectionId"] = "c1";
    auto answer = ipc_.call(command, args);
    EXPECT_TRUE(answer.resolved) << answer.text;
    return answer.resolved ? Json::parse(answer.text) : Json::array();
  }
  // Only the type and the field name vary between the field menus; database and measurement stay
  // "db" and "cpu", which the expected actions below repeat.
  Json field_menu(const std::string& type, const std::string& field = "usage") {
    return menu("get_field_context_menu",
                {{"database", "db"}, {"measurement", "cpu"}, {"field", field}, {"fieldType", type}});
  }

  testing::IpcHarness ipc_;
};

TEST_F(ContextMenuTest, MenusHaveTheirFixedShape) {
  auto database = menu("get_database_context_menu", {{"database", "db"}});
  EXPECT_THAT(ids(database), ElementsAreArray({"show_measurements", "create_measurement", "separator1",
                                               "export_database", "database_stats", "separator2", "drop_database"}));
  // Index 6 is the last of the seven ids above. Comparing the whole object also catches an extra
  // or missing key, which checking single members would not.
  EXPECT_EQ(database[6], Json::parse(R"({"action":{"database":"db","type":"drop_database"},"danger":true,
                                         "icon":"delete","id":"drop_database","label":"删除数据库"})"));
  EXPECT_EQ(database[2], Json::parse(R"({"id":"separator1","type":"separator"})"));
  EXPECT_EQ(database[3]["action"], Json::parse(R"({"scope":"database","type":"export_data"})"));

  auto measurement = menu("get_measurement_context_menu", {{"database", "db"}, {"measurement", "cpu"}});
  EXPECT_THAT(ids(measurement),
              ElementsAreArray({"select_all", "select_recent", "count_records", "separator1", "show_tag_keys",
                                "show_field_keys", "describe_measurement", "separator2", "export_measurement",
                                "visualize_data", "separator3", "drop_measurement"}));
  // The raw string needs its own delimiter j, because the text holds now() followed by a quote,
  // and that pair would end a plain R"( literal early.
  EXPECT_EQ(measurement[1]["action"], Json::parse(R"j({"database":"db","measurement":"cpu","sql_type":"time_series",
      "time_range":{"end":"now()","start":"now() - 1h"},"type":"generate_sql"})j"));
  EXPECT_EQ(measurement[8]["action"],
            Json::parse(R"({"measurement":"cpu","scope":"measurement","type":"export_data"})"));

  struct Row {
    const char* type;
    std::vector<std::string> ids;
  };
  // Only the exact text "tag" gives the tag menu. Another case, a trailing blank and an empty type
  // all get the same menu as "float".
  const Row rows[] = {
      {"tag", {"select_field", "show_tag_values", "group_by_tag", "separator1", "copy_field_name"}},
      {"Tag", {"select_field", "aggregate_field", "visualize_field", "separator1", "copy_field_name"}},
      {"tag ", {"select_field", "aggregate_field", "visualize_field", "separator1", "copy_field_name"}},
      {"float", {"select_field", "aggregate_field", "visualize_field", "separator1", "copy_field_name"}},
      {"", {"select_field", "aggregate_field", "visualize_field", "separator1", "copy_field_name"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("fieldType '") + row.type + "'");
    auto field = field_menu(row.type);
    EXPECT_THAT(ids(field), ElementsAreArray(row.ids));
    EXPECT_EQ(field[0]["label"], "查询 usage");
  }
  // The field here is a "b".c, with real quotes and a dot. The label and the MEAN(...) expression
  // carry it unquoted, so a menu passes names on as given, and quoting is left to the step that
  // generates the statement.
  auto numeric = field_menu("float", "a \"b\".c");
  EXPECT_THAT(ids(numeric[1]["children"]), ElementsAreArray({"sum_field", "avg_field", "max_field", "min_field"}));
  EXPECT_EQ(numeric[1]["children"][1], Json::parse(R"j({"action":{"database":"db","fields":["MEAN(a \"b\".c)"],
      "measurement":"cpu","sql_type":"aggregation","type":"generate_sql"},"id":"avg_field","label":"平均值 (MEAN)"})j"));
  EXPECT_EQ(numeric[0]["label"], "查询 a \"b\".c");
  // The answer's objects list their keys in byte order.
  auto text = ipc_.call("get_database_context_menu", {{"connectionId", "c"}, {"database", ""}}).text;
  // Compared as text because parsing would lose the order of the keys. The call also shows that an
  // empty database name is accepted and written back as empty.
  EXPECT_TRUE(
      text.starts_with(R"([{"action":{"database":"","sql_type":"show_measurements","type":"generate_sql"},"icon")"))
      << text;

  for (const auto& answer : {database, measurement, field_menu("tag"), numeric}) {
    // A new set for each menu: ids such as separator1 recur from one menu to the next and have to
    // be unique only within one, its submenu included.
    std::set<std::string> seen;
    each_item(answer, [&](const Json& item, bool top) {
      EXPECT_TRUE(seen.insert(item["id"].get<std::string>()).second) << item["id"] << " twice";
      // Ordinary items have no "type" of their own, only one inside "action", so the default ""
      // keeps them from counting as separators.
      bool separator = item.value("type", "") == "separator";
      // Checked in both directions: a top-level item that is no separator must have an icon, and a
      // separator or submenu item must not.
      EXPECT_EQ(item.contains("icon"), top && !separator) << item["id"];
      EXPECT_EQ(item.contains("danger"), item["id"] == "drop_database" || item["id"] == "drop_measurement");
      EXPECT_EQ(item.contains("children"), item["id"] == "aggregate_field");
    });
  }
}

TEST_F(ContextMenuTest, ArgumentsAreRequiredStrings) {
  struct Row {
    const char* command;
    Json args;
    std::string text;
  };
  // Covers an absent key and a value of the wrong type, which are worded differently. The last row
  // leaves out only fieldType, so the refusal can concern nothing else.
  const Row rows[] = {
      {"get_database_context_menu",
       {{"database", "db"}},
       "invalid args `connectionId` for command `get_database_context_menu`: command get_database_context_menu "
       "missing required key connectionId"},
      {"get_database_context_menu",
       {{"connectionId", 5}, {"database", "db"}},
       "invalid args `connectionId` for command `get_database_context_menu`: invalid type: integer `5`, expected a "
       "string"},
      {"get_field_context_menu",
       {{"connectionId", "c"}, {"database", "d"}, {"measurement", "m"}, {"field", "f"}},
       "invalid args `fieldType` for command `get_field_context_menu`: command get_field_context_menu missing "
       "required key fieldType"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.dump());
    // Calls the harness directly, since menu() would fill in the connectionId that the first two
    // rows leave out or give as a number.
    auto answer = ipc_.call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.text);
  }
}

// Every statement the menus ask for, generated and run on the real server with names that need
// quotes: each one runs and reads the named measurement, field and tag.
TEST_F(ContextMenuTest, StatementsOfEveryMenuRunOnTheRealServer) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  utils::ConnectionConfig config;
  config.id = "context-menu";
  config.host = "127.0.0.1";
  config.port = peer.port;
  config.timeout = 10;
  auto client = database::create_unified_client(config);
  ASSERT_TRUE(client.has_value()) << client.error().render();
  const auto& driver = *client->influx_driver();
  const std::string db = "ctx menu \"db\"";
  const std::string measurement = "we ird\"m";
  const std::string field = "fi eld";
  const std::string tag = "ta,g";
  // A server kept between runs still holds the last run's points.
  (void)driver.drop_database(db);
  ASSERT_TRUE(driver.create_database(db).has_value());
  // The points carry the current time so that they fall inside the window from now() - 1h to now()
  // that the select_recent statement asks for. An old fixed time would make that statement find no
  // rows.
  auto now_ns = std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // Line protocol escapes blanks and commas with a backslash.
  ASSERT_TRUE(driver.write("we\\ ird\"m,ta\\,g=v1 fi\\ eld=2 " + now_ns + "\nvictim v=1 " + now_ns, {db, std::nullopt})
                  .has_value());

  std::vector<Json> actions;
  // Keeps the actions that ask for a statement. Others, such as export_data and drop_database,
  // have a different type and are passed over, so the database is still there for the later
  // statements.
  auto collect = [&](const Json& answer) {
    each_item(answer, [&](const Json& item, bool) {
      if (item.contains("action") && item["action"]["type"] == "generate_sql") actions.push_back(item["action"]);
    });
  };
  collect(menu("get_database_context_menu", {{"database", db}}));
  collect(menu("get_measurement_context_menu", {{"database", db}, {"measurement", measurement}}));
  collect(menu("get_field_context_menu",
               {{"database", db}, {"measurement", measurement}, {"field", field}, {"fieldType", "float"}}));
  collect(menu("get_field_context_menu",
               {{"database", db}, {"measurement", measurement}, {"field", tag}, {"fieldType", "tag"}}));
  // Pins the number of statements, so a menu that stops offering one fails here instead of quietly
  // shortening the loop below.
  ASSERT_EQ(actions.size(), 15u);
  for (auto request : actions) {
    // The "type" only tells the menu's user what to do with the action; the remaining keys are the
    // request itself. The loop variable is a copy, so erasing leaves the collected action as it
    // was.
    request.erase("type");
    SCOPED_TRACE(request.dump());
    auto generated = ipc_.call("generate_smart_sql", {{"request", request}});
    ASSERT_TRUE(generated.resolved) << generated.text;
    auto sql = Json::parse(generated.text)["sql"].get<std::string>();
    auto rows = driver.query(
        database::influxdb::DriverQuery{std::nullopt, sql, db, database::influxdb::QueryLanguage::InfluxQL});
    ASSERT_TRUE(rows.has_value()) << sql << ": " << rows.error().render();
    // The server answers one result for each statement, so a second result would mean that a quote
    // in a name had ended early and split the text.
    ASSERT_EQ(rows->results.size(), 1u) << sql << " ran as one statement";
    // InfluxDB 1 reports a failing statement inside its result while the query as a whole
    // succeeds, so the has_value check above is not enough.
    EXPECT_FALSE(rows->results[0].error.has_value()) << sql << ": " << rows->results[0].error.value_or("");
    // InfluxQL answers no rows for a selection of tags alone.
    bool tag_only = request["sql_type"] == "select_fields" && request["fields"] == Json::array({tag});
    EXPECT_GE(rows->row_count, tag_only ? 0u : 1u) << sql << " found the named data";
  }
  // The second measurement written at the start must still hold its single point after all the
  // generated statements have run.
  auto victim = driver.query(database::influxdb::DriverQuery{std::nullopt, "SELECT * FROM victim", db,
                                                             database::influxdb::QueryLanguage::InfluxQL});
  ASSERT_TRUE(victim.has_value());
  EXPECT_EQ(victim->row_count, 1u);
}

}  // namespace
}  // namespace tessaline::commands
