/*
 * Exercises the connection manager and the function that turns a connection error into advice for
 * the user. Classification is checked as a table of errors and expected texts. The manager tests
 * take connections through adding, testing, status lookup, replacing, disconnecting and removal,
 * with the config's id as the key. Scripted builders serve where no server is wanted; elsewhere
 * InfluxDB servers, a closed port and silent listeners produce the outcomes. The last test runs
 * the health check on a second thread and reads statuses from the first while it is under way.
 */
#include "database/connections/connection.hpp"

#include "database/s3/object_storage_backend.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/influxdb1_peer.hpp"
#include "support/stub_http_server.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database {
namespace {

using testing::BareTcpListener;
using utils::ConnectionConfig;
using utils::ConnectionState;
using utils::ConnectionTestResult;
using utils::DbType;

TEST(ClassifyConnectionError, AdvisesFromTheStatusTheKindAndHowTheConnectionFailed) {
  using utils::Error;
  using utils::ErrorKind;
  // Sets the HTTP status and leaves the other fields at their defaults, so the status alone can
  // steer the advice.
  auto status = [](int code) {
    utils::PeerDetail said;
    said.http_status = code;
    return said;
  };
  struct Row {
    std::string name;
    Error error;
    std::string advice;
  };
  // The rows fix the precedence: a 503 attached to a timeout error yields the 503 advice, so the
  // status is looked at before the kind. Wrapped rows show that a status, a timeout or a connect
  // detail below the outer text still counts. When nothing matches, the text is cut at its first
  // newline, so "something else\nmore" gives "something else".
  const std::vector<Row> rows = {
      {"503 wins over timeout", Error::timeout().with_peer(status(503)),
       "服务不可用 (503)，请检查数据库服务是否正常运行"},
      {"401", Error::query("查询失败").with_peer(status(401)), "认证失败，请检查用户名和密码"},
      {"a 401 under the outer text", Error::wrap("连接测试失败", Error::query("x").with_peer(status(401))),
       "认证失败，请检查用户名和密码"},
      {"403", Error("Forbidden").with_peer(status(403)), "访问被拒绝 (403)，请检查用户权限"},
      {"a timeout", utils::http_error("Operation timed out after 2000 milliseconds", utils::HttpFailure::TimedOut),
       "连接超时，请检查网络连接或增加超时时间"},
      {"a timeout under a query's text", Error::wrap(ErrorKind::Query, "查询请求失败", Error::timeout()),
       "连接超时，请检查网络连接或增加超时时间"},
      {"a refused connection",
       Error::wrap(ErrorKind::Query, "查询请求失败",
                   Error("Connection refused", ErrorKind::Network).with_detail(std::string(utils::CONNECT_REFUSED))),
       "连接被拒绝，请检查服务器地址和端口"},
      {"an unreachable host",
       Error("No route to host", ErrorKind::Network).with_detail(std::string(utils::CONNECT_UNREACHABLE)),
       "服务器不可达，请检查网络连接"},
      // Words in the text decide nothing: the text stands as it is.
      {"a timeout's words in another kind", Error("请求超时 timeout"), "请求超时 timeout"},
      {"a status's digits in the words", Error("访问被拒绝 (403)，请检查用户权限"), "访问被拒绝 (403)，请检查用户权限"},
      {"refused in the words", Error("connection refused: 127.0.0.1:40312"), "connection refused: 127.0.0.1:40312"},
      {"no match keeps the first line", Error("something else\nmore"), "something else"},
      {"empty", Error(""), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(classify_connection_error(row.error), row.advice);
  }
}

ConnectionConfig influx_config(std::string id, std::uint16_t port) {
  ConnectionConfig config;
  config.id = std::move(id);
  // Reads config.id, not the parameter, because id has just been moved from. For "a" the name
  // becomes "name-a".
  config.name = "name-" + config.id;
  config.host = "127.0.0.1";
  config.port = port;
  // Small limits keep the row with the silent listener from holding the test up; a test that needs
  // a long wait raises them itself.
  config.timeout = 2;
  config.connection_timeout = 2;
  return config;
}

//! A client that answers tests as told, without any server.
class ScriptedStore final : public ObjectStorageBackend {
 public:
  const std::string& connection_id() const override { return id_; }
  const std::optional<std::string>& bucket() const override { return bucket_; }
  // An empty initialiser makes a successful result with an empty list, not an error.
  utils::Result<std::vector<ObjectStoreBucket>> list_buckets() const override { return {}; }
  utils::Result<ObjectStoreListing> list_objects(const ObjectListingRequest&) const override { return {}; }
  utils::Result<bool> test_connection() const override { return true; }

 private:
  std::string id_ = "scripted";
  std::optional<std::string> bucket_;
};

// A new store is made per call, so replacing a connection really swaps in another client object.
DatabaseClient scripted_client() { return DatabaseClient::from_object_storage(std::make_shared<ScriptedStore>()); }

TEST(ConnectionManagerTest, AFactoryFailureIsTheAddsFailureAndStoresNothing) {
  ClientBuilders builders;
  // Succeeds for object storage and fails for the other types, echoing the config's name so that
  // the test can see which config reached the builder.
  builders.unified = [](const ConnectionConfig& plain) -> utils::Result<DatabaseClient> {
    if (plain.db_type == DbType::ObjectStorage) return scripted_client();
    return std::unexpected(utils::Error("factory down: " + plain.name));
  };
  ConnectionManager manager(builders);
  struct Row {
    std::string name;
    DbType type;
    std::string failure;  //!< the failure's whole text; empty: added
  };
  // The row name doubles as the connection id. For "InfluxDB" the config is named "name-InfluxDB",
  // the builder fails with "factory down: name-InfluxDB", and the manager puts its own prefix in
  // front of that.
  const std::vector<Row> rows = {
      {"InfluxDB", DbType::InfluxDb, "创建数据库客户端失败: factory down: name-InfluxDB"},
      {"IoTDB", DbType::IoTDb, "创建数据库客户端失败: factory down: name-IoTDB"},
      {"Prometheus", DbType::Prometheus, "创建数据库客户端失败: factory down: name-Prometheus"},
      {"object storage", DbType::ObjectStorage, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Port 1 is never contacted, as the scripted builder opens no connection.
    auto config = influx_config(row.name, 1);
    config.db_type = row.type;
    auto added = manager.add_connection(config);
    if (row.failure.empty()) {
      ASSERT_TRUE(added) << added.error().render();
      // Adding alone tests nothing: the status starts out as disconnected.
      EXPECT_EQ(manager.get_status(row.name), disconnected_status(row.name));
    } else {
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().render(), row.failure);
      // A failed add must leave neither a client nor a status entry under the id.
      EXPECT_FALSE(manager.has_connection(row.name));
      EXPECT_FALSE(manager.get_status(row.name));
    }
  }
}

TEST(ConnectionManagerTest, TestsAgainstTheRealServerAndRecordsTheOutcome) {
  TESSALINE_REQUIRE_INFLUXDB1(plain_peer, false);
  // This server demands credentials; its user name and password are read for the rows below.
  TESSALINE_REQUIRE_INFLUXDB1(auth_peer, true);
  BareTcpListener silent(BareTcpListener::Mode::Silent);
  // Nothing listens on this port, so connecting is refused at once, whereas the silent listener
  // lets the client run into its timeout.
  const std::uint16_t closed_port = testing::closed_loopback_port();
  struct Row {
    std::string name;
    ConnectionConfig config;
    bool success;
    std::string advice;
  };
  auto with_credentials = [](ConnectionConfig config, std::string user, std::string password) {
    config.username = std::move(user);
    config.password = std::move(password);
    return config;
  };
  const std::vector<Row> rows = {
      {"server without authentication", influx_config("plain", plain_peer.port), true, ""},
      {"right password",
       with_credentials(influx_config("auth", auth_peer.port), *auth_peer.username, *auth_peer.password), true, ""},
      // The client's own advice already fits and is kept.
      {"wrong password", with_credentials(influx_config("wrong", auth_peer.port), *auth_peer.username, "not-it"), false,
       "认证失败: 用户名或密码错误"},
      {"closed port", influx_config("closed", closed_port), false, "连接被拒绝，请检查服务器地址和端口"},
      {"silent listener", influx_config("silent", silent.port()), false, "连接超时，请检查网络连接或增加超时时间"},
  };
  ConnectionManager manager;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Must run before the add: the id is still unknown then, so an empty status shows that testing
    // an unsaved config leaves no trace.
    auto unstored = manager.test_new_connection(row.config);
    EXPECT_EQ(unstored.success, row.success) << unstored.error.value_or("");
    EXPECT_FALSE(manager.get_status(row.config.id)) << "a new connection's test registers nothing";

    auto added = manager.add_connection(row.config);
    if (!added) {
      // The factory contacts the server; one that cannot be reached gets the 1.x driver.
      FAIL() << added.error().render();
    }
    // The outer result says whether the id exists; success or failure of the test itself is in the
    // inner value. An unreachable server therefore still gives a value here, with success false.
    auto tested = manager.test_connection(row.config.id);
    ASSERT_TRUE(tested);
    EXPECT_EQ(tested->success, row.success) << tested->error.value_or("");
    auto status = manager.get_status(row.config.id);
    ASSERT_TRUE(status);
    if (row.success) {
      EXPECT_TRUE(tested->latency);
      EXPECT_EQ(status->status, ConnectionState::Connected);
      EXPECT_TRUE(status->last_connected);
      // The stored status must carry the very latency that the caller was given.
      EXPECT_EQ(status->latency, tested->latency);
      EXPECT_FALSE(status->error);
    } else {
      EXPECT_EQ(tested->error, row.advice);
      // The saved and the unsaved test must give the same advice for the same config.
      EXPECT_EQ(unstored.error, row.advice);
      EXPECT_EQ(status->status, ConnectionState::Error);
      EXPECT_EQ(status->error, row.advice);
    }
  }
  // An unknown id is an error of the call itself, and asking for it must not create a status
  // entry.
  auto missing = manager.test_connection("nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "连接 'nobody' 不存在");
  EXPECT_FALSE(manager.get_status("nobody"));
}

TEST(ConnectionManagerTest, ReplacingAConnectionResetsItsStatus) {
  ClientBuilders builders;
  builders.unified = [](const ConnectionConfig&) -> utils::Result<DatabaseClient> { return scripted_client(); };
  ConnectionManager manager(builders);
  auto config = influx_config("a", 1);
  ASSERT_TRUE(manager.add_connection(config));
  // Taken before the replacement and the removal, so it refers to the first client throughout.
  auto held = manager.get_connection("a");
  ASSERT_TRUE(held);
  // Moves the status to connected first; otherwise the reset after the second add could not be
  // told from the initial state.
  ASSERT_TRUE(manager.test_connection("a").value().success);
  EXPECT_EQ(manager.get_status("a")->status, ConnectionState::Connected);
  ASSERT_TRUE(manager.add_connection(config));
  EXPECT_EQ(manager.get_status("a"), disconnected_status("a"));
  manager.remove_connection("a");
  // Removing an id that is already gone must do no harm.
  manager.remove_connection("a");
  EXPECT_EQ(held->test_connection().value_or(0), 0u) << "a removed client keeps working for its holder";
  EXPECT_FALSE(manager.has_connection("a"));
}

TEST(ConnectionManagerTest, ChecksAllSideBySideSoThatASlowServerHoldsUpNoOther) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  std::vector<std::unique_ptr<BareTcpListener>> silent;
  ConnectionManager manager;
  for (int index = 0; index < 3; ++index) {
    silent.push_back(std::make_unique<BareTcpListener>(BareTcpListener::Mode::Silent));
    auto config = influx_config("slow" + std::to_string(index), silent.back()->port());
    // Long enough that the three silent servers are still pending while the fast one finishes.
    // With the default of 2 they could time out before the wait below sees them connecting.
    config.timeout = 20;
    ASSERT_TRUE(manager.add_connection(config));
  }
  ASSERT_TRUE(manager.add_connection(influx_config("fast", peer.port)));
  std::unordered_map<std::string, ConnectionTestResult> results;
  // The thread writes results by reference, so they may not be read before the join.
  std::thread pass([&] { results = manager.health_check_all(); });
  // Dereferences the status unchecked, which holds because the four ids were added above.
  auto state_of = [&](const std::string& id) { return manager.get_status(id)->status; };
  // While all three silent servers are still being waited for, the answering one is done.
  EXPECT_TRUE(testing::wait_until([&] {
    // Checks run one after another could not reach this state: one slow server at most would be
    // connecting. The enclosing check is an EXPECT, since leaving the test before the join would
    // destroy a running thread and end the program.
    return state_of("fast") == ConnectionState::Connected && state_of("slow0") == ConnectionState::Connecting &&
           state_of("slow1") == ConnectionState::Connecting && state_of("slow2") == ConnectionState::Connecting;
  }));
  silent.clear();  // the silent servers hang up: their tests end
  pass.join();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results.at("fast").success);
  for (int index = 0; index < 3; ++index) EXPECT_FALSE(results.at("slow" + std::to_string(index)).success);

  manager.disconnect_connection("fast");
  EXPECT_FALSE(manager.has_connection("fast"));
  // Disconnecting drops the client but keeps a status entry, unlike removal, which drops both.
  EXPECT_EQ(manager.get_status("fast")->status, ConnectionState::Disconnected);
  EXPECT_EQ(manager.health_check_all().count("fast"), 0u) << "a disconnected connection is not checked";
  manager.remove_connection("slow0");
  EXPECT_FALSE(manager.get_status("slow0"));
  // Four were added; "fast" was disconnected and "slow0" removed, which leaves "slow1" and
  // "slow2".
  EXPECT_EQ(manager.connection_count(), 2u);
}

}  // namespace
}  // namespace tessaline::database
