// The direct InfluxDB 2.x/3.x HTTP client against the real influxd 2.x (organisations and buckets
// over more than one page, bucket changes, Flux queries of several tables and every datatype,
// writes), the one-port 3.x test server (detection, database list, test), and a recording server
// only for answers a real server cannot be made to give (a 500, a stall).
#include <atomic>
#include <chrono>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "database/client_backends.hpp"
#include "database/influxdb/flight_sql_peer.hpp"
#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb2_peer.hpp"
#include "support/stub_http_server.hpp"
#include "utils/config.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

// The process id keeps apart test processes that share a server, and the counter keeps apart the
// calls within one process: unique("paged") gives a name like paged-4711-0. The tests do not
// delete the organisations they make, so a fixed name would meet its own leftover on a server that
// stays up.
std::string unique(std::string_view stem) {
  static std::atomic<int> counter{0};
  return fmt::format("{}-{}-{}", stem, ::getpid(), counter++);
}

// The id "c2" comes back as the prefix of the tree node ids checked below, such as c2/org_..., so
// the two must change together. The version stays empty so that detection has to ask the server,
// unless a test sets one.
utils::ConnectionConfig config_for(std::uint16_t port, std::string token, std::string organization = "") {
  utils::ConnectionConfig config;
  config.id = "c2";
  config.name = "two";
  config.version = std::nullopt;
  config.host = "127.0.0.1";
  config.port = port;
  config.timeout = 20;
  config.v2_config = utils::InfluxDBV2Config{std::move(token), std::move(organization), std::nullopt, false};
  return config;
}

// The config must be one the factory accepts, because the result is dereferenced either way. The
// refusal of a config without v2_config is therefore checked on make_influxdb2_backend directly.
std::shared_ptr<const InfluxDB2Backend> make(utils::ConnectionConfig config) {
  auto client = make_influxdb2_backend(std::move(config));
  EXPECT_TRUE(client) << client.error().render();
  return *client;
}

// Takes the result by value so that its content can be moved out. An error marks the test as
// failed but does not stop it: the caller goes on with a default-constructed T, so T needs a
// default constructor.
template <class T>
T value_of(utils::Result<T> result) {
  // The streamed text is evaluated only when the check fails, so error() is not called on a result
  // that holds a value.
  EXPECT_TRUE(result) << result.error().render();
  return result ? std::move(*result) : T{};
}

//! Straight to the server with the operator token, to set up what the client then reads.
class Server {
 public:
  // The peer is kept by reference and must outlive this object; its port and token are read again
  // for each request.
  explicit Server(const testing::InfluxDb2Peer& peer) : peer_(peer), http_(utils::HttpClient::build({}).value()) {}

  // A null body goes out as empty text, not as the JSON word null. A failure status or a request
  // that was not sent marks the test as failed, yet the call still returns: the parsed body if
  // there was an answer, null if there was none.
  json send(utils::HttpMethod method, const std::string& path, const json& body = nullptr) {
    std::string text = body.is_null() ? "" : body.dump();
    utils::HttpRequest request{.method = method, .url = fmt::format("http://127.0.0.1:{}{}", peer_.port, path)};
    request.headers = {{"Authorization", "Token " + peer_.token}, {"Content-Type", "application/json"}};
    request.body = text;
    auto response = http_.send(request);
    EXPECT_TRUE(response && response->is_success()) << path << ": " << (response ? response->body : "not sent");
    // The last argument turns parse exceptions off, so a body that is not JSON gives a discarded
    // value instead of throwing.
    return response ? json::parse(response->body, nullptr, false) : json();
  }
  //! A new organisation; its id.
  std::string organization(const std::string& name) {
    // get<std::string> throws on anything but a string, so a reply without an id ends the test at
    // this set-up step and no empty id is passed on.
    return send(utils::HttpMethod::Post, "/api/v2/orgs", {{"name", name}})["id"].get<std::string>();
  }
  void bucket(const std::string& org_id, const std::string& name) {
    send(utils::HttpMethod::Post, "/api/v2/buckets",
         {{"name", name}, {"orgID", org_id}, {"retentionRules", json::array()}});
  }

