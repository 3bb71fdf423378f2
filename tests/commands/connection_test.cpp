// The connection commands as the page calls them, through the dispatcher, against the real InfluxDB
// 1.x server: create, read, update, status, connect, information, monitor, disconnect, delete.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/s3/object_storage_backend.hpp"
#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb2_peer.hpp"
#include "peers/influxdb3_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/encryption.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;
using utils::Json;

using testing::test_cipher;

// Each test gets its own connections file in a temporary folder and calls commands by name through
// the harness, so arguments and answers pass as JSON just as they do for the page.
class ConnectionCommandsTest : public ::testing::Test {
 protected:
  // The initialiser reads dir_, so dir_ has to be declared before service_. Handing the service to
  // the harness lets the commands find it.
  ConnectionCommandsTest()
      : service_(services::ConnectionService::create_at(dir_.path() / "connections.json", test_cipher())) {
    ipc_.manage(service_);
  }

  // Expects success and keeps the raw answer in answers_, which the first test later searches for
  // the password. A rejected command is recorded as a test failure and gives a null Json, so the
  // caller's comparisons go on without parsing an error text.
  Json resolved(const std::string& command, Json args = Json::object()) {
    auto answer = ipc_.call(command, std::move(args));
    EXPECT_TRUE(answer.resolved) << command << ": " << answer.text;
    answers_.push_back(answer.text);
    return answer.resolved ? Json::parse(answer.text) : Json();
  }
  // The mirror of resolved: it expects a failure and returns the message unparsed, since it is
  // plain text. These messages are not added to answers_.
  std::string rejected(const std::string& command, Json args = Json::object()) {
    auto answer = ipc_.call(command, std::move(args));
    EXPECT_FALSE(answer.resolved) << command << ": " << answer.text;
    return answer.text;
  }

  // Members are destroyed in reverse order, so the harness and the service go before the log
  // capture and the folder that holds the connections file.
  TempDir dir_;
  testing::LogCapture log_;
  std::shared_ptr<services::ConnectionService> service_;
  testing::IpcHarness ipc_;
  std::vector<std::string> answers_;
};

Json influx_config(std::string id, std::uint16_t port, std::optional<std::string> user,
                   std::optional<std::string> password) {
  // The name is built from the id with non-ASCII characters, so "c1" becomes "名字 c1" and UTF-8 has
  // to survive the round trip. A user or password that is not given leaves its key out altogether
  // instead of sending null.
  Json config = {{"id", id},     {"name", "名字 " + id}, {"host", "127.0.0.1"},   {"port", port},
                 {"ssl", false}, {"timeout", 3},         {"connectionTimeout", 3}};
  if (user) config["username"] = *user;
  if (password) config["password"] = *password;
  return config;
}

