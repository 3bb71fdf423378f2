// The InfluxDB 2.x administration commands called by name, as the page calls them, against the
// real influxd 2.x: once through a driver-based connection and once through the direct 2.x/3.x
// client, with a table of (command, arguments) -> (answer, or the exact error text).
#include <atomic>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "database/connections/connection.hpp"
#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb2_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "support/ipc_harness.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "utils/encryption.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;

using testing::test_cipher;

// The process id keeps apart test programs running at once against one server, and the counter
// keeps apart the calls within one. In process 42 the first call with "w" gives w-42-0 and the
// next call gives a name ending in 42-1, whatever its stem.
std::string unique(std::string_view stem) {
  static std::atomic<int> counter{0};
  return fmt::format("{}-{}-{}", stem, ::getpid(), counter++);
}

//! A new organisation on the server, made with the operator token; its id.
std::string create_organization(const testing::InfluxDb2Peer& peer, const std::string& name) {
  // The organisation is made by a direct request and not by one of the commands under test, so the
  // tests do not rely on those commands for their own setup.
  auto http = utils::HttpClient::build({}).value();
  std::string body = json{{"name", name}}.dump();
  utils::HttpRequest request{.method = utils::HttpMethod::Post,
                             .url = fmt::format("http://127.0.0.1:{}/api/v2/orgs", peer.port)};
  request.headers = {{"Authorization", "Token " + peer.token}, {"Content-Type", "application/json"}};
  request.body = body;
  auto response = http.send(request);
  // This must be an EXPECT: a failed ASSERT returns without a value, which a function returning a
  // string cannot do. When the request was not sent, the test goes on with an empty id.
  EXPECT_TRUE(response && response->status == 201) << (response ? response->body : "not sent");
  return response ? json::parse(response->body).value("id", "") : "";
}

//! Commands over a manager holding a 2.x connection (working and with a wrong token), an IoTDB
//! and an object-storage connection.
class Influx2Commands {
 public:
  // The order is fixed by what each part needs: the service is built over the manager, the harness
  // is given the service, and the connections are added to the same manager, where commands then
  // find them by id.
  explicit Influx2Commands(const testing::InfluxDb2Peer& peer) : org_(peer.org) {
    manager_ = std::make_shared<database::ConnectionManager>(database::ClientBuilders::standard());
    service_ = services::ConnectionService::create_at(dir_.path() / "connections.json", test_cipher(), manager_);
    ipc_.manage(service_);
    add_two("two", peer.port, peer.token);
    add_two("wrong-token", peer.port, "wrong");
    // This fixture starts no server for this connection or the next. Commands called on them are
    // expected to refuse because of the kind of database, before an answer from a server matters.
    utils::ConnectionConfig iot;
    iot.id = "iot";
    iot.name = "iot";
    iot.db_type = utils::DbType::IoTDb;
    iot.host = "127.0.0.1";
    iot.port = 6667;
    add(iot);
    // A copy of the IoTDB settings in which the id and the kind are replaced; name, host and port
    // stay the same.
    utils::ConnectionConfig store = iot;
    store.id = "store";
    store.db_type = utils::DbType::ObjectStorage;
    add(store);
  }

  //! A 2.x connection to `port`, registered as the page's first expansion registers it.
  void add_two(const std::string& id, std::uint16_t port, std::string token, bool ssl = false) {
    utils::ConnectionConfig two;
    two.id = id;
    two.name = id;
    two.version = "2.x";
    two.host = "127.0.0.1";
    two.port = port;
    two.ssl = ssl;
    two.timeout = 20;
    // The organisation comes from org_, which the constructor sets in its initialiser list, before
    // its body makes the first call here. No bucket is chosen, so the commands have to name
    // theirs.
    two.v2_config = utils::InfluxDBV2Config{std::move(token), org_, std::nullopt, false};
    add(two);
  }
  void add(const utils::ConnectionConfig& config) {
    // A failed add is reported with the id but stops nothing, so the later calls on that id fail
    // as well; the first message is the one to read.
    auto added = manager_->add_connection(config);
    EXPECT_TRUE(added) << config.id << ": " << (added ? "" : added.error().render());
  }