 private:
  const testing::InfluxDb2Peer& peer_;
  utils::HttpClient http_;
};

TEST(InfluxDB2ClientPeerTest, OrganisationsAndBucketsAreReadToTheLastPage) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  Server server(peer);
  const auto org = unique("paged");
  const auto org_id = server.organization(org);
  // More than one page of the server's largest page size.
  std::vector<std::string> created;
  for (int index = 0; index < 105; ++index) {
    // The zero padding makes text order equal creation order, b000 to b104. Without it b10 would
    // sort before b2 and the sorted answer would not match the list as created.
    created.push_back(fmt::format("b{:03}", index));
    server.bucket(org_id, created.back());
  }
  // The client is configured with the peer's own organisation, not the new one, so
  // get_buckets(org) has to follow its argument.
  auto client = make(config_for(peer.port, peer.token, peer.org));
  // A new organisation may hold the server's own system buckets ("_tasks", "_monitoring") too.
  auto buckets = value_of(client->get_buckets(org));
  std::erase_if(buckets, [](const std::string& name) { return name.starts_with('_'); });
  std::sort(buckets.begin(), buckets.end());
  EXPECT_EQ(buckets, created);
  auto everywhere = value_of(client->get_buckets(std::nullopt));
  // Without an organisation the listing spans all that the token can see: the 105 buckets made
  // here and at least the peer's own. It is a lower bound because other tests leave buckets on the
  // same server.
  EXPECT_GE(everywhere.size(), 105u + 1);
  EXPECT_THAT(everywhere, Contains(peer.bucket));
  EXPECT_THAT(value_of(client->get_organizations()), Contains(org));

  // The facade: a 2.x lists organisations, their nodes list buckets with the connection's id first.
  auto facade = DatabaseClient::from_influxdb2(client);
  EXPECT_THAT(value_of(facade.get_databases()), Contains(org));
  auto org_nodes = value_of(facade.get_tree_children("anything", "connection", std::nullopt));
  auto org_node =
      std::find_if(org_nodes.begin(), org_nodes.end(), [&](const TreeNode& node) { return node.name == org; });
  ASSERT_NE(org_node, org_nodes.end());
  // The id joins the connection's id and the organisation's name, which lets it be passed back
  // below as the parent. Organisations are the top level of the tree, hence no parent id.
  EXPECT_EQ(org_node->id, "c2/org_" + org);
  EXPECT_FALSE(org_node->parent_id.has_value());
  // No metadata is passed along, so the organisation has to be worked out from the node id.
  auto bucket_nodes = value_of(facade.get_tree_children(org_node->id, "Organization", std::nullopt));
  std::erase_if(bucket_nodes, [](const TreeNode& node) { return node.is_system; });
  // An ASSERT, since the next lines index the first element.
  ASSERT_EQ(bucket_nodes.size(), 105u);
  EXPECT_EQ(bucket_nodes[0].parent_id, "c2/org_" + org);
  // The check ends at the b that all the created names share, so it holds for whichever bucket the
  // server lists first.
  EXPECT_THAT(bucket_nodes[0].id, StartsWith("c2/bucket_" + org + "_b"));
}

