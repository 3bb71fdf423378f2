// The schema explorer's commands called by name with JSON arguments, as the page calls them,
// through the program's command table and dispatcher, against the real InfluxDB 1.x server:
// the tree, databases, retention policies, measurements, fields and tags.
#include "commands/database/schema_commands_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace schema_commands_tests;

// The order of calls is the point here: connect() is not called, so the saved connection stays
// unregistered until get_tree_children is asked for its children. The same get_tree_nodes call is
// refused before that and resolves after it.
TEST(SchemaCommandsTest, TreeOfASavedConnectionConnectsOnDemand) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  auto database = unique("tree");
  // server_query reaches the server without the registered connection, so the database can be made
  // before anything has connected.
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", database));

  auto unknown = ipc.call("get_tree_nodes", {{"connectionId", "nope"}});
  EXPECT_FALSE(unknown.resolved);
  EXPECT_EQ(unknown.text, "获取连接失败: 连接 'nope' 不存在");
  // Without a connectionId the call is made for the fixture's saved connection, influx-1, as the
  // error text shows.
  auto unregistered = ipc.call("get_tree_nodes", json::object());
  EXPECT_EQ(unregistered.text, "获取连接失败: 连接 'influx-1' 不存在") << "the saved connection is not yet registered";

  // This call registers the connection as a side effect, so it must stay between the refused
  // get_tree_nodes above and the successful one below.
  auto children = ipc.value("get_tree_children", {{"parentNodeId", "influx-1"}, {"nodeType", "connection"}});
  ASSERT_TRUE(children.is_array());
  std::vector<std::string> names;
  for (const auto& node : children) names.push_back(node["name"]);
  // Contains and not equality, since the server may hold databases of other tests as well.
  EXPECT_THAT(names, Contains(database));
  auto roots = ipc.call("get_tree_nodes", json::object());
  EXPECT_TRUE(roots.resolved) << roots.text;

  // An id that was not saved cannot be connected on demand. The text starts with 建立连接失败, for a
  // failed attempt to connect, where get_tree_nodes says 获取连接失败 for a connection it does not find.
  auto never_saved =
      ipc.call("get_tree_children", {{"connectionId", "ghost"}, {"parentNodeId", "x"}, {"nodeType", "connection"}});
  EXPECT_EQ(never_saved.text, "建立连接失败: 连接 'ghost' 不存在，请检查连接配置是否正确保存");
  // A missing argument is reported with the key and the command, without either of the connection
  // prefixes.
  auto missing_key = ipc.call("get_tree_children", {{"parentNodeId", "x"}});
  EXPECT_EQ(missing_key.text,
            "invalid args `nodeType` for command `get_tree_children`: command get_tree_children missing required key "
            "nodeType");
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

TEST(SchemaCommandsTest, DatabasesAreCreatedListedAndDroppedByExactName) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  // Must run before connect(), which would register influx-1 and let the create succeed.
  EXPECT_EQ(ipc.call("create_database", {{"databaseName", "x"}}).text, "获取连接失败: 连接 'influx-1' 不存在")
      << "only the tree and the database list connect on their own";
  ipc.connect();
  auto plain = unique("plain");
  auto blank = unique("with blank");
  // A command with nothing to return resolves with null; ipc.value then compares equal to
  // json(nullptr).
  EXPECT_EQ(ipc.value("create_database", {{"databaseName", plain}}), json(nullptr));
  EXPECT_EQ(ipc.value("create_database", {{"databaseName", blank}}), json(nullptr));
  auto listed = ipc.value("get_databases", json::object());
  EXPECT_THAT(listed, Contains(plain));
  EXPECT_THAT(listed, Contains(blank));
  // _internal is InfluxDB's own monitoring database, which the explorer's list leaves out.
  EXPECT_THAT(listed, Not(Contains("_internal")));

  auto missing = unique("missing");
  // InfluxDB 1.x accepts DROP DATABASE for a name it does not have, so this refusal has to come
  // from the command's own check of the existing names.
  EXPECT_EQ(ipc.call("drop_database", {{"databaseName", missing}}).text,
            fmt::format("删除数据库失败: 数据库不存在: {}", missing));
  EXPECT_EQ(ipc.call("drop_database", {{"databaseName", plain.substr(0, plain.size() - 1)}}).text,
            fmt::format("删除数据库失败: 数据库不存在: {}", plain.substr(0, plain.size() - 1)))
      << "a prefix of a name is not that name";
  EXPECT_EQ(ipc.value("drop_database", {{"databaseName", plain}}), json(nullptr));
  EXPECT_EQ(ipc.value("drop_database", {{"databaseName", blank}}), json(nullptr));
  // The server is asked directly, so the check does not rest on the commands under test.
  EXPECT_THAT(ipc.server_databases(), Not(Contains(plain)));
  EXPECT_THAT(ipc.server_databases(), Not(Contains(blank)));
}

