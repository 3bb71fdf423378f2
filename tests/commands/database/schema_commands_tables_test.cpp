// The schema explorer's table commands against the real InfluxDB 1.x server: a measurement's
// queries, preview, structure and statistics, the database's statistics and its metadata export.
#include "commands/database/schema_commands_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace schema_commands_tests;

//! The four-point fixture: cpu's points carry different fields, mem has one field.
std::string fixture_database(SchemaCommands& ipc, std::string_view stem) {
  // The caller owns the database: each test that calls this drops it by name as its last step.
  auto database = unique(stem);
  // InfluxQL needs the double quotes: a name taken from a stem such as "table q" is no bare
  // identifier.
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", database));
  // The times are nanoseconds, so 1000000000 reads back as 1970-01-01T00:00:01Z. cpu's count has
  // values at 1 s and 3 s, usage at 1 s and 2 s, and name only at 1 s, hence per-field counts of
  // 2, 2 and 1. Tags make three series: cpu with host a, cpu with host b, mem with host a. The
  // expected numbers of the tests below rest on these four lines, so a changed point changes them
  // too.
  ipc.write(database,
            "cpu,host=a usage=1.5,count=3i,name=\"x\" 1000000000\n"
            "cpu,host=b usage=2.5 2000000000\n"
            "cpu,host=a count=5i 3000000000\n"
            "mem,host=a free=10i 1000000000\n");
  return database;
}

//! The rows of the first series of an answered QueryResult.
json first_rows(json result) { return result["results"][0]["series"][0]["values"]; }

TEST(SchemaCommandsTest, TableQueriesAndPreviewOfAMeasurement) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  ipc.connect();
  auto database = fixture_database(ipc, "table q");
  struct Query {
    const char* name;
    const char* command;
    json args;
    json rows;  // of the first series
  };
  // A row holds the time and then fields and tags together in alphabetical order: count, host,
  // name, usage. A field the point does not carry comes back as null, here name and usage.
  const json newest = {"1970-01-01T00:00:03Z", 5, "a", nullptr, nullptr};
  const json middle = {"1970-01-01T00:00:02Z", nullptr, "b", nullptr, 2.5};
  const json oldest = {"1970-01-01T00:00:01Z", 3, "a", "x", 1.5};
  // SELECT and the preview run in opposite directions, so a limit of 1 on the preview gives the
  // oldest point while a limit of 2 on SELECT gives the newest two. The aggregates answer one row
  // at time zero, one column per field and none for the tag. COUNT keeps 2, 1, 2 under a limit of
  // 1, so the limit does not cut the points counted. LAST takes each field's own last value: 5
  // from 3 s, "x" from 1 s and 2.5 from 2 s.
  const Query queries[] = {
      {"every point, newest first", "execute_table_query", {{"queryType", "SELECT"}}, {newest, middle, oldest}},
      {"the newest two", "execute_table_query", {{"queryType", "SELECT"}, {"limit", 2}}, {newest, middle}},
      {"counts per field",
       "execute_table_query",
       {{"queryType", "COUNT"}, {"limit", 1}},
       {{"1970-01-01T00:00:00Z", 2, 1, 2}}},
      {"first values", "execute_table_query", {{"queryType", "FIRST"}}, {{"1970-01-01T00:00:00Z", 3, "x", 1.5}}},
      {"last values", "execute_table_query", {{"queryType", "LAST"}}, {{"1970-01-01T00:00:00Z", 5, "x", 2.5}}},
      {"a preview of up to 100 rows", "preview_table_data", json::object(), {oldest, middle, newest}},
      {"a preview of one row", "preview_table_data", {{"limit", 1}}, {oldest}},
  };
  for (const auto& query : queries) {
    SCOPED_TRACE(query.name);
    // The arguments are copied because the cases are const and the database name is known only at
    // run time. No connectionId is added, so these calls go to the fixture's own connection.
    json args = query.args;
    args["database"] = database;
    args["table"] = "cpu";
    auto answer = ipc.value(query.command, args);
    EXPECT_EQ(first_rows(answer), query.rows);
  }

  struct Refusal {
    const char* name;
    const char* command;
    json args;
    // The exact text of the rejection. An empty text marks a case that must resolve, but without
    // rows.
    std::string text;
  };
  // The unknown connection comes with a bad query type as well, and the connection's error wins:
  // it is looked up before the type is checked. The limit of -1 is refused by the server, not by
  // the command. Its "char 27" fits SELECT * FROM "cpu" LIMIT -1, where the minus is the 27th
  // character, so a change to the preview's query ahead of the limit moves that number.
  const Refusal refusals[] = {
      {"a query type in lower case", "execute_table_query", {{"queryType", "select"}}, "不支持的查询类型: select"},
      {"an unknown connection",
       "execute_table_query",
       {{"connectionId", "nope"}, {"queryType", "select"}},
       "获取连接失败: 连接 'nope' 不存在"},
      {"a negative limit",
       "preview_table_data",
       {{"limit", -1}},
       "预览表数据失败: 查询失败 (400 Bad Request): "
       "{\"error\":\"error parsing query: found -, expected integer at line 1, char 27\"}\n"},
      {"a measurement that is a statement",
       "execute_table_query",
       {{"queryType", "COUNT"}, {"table", "cpu\"; DROP DATABASE \"x"}},
       ""},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    json args = refusal.args;
    args["database"] = database;
    // The last case brings a table of its own, which must not be overwritten with cpu.
    if (!args.contains("table")) args["table"] = "cpu";
    auto answer = ipc.call(refusal.command, args);
    if (refusal.text.empty()) {
      EXPECT_TRUE(answer.resolved) << answer.text;
      // Quoted as one identifier, the text names a measurement that does not exist, and the server
      // answers without a series. first_rows holds a non-const copy, where operator[] adds a null
      // for a missing key or index, so the absent series ends as null and not as an error.
      EXPECT_TRUE(first_rows(json::parse(answer.text)).is_null()) << "no such measurement, no rows";
      continue;
    }
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, refusal.text);
  }
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