TEST(InfluxDB2ClientPeerTest, BucketChangesActOnExactlyTheNamedBucket) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  Server server(peer);
  const auto first = unique("first");
  const auto second = unique("second");
  const auto first_id = server.organization(first);
  const auto second_id = server.organization(second);
  auto client = make(config_for(peer.port, peer.token, first));

  // These names need escaping in a URL: a bare & would start another parameter and a bare # would
  // cut the address short, so the lookup by name would find another bucket or none.
  for (const std::string name : {"with blank", "a&b", "n#1", "p/q"}) {
    SCOPED_TRACE(name);
    // Creation names the organisation by its id, while the lookup that follows names it by its
    // name.
    ASSERT_TRUE(client->create_bucket({name, first_id, 3600, "d"}).has_value());
    auto info = value_of(client->get_bucket_info({std::nullopt, name, first}));
    EXPECT_EQ(info.name, name);
    EXPECT_EQ(info.org_id, first_id);
    EXPECT_EQ(info.retention_period, 3600);
    EXPECT_EQ(info.description, "d");
    // No organisation is given here: the name alone is enough as long as one bucket bears it.
    ASSERT_TRUE(client->update_bucket_retention({std::nullopt, name, std::nullopt}, 7200).has_value());
    // The id stands in the place of the name too. No bucket is called that, so the lookup can
    // succeed only by going through the id.
    EXPECT_EQ(value_of(client->get_bucket_info({info.id, info.id, std::nullopt})).retention_period, 7200);
    // An empty retention means the data is kept for ever and reads back as 0 seconds, so the
    // period goes from 3600 to 7200 to 0.
    ASSERT_TRUE(client->update_bucket_retention({info.id, info.id, std::nullopt}, std::nullopt).has_value());
    EXPECT_EQ(value_of(client->get_bucket_info({std::nullopt, name, std::nullopt})).retention_period, 0);
    ASSERT_TRUE(client->delete_bucket({std::nullopt, name, std::nullopt}).has_value());
    // The second delete fails while looking the name up, which shows that the first one really
    // removed the bucket.
    auto gone = client->delete_bucket({std::nullopt, name, std::nullopt});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().render(), fmt::format("无法获取存储桶 {} 的详细信息", name));
  }

  // One name in two organisations: a change without the organisation acts on neither.
  const auto shared = unique("shared");
  server.bucket(first_id, shared);
  server.bucket(second_id, shared);
  // The checks that follow show that neither bucket was touched: the one in the second
  // organisation can still be deleted when named in full, and after that the name alone is
  // unambiguous and finds the one in the first.
  auto ambiguous = client->delete_bucket({std::nullopt, shared, std::nullopt});
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().render(), fmt::format("有 2 个组织都有名为 {} 的存储桶，请指定组织", shared));
  ASSERT_TRUE(client->delete_bucket({std::nullopt, shared, second}).has_value());
  EXPECT_EQ(value_of(client->get_bucket_info({std::nullopt, shared, std::nullopt})).org_id, first_id);

  auto refused = client->create_bucket({"x", "0000000000000000", std::nullopt, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().render(), StartsWith("创建存储桶失败 ("));
  // The client is configured for the first organisation but asks about the second, once by name
  // and once by id.
  auto org_info = value_of(client->get_organization_info({std::nullopt, second, std::nullopt}));
  EXPECT_EQ(org_info.id, second_id);
  EXPECT_EQ(value_of(client->get_organization_info({second_id, second_id, std::nullopt})).name, second);
  EXPECT_EQ(client->get_organization_info({std::nullopt, "no such org", std::nullopt}).error().render(),
            "无法获取组织 no such org 的详细信息");
}

