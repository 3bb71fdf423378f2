// The IoTDB branches of the schema explorer's commands, through the IPC, against the real IoTDB
// server: databases made and dropped by name, the explorer's listings of a database with two
// devices, table queries and statistics, the metadata export, and paths that stay below their
// database.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/iotdb_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/settings/app_settings.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/encryption.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

//! A database name of this test process alone, without "root.".
std::string unique(std::string_view stem) {
  // The counter separates names within the process and the process id separates parallel runs, as
  // in bare_4711_0 and then nodisk_4711_1.
  static std::atomic<int> counter{0};
  return fmt::format("{}_{}_{}", stem, ::getpid(), counter++);
}

// Drives the commands over IPC with one saved IoTDB connection. Databases made through database()
// are remembered and dropped in the destructor; one made by a direct create_database call has to
// be dropped by the test itself.
class IotdbSchema {
 public:
  explicit IotdbSchema(const testing::IotdbPeer& peer)
      : service_(services::ConnectionService::create_at(dir_.path() / "config" / "connections.json",
                                                        testing::test_cipher())) {
    ipc_.manage(service_);
    auto settings = services::settings::default_app_settings();
    // Both switches are set before the settings are moved into the shared storage, because the
    // tests and the destructor drop databases.
    settings.security.controller.allow_drop_statements = true;
    settings.security.controller.allow_dangerous_operations = true;
    ipc_.manage(std::make_shared<services::settings::SettingsStorage>(std::move(settings)));
    auto config = testing::iotdb_connection(peer, "iotdb-1");
    config.name = "iotdb";
    auto created = service_->create_connection(config);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure is
    // recorded and construction goes on. The error is read only when there is one.
    EXPECT_TRUE(created) << (created ? "" : created.error().render());
    // The first listing connects.
    auto listed = call("get_databases", json::object());
    EXPECT_TRUE(listed.resolved) << listed.text;
  }
  // Runs even when an ASSERT has left the test early, and before the members are destroyed, so
  // ipc_ still works. The answers are ignored: a failed drop does not fail the test.
  ~IotdbSchema() {
    for (const auto& database : databases_) call("drop_database", {{"databaseName", database}});
  }

  // Sets the connection id on its own copy of the arguments, replacing one that was passed. A
  // rejected call comes back as an Answer, so tests of refusals use this and not value().
  testing::Answer call(const std::string& name, json args) {
    args["connectionId"] = "iotdb-1";
    return ipc_.call(name, std::move(args));
  }
  json value(const std::string& name, json args) { return testing::resolved_value(name, call(name, std::move(args))); }
  // Goes through value(), so a rejected setup statement fails the test at once instead of showing
  // up later as missing data.
  void run(const std::string& statement) { value("execute_iotdb_query", {{"query", statement}}); }
  //! A database of this test, dropped at the end; answers its full name.
  std::string database(std::string_view stem) {
    auto name = "root." + unique(stem);
    // Noted before the creation, so the destructor also tries to drop a database whose creation
    // reported a failure.
    databases_.push_back(name);
    value("create_database", {{"databaseName", name}});
    return name;
  }

 private:
  // Members are built in this order and destroyed in reverse. The path of service_ comes from
  // dir_, so dir_ must stay above it and outlives both the service and the harness.
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<services::ConnectionService> service_;
  std::vector<std::string> databases_;
};

