// The IoTDB commands through the IPC, as the page calls them, against the real IoTDB server.
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "database/connections/connection.hpp"
#include "database/iotdb/server_probe.hpp"
#include "database/iotdb/iotdb_official_client.hpp"
#include "peers/iotdb_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/query/query_history.hpp"
#include "services/settings/app_settings.hpp"
#include "support/ipc_harness.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/encryption.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline {
namespace {

using nlohmann::json;
using testing::Answer;
using ::testing::Contains;
using ::testing::ElementsAre;

using testing::test_cipher;

//! A database name of this test process alone.
std::string unique(std::string_view stem) {
  static std::atomic<int> counter{0};
  return fmt::format("root.{}_{}_{}", stem, ::getpid(), counter++);
}

//! The standard client builders, whose IoTDB clients trust the TLS server's certificate.
std::shared_ptr<database::ConnectionManager> trusting(const testing::IotdbPeer& peer) {
  auto builders = database::ClientBuilders::standard();
  builders.unified = [limits = testing::iotdb_limits(peer), standard = builders.unified](
                         const utils::ConnectionConfig& config) -> utils::Result<database::DatabaseClient> {
    if (config.db_type != utils::DbType::IoTDb) return standard(config);
    return database::DatabaseClient::from_iotdb(database::make_iotdb_official_client(config, limits));
  };
  return std::make_shared<database::ConnectionManager>(std::move(builders));
}

class IotdbCommands {
 public:
  explicit IotdbCommands(const testing::IotdbPeer& peer)
      : service_(services::ConnectionService::create_at(dir_.path() / "config" / "connections.json", test_cipher(),
                                                        trusting(peer))) {
    ipc_.manage(service_);
    ipc_.manage(settings_);
    ipc_.manage(std::make_shared<services::PerformanceStats>());
    ipc_.manage(std::make_shared<services::query::QueryHistoryStorage>());
    auto config = testing::iotdb_connection(peer, "iotdb-1");
    config.name = "iotdb";
    config.version = std::nullopt;
    auto created = service_->create_connection(config);
    EXPECT_TRUE(created) << (created ? "" : created.error().render());
    auto listed = call("get_databases", json::object());
    EXPECT_TRUE(listed.resolved) << listed.text;
  }
  ~IotdbCommands() {
    allow_drops(true, true);
    for (const auto& database : databases_) call("delete_iotdb_storage_group", {{"storageGroup", database}});
  }

  //! The statement controller's switches for DROP and for dangerous operations.
  void allow_drops(bool drop, bool dangerous) {
    auto locked = settings_->lock();
    ASSERT_TRUE(locked.has_value());
    (**locked).security.controller.allow_drop_statements = drop;
    (**locked).security.controller.allow_dangerous_operations = dangerous;
  }

  Answer call(const std::string& name, json args) {
    if (!args.contains("connectionId")) args["connectionId"] = "iotdb-1";
    return ipc_.call(name, std::move(args));
  }
  json value(const std::string& name, json args) { return testing::resolved_value(name, call(name, std::move(args))); }
  //! The statement's rows, through execute_iotdb_query.
  json rows(const std::string& statement) {
    auto result = value("execute_iotdb_query", {{"query", statement}});
    if (!result.is_object() || result["results"].empty() || !result["results"][0].contains("series")) return json();
    return result["results"][0]["series"][0]["values"];
  }
  std::string create_database(std::string_view stem, json ttl = nullptr) {
    auto name = unique(stem);
    databases_.push_back(name);
    value("create_iotdb_storage_group", {{"storageGroup", name}, {"ttl", std::move(ttl)}});
    return name;
  }

 private:
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<services::settings::SettingsStorage> settings_ =
      std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings());
  std::shared_ptr<services::ConnectionService> service_;
  std::vector<std::string> databases_;
};

