// The database client of an IoTDB connection, built by the factory as the connection service builds
// it, against the real IoTDB server.
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/client.hpp"
#include "peers/iotdb_peer.hpp"
#include "support/stub_http_server.hpp"
#include "support/tcp_listener.hpp"
#include "utils/config.hpp"

namespace tessaline::database {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::Contains;

//! A short time limit suits only the failure cases: a busy server can take seconds for a first write.
utils::ConnectionConfig iotdb_config(std::uint16_t port, std::string password, std::uint64_t timeout_seconds = 30) {
  utils::ConnectionConfig config;
  config.id = "iotdb-facade";
  config.db_type = utils::DbType::IoTDb;
  config.version = std::nullopt;
  config.host = "127.0.0.1";
  config.port = port;
  config.username = "root";
  config.password = std::move(password);
  // Both limits follow the one argument, since connecting and querying can each stall.
  config.connection_timeout = timeout_seconds;
  config.query_timeout = timeout_seconds;
  return config;
}

std::vector<std::string> ids_of(const std::vector<TreeNode>& nodes) {
  std::vector<std::string> ids;
  for (const auto& node : nodes) ids.push_back(node.id);
  return ids;
}

TEST(IotdbDatabaseClient, ListsTheTreeWritesAndQueriesBack) {
  TESSALINE_REQUIRE_IOTDB(peer);
  auto client = create_unified_client(iotdb_config(peer.port, peer.password));
  ASSERT_TRUE(client.has_value()) << client.error().render();
  ASSERT_EQ(client->kind(), DatabaseClientKind::IoTDB);
  // The process id keeps parallel runs on one server apart. The DELETE that follows clears
  // leftovers under the same name; its result is dropped because the database is normally absent.
  const std::string database = fmt::format("root.facade_{}", ::getpid());
  (void)client->execute_query("DELETE DATABASE " + database);
  // The CREATE comes first so that the INSERT lands in this very database. Nothing declares d1 or
  // v; the INSERT brings both into being with the value 1.5 at time 5.
  for (const auto& statement :
       {"CREATE DATABASE " + database, fmt::format("INSERT INTO {}.d1(timestamp, v) VALUES(5, 1.5)", database)}) {
    auto done = client->execute_query(statement);
    ASSERT_TRUE(done.has_value()) << statement << ": " << done.error().render();
  }
  auto read = client->execute_query(fmt::format("SELECT v FROM {}.d1", database));
  ASSERT_TRUE(read.has_value()) << read.error().render();
  ASSERT_TRUE(read->results[0].series.has_value());
  // A row holds the time first and then the selected value, so the inserted point comes back as 5
  // and 1.5.
  EXPECT_EQ(read->results[0].series->front().values.to_json(), (std::vector<Row>{{5, 1.5}}));

  auto databases = client->get_databases();
  ASSERT_TRUE(databases.has_value()) << databases.error().render();
  EXPECT_THAT(*databases, Contains(database));
  auto roots = client->get_tree_nodes();
  ASSERT_TRUE(roots.has_value()) << roots.error().render();
  EXPECT_THAT(ids_of(*roots), Contains("sg_" + database));
  // The group's children are found without metadata, from its id and type; the device below is
  // expanded with the metadata it was delivered with.
  auto devices = client->get_tree_children("sg_" + database, "storage_group", std::nullopt);
  ASSERT_TRUE(devices.has_value()) << devices.error().render();
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ(devices->front().name, database + ".d1");
  auto series = client->get_tree_children(devices->front().id, "device", devices->front().metadata);
  ASSERT_TRUE(series.has_value()) << series.error().render();
  ASSERT_EQ(series->size(), 1u);
  EXPECT_EQ(series->front().name, "v");
  EXPECT_EQ(series->front().metadata["timeseries_path"], database + ".d1.v");
  auto measurements = client->get_measurements(database);
  ASSERT_TRUE(measurements.has_value()) << measurements.error().render();
  // For IoTDB the devices take the place of measurements, listed by their full path.
  EXPECT_EQ(*measurements, std::vector<std::string>{database + ".d1"});
  auto managed = client->get_tree_children("SystemInfo", "system_info", std::nullopt);
  ASSERT_TRUE(managed.has_value());
  EXPECT_EQ(managed->size(), 5u);
  // Reached when no assertion above has returned early; otherwise the database stays until a
  // DELETE under the same name.
  EXPECT_TRUE(client->execute_query("DELETE DATABASE " + database).has_value());
}

TEST(IotdbDatabaseClient, ConnectionTestSucceedsOrSaysWhy) {
  TESSALINE_REQUIRE_IOTDB(peer);
  auto good = create_unified_client(iotdb_config(peer.port, peer.password));
  ASSERT_TRUE(good.has_value());
  EXPECT_TRUE(good->test_connection().has_value());

  testing::BareTcpListener silent(testing::BareTcpListener::Mode::Silent);
  struct Case {
    const char* name;
    std::uint16_t port;
    std::string password;
    const char* starts;
  };
  // The prefixes tell the failing step apart: a closed port fails while connecting, the silent
  // listener and the wrong password while opening the session. Just the start is compared, so the
  // detail after it may vary.
  const Case cases[] = {
      {"wrong password", peer.port, "wrong", "打开IoTDB会话失败: 打开会话失败: "},
      {"closed port", testing::closed_loopback_port(), peer.password, "连接IoTDB服务器失败: 无法连接到IoTDB服务器"},
      {"silent listener", silent.port(), peer.password, "打开IoTDB会话失败: Thrift RPC调用失败: "},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto client = create_unified_client(iotdb_config(row.port, row.password, 2));
    ASSERT_TRUE(client.has_value());
    // The clock starts after the client is built, so it measures test_connection alone.
    const auto started = std::chrono::steady_clock::now();
    auto tested = client->test_connection();
    ASSERT_FALSE(tested.has_value());
    EXPECT_TRUE(tested.error().render().starts_with(row.starts)) << tested.error().render();
    // The limit given above is 2 seconds; 6 leaves room for a slow machine, while a client that
    // kept to the default of 30 would be caught at the silent listener.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  }
}

}  // namespace
}  // namespace tessaline::database
