// The schema explorer's commands called by name with JSON arguments, as the page calls them,
// through the program's command table and dispatcher, against the real InfluxDB 1.x server.
#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb1_peer.hpp"
#include "services/connection_service.hpp"
#include "services/settings/app_settings.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/encryption.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;
using testing::Answer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

using testing::test_cipher;

//! A name no other test run uses on the shared server.
std::string unique(std::string_view stem) {
  static std::atomic<int> counter{0};
  return fmt::format("{}_{}_{}", stem, ::getpid(), counter++);
}

//! The program's commands with a connection service holding one saved, unconnected connection to
//! the real server.
class SchemaCommands {
 public:
  explicit SchemaCommands(const testing::InfluxDb1Peer& peer)
      : service_(services::ConnectionService::create_at(dir_.path() / "config" / "connections.json", test_cipher())) {
    ipc_.manage(service_);
    ipc_.manage(settings_);
    utils::ConnectionConfig config;
    config.id = "influx-1";
    config.name = "influx";
    config.host = "127.0.0.1";
    config.port = peer.port;
    config.timeout = 10;
    config.version = "1.x";
    config.username = peer.username;
    config.password = peer.password;
    auto created = service_->create_connection(config);
    EXPECT_TRUE(created) << (created ? "" : created.error().render());
    base_url_ = fmt::format("http://127.0.0.1:{}", peer.port);
    if (peer.username && peer.password) credentials_ = utils::BasicCredentials{*peer.username, *peer.password};
  }

  Answer call(const std::string& name, json args) {
    if (!args.contains("connectionId")) args["connectionId"] = "influx-1";
    return ipc_.call(name, std::move(args));
  }
  //! The resolved answer as JSON; fails the test when the call was rejected.
  json value(const std::string& name, json args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.resolved) << name << ": " << answer.text;
    return answer.resolved ? json::parse(answer.text) : json();
  }
  //! Registers the connection the way the page's first tree expansion does.
  void connect() { value("get_databases", json::object()); }

  //! Statements and writes straight to the server, to set up and check what the commands did.
  json server_query(const std::string& statement, const std::string& database = "") {
    auto http = utils::HttpClient::build({}).value();
    std::string body = "q=" + utils::percent_encode(statement);
    if (!database.empty()) body += "&db=" + utils::percent_encode(database);
    utils::HttpRequest request{.method = utils::HttpMethod::Post, .url = base_url_ + "/query"};
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = body;
    request.basic_auth = credentials_;
    auto response = http.send(request);
    EXPECT_TRUE(response && response->is_success()) << statement;
    return response ? json::parse(response->body, nullptr, false) : json();
  }
  void write(const std::string& database, const std::string& lines) {
    auto http = utils::HttpClient::build({}).value();
    utils::HttpRequest request{.method = utils::HttpMethod::Post,
                               .url = base_url_ + "/write?db=" + utils::percent_encode(database)};
    request.body = lines;
    request.basic_auth = credentials_;
    auto response = http.send(request);
    ASSERT_TRUE(response && response->status == 204) << (response ? response->body : response.error().message());
  }
  //! The bytes the server's shard statistics give for the database's shards.
  std::uint64_t server_disk_bytes(const std::string& database) {
    double bytes = 0;
    const auto stats = server_query("SHOW STATS");
    for (const auto& series : stats["results"][0]["series"])
      if (series.value("name", "") == "shard" && series["tags"].value("database", "") == database) {
        const auto& columns = series["columns"];
        const auto at = std::find(columns.begin(), columns.end(), "diskBytes") - columns.begin();
        bytes += series["values"][0][at].get<double>();
      }
    return static_cast<std::uint64_t>(bytes);
  }
  std::vector<std::string> server_databases() {
    std::vector<std::string> names;
    auto answer = server_query("SHOW DATABASES");
    for (const auto& row : answer["results"][0]["series"][0]["values"]) names.push_back(row[0]);
    return names;
  }

  services::ConnectionService& service() { return *service_; }

  //! The statement controller's DROP switch (off, as a fresh program has it).
  void allow_drops(bool allowed) { (*settings_->lock())->security.controller.allow_drop_statements = allowed; }

 private:
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<services::settings::SettingsStorage> settings_ =
      std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings());
  std::shared_ptr<services::ConnectionService> service_;
  std::string base_url_;
  std::optional<utils::BasicCredentials> credentials_;
};