TEST(IotdbSchemaCommands, DatabasesAreMadeAndDroppedByTheirNames) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbSchema ipc(peer);
  const auto bare = unique("bare");
  // A command that resolves without a value answers the JSON text "null". The name is sent without
  // "root.", and the listing below shows it with the prefix.
  ASSERT_EQ(ipc.call("create_database", {{"databaseName", bare}}).text, "null");
  EXPECT_THAT(ipc.value("get_databases", json::object()), Contains("root." + bare));
  // The export and the drop take the bare name as the creation did.
  ipc.run(fmt::format("CREATE TIMESERIES root.{}.d1.s1 WITH DATATYPE=INT32", bare));
  auto exported = ipc.value("export_database_metadata", {{"database", bare}});
  // storageGroup repeats the name as it was given, while the series names carry the full path from
  // root.
  EXPECT_EQ(exported["storageGroup"], bare);
  ASSERT_EQ(exported["timeseries"].size(), 1u);
  EXPECT_EQ(exported["timeseries"][0]["name"], fmt::format("root.{}.d1.s1", bare));
  EXPECT_EQ(exported["timeseries"][0]["dataType"], "INT32");
  // This database is not in databases_, so this is where it is removed; the last refusal below
  // also relies on it being gone.
  EXPECT_EQ(ipc.call("drop_database", {{"databaseName", bare}}).text, "null");
  EXPECT_THAT(ipc.value("get_databases", json::object()), Not(Contains("root." + bare)));

  struct Refusal {
    const char* name;
    const char* command;
    std::string database;
    std::string text;
  };
  // The first three names are refused as paths, for a wildcard or for naming two groups. The last
  // is a valid path whose database was dropped just above, so it gets the other message, that the
  // database does not exist.
  const Refusal refusals[] = {
      {"create every group", "create_database", "**", "创建数据库失败: 无效的 IoTDB 路径 '**': 不允许使用通配符"},
      {"drop two groups", "drop_database", "sg, root.other",
       "删除数据库失败: 无效的 IoTDB 路径 'sg, root.other': 只能指定一个路径"},
      {"drop every group", "drop_database", "root.**", "删除数据库失败: 无效的 IoTDB 路径 'root.**': 不允许使用通配符"},
      {"drop a group that is not there", "drop_database", bare, "删除数据库失败: 数据库不存在: " + bare},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    EXPECT_EQ(ipc.call(refusal.command, {{"databaseName", refusal.database}}).text, refusal.text);
  }
}

// A database without data has no data region on the server: its disk use is absent, with the
// reason's key beside its text, as is the series count this kind does not list.
TEST(IotdbSchemaCommands, AnEmptyDatabaseHasNoDiskFigureAndSaysWhyWithAKey) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbSchema ipc(peer);
  const auto database = ipc.database("nodisk");
  auto regions = ipc.value("execute_iotdb_query", {{"query", "SHOW DATA REGIONS"}});
  // The precondition of the test: if the server had already made a region for this database, the
  // missing figure below would have no ground, so the test stops here.
  ASSERT_EQ(regions.dump().find(database), std::string::npos) << "the server made a data region: " << regions.dump();
  auto stats = ipc.value("get_database_stats", {{"database", database}});
  EXPECT_TRUE(stats["disk_bytes"].is_null()) << stats.dump();
  EXPECT_EQ(stats["disk_bytes_reason"], "服务器没有这个数据库的数据区");
  // The parentheses around json{...} are needed: the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(stats["disk_bytes_reason_key"], (json{{"key", "disk_region_missing"}, {"args", json::array()}}));
  // Nor are series listed by this kind: that reason is keyed too.
  EXPECT_EQ(stats["series_count_reason"], "此类服务器不列出序列");
  EXPECT_EQ(stats["series_count_reason_key"], (json{{"key", "series_not_listed"}, {"args", json::array()}}));
}