TEST_F(ConnectionCommandsTest, TheWholeRoadOfAnInfluxConnection) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, true);
  ASSERT_TRUE(log_.ok());
  const std::string secret = *peer.password;
  auto config = influx_config("c1", peer.port, peer.username, secret);

  EXPECT_EQ(resolved("create_connection", {{"config", config}}), "c1");
  auto listed = resolved("get_connections");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0]["password"].is_null());
  // rfind with position 0 can match only at the start, which makes this a prefix test. It reads
  // the raw text just recorded by resolved, where the keys stand in the order they were sent.
  EXPECT_EQ(answers_.back().rfind(R"([{"id":"c1","name":"名字 c1","description":null,)", 0), 0u)
      << "declared key order: " << answers_.back();
  EXPECT_TRUE(resolved("get_connection", {{"connectionId", "c1"}})["password"].is_null());
  EXPECT_TRUE(resolved("get_connection_safe", {{"connectionId", "nobody"}}).is_null());
  EXPECT_EQ(resolved("validate_connection_exists", {{"connectionId", "c1"}}), true);
  EXPECT_TRUE(resolved("get_connection_status", {{"connectionId", "c1"}}).is_null()) << "stored, not registered";
  // A stored configuration does not count. The number is 0 here and again after the disconnect
  // further down, although the status by then reads "disconnected" instead of null.
  EXPECT_EQ(resolved("get_connection_count"), 0);

  // The stored password stays when the update leaves it out; the test then still logs in.
  auto renamed = config;
  renamed.erase("password");
  renamed["name"] = "renamed";
  EXPECT_TRUE(resolved("update_connection", {{"config", renamed}}).is_null());
  // Updating also registers the connection: the same query gave null after the create and now
  // gives a status.
  EXPECT_EQ(resolved("get_connection_status", {{"connectionId", "c1"}})["status"], "disconnected");
  auto tested = resolved("test_connection", {{"connectionId", "c1"}});
  EXPECT_EQ(tested["success"], true) << tested.dump();
  EXPECT_EQ(resolved("get_connection", {{"connectionId", "c1"}})["created_at"], listed[0]["created_at"])
      << "the update keeps the creation time";

  EXPECT_TRUE(resolved("connect_to_database", {{"connectionId", "c1"}}).is_null());
  auto status = resolved("get_connection_status", {{"connectionId", "c1"}});
  EXPECT_EQ(status["status"], "connected");
  EXPECT_FALSE(status["last_connected"].is_null());
  // No query is running, so nothing is active and all 10 permits are available. Comparing the
  // whole object also catches a field that is added or renamed.
  EXPECT_EQ(resolved("get_connection_pool_stats", {{"connectionId", "c1"}}), Json({{"active_connections", 0},
                                                                                   {"available_permits", 10},
                                                                                   {"connection_id", "c1"},
                                                                                   {"idle_connections", 0},
                                                                                   {"max_connections", 10},
                                                                                   {"total_connections", 0}}));

  auto info = resolved("get_connection_info", {{"connectionId", "c1"}});
  EXPECT_EQ(info["name"], "renamed");
  EXPECT_EQ(info["status"]["status"], "connected");
  ASSERT_TRUE(info["serverInfo"].is_object()) << info.dump();
  EXPECT_EQ(info["serverInfo"]["type"], "influxdb");
  // The real server's diagnostics name its build and its version.
  EXPECT_THAT(info["serverInfo"]["diagnostics"].dump(), HasSubstr("build"));

  // The monitor reports each registered connection to the page.
  EXPECT_TRUE(resolved("start_connection_monitoring", {{"intervalSeconds", 1}}).is_null());
  // Collects the payloads anew on each call, because the monitor goes on emitting in the
  // background while the test polls.
  auto health_events = [&] {
    std::vector<Json> found;
    for (const auto& emitted : ipc_.fake_shell().emitted())
      if (emitted.event == "connection_health_update") found.push_back(emitted.payload);
    return found;
  };
  // The first report arrives some time after the start command has returned, so the test has to
  // wait for it. The ASSERT also guards the front() below, which is undefined on an empty vector.
  ASSERT_TRUE(testing::wait_until([&] { return !health_events().empty(); }));
  auto event = health_events().front();
  EXPECT_EQ(event["connection_id"], "c1");
  EXPECT_EQ(event["health"]["success"], true);
  EXPECT_EQ(event["type"], "connection_health_update");
  // 0 lies just under the lower bound of 1 and must be refused by the command, even with a monitor
  // already started.
  EXPECT_THAT(rejected("start_connection_monitoring", {{"intervalSeconds", 0}}),
              HasSubstr("健康监控间隔必须在 1 到 86400 秒之间"));
  EXPECT_TRUE(resolved("stop_connection_monitoring").is_null());

  EXPECT_TRUE(resolved("disconnect_from_database", {{"connectionId", "c1"}}).is_null());
  EXPECT_EQ(resolved("get_connection_status", {{"connectionId", "c1"}})["status"], "disconnected");
  EXPECT_EQ(resolved("get_connection_count"), 0) << "no client stays behind";
  // The message joins the command's own prefix with the cause from below; disconnecting has
  // removed the pool that answered before.
  EXPECT_EQ(rejected("get_connection_pool_stats", {{"connectionId", "c1"}}),
            "获取连接池统计信息失败: 连接池不存在: c1");

  auto dump = resolved("debug_connection_manager");
  // Disconnecting drops the client but keeps the configuration, so the count is 0 while the list
  // still shows c1.
  EXPECT_EQ(dump["connection_count"], 0);
  EXPECT_EQ(dump["connections"][0]["id"], "c1");
  EXPECT_THAT(dump["timestamp"].get<std::string>(), ::testing::EndsWith("+00:00"));

  EXPECT_TRUE(resolved("delete_connection", {{"connectionId", "c1"}}).is_null());
  EXPECT_TRUE(resolved("get_connection", {{"connectionId", "c1"}}).is_null());
  EXPECT_EQ(resolved("get_connections"), Json::array());
  // Looks at the file itself, since the answers above could come from memory alone and the
  // connection would return at the next load.
  EXPECT_THAT(testing::read_text(dir_.path() / "connections.json"), Not(HasSubstr("c1")));

  // No answer, event or log line carries the password.
  for (const auto& answer : answers_) EXPECT_THAT(answer, Not(HasSubstr(secret)));
  // Covers every event emitted so far, the health updates included, and searches the whole payload
  // instead of chosen fields.
  for (const auto& emitted : ipc_.fake_shell().emitted()) EXPECT_THAT(emitted.payload.dump(), Not(HasSubstr(secret)));
  EXPECT_THAT(log_.text(), Not(HasSubstr(secret)));
  // A positive match shows that the log did capture this test's records; without it, the search
  // for the password above would also pass on an empty log.
  EXPECT_THAT(log_.text(), HasSubstr("连接 'renamed' 更新成功"));
}