TEST(InfluxDB2ClientPeerTest, FluxQueriesWritesAndSchemaOfABucket) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  Server server(peer);
  const auto org = unique("flux");
  const auto org_id = server.organization(org);
  const auto bucket = unique("data");
  server.bucket(org_id, bucket);
  auto client = make(config_for(peer.port, peer.token, org));
  auto facade = DatabaseClient::from_influxdb2(client);

  // Writes go to the write entry point: rowCount counts the points, blank lines and comments not.
  // Recent points: the schema functions look back 30 days unless told otherwise.
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Three points remain once the blank line and the note are dropped: hosts a and b in m, and one
  // in a measurement called 42. The suffixes i and u mark signed and unsigned integers, and the
  // comma inside the quoted s must not split the field.
  const std::string lines =
      fmt::format("m,host=a f=1.5,i=-42i,u=7u,s=\"x,y\",b=true {}\n\n# note\nm,host=b f=2.5 {}\n42 v=1 {}\n", now,
                  now + 1, now + 2);
  auto written = value_of(client->write(bucket, lines));
  EXPECT_EQ(written.row_count, 3u);
  EXPECT_EQ(written.sql_type, "INSERT");
  // This point carries host c, so the query below, which filters on host a, does not see it.
  ASSERT_TRUE(facade.write_line_protocol(bucket, fmt::format("m,host=c f=3.5 {}", now + 3)).has_value());

  // A Flux program that opens with an assignment is a query, never a write.
  auto result =
      value_of(facade.execute_query(fmt::format("b = \"{}\"\nfrom(bucket: b) |> range(start: 0) |> filter(fn: (r) => "
                                                "r._measurement == \"m\" and r.host == \"a\")",
                                                bucket)));
  EXPECT_EQ(result.sql_type, "SELECT");
  ASSERT_TRUE(result.columns.has_value());
  const auto& columns = *result.columns;
  // Columns are looked up by name, as a Flux table carries others besides these two. A missing
  // name gives columns.size(), which the two ASSERTs catch before a row is indexed with it.
  auto at = [&](const char* name) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
  };
  ASSERT_LT(at("_value"), columns.size());
  ASSERT_LT(at("_field"), columns.size());
  // The map keeps its keys sorted, so the dump compared below has one fixed order, whatever order
  // the tables arrive in.
  std::map<std::string, json> by_field;
  result.for_each_data_row(
      [&](RowRef row) { by_field[std::string(row[at("_field")].text())] = row[at("_value")].to_json(); });
  // Host a has a single point, but its five fields b, f, i, s and u each come back as a row of
  // their own.
  EXPECT_EQ(result.row_count, 5u) << "one table per field";
  EXPECT_EQ(json(by_field).dump(), R"({"b":true,"f":1.5,"i":-42,"s":"x,y","u":7})");
  // The dump prints 7 for a signed and an unsigned number alike, so the type needs a check of its
  // own.
  EXPECT_TRUE(by_field["u"].is_number_unsigned());

  auto measurements = value_of(client->get_flux_measurements(bucket));
  EXPECT_EQ(std::set<std::string>(measurements.begin(), measurements.end()), (std::set<std::string>{"42", "m"}))
      << "a measurement named 42 stays a name";
  auto fields = value_of(client->get_flux_field_keys(bucket, "m"));
  EXPECT_EQ(std::set<std::string>(fields.begin(), fields.end()), (std::set<std::string>{"b", "f", "i", "s", "u"}));
  // The node id speaks of bucket_x, which was never created, while the metadata holds the real
  // name. The schema therefore has to be read by the metadata, and the id only comes back as the
  // parent of the new nodes.
  auto nodes = value_of(facade.get_tree_children("c2/bucket_x", "bucket", json{{"bucket_name", bucket}}));
  ASSERT_EQ(nodes.size(), 2u);
  for (const auto& node : nodes) {
    EXPECT_EQ(node.metadata["database"], bucket) << "the bucket's own name";
    EXPECT_EQ(node.parent_id, "c2/bucket_x");
  }

  // Only the text up to the status is compared, because what follows is the server's own wording.
  auto failed = client->execute("from(bucket: \"no-such-bucket\") |> range(start: 0)");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().render(), StartsWith("Flux 查询失败 (404 Not Found): "));
  auto refused = client->write("no-such-bucket", "m v=1");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().render(), StartsWith("Line Protocol 写入失败 (404 Not Found): "));
}