TEST(IotdbCommandsTest, DatabasesAndTheTreeBelowThem) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbCommands ipc(peer);
  const auto first = ipc.create_database("tree_a");
  const auto second = ipc.create_database("tree_b", 3600000);
  EXPECT_FALSE(ipc.call("create_iotdb_storage_group", {{"storageGroup", unique("ttl")}, {"ttl", 1.5}}).resolved);
  ipc.value("create_iotdb_timeseries", {{"timeseriesPath", first + ".d1.s1"}, {"dataType", "int32"}});
  ipc.value("create_iotdb_timeseries",
            {{"timeseriesPath", first + ".d1.s_2"}, {"dataType", "DOUBLE"}, {"encoding", "gorilla"}});

  auto groups = ipc.value("get_iotdb_storage_groups", json::object());
  EXPECT_THAT(groups, Contains(first));
  EXPECT_THAT(groups, Contains(second));

  auto children = [&](const std::string& parent, const std::string& type, json metadata) {
    auto answer = ipc.call("get_tree_children",
                           {{"parentNodeId", parent}, {"nodeType", type}, {"metadata", std::move(metadata)}});
    EXPECT_TRUE(answer.resolved) << answer.text;
    return answer.text;
  };
  const json connection_level = json::parse(children("iotdb-1", "connection", nullptr));
  std::vector<std::string> ids;
  for (const auto& node : connection_level) ids.push_back(node["id"]);
  EXPECT_THAT(ids, Contains("sg_" + first));

  const std::string device = first + ".d1";
  const std::string device_id = [&] {
    std::string id = device;
    std::string escaped;
    for (char c : id) escaped += c == '.' ? std::string("_") : c == '_' ? std::string("%5F") : std::string(1, c);
    return escaped;
  }();
  EXPECT_EQ(children("sg_" + first, "storage_group", nullptr),
            fmt::format(R"([{{"id":"{0}","name":"{1}","nodeType":"device","parentId":"sg_{2}","isLeaf":false,)"
                        R"("isSystem":false,"isExpandable":true,"isExpanded":false,"isLoading":false,)"
                        R"("metadata":{{"device_path":"{1}","is_container":true,"node_category":"data_node",)"
                        R"("storage_group":"{2}"}}}}])",
                        device_id, device, first));
  const json timeseries = json::parse(children(device_id, "device", nullptr));
  ASSERT_EQ(timeseries.size(), 2u);
  std::vector<std::string> names;
  for (const auto& node : timeseries) names.push_back(node["name"]);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("s1", "s_2"));
  for (const auto& node : timeseries) {
    const std::string name = node["name"];
    SCOPED_TRACE(name);
    EXPECT_EQ(node["id"], device_id + "_" + (name == "s1" ? "s1" : "s%5F2"));
    EXPECT_EQ(node["nodeType"], "timeseries");
    EXPECT_EQ(node["isLeaf"], true);
    EXPECT_EQ(node["metadata"], (json{{"device_path", device},
                                      {"is_container", false},
                                      {"measurement", name},
                                      {"node_category", "data_leaf"},
                                      {"storage_group", first},
                                      {"timeseries_path", device + "." + name}}));
  }
  EXPECT_EQ(ipc.value("get_iotdb_timeseries", {{"storageGroup", first}, {"device", "d1"}}).size(), 2u);
  EXPECT_EQ(ipc.value("get_iotdb_devices", {{"storageGroup", first}}), json::array({device}));

  auto info = ipc.call("get_iotdb_timeseries_info", {{"timeseriesPath", first + ".d1.s_2"}});
  ASSERT_TRUE(info.resolved) << info.text;
  EXPECT_EQ(info.text, fmt::format(R"({{"name":"{0}.d1.s_2","alias":null,"storage_group":"{0}","data_type":"DOUBLE",)"
                                   R"("encoding":"GORILLA","compression":"LZ4","tags":null,"attributes":null}})",
                                   first));
  auto device_info = ipc.value("get_iotdb_device_info", {{"devicePath", device}});
  EXPECT_EQ(device_info["device"], device);
  EXPECT_EQ(device_info["timeseriesCount"], 2);
  EXPECT_EQ(device_info["aligned"], false);
  EXPECT_THAT(
      device_info["timeseries"],
      ::testing::UnorderedElementsAre(
          json{{"path", device + ".s1"}, {"data_type", "INT32"}, {"encoding", "TS_2DIFF"}, {"compression", "LZ4"}},
          json{{"path", device + ".s_2"}, {"data_type", "DOUBLE"}, {"encoding", "GORILLA"}, {"compression", "LZ4"}}));

  ipc.value("delete_iotdb_timeseries", {{"timeseriesPath", first + ".d1.s1"}});
  EXPECT_EQ(ipc.value("get_iotdb_device_info", {{"devicePath", device}})["timeseriesCount"], 1);
  // The explorer's drop runs once the page has asked, under the default switches as every explorer drop.
  ipc.value("delete_iotdb_storage_group", {{"storageGroup", second}});
  EXPECT_THAT(ipc.value("get_iotdb_storage_groups", json::object()), ::testing::Not(Contains(second)));
}