//! The tests of what the commands read out of the server's answers run on each 1.x line (Debian's
//! 1.6.7 and the current one, whose answers hold more columns), with authentication on.
class SchemaCommandsOnEachLineTest : public ::testing::TestWithParam<testing::Influx1Line> {};

std::string line_name(const ::testing::TestParamInfo<testing::Influx1Line>& info) {
  return testing::influx1_line_name(info.param);
}

TEST(SchemaCommandsTest, TreeOfASavedConnectionConnectsOnDemand) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  auto database = unique("tree");
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", database));

  auto unknown = ipc.call("get_tree_nodes", {{"connectionId", "nope"}});
  EXPECT_FALSE(unknown.resolved);
  EXPECT_EQ(unknown.text, "获取连接失败: 连接 'nope' 不存在");
  auto unregistered = ipc.call("get_tree_nodes", json::object());
  EXPECT_EQ(unregistered.text, "获取连接失败: 连接 'influx-1' 不存在") << "the saved connection is not yet registered";

  auto children = ipc.value("get_tree_children", {{"parentNodeId", "influx-1"}, {"nodeType", "connection"}});
  ASSERT_TRUE(children.is_array());
  std::vector<std::string> names;
  for (const auto& node : children) names.push_back(node["name"]);
  EXPECT_THAT(names, Contains(database));
  auto roots = ipc.call("get_tree_nodes", json::object());
  EXPECT_TRUE(roots.resolved) << roots.text;

  auto never_saved =
      ipc.call("get_tree_children", {{"connectionId", "ghost"}, {"parentNodeId", "x"}, {"nodeType", "connection"}});
  EXPECT_EQ(never_saved.text, "建立连接失败: 连接 'ghost' 不存在，请检查连接配置是否正确保存");
  auto missing_key = ipc.call("get_tree_children", {{"parentNodeId", "x"}});
  EXPECT_EQ(missing_key.text,
            "invalid args `nodeType` for command `get_tree_children`: command get_tree_children missing required key "
            "nodeType");
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

TEST(SchemaCommandsTest, DatabasesAreCreatedListedAndDroppedByExactName) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  EXPECT_EQ(ipc.call("create_database", {{"databaseName", "x"}}).text, "获取连接失败: 连接 'influx-1' 不存在")
      << "only the tree and the database list connect on their own";
  ipc.connect();
  auto plain = unique("plain");
  auto blank = unique("with blank");
  EXPECT_EQ(ipc.value("create_database", {{"databaseName", plain}}), json(nullptr));
  EXPECT_EQ(ipc.value("create_database", {{"databaseName", blank}}), json(nullptr));
  auto listed = ipc.value("get_databases", json::object());
  EXPECT_THAT(listed, Contains(plain));
  EXPECT_THAT(listed, Contains(blank));
  EXPECT_THAT(listed, Not(Contains("_internal")));

  auto missing = unique("missing");
  EXPECT_EQ(ipc.call("drop_database", {{"databaseName", missing}}).text,
            fmt::format("删除数据库失败: 数据库不存在: {}", missing));
  EXPECT_EQ(ipc.call("drop_database", {{"databaseName", plain.substr(0, plain.size() - 1)}}).text,
            fmt::format("删除数据库失败: 数据库不存在: {}", plain.substr(0, plain.size() - 1)))
      << "a prefix of a name is not that name";
  EXPECT_EQ(ipc.value("drop_database", {{"databaseName", plain}}), json(nullptr));
  EXPECT_EQ(ipc.value("drop_database", {{"databaseName", blank}}), json(nullptr));
  EXPECT_THAT(ipc.server_databases(), Not(Contains(plain)));
  EXPECT_THAT(ipc.server_databases(), Not(Contains(blank)));
}