// Runs once for each server line listed in the instantiation at the end of this file, so the
// expected texts must hold for both lines.
TEST_P(SchemaCommandsOnEachLineTest, TableStructureAndStatistics) {
  TESSALINE_REQUIRE_INFLUXDB1_LINE(peer, GetParam());
  SchemaCommands ipc(peer);
  ipc.connect();
  auto database = fixture_database(ipc, "table s");

  auto structure = ipc.value("get_table_structure", {{"database", database}, {"table", "cpu"}});
  EXPECT_EQ(structure["measurement"], "cpu");
  EXPECT_EQ(first_rows(structure["fields"]),
            json::parse(R"([["count","integer"],["name","string"],["usage","float"]])"));
  EXPECT_EQ(first_rows(structure["tags"]), json({{"host"}}));
  // A second call for the raw text: comparing parsed objects ignores the order of their keys, and
  // these two checks fix it as fields, measurement, tags.
  auto text = ipc.call("get_table_structure", {{"database", database}, {"table", "cpu"}}).text;
  EXPECT_TRUE(text.starts_with(R"({"fields":{)")) << text;
  EXPECT_NE(text.find(R"(},"measurement":"cpu","tags":{)"), std::string::npos) << text;

  // The cases cover the estimate flag both ways: true where the fields' counts differ, false for a
  // single field and for a measurement that does not exist. The last one still resolves, with zero
  // counts and null timestamps instead of a refusal.
  struct Statistics {
    const char* name;
    std::string table;
    std::string answer;
  };
  // cpu has 3 points, but its per-field counts say 2, 1 and 2: the figure is an estimate.
  const Statistics statistics[] = {
      {"points with different fields", "cpu",
       fmt::format(R"({{"database":"{}","fieldCount":3,"firstTimestamp":"1970-01-01T00:00:01Z",)"
                   R"("lastTimestamp":"1970-01-01T00:00:03Z","measurement":"cpu","tagCount":1,"totalRecords":2,)"
                   R"("totalRecordsEstimated":true,"type":"InfluxDB"}})",
                   database)},
      {"one field", "mem",
       fmt::format(R"({{"database":"{}","fieldCount":1,"firstTimestamp":"1970-01-01T00:00:01Z",)"
                   R"("lastTimestamp":"1970-01-01T00:00:01Z","measurement":"mem","tagCount":1,"totalRecords":1,)"
                   R"("totalRecordsEstimated":false,"type":"InfluxDB"}})",
                   database)},
      {"no such measurement", "nothing",
       fmt::format(R"({{"database":"{}","fieldCount":0,"firstTimestamp":null,"lastTimestamp":null,)"
                   R"("measurement":"nothing","tagCount":0,"totalRecords":0,"totalRecordsEstimated":false,)"
                   R"("type":"InfluxDB"}})",
                   database)},
  };
  for (const auto& row : statistics) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ipc.call("get_table_statistics", {{"database", database}, {"table", row.table}}).text, row.answer);
  }

  // The disk use is the server's own shard figure, as the performance monitor reads it. The server
  // measures its shards now and then: the figure is compared with its readings around the call.
  EXPECT_TRUE(testing::wait_until([&] { return ipc.server_disk_bytes(database) > 0; }, std::chrono::seconds(30),
                                  std::chrono::milliseconds(200)))
      << "the server never measured the shard";
  const auto before = ipc.server_disk_bytes(database);
  auto stats = ipc.call("get_database_stats", {{"database", database}}).text;
  const auto after = ipc.server_disk_bytes(database);
  // The match keeps iterators into stats, so stats must stay unchanged until the last use of disk.
  std::smatch disk;
  // Digits are required, so a null figure stops the test here, before disk[1] is read.
  ASSERT_TRUE(std::regex_search(stats, disk, std::regex(R"("disk_bytes":(\d+),)"))) << stats;
  EXPECT_TRUE(disk[1] == std::to_string(before) || disk[1] == std::to_string(after))
      << disk[1] << " against the server's " << before << " and " << after;
  // With the changing figure masked as N, the rest is compared as text, key order included. The
  // size of 3 is cpu's 2 plus mem's 1, not the four points written, which is why size_estimated is
  // true.
  EXPECT_EQ(
      std::regex_replace(stats, std::regex(R"("disk_bytes":\d+,)"), R"("disk_bytes":N,)"),
      fmt::format(
          R"({{"name":"{}","size":3,"series_count":3,"series_count_reason":null,"measurement_count":2,"retention_policies":[)"
          R"({{"name":"autogen","duration":"0s","shardGroupDuration":"168h0m0s","replicaN":1,)"
          R"("default":true}}],"last_write":null,"size_estimated":true,"disk_bytes":N,)"
          R"("disk_bytes_reason":null}})",
          database));
  EXPECT_EQ(ipc.call("get_database_stats", {{"connectionId", "nope"}, {"database", database}}).text,
            "获取连接失败: 连接 'nope' 不存在");
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