TEST(SchemaCommandsTest, ADatabaseNamedLikeAnIotdbManagementNodeListsItsOwnMeasurements) {
  // The management nodes belong to IoTDB's tree: an InfluxDB database of that name is a database.
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  ipc.connect();
  // The name is what the test is about, so it is fixed and not taken from unique() as in the other
  // tests.
  const std::string database = "版本信息";
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", database));
  ipc.write(database, "cpu v=1 1000000000\nmem v=2 1000000000\n");
  json listed = json::array();
  // The answer is kept in a variable because the loop walks a reference into it. SHOW MEASUREMENTS
  // gives one array per row, [["cpu"],["mem"]], which the loop flattens to ["cpu","mem"].
  const json answer = ipc.server_query("SHOW MEASUREMENTS", database);
  for (const auto& row : answer["results"][0]["series"][0]["values"]) listed.push_back(row[0]);
  // Checks the expectation itself first: were both lists empty, the comparison below would pass
  // without proving anything.
  EXPECT_EQ(listed, json::array({"cpu", "mem"}));
  EXPECT_EQ(ipc.value("get_measurements", {{"database", database}}), listed);
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

TEST(SchemaCommandsTest, ADatabaseNameCannotAddAStatement) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  ipc.connect();
  auto victim = unique("victim");
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", victim));
  // Pasted unescaped between the quotes of CREATE DATABASE "...", this text would read as two
  // statements: CREATE DATABASE "x" and then DROP DATABASE with the victim's name. The victim
  // would be gone and a database x would be there. With the inner quotes escaped, the whole text
  // is a single name, and both checks on names below hold.
  auto evil = fmt::format("x\"; DROP DATABASE \"{}", victim);
  EXPECT_EQ(ipc.value("create_database", {{"databaseName", evil}}), json(nullptr));
  auto names = ipc.server_databases();
  EXPECT_THAT(names, Contains(victim));
  EXPECT_THAT(names, Contains(evil)) << "the whole text is one database name";
  // The drop has to quote the name the same way as the create: it must remove the oddly named
  // database and leave the victim.
  EXPECT_EQ(ipc.value("drop_database", {{"databaseName", evil}}), json(nullptr));
  // names is a snapshot, so it has to be read again after the drop.
  names = ipc.server_databases();
  EXPECT_THAT(names, Contains(victim));
  EXPECT_THAT(names, Not(Contains(evil)));
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", victim));
}