TEST(SchemaCommandsTest, ADatabaseNamedLikeAnIotdbManagementNodeListsItsOwnMeasurements) {
  // The management nodes belong to IoTDB's tree: an InfluxDB database of that name is a database.
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  ipc.connect();
  const std::string database = "版本信息";
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", database));
  ipc.write(database, "cpu v=1 1000000000\nmem v=2 1000000000\n");
  json listed = json::array();
  const json answer = ipc.server_query("SHOW MEASUREMENTS", database);
  for (const auto& row : answer["results"][0]["series"][0]["values"]) listed.push_back(row[0]);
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
  auto evil = fmt::format("x\"; DROP DATABASE \"{}", victim);
  EXPECT_EQ(ipc.value("create_database", {{"databaseName", evil}}), json(nullptr));
  auto names = ipc.server_databases();
  EXPECT_THAT(names, Contains(victim));
  EXPECT_THAT(names, Contains(evil)) << "the whole text is one database name";
  EXPECT_EQ(ipc.value("drop_database", {{"databaseName", evil}}), json(nullptr));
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
  json config = {
      {"name", "p1"}, {"database", database}, {"duration", "2h"}, {"shard_duration", "1h"}, {"replica_n", 1}};
  EXPECT_EQ(ipc.value("create_retention_policy", {{"config", config}}), json(nullptr));
  auto one = ipc.call("get_retention_policy", {{"database", database}, {"policyName", "p1"}});
  EXPECT_EQ(one.text,
            R"({"name":"p1","duration":"2h0m0s","shardGroupDuration":"1h0m0s","replicaN":1,"default":false})");
  auto all = ipc.call("get_retention_policies", {{"database", database}});
  EXPECT_EQ(all.text,
            R"([{"name":"autogen","duration":"0s","shardGroupDuration":"168h0m0s","replicaN":1,"default":true},)"
            R"({"name":"p1","duration":"2h0m0s","shardGroupDuration":"1h0m0s","replicaN":1,"default":false}])");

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
  auto stored = ipc.server_query(fmt::format("SHOW RETENTION POLICIES ON \"{}\"", database));
  const auto& columns = stored["results"][0]["series"][0]["columns"];
  const auto replicas_at = std::find(columns.begin(), columns.end(), "replicaN") - columns.begin();
  bool found = false;
  for (const auto& row : stored["results"][0]["series"][0]["values"])
    if (row[0] == "p3") {
      found = true;
      EXPECT_EQ(row[replicas_at], 1) << row;
    }
  EXPECT_TRUE(found) << stored;

  auto zero = ipc.call("create_retention_policy",
                       {{"config", {{"name", "p2"}, {"database", database}, {"duration", "1h"}, {"replica_n", 0}}}});
  EXPECT_FALSE(zero.resolved);
  EXPECT_THAT(zero.text, ::testing::StartsWith("创建保留策略失败: ")) << "the server's refusal of a replication of 0";
  EXPECT_THAT(zero.text, ::testing::HasSubstr("invalid value 0"));

  // A drop waits for the statement controller's DROP switch, as a DROP typed in an editor does.
  auto refused = ipc.call("drop_retention_policy", {{"database", database}, {"policyName", "p1"}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_THAT(refused.text, ::testing::StartsWith("删除保留策略失败: DROP语句已被禁用"));
  EXPECT_TRUE(ipc.call("get_retention_policy", {{"database", database}, {"policyName", "p1"}}).resolved)
      << "the refused drop left the policy on the server";
  ipc.allow_drops(true);
  EXPECT_EQ(ipc.value("drop_retention_policy", {{"database", database}, {"policyName", "p1"}}), json(nullptr));
  EXPECT_EQ(ipc.call("get_retention_policy", {{"database", database}, {"policyName", "p1"}}).text,
            "未找到保留策略: p1");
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
    EXPECT_EQ(ipc.value(listing.command, listing.args), listing.expected);
  }

  // Through the connection's driver, which gives each tag's values too.
  EXPECT_EQ(ipc.call("get_table_schema", {{"database", database}, {"measurement", "cpu"}}).text,
            R"({"tags":[{"name":"host","values":["a","b"],"cardinality":0}],"fields":[)"
            R"({"name":"count","field_type":"Integer","last_value":null},)"
            R"({"name":"name","field_type":"String","last_value":null},)"
            R"({"name":"usage","field_type":"Float","last_value":null}]})");
  EXPECT_EQ(ipc.call("get_table_schema", {{"connectionId", "nope"}, {"database", database}, {"measurement", "cpu"}})
                .text.rfind("获取连接失败: ", 0),
            0u);
  EXPECT_EQ(ipc.call("get_tag_cardinality", {{"database", database}, {"table", "cpu"}, {"tag", "host"}}).text,
            fmt::format(R"({{"cardinality":2,"database":"{}","table":"cpu","tag":"host"}})", database));
  EXPECT_EQ(ipc.value("get_tag_cardinality", {{"database", database}, {"table", "cpu"}, {"tag", "region"}}),
            json({{"cardinality", 0}, {"database", database}, {"table", "cpu"}, {"tag", "region"}}));
  EXPECT_EQ(ipc.call("get_database_info", {{"database", database}}).text,
            fmt::format(R"({{"name":"{}","retention_policies":[{{"name":"autogen","duration":"0s",)"
                        R"("shardGroupDuration":"168h0m0s","replicaN":1,"default":true}}],"measurements":[)"
                        R"({{"name":"cpu","fields":[],"tags":[],"last_write":null,"series_count":null}},)"
                        R"({{"name":"mem","fields":[],"tags":[],"last_write":null,"series_count":null}}],)"
                        R"("created_at":null}})",
                        database));
  EXPECT_EQ(ipc.call("drop_measurement", {{"database", database}, {"measurement", "cp"}}).text,
            "删除测量失败: 测量不存在: cp");
  EXPECT_EQ(ipc.value("drop_measurement", {{"database", database}, {"measurement", "cpu"}}), json(nullptr));
  EXPECT_EQ(ipc.value("get_measurements", {{"database", database}}), json({"mem"}));
  EXPECT_EQ(ipc.call("get_measurements", {{"connectionId", "nope"}, {"database", database}}).text,
            "获取连接失败: 连接 'nope' 不存在");
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

TEST(SchemaCommandsTest, TemplatesAndStructureRefresh) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  SchemaCommands ipc(peer);
  auto insert = ipc.value("generate_insert_template", {{"connectionId", "nope"}, {"database", "db"}, {"table", "cpu"}});
  ASSERT_TRUE(insert.is_string());
  EXPECT_TRUE(
      std::regex_search(insert.get<std::string>(),
                        std::regex("\ncpu,tag1=value1,tag2=value2 field1=1.0,field2=\"string_value\" [0-9]{19}\n")))
      << insert;
  auto measurement = ipc.value("create_measurement_template", {{"database", "my db'"}});
  ASSERT_TRUE(measurement.is_string());
  EXPECT_THAT(measurement.get<std::string>(), ::testing::HasSubstr(":8086/write?db=my%20db%27' --data-binary"));

  EXPECT_EQ(ipc.call("refresh_database_structure", {{"database", "db"}}).text, "获取连接失败: 连接 'influx-1' 不存在");
  ipc.connect();
  EXPECT_EQ(ipc.value("refresh_database_structure", {{"database", "no such database"}}), json(nullptr));
}

//! The four-point fixture: cpu's points carry different fields, mem has one field.
std::string fixture_database(SchemaCommands& ipc, std::string_view stem) {
  auto database = unique(stem);
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", database));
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
  const json newest = {"1970-01-01T00:00:03Z", 5, "a", nullptr, nullptr};
  const json middle = {"1970-01-01T00:00:02Z", nullptr, "b", nullptr, 2.5};
  const json oldest = {"1970-01-01T00:00:01Z", 3, "a", "x", 1.5};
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
    std::string text;
  };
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
    if (!args.contains("table")) args["table"] = "cpu";
    auto answer = ipc.call(refusal.command, args);
    if (refusal.text.empty()) {
      EXPECT_TRUE(answer.resolved) << answer.text;
      EXPECT_TRUE(first_rows(json::parse(answer.text)).is_null()) << "no such measurement, no rows";
      continue;
    }
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, refusal.text);
  }
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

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
  auto text = ipc.call("get_table_structure", {{"database", database}, {"table", "cpu"}}).text;
  EXPECT_TRUE(text.starts_with(R"({"fields":{)")) << text;
  EXPECT_NE(text.find(R"(},"measurement":"cpu","tags":{)"), std::string::npos) << text;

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
  std::smatch disk;
  ASSERT_TRUE(std::regex_search(stats, disk, std::regex(R"("disk_bytes":(\d+),)"))) << stats;
  EXPECT_TRUE(disk[1] == std::to_string(before) || disk[1] == std::to_string(after))
      << disk[1] << " against the server's " << before << " and " << after;
  EXPECT_EQ(std::regex_replace(stats, std::regex(R"("disk_bytes":\d+,)"), R"("disk_bytes":N,)"),
            fmt::format(R"({{"name":"{}","size":3,"series_count":3,"measurement_count":2,"retention_policies":[)"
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
  for (int index = 0; index < 12; ++index) lines += fmt::format("m{:02},host=h{} v=1i 1000000000\n", index, index % 3);
  ipc.write(database, lines);
  auto stats = ipc.value("get_database_stats", {{"database", database}});
  EXPECT_EQ(stats["measurement_count"], 12);
  EXPECT_EQ(stats["series_count"], 12);
  EXPECT_EQ(stats["size"], 10) << "one point each of the first ten";
  EXPECT_EQ(stats["size_estimated"], true);
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));

  auto empty = unique("empty");
  ipc.server_query(fmt::format("CREATE DATABASE \"{}\"", empty));
  stats = ipc.value("get_database_stats", {{"database", empty}});
  EXPECT_EQ(stats["measurement_count"], 0);
  EXPECT_EQ(stats["size"], 0);
  EXPECT_EQ(stats["size_estimated"], false);
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", empty));
}