TEST(SchemaCommandsTest, DatabaseStatisticsCountTenMeasurementsAtMost) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  ipc.connect();
  auto database = unique("twelve");
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", database));
  std::string lines;
  // Two digits keep the names in number order, m00 to m11, so "the first ten" are m00 to m09. Each
  // measurement gets one point with one host and therefore one series, 12 in all.
  for (int index = 0; index < 12; ++index) lines += fmt::format("m{:02},host=h{} v=1i 1000000000\n", index, index % 3);
  ipc.write(database, lines);
  auto stats = ipc.value("get_database_stats", {{"database", database}});
  EXPECT_EQ(stats["measurement_count"], 12);
  EXPECT_EQ(stats["series_count"], 12);
  EXPECT_EQ(stats["size"], 10) << "one point each of the first ten";
  // Each measurement has the single field v, so field counts cannot differ here: the flag comes
  // from the two measurements left out of the size.
  EXPECT_EQ(stats["size_estimated"], true);
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));

  auto empty = unique("empty");
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", empty));
  stats = ipc.value("get_database_stats", {{"database", empty}});
  EXPECT_EQ(stats["measurement_count"], 0);
  EXPECT_EQ(stats["size"], 0);
  // Zero is an exact figure when there is nothing to count.
  EXPECT_EQ(stats["size_estimated"], false);
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", empty));
}