// A current 1.x: its diagnostics hold a series of a name only (the continuous-query service), and
// a 2.x connection to it logs in with "user:password" as the token of its compatibility API.
TEST_F(ConnectionCommandsTest, ACurrentOneXServerThroughEitherGeneration) {
  TESSALINE_REQUIRE_INFLUXDB1_CURRENT(peer, true);
  auto one = influx_config("v1", peer.port, peer.username, peer.password);
  one["version"] = "1.x";
  EXPECT_EQ(resolved("create_connection", {{"config", one}}), "v1");
  EXPECT_TRUE(resolved("connect_to_database", {{"connectionId", "v1"}}).is_null());
  auto info = resolved("get_connection_info", {{"connectionId", "v1"}});
  ASSERT_TRUE(info["serverInfo"].is_object()) << info.dump();
  std::vector<std::string> names;
  // The diagnostics keep the shape of an InfluxDB 1.x query answer, with the series under the
  // first result. Only the names are collected, so a series without columns or values counts as
  // well.
  for (const auto& series : info["serverInfo"]["diagnostics"]["results"][0]["series"]) names.push_back(series["name"]);
  // A superset check ignores order and allows further series, which a server may add.
  EXPECT_THAT(names, ::testing::IsSupersetOf({"build", "cq", "network"}));
  EXPECT_THAT(info["serverInfo"]["diagnostics"].dump(), HasSubstr("1.13.2"));

  // For a user "u" with password "p" the tokens are "u:p", which must pass, and "u:wrong", which
  // must fail. Both tuples deduce to const char*, std::string and bool; they need the same type to
  // form one braced list.
  for (auto [id, token, passes] : {std::tuple{"v2", *peer.username + ":" + *peer.password, true},
                                   std::tuple{"v2-wrong", *peer.username + ":wrong", false}}) {
    SCOPED_TRACE(id);
    // No user or password is set at the top level, so the credentials travel in apiToken alone.
    auto two = influx_config(id, peer.port, std::nullopt, std::nullopt);
    two["version"] = "2.x";
    two["v2Config"] = {{"apiToken", token}, {"organization", ""}, {"v1CompatibilityApi", false}};
    EXPECT_EQ(resolved("create_connection", {{"config", two}}), id);
    auto tested = resolved("test_connection", {{"connectionId", id}});
    EXPECT_EQ(tested["success"], passes) << tested.dump();
    // The command itself still resolves when the login fails; the refusal is reported inside the
    // answer, through success and error.
    if (!passes) EXPECT_EQ(tested["error"], "认证失败: API Token 无效或没有权限") << tested.dump();
  }
}

//! What the server answers on its own API, with the headers given.
utils::HttpResponse server_says(const std::string& url, std::vector<std::pair<std::string, std::string>> headers = {}) {
  // Asks the server directly instead of through the connection commands, so the expected version
  // does not depend on the client being tested. If no response comes, the test is marked failed
  // and an empty response is returned.
  auto http = utils::HttpClient::build({}).value();
  utils::HttpRequest request{.method = utils::HttpMethod::Get, .url = url};
  request.headers = std::move(headers);
  auto response = http.send(request);
  EXPECT_TRUE(response && response->is_success()) << url;
  return response ? *response : utils::HttpResponse{};
}