TEST(InfluxDB2ClientPeerTest, DetectionOfTheRealServer) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  struct Case {
    std::optional<std::string> version;
    std::string token;
    std::string detected;
  };
  // A configured version wins over what the server says: "3.0" gives 3.x although this server is a
  // 2.x. The server is asked only when no version is set.
  const Case cases[] = {
      {std::nullopt, peer.token, "InfluxDB-2.x"},
      {std::nullopt, "wrong", "InfluxDB-2.x"},  // /health answers whatever the token
      {"3.0", peer.token, "InfluxDB-3.x"},
      {"2.3.1", peer.token, "InfluxDB-2.x"},  // the leading number, not a "3." anywhere
      {"v2.7.12", peer.token, "InfluxDB-2.x"},
  };
  for (const auto& c : cases) {
    auto config = config_for(peer.port, c.token, peer.org);
    config.version = c.version;
    EXPECT_EQ(value_of(make(config)->detect_version()), c.detected) << c.version.value_or("none");
  }
  // A wrong token fails the organisation listing with the fixed text, and the test with both reasons.
  auto wrong = DatabaseClient::from_influxdb2(make(config_for(peer.port, "wrong", peer.org)));
  EXPECT_EQ(wrong.get_databases().error().render(), "无法获取组织列表：API 请求失败，请检查连接配置和网络状态");
  auto tested = wrong.test_connection();
  ASSERT_FALSE(tested) << "a 2.x without its token does not pass through the 3.x fallback";
  EXPECT_THAT(tested.error().render(), StartsWith("InfluxDB 连接测试失败: 2.x 方法失败 ("));
  EXPECT_TRUE(DatabaseClient::from_influxdb2(make(config_for(peer.port, peer.token, peer.org))).test_connection());
}

// InfluxDB 1.8 and later answer /health as a 2.x does, with their own version: still 1.x.
TEST(InfluxDB2ClientPeerTest, ACurrentOneXIsNeverTakenForATwoX) {
  TESSALINE_REQUIRE_INFLUXDB1_CURRENT(peer, true);
  // A 1.8 server takes its login as user:password in the place of a 2.x token, so the token is put
  // together from the peer's two optionals, which must both be set.
  auto config = config_for(peer.port, *peer.username + ":" + *peer.password, "");
  config.version = std::nullopt;
  EXPECT_EQ(value_of(make(config)->detect_version()), "InfluxDB-1.x");
}

TEST(InfluxDB2ClientTest, AnswersNoRealServerGivesAndTokensNeverSent) {
  // Queries get a 500 with a plain text body. Any other request, such as the write below, gets no
  // answer until the client gives up; the last member of StubResponse asks for that.
  StubHttpServer failing([](const StubRequest& request) {
    if (request.target.starts_with("/api/v2/query"))
      return StubResponse{500, {{"Content-Type", "text/plain"}}, "boom", false};
    return StubResponse{200, {}, "", true};  // stalls
  });
  auto config = config_for(failing.port(), "tok");
  // One second instead of the usual 20, because the stalled write has to wait the whole timeout
  // out.
  config.timeout = 1;
  config.query_timeout = 1;
  auto client = make(config);
  // The body is not JSON, so it goes into the error text as it stands, after the status.
  EXPECT_EQ(client->execute("buckets()").error().render(), "Flux 查询失败 (500 Internal Server Error): boom");
  auto stalled = client->write("b", "m v=1");
  ASSERT_FALSE(stalled);
  EXPECT_THAT(stalled.error().render(), StartsWith("写入请求失败: timed out"));
  // Counted after the two requests above, so that an equal count after the loop proves that none
  // of the tokens in it caused a request.
  const auto sent = failing.requests().size();

  // A token with a line break (or another control character) never leaves the program.
  for (const std::string& token : std::vector<std::string>{"tok\nX-Injected: 1", "tok\r", std::string("tok\0x", 5)}) {
    auto unsafe = make(config_for(failing.port(), token));
    EXPECT_EQ(unsafe->execute("buckets()").error().render(), "Flux 查询请求失败: API 令牌含有不能放入请求头的控制字符");
    EXPECT_FALSE(unsafe->get_organizations());
    EXPECT_FALSE(unsafe->delete_bucket({std::nullopt, "b", std::nullopt}));
    // With no version configured and no request sent, detection settles on 2.x instead of
    // reporting an error.
    EXPECT_EQ(value_of(unsafe->detect_version()), "InfluxDB-2.x");
  }
  EXPECT_EQ(failing.requests().size(), sent);
  // The check sits in the factory, so a config without v2_config gives an error and no backend at
  // all.
  EXPECT_EQ(make_influxdb2_backend(utils::ConnectionConfig{}).error().render(),
            "缺少 InfluxDB 2.x/3.x 配置 (v2_config)");
}

