// The IoTDB branches of the schema explorer's commands, through the IPC, against a recording IoTDB
// client that answers in the real server's shapes (a time column in front, columns named as the
// server names them). The real IoTDB client replaces it once it exists.
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "database/client_backends.hpp"
#include "database/connection.hpp"
#include "services/connection_service.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/encryption.hpp"

namespace tessaline::commands {
namespace {

using database::QueryResult;
using database::QueryResultItem;
using database::Rows;
using database::Series;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RecordingIoTDB final : public database::IoTDBBackend {
 public:
  const std::string& host() const override { return host_; }
  std::uint16_t port() const override { return 6667; }
  utils::Status connect() override { return {}; }
  bool has_session() const override { return true; }
  utils::Status execute_statement(std::string_view) override { return {}; }
  utils::Result<QueryResult> execute_query(std::string_view statement) override {
    std::lock_guard lock(mutex_);
    statements_.emplace_back(statement);
    if (statement.starts_with("SHOW TIMESERIES"))
      return table({"Time", "Timeseries", "Alias", "Database"},
                   {{0, "root.sg.d1.s1", nullptr, "root.sg"}, {0, "root.sg.d1.s2", nullptr, "root.sg"}});
    if (statement.starts_with("SHOW DEVICES"))
      return table({"Time", "Device", "IsAligned"}, {{0, "root.sg.d1", "false"}});
    if (statement == "SHOW VERSION") return table({"Time", "Version", "BuildInfo"}, {{0, "2.0.1-beta", "abc"}});
    if (statement.starts_with("SELECT COUNT(*)"))
      return table({"count(root.sg.d1.s1)", "count(root.sg.d1.s2)"}, {{3, 5}});
    return QueryResult{};
  }
  utils::Result<std::vector<std::string>> get_storage_groups() override { return std::vector<std::string>{"root.sg"}; }
  utils::Result<std::vector<std::string>> get_devices(std::string_view) override {
    return std::vector<std::string>{"root.sg.d1"};
  }
  utils::Result<std::vector<std::string>> get_timeseries(std::string_view) override {
    return std::vector<std::string>{"s1", "s2"};
  }
  utils::Result<std::vector<database::TreeNode>> get_tree_children(std::string_view, std::string_view,
                                                                   const std::optional<nlohmann::json>&) override {
    return std::vector<database::TreeNode>{};
  }

  //! The statements since the last call.
  std::vector<std::string> take_statements() {
    std::lock_guard lock(mutex_);
    return std::exchange(statements_, {});
  }

 private:
  static QueryResult table(std::vector<std::string> columns, std::vector<database::Row> rows) {
    QueryResult result;
    result.results.push_back(
        QueryResultItem{std::vector<Series>{Series{"", std::move(columns), Rows::from_json(rows), std::nullopt}}, {}});
    return result;
  }
  std::string host_ = "127.0.0.1";
  std::mutex mutex_;
  std::vector<std::string> statements_;
};

using testing::test_cipher;

class IotdbSchemaCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    database::ClientBuilders builders;
    builders.unified = [iotdb = iotdb_](const utils::ConnectionConfig&) -> utils::Result<database::DatabaseClient> {
      return database::DatabaseClient::from_iotdb(iotdb);
    };
    auto manager = std::make_shared<database::ConnectionManager>(builders);
    service_ = services::ConnectionService::create_at(dir_.path() / "connections.json", test_cipher(), manager);
    ipc_.manage(service_);
    utils::ConnectionConfig config;
    config.id = "iotdb-1";
    config.name = "iotdb";
    config.db_type = utils::DbType::IoTDb;
    config.host = "127.0.0.1";
    config.port = 6667;
    ASSERT_TRUE(service_->create_connection(config));
    auto listed = ipc_.call("get_databases", {{"connectionId", "iotdb-1"}});
    ASSERT_TRUE(listed.resolved) << listed.text;
    iotdb_->take_statements();
  }

  testing::Answer call(const std::string& name, json args) {
    args["connectionId"] = "iotdb-1";
    return ipc_.call(name, std::move(args));
  }

  std::shared_ptr<RecordingIoTDB> iotdb_ = std::make_shared<RecordingIoTDB>();
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<services::ConnectionService> service_;
};