TEST(IotdbSchemaCommands, TheExplorerReadsADatabaseAndStaysBelowIt) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbSchema ipc(peer);
  const auto database = ipc.database("explore");
  // A second database whose name begins with the first one's.
  const auto sibling = ipc.database(database.substr(5) + "d");
  const auto device = database + ".d1";
  ipc.run(fmt::format("CREATE TIMESERIES {}.s1 WITH DATATYPE=INT32", device));
  ipc.run(fmt::format("CREATE TIMESERIES {}.s2 WITH DATATYPE=DOUBLE", device));
  // If a listing strayed into the sibling, this series would turn up in it and break the exact
  // comparisons below.
  ipc.run(fmt::format("CREATE TIMESERIES {}.d1.hidden WITH DATATYPE=INT32", sibling));
  // Times 1 to 3 write both series and times 4 and 5 write s2 alone, so s1 holds 3 values and s2
  // holds 5. Time 2, for example, stores s1=2 and s2=2.5. The row counts and statistics below rest
  // on these numbers.
  for (int time = 1; time <= 5; ++time)
    ipc.run(time <= 3 ? fmt::format("INSERT INTO {}(timestamp,s1,s2) VALUES({},{},{}.5)", device, time, time, time)
                      : fmt::format("INSERT INTO {}(timestamp,s2) VALUES({},{}.5)", device, time, time));

  const json both = {device + ".s1", device + ".s2"};
  // Sorts its own copy, so the order in which the server lists series does not matter; both is
  // already in sorted order.
  auto unordered = [](json list) {
    std::sort(list.begin(), list.end());
    return list;
  };
  // A short device name, its full path and no measurement at all must give the same full series
  // paths.
  EXPECT_EQ(unordered(ipc.value("get_field_keys", {{"database", database}, {"measurement", "d1"}})), both);
  EXPECT_EQ(unordered(ipc.value("get_field_keys", {{"database", database}, {"measurement", device}})), both);
  EXPECT_EQ(unordered(ipc.value("get_field_keys", {{"database", database}})), both);
  EXPECT_EQ(ipc.call("get_field_keys", {{"database", database}, {"measurement", "*"}}).text,
            "获取字段键失败: 无效的 IoTDB 路径 '*': 不允许使用通配符");
  // The sibling's device is not below this database: it is refused, not listed.
  const std::string elsewhere = fmt::format("无效的 IoTDB 路径 '{}.d1': 不在 '{}' 之下", sibling, database);
  EXPECT_EQ(ipc.call("get_field_keys", {{"database", database}, {"measurement", sibling + ".d1"}}).text,
            "获取字段键失败: " + elsewhere);
  EXPECT_EQ(ipc.call("get_iotdb_timeseries", {{"storageGroup", database}, {"device", sibling + ".d1"}}).text,
            elsewhere);
  EXPECT_THAT(ipc.value("get_iotdb_timeseries", {{"storageGroup", database}, {"device", "d1"}}),
              UnorderedElementsAre("s1", "s2"));
  // The group is given without "root." and the device as a full path. The answer holds the short
  // names s1 and s2, unlike the full paths of get_field_keys.
  EXPECT_THAT(ipc.value("get_iotdb_timeseries", {{"storageGroup", database.substr(5)}, {"device", device}}),
              UnorderedElementsAre("s1", "s2"));

  EXPECT_EQ(ipc.call("get_tag_keys", {{"database", database}, {"measurement", "d1"}}).text, "[]");
  // A device has no tags to count and is not dropped as a measurement: refused, and still listed.
  const auto untagged = ipc.call("get_tag_cardinality", {{"database", database}, {"table", "d1"}, {"tag", "k"}});
  EXPECT_EQ(untagged.text, "获取标签值失败: IoTDB 的表没有标签");
  // The record is JSON carried as text. Its key and args express the refusal apart from the
  // sentence, with "IoTDB" as the argument that also appears in the text.
  const auto untagged_record = json::parse(untagged.record);
  EXPECT_EQ(untagged_record["key"], "tag_values_no_tags") << untagged.record;
  EXPECT_EQ(untagged_record["args"], json::array({"IoTDB"})) << untagged.record;
  EXPECT_EQ(untagged_record["kind"], "unsupported") << untagged.record;
  EXPECT_EQ(ipc.call("drop_measurement", {{"database", database}, {"measurement", device}}).text,
            "删除测量失败: IoTDB 设备不能按测量删除");
  // Nor does a database keep retention policies, so none is made or dropped.
  const json policy = {{"name", "p1"}, {"database", database}, {"duration", "2h"}};
  EXPECT_EQ(ipc.call("create_retention_policy", {{"config", policy}}).text, "创建保留策略失败: 此类数据库没有保留策略");
  EXPECT_EQ(ipc.call("alter_retention_policy", {{"config", policy}}).text, "修改保留策略失败: 此类数据库没有保留策略");
  // No tag "k" exists; for this kind the answer is the database's devices, with or without a
  // measurement to narrow it.
  EXPECT_EQ(ipc.value("get_tag_values", {{"database", database}, {"tagKey", "k"}}), json::array({device}));
  EXPECT_EQ(ipc.value("get_tag_values", {{"database", database}, {"tagKey", "k"}, {"measurement", "d1"}}),
            json::array({device}));
  EXPECT_EQ(ipc.value("get_tag_values", {{"database", database}, {"tagKey", "k"}, {"measurement", device}}),
            json::array({device}));
  EXPECT_FALSE(
      ipc.call("get_tag_values", {{"database", database}, {"tagKey", "k"}, {"measurement", sibling + ".d1"}}).resolved);
  EXPECT_EQ(ipc.value("get_measurements", {{"database", database}}), json::array({device}));
  // This name is not a database made here: the listing answers it with a single entry, the
  // server's version.
  auto version = ipc.value("get_measurements", {{"database", "版本信息"}});
  ASSERT_EQ(version.size(), 1u);
  EXPECT_TRUE(version[0].get<std::string>().starts_with("2.")) << version;

  // The presence of queryType chooses the command, so arguments without it go to the preview. An
  // answer without series becomes a null value of size 0, which makes the size checks fail with a
  // plain mismatch.
  auto rows_of = [&](json args) {
    auto result = ipc.value(args.contains("queryType") ? "execute_table_query" : "preview_table_data", args);
    if (!result.is_object() || result["results"].empty() || !result["results"][0].contains("series")) return json();
    return result["results"][0]["series"][0]["values"];
  };
  EXPECT_EQ(rows_of({{"database", database}, {"table", "d1"}, {"queryType", "SELECT"}, {"limit", 2}}).size(), 2u);
  // The first cell of a row is its time. Time 5 was written for s2 alone, so the newest row is
  // found although s1 ends at 3.
  EXPECT_EQ(rows_of({{"database", database}, {"table", device}, {"queryType", "LAST"}})[0][0], 5);
  EXPECT_EQ(rows_of({{"database", database}, {"table", "d1"}, {"queryType", "FIRST"}})[0][0], 1);
  // The preview returns all 5 times, including the two at which s1 has no value.
  EXPECT_EQ(rows_of({{"database", database}, {"table", "d1"}}).size(), 5u);
  EXPECT_EQ(ipc.call("execute_table_query", {{"database", database}, {"table", "**"}, {"queryType", "COUNT"}}).text,
            "执行表查询失败: 无效的 IoTDB 路径 '**': 不允许使用通配符");
  // The total is 5, the larger of the two series' counts 3 and 5 and not their sum, and it is
  // marked as an estimate. Comparing the whole text also fixes the order of the keys.
  EXPECT_EQ(ipc.call("get_table_statistics", {{"database", database}, {"table", "d1"}}).text,
            R"({"timeseries":"d1","totalRecords":5,"totalRecordsEstimated":true,"type":"IoTDB"})");

  auto structure = ipc.value("get_table_structure", {{"database", database}, {"table", "d1"}});
  EXPECT_EQ(structure["measurement"], "d1");
  const auto& listed = structure["fields"]["results"][0]["series"][0];
  // The column is looked up by name because its position is not fixed, and the ASSERT must come
  // before the position is used as an index into the rows.
  const auto name_column = std::find(listed["columns"].begin(), listed["columns"].end(), "Timeseries");
  ASSERT_NE(name_column, listed["columns"].end()) << listed["columns"];
  json fields = json::array();
  for (const auto& row : listed["values"]) fields.push_back(row[name_column - listed["columns"].begin()]);
  EXPECT_EQ(unordered(fields), both);
  EXPECT_EQ(structure["tags"]["results"], json::array());

  auto exported = ipc.value("export_database_metadata", {{"database", database}});
  EXPECT_EQ(exported["type"], "IoTDB");
  // Collecting the types by series name removes the order from the comparison. Equality of the
  // whole object also shows that the sibling's series was not exported.
  json types = json::object();
  for (const auto& series : exported["timeseries"]) types[series["name"].get<std::string>()] = series["dataType"];
  EXPECT_EQ(types, (json{{device + ".s1", "INT32"}, {device + ".s2", "DOUBLE"}}));
}

}  // namespace
}  // namespace tessaline::commands