TEST_P(SchemaCommandsOnEachLineTest, MetadataExportDescribesTheWholeDatabase) {
  TESSALINE_REQUIRE_INFLUXDB1_LINE(peer, GetParam());
  SchemaCommands ipc(peer);
  ipc.connect();
  auto database = fixture_database(ipc, "export db");
  // No shard duration is given, so the server picks one: the export below shows 24h0m0s for it,
  // and the 7d as 168h0m0s.
  ipc.server_query(fmt::format("CREATE RETENTION POLICY \"week\" ON \"{}\" DURATION 7d REPLICATION 1", database));
  auto answer = ipc.call("export_database_metadata", {{"database", database}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  std::smatch time;
  // The delimiter re is needed because the pattern itself contains a parenthesis followed by a
  // quote, which would end a plain raw string.
  ASSERT_TRUE(std::regex_search(answer.text, time, std::regex(R"re("exportedAt":"([^"]*)")re")));
  // The fraction may be absent or have 3, 6 or 9 digits, and UTC is written as +00:00, not as Z.
  EXPECT_TRUE(
      std::regex_match(time[1].str(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << time[1];
  auto masked = std::regex_replace(answer.text, std::regex(R"re("exportedAt":"[^"]*")re"), R"("exportedAt":"T")");
  EXPECT_EQ(masked, fmt::format(R"({{"database":"{}","exportedAt":"T","measurements":[)"
                                R"({{"fields":[{{"name":"count","type":"integer"}},{{"name":"name","type":"string"}},)"
                                R"({{"name":"usage","type":"float"}}],"name":"cpu","tags":["host"]}},)"
                                R"({{"fields":[{{"name":"free","type":"integer"}}],"name":"mem","tags":["host"]}}],)"
                                R"("retentionPolicies":[{{"default":true,"duration":"0s","name":"autogen",)"
                                R"("replicaN":1,"shardGroupDuration":"168h0m0s"}},{{"default":false,)"
                                R"("duration":"168h0m0s","name":"week","replicaN":1,"shardGroupDuration":"24h0m0s"}}],)"
                                R"("type":"InfluxDB"}})",
                                database));

  auto empty = unique("export empty");
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", empty));
  auto bare = ipc.value("export_database_metadata", {{"database", empty}});
  EXPECT_EQ(bare["measurements"], json::array());
  // The one policy is autogen, which the server creates along with a database.
  EXPECT_EQ(bare["retentionPolicies"].size(), 1u);
  // The server lists no measurements of a database it does not have, and refuses its policies.
  auto missing = ipc.value("export_database_metadata", {{"database", unique("never created")}});
  EXPECT_EQ(missing["measurements"], json::array());
  // The server's refusal becomes an empty list and the export still resolves. Zero policies
  // against the one of an empty database is what tells the two answers apart.
  EXPECT_EQ(missing["retentionPolicies"], json::array());
  EXPECT_EQ(ipc.call("export_database_metadata", {{"connectionId", "nope"}, {"database", empty}}).text,
            "获取连接失败: 连接 'nope' 不存在");
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", empty));
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

// The patterns of schema_commands_test.cpp too: one instantiation for the suite.
INSTANTIATE_TEST_SUITE_P(Lines, SchemaCommandsOnEachLineTest,
                         ::testing::Values(testing::Influx1Line::Debian, testing::Influx1Line::Current), line_name);

}  // namespace
}  // namespace tessaline::commands