// Every series type the server creates, and an aligned device as its own listing says it.
TEST(IotdbCommandsTest, SeriesOfEveryTypeTheServerHasAndAnAlignedDevice) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbCommands ipc(peer);
  const auto database = ipc.create_database("kinds");
  const std::string device = database + ".d1";
  const std::vector<std::string> types = {"BOOLEAN", "INT32",  "INT64", "FLOAT", "DOUBLE",
                                          "TEXT",    "STRING", "BLOB",  "DATE",  "TIMESTAMP"};
  for (const auto& type : types) {
    SCOPED_TRACE(type);
    auto made = ipc.call("create_iotdb_timeseries",
                         {{"timeseriesPath", device + ".s_" + utils::to_lower_text(type)}, {"dataType", type}});
    EXPECT_TRUE(made.resolved) << made.text;
  }
  std::map<std::string, std::string> listed;
  for (const auto& row : ipc.rows(fmt::format("SHOW TIMESERIES {}.*", device))) listed[row[0]] = row[3];
  for (const auto& type : types) EXPECT_EQ(listed[device + ".s_" + utils::to_lower_text(type)], type);
  EXPECT_FALSE(
      ipc.call("create_iotdb_timeseries", {{"timeseriesPath", device + ".v"}, {"dataType", "VECTOR"}}).resolved)
      << "a type the server refuses is refused before it";

  const std::string aligned = database + ".a1";
  ipc.value("execute_iotdb_query",
            {{"query", fmt::format("CREATE ALIGNED TIMESERIES {}(temp FLOAT, label STRING)", aligned)}});
  auto info = ipc.value("get_iotdb_device_info", {{"devicePath", aligned}});
  EXPECT_EQ(info["aligned"], true);
  EXPECT_EQ(info["timeseriesCount"], 2);
  std::map<std::string, std::string> kinds;
  for (const auto& entry : info["timeseries"]) kinds[entry["path"]] = entry["data_type"];
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{aligned + ".label", "STRING"}, {aligned + ".temp", "FLOAT"}}));
  EXPECT_EQ(ipc.value("get_iotdb_device_info", {{"devicePath", device}})["aligned"], false);
}