// Each generation names the version its server reports; a 1.x adds its diagnostics, and a 1.x
// reached through its 2.x API is still a 1.x.
TEST_F(ConnectionCommandsTest, EachInfluxGenerationNamesItsServersVersion) {
  TESSALINE_REQUIRE_INFLUXDB1(one, false);
  TESSALINE_REQUIRE_INFLUXDB1_CURRENT(current, true);
  TESSALINE_REQUIRE_INFLUXDB2(two);
  TESSALINE_REQUIRE_INFLUXDB3(three, influxdb3_peer);
  // A missing header becomes an empty string, which the ASSERT at the top of the loop then stops.
  const auto header = [](const utils::HttpResponse& response) {
    auto version = response.header("X-Influxdb-Version");
    return version ? std::string(*version) : std::string();
  };
  const auto base = [](std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); };

  auto v1 = influx_config("v1", one.port, std::nullopt, std::nullopt);
  v1["version"] = "1.x";
  auto v1_through_v2 = influx_config("v1-as-v2", current.port, std::nullopt, std::nullopt);
  v1_through_v2["version"] = "2.x";
  v1_through_v2["v2Config"] = {
      {"apiToken", *current.username + ":" + *current.password}, {"organization", ""}, {"v1CompatibilityApi", false}};
  auto v2 = influx_config("v2", two.port, std::nullopt, std::nullopt);
  v2["version"] = "2.x";
  v2["v2Config"] = {{"apiToken", two.token}, {"organization", two.org}, {"v1CompatibilityApi", false}};
  auto v3 = influx_config("v3", three.port, std::nullopt, std::nullopt);
  v3["version"] = "3.x";
  v3["v2Config"] = {{"apiToken", three.token.value_or("")}, {"organization", ""}, {"v1CompatibilityApi", false}};
  v3["defaultQueryLanguage"] = "sql";

  // The header is sent only when the peer has a token; otherwise the list stays empty and the
  // request goes out without authorization.
  const std::vector<std::pair<std::string, std::string>> three_token =
      three.token ? std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + *three.token}}
                  : std::vector<std::pair<std::string, std::string>>{};
  struct Row {
    Json config;
    std::string version;  //!< as the server's own API answers it
    bool diagnostics;
  };
  // The version sits in a different place for each generation: a 1.x puts it in a header of /ping,
  // a 2.x in the JSON body of /health, and a 3.x in the JSON body of /ping. The second row is a
  // 1.x configured as a 2.x, so its diagnostics are expected too.
  const std::vector<Row> rows = {
      {v1, header(server_says(base(one.port) + "/ping")), true},
      {v1_through_v2, header(server_says(base(current.port) + "/ping")), true},
      {v2, Json::parse(server_says(base(two.port) + "/health").body)["version"], false},
      {v3, Json::parse(server_says(base(three.port) + "/ping", three_token).body)["version"], false},
  };
  for (const auto& row : rows) {
    const std::string id = row.config["id"];
    SCOPED_TRACE(id);
    // An empty version must stop here, because HasSubstr with an empty string matches everything
    // and the diagnostics check below would prove nothing.
    ASSERT_FALSE(row.version.empty());
    EXPECT_EQ(resolved("create_connection", {{"config", row.config}}), id);
    EXPECT_TRUE(resolved("connect_to_database", {{"connectionId", id}}).is_null());
    auto info = resolved("get_connection_info", {{"connectionId", id}})["serverInfo"];
    ASSERT_TRUE(info.is_object()) << info.dump();
    EXPECT_EQ(info["type"], "influxdb");
    EXPECT_EQ(info["version"], row.version) << info.dump();
    // contains asks whether the key exists at all, so a diagnostics key holding null would fail
    // for a 2.x or 3.x server.
    EXPECT_EQ(info.contains("diagnostics"), row.diagnostics) << info.dump();
    if (row.diagnostics) EXPECT_THAT(info["diagnostics"].dump(), HasSubstr(row.version));
  }
}