TEST_P(SchemaCommandsOnEachLineTest, RetentionPoliciesAreCreatedAlteredAndDropped) {
  TESSALINE_REQUIRE_INFLUXDB1_LINE(peer, GetParam());
  SchemaCommands ipc(peer);
  ipc.connect();
  auto database = unique("rp");
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", database));
  // The config is written with shard_duration and replica_n, while the answers use
  // shardGroupDuration and replicaN.
  json config = {
      {"name", "p1"}, {"database", database}, {"duration", "2h"}, {"shard_duration", "1h"}, {"replica_n", 1}};
  EXPECT_EQ(ipc.value("create_retention_policy", {{"config", config}}), json(nullptr));
  // The raw text is compared to fix the key order as well. The server normalises durations, so
  // "2h" comes back as 2h0m0s.
  auto one = ipc.call("get_retention_policy", {{"database", database}, {"policyName", "p1"}});
  EXPECT_EQ(one.text,
            R"({"name":"p1","duration":"2h0m0s","shardGroupDuration":"1h0m0s","replicaN":1,"default":false})");
  auto all = ipc.call("get_retention_policies", {{"database", database}});
  EXPECT_EQ(all.text,
            R"([{"name":"autogen","duration":"0s","shardGroupDuration":"168h0m0s","replicaN":1,"default":true},)"
            R"({"name":"p1","duration":"2h0m0s","shardGroupDuration":"1h0m0s","replicaN":1,"default":false}])");

  // Neither shard_duration nor replica_n is given, and the answer below still has 1h0m0s and 1: an
  // alter leaves what it does not name as it was. p1 also becomes the default policy here.
  json altered = {{"name", "p1"}, {"database", database}, {"duration", "3h"}, {"default", true}};
  EXPECT_EQ(ipc.value("alter_retention_policy", {{"config", altered}}), json(nullptr));
  one = ipc.call("get_retention_policy", {{"database", database}, {"policyName", "p1"}});
  EXPECT_EQ(one.text, R"({"name":"p1","duration":"3h0m0s","shardGroupDuration":"1h0m0s","replicaN":1,"default":true})");

  struct Refusal {
    const char* name;
    const char* command;
    json args;
    std::string text;
  };
  // None of these may leave a policy behind. A bad duration, even an empty one, is refused with
  // the command's own text. Altering p9 and reading P1 give the same "not found" wording, but only
  // the alter puts its action in front. The last two are argument errors: one names a field
  // missing inside config, the other a missing top-level key.
  const Refusal refusals[] = {
      {"a duration that is a statement",
       "create_retention_policy",
       {{"config", {{"name", "p2"}, {"database", database}, {"duration", "1h; DROP DATABASE x"}}}},
       "创建保留策略失败: 无效的时长: '1h; DROP DATABASE x'"},
      {"an empty shard duration",
       "create_retention_policy",
       {{"config", {{"name", "p2"}, {"database", database}, {"duration", "1h"}, {"shard_duration", ""}}}},
       "创建保留策略失败: 无效的时长: ''"},
      {"altering a policy that is not there",
       "alter_retention_policy",
       {{"config", {{"name", "p9"}, {"database", database}, {"duration", "1h"}}}},
       "修改保留策略失败: 未找到保留策略: p9"},
      {"letter case matters",
       "get_retention_policy",
       {{"database", database}, {"policyName", "P1"}},
       "未找到保留策略: P1"},
      {"a config without its database",
       "create_retention_policy",
       {{"config", {{"name", "p2"}}}},
       "invalid args `config` for command `create_retention_policy`: missing field `database`"},
      {"a missing policy name",
       "drop_retention_policy",
       {{"database", database}},
       "invalid args `policyName` for command `drop_retention_policy`: command drop_retention_policy missing "
       "required key policyName"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    auto answer = ipc.call(refusal.command, refusal.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, refusal.text);
  }
  // Without a replication the policy keeps one copy: the server refuses a CREATE that names none.
  EXPECT_EQ(
      ipc.value("create_retention_policy",
                {{"config", {{"name", "p3"}, {"database", database}, {"duration", "1h"}, {"replica_n", nullptr}}}}),
      json(nullptr));
  // Read from the server itself, so the stored value is checked and not the command's view of it.
  auto stored = ipc.server_query(fmt::format("SHOW RETENTION POLICIES ON \"{}\"", database));
  const auto& columns = stored["results"][0]["series"][0]["columns"];
  // The column is looked up by its name, so the check does not depend on where the server places
  // replicaN in a row.
  const auto replicas_at = std::find(columns.begin(), columns.end(), "replicaN") - columns.begin();
  bool found = false;
  for (const auto& row : stored["results"][0]["series"][0]["values"])
    if (row[0] == "p3") {
      // Without this flag the loop would pass silently if p3 were not in the list.
      found = true;
      EXPECT_EQ(row[replicas_at], 1) << row;
    }
  EXPECT_TRUE(found) << stored;

  // Zero is not treated like the null above: null becomes one copy, while 0 is sent on and the
  // server refuses it.
  auto zero = ipc.call("create_retention_policy",
                       {{"config", {{"name", "p2"}, {"database", database}, {"duration", "1h"}, {"replica_n", 0}}}});
  EXPECT_FALSE(zero.resolved);
  EXPECT_THAT(zero.text, ::testing::StartsWith("创建保留策略失败: ")) << "the server's refusal of a replication of 0";
  // Only the prefix and this fragment are fixed; the server's wording between them is left open,
  // as the test runs against two server lines.
  EXPECT_THAT(zero.text, ::testing::HasSubstr("invalid value 0"));

  // The explorer's drop runs once the page has asked, under the default switches as every explorer drop.
  EXPECT_EQ(ipc.value("drop_retention_policy", {{"database", database}, {"policyName", "p1"}}), json(nullptr));
  // The read reports a missing policy with the bare text, the drop below puts its own prefix in
  // front of the same words.
  EXPECT_EQ(ipc.call("get_retention_policy", {{"database", database}, {"policyName", "p1"}}).text,
            "未找到保留策略: p1");
  // A second drop is refused and does not pass as already done, so the command looks for the
  // policy before it drops it.
  EXPECT_EQ(ipc.call("drop_retention_policy", {{"database", database}, {"policyName", "p1"}}).text,
            "删除保留策略失败: 未找到保留策略: p1");
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

TEST_P(SchemaCommandsOnEachLineTest, MeasurementsFieldsAndTagsOfTwoMeasurements) {
  TESSALINE_REQUIRE_INFLUXDB1_LINE(peer, GetParam());
  SchemaCommands ipc(peer);
  ipc.connect();
  // A blank in the database name: such databases exist and have fields like any other.
  auto database = unique("m db");
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", database));
  // Unlike cpu, mem has a second tag, region, so the key lists of the two measurements differ
  // while both share host.
  ipc.write(database,
            "cpu,host=a usage=1.5,count=3i,name=\"x\" 1000000000\n"
            "cpu,host=b usage=2.5 2000000000\n"
            "cpu,host=a count=5i 3000000000\n"
            "mem,host=a,region=eu free=10i 1000000000\n");
  struct Listing {
    const char* name;
    const char* command;
    json args;
    json expected;
  };
  // Without a measurement, the results are joined measurement by measurement, cpu's before mem's,
  // and neither sorted as a whole nor freed of duplicates: free follows usage, host appears twice,
  // and the host values are a, b from cpu and then a from mem. A null measurement counts as none
  // given. The last case resolves for the connection "nope", so the management node's name is
  // recognised before the connection is looked up.
  const Listing listings[] = {
      {"measurements", "get_measurements", {{"database", database}}, {"cpu", "mem"}},
      {"measurements, the other name", "show_measurements", {{"database", database}}, {"cpu", "mem"}},
      {"field keys of every measurement",
       "get_field_keys",
       {{"database", database}},
       {"count", "name", "usage", "free"}},
      {"field keys of cpu",
       "get_field_keys",
       {{"database", database}, {"measurement", "cpu"}},
       {"count", "name", "usage"}},
      {"field keys with a null measurement",
       "get_field_keys",
       {{"database", database}, {"measurement", nullptr}},
       {"count", "name", "usage", "free"}},
      {"tag keys of every measurement", "get_tag_keys", {{"database", database}}, {"host", "host", "region"}},
      {"tag keys of mem", "get_tag_keys", {{"database", database}, {"measurement", "mem"}}, {"host", "region"}},
      {"tag values of cpu",
       "get_tag_values",
       {{"database", database}, {"tagKey", "host"}, {"measurement", "cpu"}},
       {"a", "b"}},
      {"tag values of every measurement",
       "get_tag_values",
       {{"database", database}, {"tagKey", "host"}},
       {"a", "b", "a"}},
      {"tag values of mem",
       "get_tag_values",
       {{"database", database}, {"tagKey", "region"}, {"measurement", "mem"}},
       {"eu"}},
      {"a management node lists no fields, not even for an unknown connection",
       "get_field_keys",
       {{"connectionId", "nope"}, {"database", "函数管理"}},
       json::array()},
  };
  for (const auto& listing : listings) {
    SCOPED_TRACE(listing.name);
    // Equality of JSON arrays covers order and duplicates, so a sorted or deduplicated list would
    // fail here.
    EXPECT_EQ(ipc.value(listing.command, listing.args), listing.expected);
  }

  // Through the connection's driver, which gives each tag's values too.
  EXPECT_EQ(ipc.call("get_table_schema", {{"database", database}, {"measurement", "cpu"}}).text,
            R"({"tags":[{"name":"host","values":["a","b"],"cardinality":0}],"fields":[)"
            R"({"name":"count","field_type":"Integer","last_value":null},)"
            R"({"name":"name","field_type":"String","last_value":null},)"
            R"({"name":"usage","field_type":"Float","last_value":null}]})");
  // rfind with position 0 can match only at the start, which makes it a prefix test: 0 if the text
  // begins so, npos if not.
  EXPECT_EQ(ipc.call("get_table_schema", {{"connectionId", "nope"}, {"database", database}, {"measurement", "cpu"}})
                .text.rfind("获取连接失败: ", 0),
            0u);
  // This command counts the values, 2 for a and b. The cardinality in get_table_schema above is 0
  // for the same tag, although it lists both values, so that figure must not be used as a count.
  EXPECT_EQ(ipc.call("get_tag_cardinality", {{"database", database}, {"table", "cpu"}, {"tag", "host"}}).text,
            fmt::format(R"({{"cardinality":2,"database":"{}","table":"cpu","tag":"host"}})", database));
  // region is a tag of mem, not of cpu: a tag the table lacks gives 0 and no refusal.
  EXPECT_EQ(ipc.value("get_tag_cardinality", {{"database", database}, {"table", "cpu"}, {"tag", "region"}}),
            json({{"cardinality", 0}, {"database", database}, {"table", "cpu"}, {"tag", "region"}}));
  // Only the names of the measurements are filled in. cpu has fields and a tag, yet its lists are
  // empty and its series_count is null, so details have to come from the other commands.
  EXPECT_EQ(ipc.call("get_database_info", {{"database", database}}).text,
            fmt::format(R"({{"name":"{}","retention_policies":[{{"name":"autogen","duration":"0s",)"
                        R"("shardGroupDuration":"168h0m0s","replicaN":1,"default":true}}],"measurements":[)"
                        R"({{"name":"cpu","fields":[],"tags":[],"last_write":null,"series_count":null}},)"
                        R"({{"name":"mem","fields":[],"tags":[],"last_write":null,"series_count":null}}],)"
                        R"("created_at":null}})",
                        database));
  // "cp" is a prefix of cpu: a measurement is dropped by its whole name only, and a name that is
  // not there is refused.
  EXPECT_EQ(ipc.call("drop_measurement", {{"database", database}, {"measurement", "cp"}}).text,
            "删除测量失败: 测量不存在: cp");
  // Comes after the checks that read cpu, since it removes the measurement; mem must survive it.
  EXPECT_EQ(ipc.value("drop_measurement", {{"database", database}, {"measurement", "cpu"}}), json(nullptr));
  EXPECT_EQ(ipc.value("get_measurements", {{"database", database}}), json({"mem"}));
  EXPECT_EQ(ipc.call("get_measurements", {{"connectionId", "nope"}, {"database", database}}).text,
            "获取连接失败: 连接 'nope' 不存在");
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

TEST(SchemaCommandsTest, TemplatesAndStructureRefresh) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  // The template is made for the unknown connection "nope", so no connection is needed for it.
  auto insert = ipc.value("generate_insert_template", {{"connectionId", "nope"}, {"database", "db"}, {"table", "cpu"}});
  ASSERT_TRUE(insert.is_string());
  // The timestamp is in nanoseconds, which has 19 digits for any time from late 2001 until 2286.
  EXPECT_TRUE(
      std::regex_search(insert.get<std::string>(),
                        std::regex("\ncpu,tag1=value1,tag2=value2 field1=1.0,field2=\"string_value\" [0-9]{19}\n")))
      << insert;
  auto measurement = ipc.value("create_measurement_template", {{"database", "my db'"}});
  ASSERT_TRUE(measurement.is_string());
  // The URL stands in single quotes in the template, so the quote in the name must be encoded or
  // it would end the URL early. "my db'" becomes my%20db%27.
  EXPECT_THAT(measurement.get<std::string>(), ::testing::HasSubstr(":8086/write?db=my%20db%27' --data-binary"));

  // Unlike the two templates, the refresh needs a registered connection, so this check must come
  // before connect().
  EXPECT_EQ(ipc.call("refresh_database_structure", {{"database", "db"}}).text, "获取连接失败: 连接 'influx-1' 不存在");
  ipc.connect();
  // Once connected, the refresh resolves even for a database that does not exist: its success says
  // nothing about the name.
  EXPECT_EQ(ipc.value("refresh_database_structure", {{"database", "no such database"}}), json(nullptr));
}

}  // namespace
}  // namespace tessaline::commands