TEST(InfluxDB2ClientTest, AnUntrustedCertificateIsRefused) {
  TESSALINE_REQUIRE_INFLUXDB1_TLS(peer);
  auto config = config_for(peer.port, "tok");
  // Nothing but ssl is switched on, so checking the certificate has to be the default. That the
  // peer is a 1.x does not matter: the handshake fails before an HTTP request is sent.
  config.ssl = true;
  auto buckets = make(config)->get_buckets(std::nullopt);
  ASSERT_FALSE(buckets);
  EXPECT_THAT(buckets.error().render(), StartsWith("获取存储桶列表请求失败: "));
  EXPECT_THAT(buckets.error().render(), HasSubstr("certificate"));
}

// ---- InfluxDB 3.x over HTTP, on the one port it shares with Flight ---------------------------

class InfluxDB2ClientThreeXTest : public influxdb::InfluxDB3Peer {};

TEST_F(InfluxDB2ClientThreeXTest, DetectionDatabaseListTestAndWrite) {
  auto config = config_for(peer_->port(), "tok-3");
  auto client = make(config);
  EXPECT_EQ(value_of(client->detect_version()), "InfluxDB-3.x") << "/ping names the 3.x";
  EXPECT_EQ(json(value_of(client->get_v3_databases())).dump(), R"(["db1","db2"])");
  EXPECT_TRUE(client->test_v3_connection());
  auto facade = DatabaseClient::from_influxdb2(client);
  auto nodes = value_of(facade.get_tree_nodes());
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].id, "db3x_db1");
  EXPECT_EQ(nodes[0].metadata["version"], "InfluxDB-3.x");
  ASSERT_TRUE(facade.write_line_protocol("db1", "cpu v=1 1").has_value());
  // An entry is the method's name and the Authorization header, dumped as JSON and therefore still
  // in quotes.
  std::vector<std::string> sent;
  for (const auto& call : calls())
    sent.push_back(call["method"].get<std::string>() + " " + call["authorization"].dump());
  // The three listings come from get_v3_databases, test_v3_connection and get_tree_nodes, in that
  // order; detection leaves no entry. Listing uses the Bearer scheme, while the write goes to the
  // v2 entry point with the Token scheme.
  EXPECT_THAT(sent,
              ::testing::ElementsAre(R"(configure_database "Bearer tok-3")", R"(configure_database "Bearer tok-3")",
                                     R"(configure_database "Bearer tok-3")", R"(write_v2 "Token tok-3")"));

  // Without a token the server lists nothing: no database is made up, and the test fails.
  auto anonymous = make(config_for(peer_->port(), ""));
  auto listed = anonymous->get_v3_databases();
  ASSERT_FALSE(listed);
  EXPECT_EQ(
      listed.error().render(),
      fmt::format("无法获取 InfluxDB 3.x 数据库列表：所有 API 端点都无法访问。请检查：\n1. 服务器地址和端口是否正确 "
                  "(当前: http://127.0.0.1:{})\n2. InfluxDB 3.x 服务是否正在运行\n3. API Token 是否有效\n4. "
                  "网络连接是否正常",
                  peer_->port()));
  auto untested = anonymous->test_v3_connection();
  ASSERT_FALSE(untested) << "a /health or /ping answer proves no access";
  // The test passes the server's status on, whereas the listing above replaces it with a fixed
  // list of things to check.
  EXPECT_THAT(untested.error().render(), HasSubstr("401 Unauthorized"));
}

}  // namespace
}  // namespace tessaline::database