TEST_F(ConnectionCommandsTest, TheMonitorSaysSoWhenTheServerStops) {
  // A server that stopped: its port refuses. The port stays bound without listening, so that no
  // other test's server can take it meanwhile and answer in its place.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = ntohs(address.sin_port);
  // Closes the socket when the test ends, even if a later ASSERT returns early. Until then the
  // port stays bound, so each connection attempt below is refused.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{held};
  auto config = influx_config("gone", port, std::nullopt, std::nullopt);
  config["version"] = "1.8";
  resolved("create_connection", {{"config", config}});
  // Establishing only registers a client and does not need the server, so it answers true although
  // the port refuses. The monitor then has a registered connection to check.
  EXPECT_EQ(resolved("establish_connection", {{"connectionId", "gone"}}), true);
  resolved("start_connection_monitoring", {{"intervalSeconds", 1}});
  std::optional<Json> event;
  // Each poll walks all events and overwrites the variable, so it ends up holding the latest
  // update. The ASSERT guarantees a value before it is dereferenced below.
  ASSERT_TRUE(testing::wait_until([&] {
    for (const auto& emitted : ipc_.fake_shell().emitted())
      if (emitted.event == "connection_health_update") event = emitted.payload;
    return event.has_value();
  }));
  EXPECT_EQ((*event)["health"]["success"], false);
  EXPECT_EQ((*event)["health"]["error"], "连接被拒绝，请检查服务器地址和端口");
  // The failed check also changes the stored state: the status moves to "error" without any
  // connect command having been called.
  EXPECT_EQ(resolved("get_connection_status", {{"connectionId", "gone"}})["status"], "error");
  resolved("stop_connection_monitoring");

  EXPECT_EQ(rejected("connect_to_database", {{"connectionId", "gone"}}),
            "连接数据库失败: 连接测试失败: 连接被拒绝，请检查服务器地址和端口");
  // An unknown id gets its own message, so the page can tell a configuration that was not saved
  // from a server that refuses.
  EXPECT_EQ(rejected("connect_to_database", {{"connectionId", "nobody"}}),
            "连接数据库失败: 连接 'nobody' 不存在，请检查连接配置是否正确保存");
  EXPECT_EQ(rejected("test_connection", {{"connectionId", "nobody"}}), "测试连接失败: 连接配置不存在: nobody");
  EXPECT_EQ(rejected("health_check", {{"connectionId", "nobody"}}), "健康检查失败: 连接配置不存在: nobody");
  // The same failure seen as its structured record. Its args hold the cause alone, which is the
  // text of the message above without the prefix "健康检查失败: ", while key names the message around
  // it.
  auto unchecked = Json::parse(ipc_.call("health_check", {{"connectionId", "nobody"}}).record);
  EXPECT_EQ(unchecked["kind"], "not_found") << unchecked.dump();
  EXPECT_EQ(unchecked["key"], "health_check_failed");
  EXPECT_EQ(unchecked["args"], Json::array({"连接配置不存在: nobody"}));
  // An unreachable server is a valid result of the check, so the command resolves with
  // "unhealthy"; above, an unknown id made it reject.
  auto health = resolved("health_check", {{"connectionId", "gone"}});
  EXPECT_EQ(health["status"], "unhealthy");
  EXPECT_EQ(rejected("update_connection", {{"config", influx_config("nobody", 1, std::nullopt, std::nullopt)}}),
            "更新连接失败: 连接 'nobody' 不存在");
}