  testing::Answer call(const std::string& name, json args) {
    // A call without a connection goes to "two". The arguments are taken by value, so the added
    // key does not reach the caller's table. Commands that take a whole config get this key too.
    if (!args.contains("connectionId")) args["connectionId"] = "two";
    return ipc_.call(name, std::move(args));
  }

 private:
  std::string org_;
  // Members are destroyed in reverse order, so the directory holding connections.json is removed
  // only after the harness, the manager and the service are gone. Keep it declared before them.
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<database::ConnectionManager> manager_;
  std::shared_ptr<services::ConnectionService> service_;
};

TEST(Influx2CommandsTest, RequestsAndAnswersOfEveryCommand) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  Influx2Commands ipc(peer);
  const auto org = unique("cmd org");
  const auto org_id = create_organization(peer, org);
  // The space, &, # and / all have a meaning in a URL, so the bucket is found again only if the
  // commands encode its name in their requests.
  const std::string bucket = unique("a b&c#d/e");

  struct Case {
    std::string command;
    json args;
    std::string answer;  // the resolved answer, or the rejection's text after "!"
  };
  const std::string missing_org_id =
      "!invalid args `request` for command `create_influxdb2_bucket`: missing field `orgId`";
  // The order of the entries matters: the first creates the bucket with 3600 seconds, and a later
  // one raises that to 7200, which is read back after the loop. The refused updates between and
  // after must leave it alone.
  const Case cases[] = {
      {"create_influxdb2_bucket",
       {{"request", {{"name", bucket}, {"orgId", org_id}, {"retentionPeriod", 3600}, {"orgName", "ignored"}}}},
       "null"},
      {"create_influxdb2_bucket", {{"request", {{"name", "x"}}}}, missing_org_id},
      {"get_influxdb2_buckets",
       {{"orgName", "no such org"}},
       "!获取存储桶列表失败: 无法获取组织 no such org 的存储桶列表"},
      {"update_bucket_retention", {{"bucketName", bucket}, {"retentionPeriod", 7200}}, "null"},
      {"update_bucket_retention",
       {{"bucketName", bucket}, {"retentionPeriod", 1.5}},
       "!invalid args `retentionPeriod` for command `update_bucket_retention`: invalid type: floating point `1.5`, "
       "expected i64"},
      {"update_bucket_retention",
       {{"bucketName", "no such bucket"}},
       "!更新保留策略失败: 无法获取存储桶 no such bucket 的详细信息"},
      {"get_bucket_info",
       {{"bucketName", "no such bucket"}},
       "!获取存储桶信息失败: 无法获取存储桶 no such bucket 的详细信息"},
      {"get_bucket_info", json::object(),
       "!invalid args `bucketName` for command `get_bucket_info`: command get_bucket_info missing required key "
       "bucketName"},
      {"get_organization_info", {{"orgName", "no such org"}}, "!获取组织信息失败: 无法获取组织 no such org 的详细信息"},
      {"get_organization_info", json::object(),
       "!invalid args `orgName` for command `get_organization_info`: command get_organization_info missing required "
       "key orgName"},
      {"delete_influxdb2_bucket",
       {{"bucketName", "no such bucket"}},
       "!删除存储桶失败: 无法获取存储桶 no such bucket 的详细信息"},
      {"get_influxdb2_organizations", {{"connectionId", "nope"}}, "!获取连接失败: 连接 'nope' 不存在"},
      {"get_influxdb2_organizations", {{"connectionId", "iot"}}, "!获取组织列表失败: 此操作仅支持 InfluxDB 2.x/3.x"},
      {"delete_influxdb2_bucket",
       {{"connectionId", "iot"}, {"bucketName", "b"}},
       "!删除存储桶失败: 此操作仅支持 InfluxDB 2.x/3.x"},
      {"get_influxdb2_buckets", {{"connectionId", "store"}}, "!获取存储桶列表失败: 此操作暂不支持对象存储"},
      {"get_influxdb2_organizations", {{"connectionId", "wrong-token"}}, "!获取组织列表失败: 无法获取组织列表"},
      {"get_influxdb2_buckets", {{"connectionId", "wrong-token"}}, "!获取存储桶列表失败: 无法获取存储桶列表"},
      {"create_influxdb2_bucket",
       {{"connectionId", "wrong-token"}, {"request", {{"name", "x"}, {"orgId", org_id}}}},
       R"(!创建存储桶失败: 创建存储桶失败 (401 Unauthorized): {"code":"unauthorized","message":"unauthorized access"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    auto answer = ipc.call(c.command, c.args);
    // The mark tells a rejection from an answer, so a command that resolves with the text of an
    // error still fails the check. It is cut off before the comparison.
    if (c.answer.starts_with('!')) {
      EXPECT_FALSE(answer.resolved) << answer.text;
      EXPECT_EQ(answer.text, c.answer.substr(1));
    } else {
      EXPECT_TRUE(answer.resolved) << answer.text;
      EXPECT_EQ(answer.text, c.answer);
    }
  }

  // Answers that the server's own system buckets or ids take part in.
  auto user_buckets = [&] {
    auto answer = ipc.call("get_influxdb2_buckets", {{"orgName", org}});
    EXPECT_TRUE(answer.resolved) << answer.text;
    // A rejection is plain text that would not parse, so it yields an empty list. The expectation
    // above has already reported it, which keeps the later check for no buckets from passing
    // quietly.
    auto names =
        answer.resolved ? json::parse(answer.text).get<std::vector<std::string>>() : std::vector<std::string>{};
    std::erase_if(names, [](const std::string& name) { return name.starts_with('_'); });
    return names;
  };
  // An exact list, possible because the organisation is new and its name unique. It also shows
  // that the refused request for "x" created nothing in it.
  EXPECT_EQ(user_buckets(), std::vector<std::string>{bucket});
  auto organizations = ipc.call("get_influxdb2_organizations", json::object());
  ASSERT_TRUE(organizations.resolved) << organizations.text;
  // The server is shared with other tests and has organisations of its own, so the list can only
  // be searched for this one.
  EXPECT_THAT(json::parse(organizations.text).get<std::vector<std::string>>(), ::testing::Contains(org));
  for (const json& args : {json{{"orgName", org}}, json{{"organizationId", org_id}}}) {
    auto info = ipc.call("get_organization_info", args);
    ASSERT_TRUE(info.resolved) << info.text;
    auto value = json::parse(info.text);
    EXPECT_EQ(value["id"], org_id);
    EXPECT_EQ(value["name"], org);
  }
  auto info = ipc.call("get_bucket_info", {{"bucketName", bucket}});
  ASSERT_TRUE(info.resolved) << info.text;
  auto value = json::parse(info.text);
  EXPECT_EQ(value["name"], bucket);
  EXPECT_EQ(value["orgId"], org_id);
  // A 2.x bucket names its organisation by id only; the answer names it as the server does.
  EXPECT_EQ(value["orgName"], org);
  EXPECT_EQ(json::parse(ipc.call("get_bucket_info", {{"bucketName", bucket}, {"orgName", org}}).text)["orgName"], org);
  EXPECT_EQ(json::parse(ipc.call("get_bucket_info", {{"bucketId", value["id"]}}).text)["orgName"], org);
  EXPECT_EQ(value["retentionPeriod"], 7200);
  std::vector<std::size_t> at;
  // The order is looked up in the raw text because a parsed json object sorts its keys. The
  // opening quote belongs to the pattern, so "id" is not found inside "orgId".
  for (const char* key : {"id", "name", "orgId", "orgName", "retentionPeriod", "description", "createdAt", "updatedAt"})
    at.push_back(info.text.find(fmt::format("\"{}\":", key)));
  // A missing key gives npos, the largest value. One missing in the middle breaks the order unless
  // all the later ones are missing too, and the check of the last position catches that.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << "keys in order: " << info.text;
  // The page's spelling of the retention key, then the delete by the id the page holds.
  auto snake = ipc.call("update_bucket_retention", {{"bucketName", bucket}, {"retention_period", 86400}});
  ASSERT_TRUE(snake.resolved) << snake.text;
  // The value differs from the 7200 set before, and an update without a period would give 0, so
  // 86400 shows that the key retention_period was read.
  EXPECT_EQ(json::parse(ipc.call("get_bucket_info", {{"bucketId", value["id"]}}).text)["retentionPeriod"], 86400);
  // No period: the bucket keeps its data for ever (a 2.x ignores a change without a rule).
  ASSERT_TRUE(ipc.call("update_bucket_retention", {{"bucketName", bucket}}).resolved);
  // Zero stands for no expiry. The bucket held 86400 just before, so the update did change it.
  EXPECT_EQ(json::parse(ipc.call("get_bucket_info", {{"bucketName", bucket}}).text)["retentionPeriod"], 0);
  auto deleted = ipc.call("delete_influxdb2_bucket", {{"bucketId", value["id"]}});
  ASSERT_TRUE(deleted.resolved) << deleted.text;
  EXPECT_EQ(deleted.text, "null");
  EXPECT_TRUE(user_buckets().empty());
  // Gone, the bucket's id draws the server's 404: its status and words stay in the failure's record.
  auto again = ipc.call("delete_influxdb2_bucket", {{"bucketId", value["id"]}});
  ASSERT_FALSE(again.resolved);
  // Only the id was given, so the text names the bucket by its id where the earlier refusals used
  // a name.
  EXPECT_EQ(again.text, fmt::format("删除存储桶失败: 无法获取存储桶 {} 的详细信息", value["id"].get<std::string>()));
  auto record = json::parse(again.record);
  // The user's text gives no reason, so the reason is looked for in the record: the first cause
  // has the kind and the key, and the detail has the server's status and words.
  EXPECT_EQ(record["causes"][0]["kind"], "not_found") << again.record;
  EXPECT_EQ(record["causes"][0]["key"], "bucket_info_failed");
  EXPECT_EQ(record["detail"]["status"], 404) << again.record;
  EXPECT_THAT(record["detail"].value("server", ""), ::testing::HasSubstr("not found")) << again.record;
}