TEST_F(IotdbSchemaCommands, StatementsNameOnePathAndAnswersAreReadByColumnName) {
  const std::string EMPTY_RESULT = database::query_result_to_json(QueryResult{});
  struct Row {
    const char* name;
    const char* command;
    json args;
    std::vector<std::string> statements;
    std::string answer;  // resolved JSON text, or the error text
  };
  const Row rows[] = {
      {"create a bare name", "create_database", {{"databaseName", "sg1"}}, {"CREATE STORAGE GROUP root.sg1"}, "null"},
      {"create a listed name",
       "create_database",
       {{"databaseName", "root.sg1"}},
       {"CREATE STORAGE GROUP root.sg1"},
       "null"},
      {"create with a blank",
       "create_database",
       {{"databaseName", "my sg"}},
       {"CREATE STORAGE GROUP root.`my sg`"},
       "null"},
      {"create every group",
       "create_database",
       {{"databaseName", "**"}},
       {},
       "创建数据库失败: 无效的 IoTDB 路径 '**': 不允许使用通配符"},
      {"drop as listed", "drop_database", {{"databaseName", "root.sg"}}, {"DELETE STORAGE GROUP root.sg"}, "null"},
      {"drop by its bare name", "drop_database", {{"databaseName", "sg"}}, {"DELETE STORAGE GROUP root.sg"}, "null"},
      {"drop two groups",
       "drop_database",
       {{"databaseName", "sg, root.other"}},
       {},
       "删除数据库失败: 无效的 IoTDB 路径 'sg, root.other': 只能指定一个路径"},
      {"drop a group that is not there",
       "drop_database",
       {{"databaseName", "sg2"}},
       {},
       "删除数据库失败: 数据库不存在: sg2"},
      {"drop every group",
       "drop_database",
       {{"databaseName", "root.**"}},
       {},
       "删除数据库失败: 无效的 IoTDB 路径 'root.**': 不允许使用通配符"},
      {"field keys of a device",
       "get_field_keys",
       {{"database", "root.sg"}, {"measurement", "d1"}},
       {"SHOW TIMESERIES root.sg.d1.*"},
       R"(["root.sg.d1.s1","root.sg.d1.s2"])"},
      {"field keys of a full device path",
       "get_field_keys",
       {{"database", "root.sg"}, {"measurement", "root.sg.d1"}},
       {"SHOW TIMESERIES root.sg.d1.*"},
       R"(["root.sg.d1.s1","root.sg.d1.s2"])"},
      {"field keys of a database",
       "get_field_keys",
       {{"database", "root.sg"}},
       {"SHOW TIMESERIES root.sg.**"},
       R"(["root.sg.d1.s1","root.sg.d1.s2"])"},
      {"field keys below a wildcard",
       "get_field_keys",
       {{"database", "root.sg"}, {"measurement", "*"}},
       {},
       "获取字段键失败: 无效的 IoTDB 路径 '*': 不允许使用通配符"},
      {"tag keys", "get_tag_keys", {{"database", "root.sg"}, {"measurement", "d1"}}, {}, "[]"},
      {"tag values",
       "get_tag_values",
       {{"database", "root.sg"}, {"tagKey", "k"}},
       {"SHOW DEVICES root.sg.**"},
       R"(["root.sg.d1"])"},
      {"tag values of a device",
       "get_tag_values",
       {{"database", "root.sg"}, {"tagKey", "k"}, {"measurement", "d1"}},
       {"SHOW DEVICES root.sg.d1"},
       R"(["root.sg.d1"])"},
      {"a management node", "get_measurements", {{"database", "版本信息"}}, {"SHOW VERSION"}, R"(["2.0.1-beta"])"},
      {"devices as measurements", "get_measurements", {{"database", "root.sg"}}, {}, R"(["root.sg.d1"])"},
      {"a table query on a bare device",
       "execute_table_query",
       {{"database", "root.sg"}, {"table", "d1"}, {"queryType", "SELECT"}, {"limit", 5}},
       {"SELECT * FROM root.sg.d1 LIMIT 5"},
       EMPTY_RESULT},
      {"the newest row of a full device path",
       "execute_table_query",
       {{"database", "root.sg"}, {"table", "root.sg.d1"}, {"queryType", "LAST"}},
       {"SELECT * FROM root.sg.d1 ORDER BY time DESC LIMIT 1"},
       EMPTY_RESULT},
      {"a table query below a wildcard",
       "execute_table_query",
       {{"database", "root.sg"}, {"table", "**"}, {"queryType", "COUNT"}},
       {},
       "执行表查询失败: 无效的 IoTDB 路径 '**': 不允许使用通配符"},
      {"a preview of a device",
       "preview_table_data",
       {{"database", "root.sg"}, {"table", "d1"}},
       {"SELECT * FROM root.sg.d1 LIMIT 100"},
       EMPTY_RESULT},
      {"statistics of a device with two timeseries",
       "get_table_statistics",
       {{"database", "root.sg"}, {"table", "d1"}},
       {"SELECT COUNT(*) FROM root.sg.d1"},
       R"({"timeseries":"d1","totalRecords":5,"totalRecordsEstimated":true,"type":"IoTDB"})"},
      {"metadata of a storage group",
       "export_database_metadata",
       {{"database", "root.sg"}},
       {"SHOW TIMESERIES root.sg.**"},
       R"({"exportedAt":"T","storageGroup":"root.sg","timeseries":[)"
       R"({"alias":"","dataType":"","database":"root.sg","encoding":"","name":"root.sg.d1.s1"},)"
       R"({"alias":"","dataType":"","database":"root.sg","encoding":"","name":"root.sg.d1.s2"}],"type":"IoTDB"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = call(row.command, row.args);
    // The export time is the one part that changes from run to run.
    answer.text = std::regex_replace(answer.text, std::regex(R"re("exportedAt":"[^"]*")re"), R"("exportedAt":"T")");
    EXPECT_EQ(answer.text, row.answer);
    EXPECT_EQ(iotdb_->take_statements(), row.statements);
  }
}

TEST_F(IotdbSchemaCommands, ADeviceHasTimeseriesAndNoTags) {
  auto answer = call("get_table_structure", {{"database", "root.sg"}, {"table", "d1"}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(iotdb_->take_statements(), std::vector<std::string>{"SHOW TIMESERIES root.sg.d1.*"});
  auto structure = json::parse(answer.text);
  EXPECT_EQ(structure["measurement"], "d1");
  EXPECT_EQ(structure["fields"]["results"][0]["series"][0]["values"][1][1], "root.sg.d1.s2");
  EXPECT_EQ(structure["tags"]["results"], json::array());
  EXPECT_EQ(structure["tags"]["rowCount"], 0);
  EXPECT_EQ(structure["tags"]["executionTime"], 1);
  EXPECT_EQ(structure["tags"]["columns"], json::array());
}

}  // namespace
}  // namespace tessaline::commands