TEST(IotdbCommandsTest, StatementsThatDeleteOrLockDataWaitForTheDangerousSwitchOnEveryRoad) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbCommands ipc(peer);
  const auto database = ipc.create_database("held");
  const std::string device = database + ".d1";
  ipc.value("create_iotdb_timeseries", {{"timeseriesPath", device + ".n"}, {"dataType", "INT32"}});
  ipc.value("insert_iotdb_data",
            {{"devicePath", device}, {"timestamp", 100}, {"measurements", json::array({"n"})}, {"values", {7}}});
  struct Held {
    std::string statement;
    std::string name;
  };
  const Held held[] = {
      {fmt::format("SET TTL TO {} 1", database), "SET TTL"},
      {fmt::format("unset ttl to {}", database), "UNSET TTL"},
      {fmt::format("DEACTIVATE SCHEMA TEMPLATE FROM {}", device), "DEACTIVATE SCHEMA TEMPLATE"},
      {"SET SYSTEM TO READONLY", "SET SYSTEM"},
      {"CLEAR CACHE", "无法确定 CLEAR CACHE 只读取或写入数据"},
  };
  for (const auto& row : held) {
    SCOPED_TRACE(row.statement);
    const auto refusal = row.name.starts_with("无法") ? row.name : row.name + " 是特别危险的操作，已被禁用";
    auto direct = ipc.call("execute_iotdb_query", {{"query", row.statement}});
    EXPECT_FALSE(direct.resolved);
    EXPECT_THAT(direct.text, ::testing::StartsWith(refusal));
    auto query = ipc.call("execute_query", {{"request", {{"connection_id", "iotdb-1"}, {"query", row.statement}}}});
    EXPECT_FALSE(query.resolved);
    EXPECT_THAT(query.text, ::testing::HasSubstr(refusal));
    auto batch =
        ipc.call("execute_batch_queries", {{"request",
                                            {{"connectionId", "iotdb-1"},
                                             {"database", database},
                                             {"queries", {fmt::format("SELECT n FROM {}", device), row.statement}}}}});
    EXPECT_FALSE(batch.resolved);
    EXPECT_THAT(batch.text, ::testing::HasSubstr(refusal));
  }
  // The point is still there and the server still takes writes.
  EXPECT_EQ(ipc.rows(fmt::format("SELECT n FROM {}", device)), json::parse("[[100,7]]"));
  ipc.value("insert_iotdb_data",
            {{"devicePath", device}, {"timestamp", 200}, {"measurements", json::array({"n"})}, {"values", {8}}});
  EXPECT_EQ(ipc.rows(fmt::format("SELECT n FROM {}", device)), json::parse("[[100,7],[200,8]]"));
  // With the switch on the statement reaches the server: a TTL of 1 ms hides both points.
  ipc.allow_drops(false, true);
  ipc.value("execute_iotdb_query", {{"query", fmt::format("SET TTL TO {} 1", database)}});
  EXPECT_EQ(ipc.rows(fmt::format("SELECT n FROM {}", device)), json::array());
  ipc.value("execute_iotdb_query", {{"query", fmt::format("UNSET TTL TO {}", database)}});
}

TEST(IotdbCommandsTest, NotANumberReadsAsTheServerHoldsIt) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbCommands ipc(peer);
  const auto database = ipc.create_database("nan");
  const std::string device = database + ".d1";
  ipc.value("create_iotdb_timeseries", {{"timeseriesPath", device + ".d"}, {"dataType", "DOUBLE"}});
  ipc.value("create_iotdb_timeseries", {{"timeseriesPath", device + ".f"}, {"dataType", "FLOAT"}});
  const auto select = fmt::format("SELECT d, f FROM {}", device);
  auto official =
      testing::iotdb_official(peer, {fmt::format("INSERT INTO {}(time, d, f) VALUES (1, NaN, NaN)", device),
                                     fmt::format("INSERT INTO {}(time, d, f) VALUES (2, 1.5, 2.5)", device), select});
  ASSERT_TRUE(official) << official.error();
  // The official client reads nan; a null would read as a value that is not there.
  EXPECT_EQ((*official)[2], json::parse(R"([["1","nan","nan"],["2","1.5","2.5"]])"));
  EXPECT_EQ(ipc.rows(select), json::parse(R"([[1,"NaN","NaN"],[2,1.5,2.5]])"));
}