// A connection being edited lists what its token sees before it is saved: the same names as the
// saved connection's lists, and the same refusal for a token the server refuses.
TEST(Influx2CommandsTest, AnUnsavedConnectionListsWhatItsTokenSees) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  Influx2Commands ipc(peer);
  // Organisation and bucket are left empty, so a listing has only the address and the token to go
  // by. The id is looked up at the end to show that it was not registered.
  auto config = [&](const std::string& token) {
    return json{
        {"id", "unsaved"},
        {"name", "unsaved"},
        {"dbType", "influxdb"},
        {"version", "2.x"},
        {"host", "127.0.0.1"},
        {"port", peer.port},
        {"ssl", false},
        {"timeout", 20},
        {"v2Config", {{"apiToken", token}, {"organization", ""}, {"bucket", ""}, {"v1CompatibilityApi", false}}}};
  };
  struct Row {
    std::string name;
    std::string unsaved_command;
    json unsaved_args;
    std::string saved_command;
    json saved_args;
  };
  const std::vector<Row> rows = {
      {"organisations",
       "get_influxdb2_orgs_of_config",
       {{"config", config(peer.token)}},
       "get_influxdb2_organizations",
       json::object()},
      {"buckets",
       "get_influxdb2_buckets_of_config",
       {{"config", config(peer.token)}, {"orgName", peer.org}},
       "get_influxdb2_buckets",
       {{"orgName", peer.org}}},
      {"a refused token",
       "get_influxdb2_orgs_of_config",
       {{"config", config("wrong")}},
       "get_influxdb2_organizations",
       {{"connectionId", "wrong-token"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto unsaved = ipc.call(row.unsaved_command, row.unsaved_args);
    auto saved = ipc.call(row.saved_command, row.saved_args);
    // Other tests add organisations and buckets to the shared server meanwhile: the pair is read
    // again until nothing was added between its two listings.
    for (int tries = 0; tries < 5 && unsaved.text != saved.text; ++tries) {
      // Both sides are read again, up to five times, because refreshing one alone could leave it
      // newer than the other. A lasting difference survives the retries and fails below.
      unsaved = ipc.call(row.unsaved_command, row.unsaved_args);
      saved = ipc.call(row.saved_command, row.saved_args);
    }
    // The texts alone would not tell a refusal from an answer that happens to read the same, so
    // the outcome is compared too.
    EXPECT_EQ(unsaved.resolved, saved.resolved);
    EXPECT_EQ(unsaved.text, saved.text);
  }
  EXPECT_FALSE(ipc.call("get_influxdb2_organizations", {{"connectionId", "unsaved"}}).resolved)
      << "listing registers no connection";
}

TEST(Influx2CommandsTest, ListsAreReadToTheEndAndRefusalsHappenBeforeOrAtTheWire) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  TESSALINE_REQUIRE_INFLUXDB1_TLS(tls);
  Influx2Commands ipc(peer);
  const auto org = unique("paged org");
  const auto org_id = create_organization(peer, org);
  std::vector<std::string> created;
  for (int index = 0; index < 105; ++index) {
    // The zeros make the order of the names the order of creation: b099 sorts before b100, while
    // without them b10 would sort before b2. This lets the sorted listing be compared with the
    // list as it was built.
    created.push_back(fmt::format("b{:03}", index));
    auto answer = ipc.call("create_influxdb2_bucket", {{"request", {{"name", created.back()}, {"orgId", org_id}}}});
    // Stops at the first failure, as one bucket too few would make the long listing below fail
    // with a less useful message.
    ASSERT_TRUE(answer.resolved) << answer.text;
  }
  auto listed = ipc.call("get_influxdb2_buckets", {{"orgName", org}});
  ASSERT_TRUE(listed.resolved) << listed.text;
  auto names = json::parse(listed.text).get<std::vector<std::string>>();
  std::erase_if(names, [](const std::string& name) { return name.starts_with('_'); });
  // Sorted because the order in which the server lists buckets is not part of what is tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, created) << "more than one page of the server's largest";

  // A token a header cannot carry is never sent; a certificate nobody vouches for is refused.
  testing::StubHttpServer recorder([](const testing::StubRequest&) { return testing::StubResponse{200, {}, "{}"}; });
  // Written into a header as it stands, this token would end the line and start a second header,
  // X-Injected. The stub answers any request with 200 and keeps it, so one that was sent would be
  // seen at the end.
  ipc.add_two("line-break", recorder.port(), "tok\nX-Injected: 1");
  // The last argument turns TLS on. The connection is added without trouble, and the certificate
  // matters only when a command makes its request.
  ipc.add_two("untrusted", tls.port, "tok", true);
  struct Case {
    std::string connection;
    std::string command;
    json args;
    // The beginning is enough where the rest would be the TLS failure's own wording, which the
    // test does not fix.
    std::string text;  // exact, or a beginning when it ends with "..."
  };
  const Case cases[] = {
      {"line-break", "get_influxdb2_buckets", json::object(), "获取存储桶列表失败: 无法获取存储桶列表"},
      {"line-break",
       "delete_influxdb2_bucket",
       {{"bucketName", "b000"}},
       "删除存储桶失败: 无法获取存储桶 b000 的详细信息"},
      {"line-break",
       "create_influxdb2_bucket",
       {{"request", {{"name", "x"}, {"orgId", org_id}}}},
       "创建存储桶失败: 创建存储桶请求失败: API 令牌含有不能放入请求头的控制字符"},
      {"untrusted", "get_influxdb2_buckets", json::object(), "获取存储桶列表失败: 无法获取存储桶列表"},
      {"untrusted",
       "create_influxdb2_bucket",
       {{"request", {{"name", "x"}, {"orgId", org_id}}}},
       "创建存储桶失败: 创建存储桶请求失败: ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection + " " + c.command);
    auto args = c.args;
    // Set before the call, which would otherwise fill in "two" and reach the working server.
    args["connectionId"] = c.connection;
    auto answer = ipc.call(c.command, args);
    ASSERT_FALSE(answer.resolved) << answer.text;
    const std::string& expected = c.text;
    if (expected.ends_with("..."))
      EXPECT_THAT(answer.text, ::testing::StartsWith(expected.substr(0, expected.size() - 3)));
    else
      EXPECT_EQ(answer.text, expected);
  }
  // Checked last, so that it covers the adding of the connection as well as the three commands
  // called on it: none may have sent a request, not even one without the token.
  EXPECT_TRUE(recorder.requests().empty());
}

}  // namespace
}  // namespace tessaline::commands