TEST_F(ConnectionCommandsTest, SyncStoresEachAndStatusesCoverEveryStoredConnection) {
  // The ids come back in the order of the configurations. Nothing needs to listen on ports 1 and
  // 2, since syncing only stores.
  auto answer =
      resolved("sync_connections", {{"configs", Json::array({influx_config("a", 1, std::nullopt, "pa"),
                                                             influx_config("b", 2, std::nullopt, std::nullopt)})}});
  EXPECT_EQ(answer, Json::array({"a", "b"}));
  // A configuration with nothing but an id is refused as a bad argument, and the message names the
  // argument. The next check shows that x was not stored.
  EXPECT_THAT(rejected("sync_connections", {{"configs", Json::array({Json{{"id", "x"}}})}}), HasSubstr("configs"));
  EXPECT_FALSE(resolved("validate_connection_exists", {{"connectionId", "x"}}).get<bool>());
  // Covers stored connections that have no client yet and reports them as "disconnected", whereas
  // the query for a single id answers null in that state.
  auto statuses = resolved("get_all_connection_statuses");
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses["a"]["status"], "disconnected");
  EXPECT_EQ(resolved("health_check_all_connections"), Json::object()) << "nothing registered";
  // Tries a configuration without saving it: the failure is part of the answer, and n has no
  // status afterwards.
  auto unstored = resolved("test_new_connection", {{"config", influx_config("n", 1, std::nullopt, std::nullopt)}});
  EXPECT_EQ(unstored["success"], false);
  EXPECT_TRUE(resolved("get_connection_status", {{"connectionId", "n"}}).is_null());
  // Reloading replaces memory with the file.
  EXPECT_TRUE(resolved("initialize_connections").is_null());
  // Still two after the reload, so a and b had reached the file and n had not.
  EXPECT_EQ(resolved("get_connections").size(), 2u);
}

//! An object store that is always reachable, for answers that depend only on the client's kind.
class ReachableStore final : public database::ObjectStorageBackend {
 public:
  const std::string& connection_id() const override { return id_; }
  const std::optional<std::string>& bucket() const override { return bucket_; }
  utils::Result<std::vector<database::ObjectStoreBucket>> list_buckets() const override { return {}; }
  utils::Result<database::ObjectStoreListing> list_objects(const database::ObjectListingRequest&) const override {
    return {};
  }
  // Connecting can succeed without any network, which lets the test below reach the connected
  // state.
  utils::Result<bool> test_connection() const override { return true; }

 private:
  // The accessors return references, so the values must live in members as long as the store does;
  // a temporary would leave the caller with a dangling reference.
  std::string id_ = "store";
  std::optional<std::string> bucket_;
};

TEST(ConnectionInfoCommand, AnswersByTheClientsKindAndOnlyForConnectedOnes) {
  TempDir dir;
  database::ClientBuilders builders;
  // Replaces the way clients are built: the configuration is ignored and each client wraps a fresh
  // ReachableStore. The manager made from these builders is handed to the service, so the commands
  // use it unchanged.
  builders.unified = [](const utils::ConnectionConfig&) -> utils::Result<database::DatabaseClient> {
    return database::DatabaseClient::from_object_storage(std::make_shared<ReachableStore>());
  };
  auto service = services::ConnectionService::create_at(dir.path() / "connections.json", test_cipher(),
                                                        std::make_shared<database::ConnectionManager>(builders));
  testing::IpcHarness ipc;
  ipc.manage(service);
  auto config = influx_config("s", 9000, "user", "pw");
  config["dbType"] = "object-storage";
  ASSERT_TRUE(ipc.call("create_connection", {{"config", config}}).resolved);
  // Asks again on each call, so the same query can be compared at three stages: stored,
  // registered, connected.
  auto info = [&] { return Json::parse(ipc.call("get_connection_info", {{"connectionId", "s"}}).text); };
  auto stored = info();
  EXPECT_TRUE(stored["status"].is_null());
  EXPECT_TRUE(stored["serverInfo"].is_null());
  EXPECT_EQ(stored["username"], "user");
  EXPECT_EQ(stored["dbType"], "object-storage");
  // Indexing a missing key of a non-const Json inserts null, so only contains can tell an absent
  // password from one sent as null.
  EXPECT_FALSE(stored.contains("password"));
  ASSERT_TRUE(ipc.call("establish_connection", {{"connectionId", "s"}}).resolved);
  EXPECT_TRUE(info()["serverInfo"].is_null()) << "registered but not connected";
  ASSERT_TRUE(ipc.call("connect_to_database", {{"connectionId", "s"}}).resolved);
  // An exact comparison: an object store reports its type and nothing else, with no version or
  // diagnostics key.
  EXPECT_EQ(info()["serverInfo"], Json({{"type", "object-storage"}}));
  auto missing = ipc.call("get_connection_info", {{"connectionId", "nobody"}});
  EXPECT_FALSE(missing.resolved);
  EXPECT_EQ(missing.text, "连接不存在: nobody");
}

}  // namespace
}  // namespace tessaline::commands