TEST(IotdbCommandsTest, InsertedRowsReadBackAndWildcardsAndInjectedValuesAreRefused) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbCommands ipc(peer);
  const auto database = ipc.create_database("insert");
  const std::string device = database + ".d1";
  ipc.value("create_iotdb_timeseries", {{"timeseriesPath", device + ".n"}, {"dataType", "INT32"}});
  ipc.value("create_iotdb_timeseries", {{"timeseriesPath", device + ".t"}, {"dataType", "TEXT"}});
  ipc.value("insert_iotdb_data",
            {{"devicePath", device}, {"timestamp", 100}, {"measurements", {"n", "t"}}, {"values", {7, "it's"}}});
  ipc.value("insert_iotdb_data", {{"devicePath", device},
                                  {"timestamp", 200},
                                  {"measurements", json::array({"t"})},
                                  {"values", json::array({nullptr})}});
  ipc.value("insert_iotdb_data", {{"devicePath", device},
                                  {"timestamp", 300},
                                  {"measurements", json::array({"n"})},
                                  {"values", json::array({-1})}});
  EXPECT_EQ(ipc.rows(fmt::format("SELECT n, t FROM {}", device)), json::parse(R"([[100,7,"it's"],[300,-1,null]])"));
  auto statistics = ipc.value("get_iotdb_timeseries_statistics", {{"timeseriesPath", device + ".n"}});
  EXPECT_EQ(statistics, (json{{"timeseries", device + ".n"}, {"count", 2}, {"max", 7}, {"min", -1}, {"avg", 3.0}}));
  EXPECT_EQ(ipc.value("get_iotdb_timeseries_statistics", {{"timeseriesPath", device + ".t"}})["count"], 1);
  // A series that is not there has no count of 0.
  for (const auto& absent : {device + ".absent", database + ".nowhere.s1"}) {
    SCOPED_TRACE(absent);
    auto missing = ipc.call("get_iotdb_timeseries_statistics", {{"timeseriesPath", absent}});
    EXPECT_FALSE(missing.resolved);
    // The server answers without any aggregate column, and without a word.
    EXPECT_EQ(missing.text, "获取统计信息失败: 时间序列不存在: " + absent);
  }

  struct Refusal {
    const char* name;
    const char* command;
    json args;
  };
  const Refusal refusals[] = {
      {"delete every database", "delete_iotdb_storage_group", {{"storageGroup", "root.**"}}},
      {"delete two databases", "delete_iotdb_storage_group", {{"storageGroup", database + ", root.other"}}},
      {"delete every timeseries", "delete_iotdb_timeseries", {{"timeseriesPath", "root.**"}}},
      {"a measurement that closes the list",
       "insert_iotdb_data",
       {{"devicePath", device},
        {"timestamp", 1},
        {"measurements", json::array({"n) VALUES(1,1)--"})},
        {"values", json::array({1})}}},
      {"a value that adds a row",
       "insert_iotdb_data",
       {{"devicePath", device},
        {"timestamp", 400},
        {"measurements", json::array({"n"})},
        {"values", json::array({"1),(500,2"})}}},
      {"lists of different lengths",
       "insert_iotdb_data",
       {{"devicePath", device}, {"timestamp", 1}, {"measurements", {"n", "t"}}, {"values", json::array({1})}}},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    EXPECT_FALSE(ipc.call(refusal.command, refusal.args).resolved);
  }
  EXPECT_EQ(ipc.call("insert_iotdb_data", refusals[5].args).text, "测量点和值的数量不匹配");
  // The text went in as one quoted value of an INT32 series, which the server refuses: no row 500.
  EXPECT_EQ(ipc.rows(fmt::format("SELECT n FROM {}", device)).size(), 2u);
  EXPECT_THAT(ipc.value("get_iotdb_storage_groups", json::object()), Contains(database));

  auto unknown = ipc.call("get_iotdb_triggers", {{"connectionId", "abc"}});
  EXPECT_EQ(unknown.text, "获取连接失败: 连接 'abc' 不存在");
  auto refused = ipc.call("execute_iotdb_query", {{"query", "SELECT s1 FROM root.nowhere WHERE time >"}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_TRUE(refused.text.starts_with("查询执行失败: ")) << refused.text;
  // The statement controller refuses a drop unless the settings allow it.
  auto dropped = ipc.call("execute_iotdb_query", {{"query", "DROP DATABASE " + database}});
  EXPECT_FALSE(dropped.resolved);
  EXPECT_THAT(ipc.value("get_iotdb_storage_groups", json::object()), Contains(database));
}

TEST(IotdbCommandsTest, InsertedValuesFollowTheirSeriesTypes) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbCommands ipc(peer);
  const auto database = ipc.create_database("typed");
  const std::string device = database + ".d1";
  const std::pair<const char*, const char*> series[] = {
      {"f", "FLOAT"}, {"d", "DOUBLE"}, {"i", "INT32"}, {"l", "INT64"}, {"b", "BOOLEAN"}, {"t", "TEXT"}, {"s", "TEXT"}};
  for (const auto& [name, type] : series)
    ipc.value("create_iotdb_timeseries", {{"timeseriesPath", device + "." + name}, {"dataType", type}});
  auto insert = [&](std::int64_t time, json values) {
    return ipc.call("insert_iotdb_data", {{"devicePath", device},
                                          {"timestamp", time},
                                          {"measurements", {"f", "d", "i", "l", "b", "t", "s"}},
                                          {"values", std::move(values)}});
  };
  // Numbers and booleans as JSON values or as their text; texts bare or already quoted.
  EXPECT_EQ(insert(1, {23.5, 2.25, 7, 9007199254740993, true, "it's", "x"}).text, "null");
  EXPECT_EQ(insert(2, {"23.5", "-1e3", "-7", "42", "TRUE", "'on'", "\"quoted\""}).text, "null");
  EXPECT_EQ(insert(3, {nullptr, nullptr, nullptr, nullptr, "false", 12, false}).text, "null");
  EXPECT_EQ(ipc.rows(fmt::format("SELECT f, d, i, l, b, t, s FROM {}", device)),
            json::parse(R"([[1,23.5,2.25,7,9007199254740993,true,"it's","x"],)"
                        R"([2,23.5,-1000.0,-7,42,true,"on","quoted"],)"
                        R"([3,null,null,null,null,false,"12","false"]])"));

  struct Refusal {
    const char* name;
    const char* measurement;
    json value;
  };
  const Refusal refusals[] = {
      {"text for a float", "f", "warm"},   {"fraction for an integer", "i", 1.5},
      {"out of INT32", "i", 2147483648LL}, {"spliced text for an integer", "l", "1),(500,2"},
      {"number for a boolean", "b", 1},    {"an object", "t", json::object()},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    auto answer = ipc.call("insert_iotdb_data", {{"devicePath", device},
                                                 {"timestamp", 4},
                                                 {"measurements", json::array({refusal.measurement})},
                                                 {"values", json::array({refusal.value})}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_TRUE(answer.text.starts_with(fmt::format("测量点 '{}' 的值", refusal.measurement))) << answer.text;
  }
  EXPECT_EQ(ipc.rows(fmt::format("SELECT f FROM {} WHERE time = 4", device)), json::array());
  // A series that does not exist yet takes the literal as written.
  EXPECT_EQ(ipc.call("insert_iotdb_data", {{"devicePath", device},
                                           {"timestamp", 5},
                                           {"measurements", {"new_n", "new_t"}},
                                           {"values", {"1.5", "warm"}}})
                .text,
            "null");
  EXPECT_EQ(ipc.rows(fmt::format("SELECT new_n, new_t FROM {}", device)), json::parse(R"([[5,1.5,"warm"]])"));
}

TEST(IotdbCommandsTest, SchemaTemplates) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbCommands ipc(peer);
  const auto database = ipc.create_database("template");
  const std::string name = fmt::format("t_{}", ::getpid());
  ipc.call("drop_iotdb_template", {{"templateName", name}});
  auto bad = ipc.call("create_iotdb_template", {{"templateInfo",
                                                 {{"name", name},
                                                  {"measurements", {"a", "b"}},
                                                  {"data_types", json::array()},
                                                  {"encodings", {"plain", "TS-2DIFF"}},
                                                  {"compressions", json::array()}}}});
  EXPECT_EQ(
      bad.text,
      R"(无效的编码类型 'TS-2DIFF'. 有效值: ["PLAIN", "DICTIONARY", "RLE", "DIFF", "TS_2DIFF", "BITMAP", "GORILLA", "REGULAR", "FREQ", "CHIMP", "SPRINTZ", "RLBE"])");
  ipc.value("create_iotdb_template", {{"templateInfo",
                                       {{"name", name},
                                        {"measurements", {"temperature", "status"}},
                                        {"data_types", {"float", "BOOLEAN"}},
                                        {"encodings", json::array({"gorilla"})},
                                        {"compressions", json::array()}}}});
  EXPECT_THAT(ipc.value("get_iotdb_templates", json::object()), Contains(name));
  auto info = ipc.call("get_iotdb_template_info", {{"templateName", name}});
  ASSERT_TRUE(info.resolved) << info.text;
  auto details = json::parse(info.text);
  EXPECT_EQ(info.text.substr(0, info.text.find(',')), fmt::format(R"({{"name":"{}")", name));
  ASSERT_EQ(details["measurements"].size(), 2u);
  for (std::size_t index = 0; index < 2; ++index) {
    const std::string measurement = details["measurements"][index];
    SCOPED_TRACE(measurement);
    EXPECT_EQ(details["data_types"][index], measurement == "temperature" ? "FLOAT" : "BOOLEAN");
    EXPECT_EQ(details["encodings"][index], measurement == "temperature" ? "GORILLA" : "PLAIN");
    EXPECT_EQ(details["compressions"][index], "SNAPPY");
  }
  EXPECT_FALSE(ipc.call("mount_iotdb_template", {{"templateName", name}, {"path", "root.**"}}).resolved);
  ipc.value("mount_iotdb_template", {{"templateName", name}, {"path", database + ".d1"}});
  ipc.value("unmount_iotdb_template", {{"templateName", name}, {"path", database + ".d1"}});
  ipc.value("drop_iotdb_template", {{"templateName", name}});
  EXPECT_THAT(ipc.value("get_iotdb_templates", json::object()), ::testing::Not(Contains(name)));
}

TEST(IotdbCommandsTest, ServerInformation) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbCommands ipc(peer);
  const auto database = ipc.create_database("info");
  ipc.value("create_iotdb_timeseries", {{"timeseriesPath", database + ".d1.s1"}, {"dataType", "INT64"}});
  auto info = ipc.value("get_iotdb_server_info", json::object());
  EXPECT_EQ(info["connection_id"], "iotdb-1");
  EXPECT_GE(info["storage_group_count"].get<int>(), 1);
  EXPECT_GE(info["timeseries_count"].get<int>(), 1);
  ASSERT_TRUE(info["version"].is_array());
  EXPECT_EQ(info["version"][0][0], "2.0.1-beta");

  auto nodes = ipc.value("get_iotdb_cluster_info", json::object());
  ASSERT_EQ(nodes.size(), 2u);
  std::vector<std::string> types;
  for (const auto& node : nodes) {
    types.push_back(node["node_type"]);
    EXPECT_EQ(node["host"], "127.0.0.1");
    EXPECT_GT(node["port"].get<int>(), 0);
    EXPECT_EQ(node["status"], "Running");
  }
  EXPECT_THAT(types, ::testing::UnorderedElementsAre("ConfigNode", "DataNode"));

  EXPECT_THAT(ipc.value("get_iotdb_users", json::object()),
              Contains(json{{"username", "root"}, {"is_admin", true}, {"privileges", json::array()}}));
  auto functions = ipc.value("get_iotdb_functions", json::object());
  EXPECT_TRUE(functions.is_array());
  EXPECT_EQ(ipc.value("get_iotdb_triggers", json::object()), json::array());
}

TEST(IotdbCommandsTest, EachWayOfTheServerIsUsedAndItsVersionReported) {
  TESSALINE_REQUIRE_IOTDB(plain);
  TESSALINE_REQUIRE_IOTDB_COMPACT(compact);
  TESSALINE_REQUIRE_IOTDB_TLS(tls);
  const testing::IotdbPeer* servers[] = {&plain, &compact, &tls};
  for (const auto* server : servers) {
    SCOPED_TRACE(server->compact ? "compact" : server->ca_file ? "TLS" : "plain");
    IotdbCommands ipc(*server);
    const auto database = ipc.create_database("ways");
    EXPECT_THAT(ipc.value("get_iotdb_storage_groups", json::object()), Contains(database));
    auto official = testing::iotdb_official(*server, {"SHOW VERSION", "SHOW DATABASES " + database});
    ASSERT_TRUE(official.has_value()) << official.error();
    EXPECT_EQ((*official)[1][0][0], database);
    auto info = ipc.value("get_connection_info", json::object());
    EXPECT_EQ(info["serverInfo"], json({{"type", "iotdb"}, {"version", (*official)[0][0][0]}}));
  }
}

TEST(IotdbCommandsTest, WithoutASessionTheListsFailWithTheReason) {
  TESSALINE_REQUIRE_IOTDB_COMPACT(compact);
  struct Case {
    const char* name;
    utils::ConnectionConfig config;
    std::string reason;
    std::string tested;  //!< what the connection test says
  };
  auto uncompressed = testing::iotdb_connection(compact, "iotdb-1");
  uncompressed.driver_config->iotdb->enable_compression = false;
  auto closed = testing::iotdb_connection(compact, "iotdb-1");
  closed.port = testing::closed_loopback_port();
  const Case cases[] = {
      {"compression off against compressed RPC", uncompressed,
       "打开IoTDB会话失败: " + std::string(database::iotdb::HINT_SERVER_COMPACT),
       "打开IoTDB会话失败: " + std::string(database::iotdb::HINT_SERVER_COMPACT)},
      {"nothing listening", closed, "连接IoTDB服务器失败: 无法连接到IoTDB服务器", "连接被拒绝，请检查服务器地址和端口"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    auto service = services::ConnectionService::create_at(dir.path() / "connections.json", test_cipher());
    testing::IpcHarness ipc;
    ipc.manage(service);
    auto config = row.config;
    config.name = "iotdb";
    ASSERT_TRUE(service->create_connection(config));
    auto tested = json::parse(ipc.call("test_connection", {{"connectionId", "iotdb-1"}}).text);
    EXPECT_EQ(tested["success"], false);
    EXPECT_EQ(tested["error"], row.tested);
    ASSERT_TRUE(ipc.call("establish_connection", {{"connectionId", "iotdb-1"}}).resolved);
    struct Command {
      const char* name;
      json args;
      const char* failure;
    };
    const Command commands[] = {
        {"get_iotdb_storage_groups", json::object(), "获取存储组列表失败: "},
        {"get_iotdb_devices", {{"storageGroup", "root.sg"}}, "获取设备列表失败: "},
        {"get_iotdb_devices", {{"storageGroup", "functions"}}, "获取设备列表失败: "},
    };
    for (const auto& command : commands) {
      SCOPED_TRACE(command.name);
      auto args = command.args;
      args["connectionId"] = "iotdb-1";
      auto answer = ipc.call(command.name, args);
      EXPECT_FALSE(answer.resolved) << answer.text;
      EXPECT_TRUE(answer.text.starts_with(command.failure + row.reason)) << answer.text;
    }
  }
}

// The schema explorer's commands on an IoTDB connection (the same client, another command family).
TEST(IotdbCommandsTest, SchemaExplorerCommandsOnTheRealServer) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbCommands ipc(peer);
  const std::string bare = fmt::format("explorer_{}", ::getpid());
  const std::string database = "root." + bare;
  ipc.call("drop_database", {{"databaseName", database}});
  EXPECT_EQ(ipc.call("create_database", {{"databaseName", bare}}).text, "null");
  EXPECT_THAT(ipc.value("get_databases", json::object()), Contains(database));
  ipc.value("create_iotdb_timeseries", {{"timeseriesPath", database + ".d1.s1"}, {"dataType", "FLOAT"}});
  ipc.value("create_iotdb_timeseries", {{"timeseriesPath", database + ".d1.s2"}, {"dataType", "TEXT"}});
  EXPECT_EQ(ipc.value("get_measurements", {{"database", database}}), json::array({database + ".d1"}));
  auto fields = ipc.value("get_field_keys", {{"database", database}, {"measurement", "d1"}});
  EXPECT_THAT(fields, ::testing::UnorderedElementsAre(database + ".d1.s1", database + ".d1.s2"));
  EXPECT_EQ(ipc.value("get_measurements", {{"database", "版本信息"}}), json::array({"2.0.1-beta"}));
  EXPECT_EQ(ipc.call("drop_database", {{"databaseName", "root.**"}}).text,
            "删除数据库失败: 无效的 IoTDB 路径 'root.**': 不允许使用通配符");
  EXPECT_EQ(ipc.call("drop_database", {{"databaseName", database}}).text, "null");
  EXPECT_THAT(ipc.value("get_databases", json::object()), ::testing::Not(Contains(database)));
}

}  // namespace
}  // namespace tessaline