TEST_P(SchemaCommandsOnEachLineTest, MetadataExportDescribesTheWholeDatabase) {
  TESSALINE_REQUIRE_INFLUXDB1_LINE(peer, GetParam());
  SchemaCommands ipc(peer);
  ipc.connect();
  auto database = fixture_database(ipc, "export db");
  ipc.server_query(fmt::format("CREATE RETENTION POLICY \"week\" ON \"{}\" DURATION 7d REPLICATION 1", database));
  auto answer = ipc.call("export_database_metadata", {{"database", database}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  std::smatch time;
  ASSERT_TRUE(std::regex_search(answer.text, time, std::regex(R"re("exportedAt":"([^"]*)")re")));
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
  EXPECT_EQ(bare["retentionPolicies"].size(), 1u);
  // The server lists no measurements of a database it does not have, and refuses its policies.
  auto missing = ipc.value("export_database_metadata", {{"database", unique("never created")}});
  EXPECT_EQ(missing["measurements"], json::array());
  EXPECT_EQ(missing["retentionPolicies"], json::array());
  EXPECT_EQ(ipc.call("export_database_metadata", {{"connectionId", "nope"}, {"database", empty}}).text,
            "获取连接失败: 连接 'nope' 不存在");
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", empty));
  ipc.server_query(fmt::format("DROP DATABASE \"{}\"", database));
}

INSTANTIATE_TEST_SUITE_P(Lines, SchemaCommandsOnEachLineTest,
                         ::testing::Values(testing::Influx1Line::Debian, testing::Influx1Line::Current), line_name);

}  // namespace
}  // namespace tessaline::commands
