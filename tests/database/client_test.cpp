// The connection client: its factory, the language choice of the InfluxDB drivers, the object-storage
// and IoTDB branches over stand-in clients, and one conformance suite stamped out for every kind
// that has a real peer here.
#include "database/client.hpp"

#include <unistd.h>

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "database/iotdb/iotdb_backend.hpp"
#include "database/s3/object_storage_backend.hpp"
#include "database/influxdb/driver.hpp"
#include "peers/influxdb1_peer.hpp"
#include "support/stub_http_server.hpp"
#include "support/tcp_listener.hpp"
#include "utils/config.hpp"

namespace tessaline::database {
namespace {

using namespace std::chrono_literals;
using influxdb::QueryLanguage;

std::string rendered(const utils::Error& error) { return error.render(); }

// Each row starts from a minimal connection aimed at a closed port on this machine. Since the rows
// with a kind still yield a client, building one does not need a server that answers.
TEST(DatabaseClientFactory, BuildsByKindAndRefusesTheOthers) {
  struct Case {
    const char* name;
    utils::DbType type;
    std::function<void(utils::ConnectionConfig&)> adjust;
    std::optional<DatabaseClientKind> kind;
    std::string failure;
  };
  // Object storage is told apart by how much is configured: with no driver settings a client is
  // built, but settings that lack their S3 part are refused at once. Prometheus and Elasticsearch
  // are known types without a client, so the refusal names them.
  const Case cases[] = {
      {"prometheus", utils::DbType::Prometheus, {}, std::nullopt, "不支持的数据库类型: Prometheus"},
      {"elasticsearch", utils::DbType::Elasticsearch, {}, std::nullopt, "不支持的数据库类型: Elasticsearch"},
      {"iotdb at an unreachable host still gets a client", utils::DbType::IoTDb,
       [](auto& config) { config.host = "127.0.0.1", config.port = testing::closed_loopback_port(); },
       DatabaseClientKind::IoTDB, ""},
      {"object storage without driver settings",
       utils::DbType::ObjectStorage,
       {},
       DatabaseClientKind::ObjectStorage,
       ""},
      {"object storage with driver settings but no S3 part", utils::DbType::ObjectStorage,
       [](auto& config) { config.driver_config = utils::DatabaseDriverConfig{}; }, std::nullopt, "缺少S3配置信息"},
      // 3.x serves Flight SQL on the connection's own port, so a configured 3.x builds its driver.
      {"a configured 3.x", utils::DbType::InfluxDb,
       [](auto& config) {
         config.version = "3.0";
         config.v2_config = utils::InfluxDBV2Config{.api_token = "t", .organization = "o"};
       },
       DatabaseClientKind::InfluxDB, ""},
      // A server that cannot be reached cannot be asked its generation: the 1.x driver stands in.
      {"an InfluxDB server that cannot be reached", utils::DbType::InfluxDb, {}, DatabaseClientKind::InfluxDB, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    utils::ConnectionConfig config;
    config.id = "c1";
    config.db_type = row.type;
    config.host = "127.0.0.1";
    config.port = testing::closed_loopback_port();
    // Runs last so that a row can overrule the values above. An empty std::function tests false,
    // which lets rows leave the step out.
    if (row.adjust) row.adjust(config);
    auto client = create_unified_client(config);
    if (row.kind) {
      ASSERT_TRUE(client.has_value()) << rendered(client.error());
      EXPECT_EQ(client->kind(), *row.kind);
    } else {
      ASSERT_FALSE(client.has_value());
      EXPECT_EQ(rendered(client.error()), row.failure);
    }
  }
}

TEST(DatabaseClientFactory, AConfiguredFirstGenerationSendsNothing) {
  // A request would be recorded here, so an empty list proves that the configured version 1.8 was
  // taken as it stands, without asking the server for its generation.
  testing::StubHttpServer server([](const testing::StubRequest&) { return testing::StubResponse{}; });
  utils::ConnectionConfig config;
  config.id = "c1";
  config.host = "127.0.0.1";
  config.port = server.port();
  config.version = "1.8";
  auto client = create_unified_client(config);
  ASSERT_TRUE(client.has_value()) << rendered(client.error());
  EXPECT_EQ(client->kind(), DatabaseClientKind::InfluxDB);
  EXPECT_TRUE(server.requests().empty());
  auto roots = client->get_tree_nodes();
  ASSERT_TRUE(roots.has_value());
  EXPECT_TRUE(roots->empty()) << "the unified client's tree starts at its connection node";
}

// ---- object storage over a stand-in store ----------------------------------------------------

class FakeStore final : public ObjectStorageBackend {
 public:
  std::string id = "c1";
  // Left empty, execute_query has no bucket to list and fails; the tree gets its bucket from node
  // metadata instead.
  std::optional<std::string> configured_bucket;
  std::vector<ObjectStoreBucket> buckets;
  //! Pages by continuation token ("" for the first).
  std::map<std::string, ObjectStoreListing> pages;
  // Holds three outcomes: true, false for a store that answered no, or an error.
  // TheOtherOperations shows that the client turns false into an error.
  utils::Result<bool> test_answer = true;
  // Mutable because list_objects is const, yet the tests need to see what was asked.
  mutable std::vector<ObjectListingRequest> requests;

  const std::string& connection_id() const override { return id; }
  const std::optional<std::string>& bucket() const override { return configured_bucket; }
  utils::Result<std::vector<ObjectStoreBucket>> list_buckets() const override { return buckets; }
  utils::Result<ObjectStoreListing> list_objects(const ObjectListingRequest& request) const override {
    // Recorded before the lookup, so a request that ends in an error counts as well. The bucket
    // and prefix play no part in choosing the answer: a request without a token gets pages[""],
    // and the tests look at requests to check the rest.
    requests.push_back(request);
    auto page = pages.find(request.continuation_token.value_or(""));
    // A token no page was stored under is an error, so a client that follows a wrong token cannot
    // go unnoticed.
    if (page == pages.end()) return std::unexpected(utils::Error("no such page"));
    return page->second;
  }
  utils::Result<bool> test_connection() const override { return test_answer; }
};

// Derives the name from the key the way a folder view shows it: trailing slashes go, then the part
// after the last slash is kept. "2024/x.csv" gives "x.csv" and "dir/" gives "dir". The view into
// key stays valid because key itself is copied, not moved, into the entry.
ObjectStoreEntry entry(std::string key, bool directory = false, std::optional<std::string> etag = "\"e\"") {
  std::string_view trimmed = key;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  auto slash = trimmed.rfind('/');
  std::string name(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
  return ObjectStoreEntry{.key = key,
                          .name = name,
                          .size = 5,
                          .last_modified = utils::UtcTime(std::chrono::sys_days(std::chrono::year(2024) / 1 / 2)),
                          .etag = std::move(etag),
                          .is_directory = directory};
}

TEST(ObjectStorageClient, TreeExpandsWithTheWireNamesThePageSends) {
  auto store = std::make_shared<FakeStore>();
  // One bucket has no creation date and one has, so the JSON below shows that a missing date is
  // left out of the metadata rather than sent as null.
  store->buckets = {{"a", std::nullopt},
                    {"logs", utils::UtcTime(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1))}};
  // The folder 2024/ appears twice, as a directory object and as a common prefix. Five inputs
  // become four nodes, since folders come from the prefixes and the directory object adds none.
  store->pages[""] =
      ObjectStoreListing{.objects = {entry("readme.txt"), entry("2024/", true), entry("x.csv", false, std::nullopt)},
                         .common_prefixes = {"2024/", "a/b//"}};
  auto client = DatabaseClient::from_object_storage(store);
  for (const char* type : {"connection", "Connection"}) {
    SCOPED_TRACE(type);
    auto buckets = client.get_tree_children("conn-node", type, std::nullopt);
    ASSERT_TRUE(buckets.has_value());
    EXPECT_EQ(tree_nodes_to_json(*buckets),
              R"([{"id":"bucket_a","name":"a","nodeType":"storage_bucket","parentId":"conn-node","isLeaf":false,)"
              R"("isSystem":false,"isExpandable":true,"isExpanded":false,"isLoading":false,"metadata":{"bucket":"a"}},)"
              R"({"id":"bucket_logs","name":"logs","nodeType":"storage_bucket","parentId":"conn-node","isLeaf":false,)"
              R"("isSystem":false,"isExpandable":true,"isExpanded":false,"isLoading":false,)"
              R"("metadata":{"bucket":"logs","creation_date":"2024-01-01T00:00:00Z"}}])");
  }
  for (const char* type : {"storage_bucket", "StorageBucket"}) {
    SCOPED_TRACE(type);
    auto nodes = client.get_tree_children("bucket_logs", type, Json{{"bucket", "logs"}});
    ASSERT_TRUE(nodes.has_value());
    std::vector<std::string> ids;
    for (const auto& node : *nodes) ids.push_back(node.id + " " + node.name);
    // Folders come first, then files. The prefix a/b// loses its slashes for the id and the name
    // b, while its metadata keeps them, because that is what a later request sends to the store as
    // its prefix.
    EXPECT_EQ(ids, (std::vector<std::string>{"folder_logs_2024 2024", "folder_logs_a/b b",
                                             "file_logs_readme.txt readme.txt", "file_logs_x.csv x.csv"}));
    EXPECT_EQ((*nodes)[1].metadata["prefix"], "a/b//");
    EXPECT_EQ((*nodes)[3].metadata["etag"], nullptr);
    EXPECT_EQ(store->requests.back().delimiter, "/");
    EXPECT_EQ(store->requests.back().max_keys, 1000u);
  }
  // A folder's files carry their whole key: two "x.csv" in two folders are two nodes.
  store->pages[""] = ObjectStoreListing{.objects = {entry("2024/x.csv")}};
  for (const char* type : {"folder", "Folder"}) {
    SCOPED_TRACE(type);
    auto nodes = client.get_tree_children("folder_logs_2024", type, Json{{"bucket", "logs"}, {"prefix", "2024/"}});
    ASSERT_TRUE(nodes.has_value());
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ((*nodes)[0].id, "file_logs_2024/x.csv");
    EXPECT_EQ((*nodes)[0].name, "x.csv");
    EXPECT_EQ((*nodes)[0].metadata["key"], "2024/x.csv");
    EXPECT_EQ(store->requests.back().prefix, "2024/");
  }
  // The three calls below succeed with empty lists and send nothing: a folder without its prefix,
  // a bucket without its name, and a file, which has no children.
  const auto before = store->requests.size();
  EXPECT_TRUE(client.get_tree_children("f", "folder", Json{{"bucket", "logs"}})->empty());
  EXPECT_TRUE(client.get_tree_children("b", "storage_bucket", std::nullopt)->empty());
  EXPECT_TRUE(client.get_tree_children("b", "file", Json{{"bucket", "logs"}})->empty());
  EXPECT_EQ(store->requests.size(), before) << "nothing is asked without a bucket and a prefix";
}

TEST(ObjectStorageClient, LargeFoldersAreReadPageByPage) {
  auto store = std::make_shared<FakeStore>();
  // The first page is cut off and hands over t2, the key of the second page; the second is not
  // marked as cut, which ends the reading.
  store->pages[""] = ObjectStoreListing{
      .objects = {entry("p/1")}, .common_prefixes = {"p/a/"}, .is_truncated = true, .next_continuation_token = "t2"};
  store->pages["t2"] = ObjectStoreListing{.objects = {entry("p/2")}, .common_prefixes = {"p/b/"}};
  auto nodes = DatabaseClient::from_object_storage(store).get_tree_children("folder_x_p", "folder",
                                                                            Json{{"bucket", "x"}, {"prefix", "p/"}});
  ASSERT_TRUE(nodes.has_value());
  std::vector<std::string> names;
  for (const auto& node : *nodes) names.push_back(node.name);
  // Folders of both pages come before files of both pages, so the pages are gathered before the
  // nodes are put in order: a, b, 1, 2 and not a, 1, b, 2.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "1", "2"}));
}

// A listing is read whole: an answer keeps it as any result, an export gets it as its one series.
TEST(ObjectStorageClient, AStreamedListingStaysWholeForAnAnswerAndGoesWholeToAnExport) {
  auto store = std::make_shared<FakeStore>();
  store->configured_bucket = "a";
  store->pages[""] = ObjectStoreListing{.objects = {entry("k1"), entry("k2")}};
  auto client = DatabaseClient::from_object_storage(store);
  for (auto use : {FirstSeriesSink::Use::Answer, FirstSeriesSink::Use::Export}) {
    SCOPED_TRACE(static_cast<int>(use));
    std::size_t handed = 0;
    FirstSeriesSink sink(
        [&](const Series& piece) {
          handed += piece.values.size();
          return true;
        },
        use);
    auto result = client.execute_query_streamed("anything", std::nullopt, sink);
    ASSERT_TRUE(result.has_value()) << result.error().render();
    // The series is still present after an export, but its rows have gone to the sink: 2 handed
    // and 0 kept, against 0 handed and 2 kept for an answer.
    const auto kept = result->results.front().series->front().values.size();
    const bool answer = use == FirstSeriesSink::Use::Answer;
    EXPECT_EQ(handed, answer ? 0u : 2u);
    EXPECT_EQ(kept, answer ? 2u : 0u);
  }
}

TEST(ObjectStorageClient, TheOtherOperations) {
  // The client shares ownership of the store, so the fields changed between the calls below take
  // effect on the client already built.
  auto store = std::make_shared<FakeStore>();
  store->buckets = {{"a", std::nullopt}, {"b", std::nullopt}};
  store->pages[""] = ObjectStoreListing{.objects = {entry("k1"), entry("dir/", true)}, .is_truncated = true};
  auto client = DatabaseClient::from_object_storage(store);
  EXPECT_EQ(rendered(client.execute_query("anything").error()), "未指定存储桶");
  store->configured_bucket = "a";
  auto listing = client.execute_query("anything");
  ASSERT_TRUE(listing.has_value());
  // Unlike the tree, the listing keeps the directory object as a row of its own, under its name
  // without the slash.
  EXPECT_EQ(query_result_to_value(*listing)["data"].dump(),
            R"([["k1",5,"2024-01-02T00:00:00Z","file"],["dir",5,"2024-01-02T00:00:00Z","directory"]])");
  // A query asks for 100 keys, a tree level for 1000.
  EXPECT_EQ(store->requests.back().max_keys, 100u);
  // The page is marked as cut, and the query answers with this one page and a warning instead of
  // failing.
  ASSERT_TRUE(listing->messages.has_value()) << "a cut listing says so";
  EXPECT_EQ(listing->messages->front().type, MessageType::Warning);
  EXPECT_EQ(client.get_databases().value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rendered(client.get_measurements("a").error()), "此操作暂不支持对象存储");
  EXPECT_EQ(rendered(client.get_retention_policies("a").error()), "S3客户端不支持保留策略");
  EXPECT_EQ(rendered(client.write_line_protocol("a", "m v=1").error()), "此操作暂不支持对象存储");
  // The tree of a store is opened through the children of the connection node, as in the first
  // object storage test, not through its roots.
  EXPECT_EQ(rendered(client.get_tree_nodes().error()), "此操作暂不支持对象存储");
  EXPECT_TRUE(client.test_connection().has_value());
  // The call itself succeeded but answered no, and the client has to report that as a failure.
  store->test_answer = false;
  EXPECT_EQ(rendered(client.test_connection().error()), "无法连接到S3服务");
}

// ---- IoTDB over a stand-in client -----------------------------------------------------------

class FakeIoTDB final : public IoTDBBackend {
 public:
  std::string host_ = "127.0.0.1";
  std::vector<std::string> groups;
  // A default Status is a success, so a fresh fake connects and runs statements.
  utils::Status connect_answer;
  // Independent of connect(): a test can let connecting succeed and still have no session.
  bool session = true;
  utils::Status statement_answer;
  // Filled by execute_statement alone; queries leave no trace here.
  std::vector<std::string> statements;

  const std::string& host() const override { return host_; }
  std::uint16_t port() const override { return 6667; }
  utils::Status connect() override { return connect_answer; }
  bool has_session() const override { return session; }
  utils::Status execute_statement(std::string_view statement) override {
    statements.emplace_back(statement);
    return statement_answer;
  }
  utils::Result<QueryResult> execute_query(std::string_view) override {
    return build_query_result({"v"}, Rows{{1}}, 0);
  }
  utils::Result<QueryResult> execute_query_streamed(std::string_view statement, const FirstSeriesSink&) override {
    return execute_query(statement);
  }
  utils::Result<std::vector<std::string>> get_storage_groups() override { return groups; }
  utils::Result<std::vector<std::string>> get_devices(std::string_view group) override {
    return std::vector<std::string>{std::string(group) + ".d1"};
  }
  utils::Result<std::vector<std::string>> get_timeseries(std::string_view) override {
    return std::vector<std::string>{"s1"};
  }
  utils::Result<std::vector<TreeNode>> get_tree_children(std::string_view, std::string_view,
                                                         const std::optional<Json>&) override {
    return std::vector<TreeNode>{};
  }
};

TEST(IoTDBClient, TreeRootsAndTheOtherOperations) {
  auto iotdb = std::make_shared<FakeIoTDB>();
  auto client = DatabaseClient::from_iotdb(iotdb);
  auto ids = [&]() {
    std::vector<std::string> result;
    auto nodes = client.get_tree_nodes();
    for (const auto& node : nodes.value()) result.push_back(node.id);
    return result;
  };
  // With no storage group the tree shows a single root node, placed last. Once groups exist, one
  // sg_ node per group takes its place, but before Functions and Triggers.
  EXPECT_EQ(ids(),
            (std::vector<std::string>{"SystemInfo", "VersionInfo", "SchemaTemplate", "Functions", "Triggers", "root"}));
  iotdb->groups = {"root.a", "root.b"};
  EXPECT_EQ(ids(), (std::vector<std::string>{"SystemInfo", "VersionInfo", "SchemaTemplate", "sg_root.a", "sg_root.b",
                                             "Functions", "Triggers"}));
  EXPECT_EQ(client.get_databases().value(), iotdb->groups);
  EXPECT_EQ(client.get_measurements("root.a").value(), std::vector<std::string>{"root.a.d1"});
  EXPECT_TRUE(client.get_retention_policies("root.a")->empty());
  EXPECT_EQ(rendered(client.write_line_protocol("root.a", "m v=1").error()), "IoTDB 多协议客户端暂不支持行协议写入");
  EXPECT_TRUE(client.test_connection().has_value());
  // The calls before left no statement, so this one came from the connection test, which connects,
  // checks for a session and then runs it.
  EXPECT_EQ(iotdb->statements, std::vector<std::string>{"SHOW VERSION"});
  // From here on the failures are stacked from the last step to the first, without resetting the
  // earlier ones. A statement that still fails with boom is hidden once the session is gone, and
  // both are hidden once connecting fails, which shows that the steps run in the order connect,
  // session, statement.
  iotdb->statement_answer = std::unexpected(utils::Error("boom"));
  EXPECT_EQ(rendered(client.test_connection().error()), "查询执行失败: boom");
  iotdb->session = false;
  EXPECT_EQ(rendered(client.test_connection().error()), "IoTDB客户端未连接");
  iotdb->connect_answer = std::unexpected(utils::Error("refused"));
  EXPECT_EQ(rendered(client.test_connection().error()), "refused");
  {
    auto locked = client.lock_iotdb();
    EXPECT_EQ(locked.get(), iotdb.get());
  }
  // A client of another kind has no IoTDB backend to lock and gives an empty result.
  EXPECT_FALSE(DatabaseClient::from_object_storage(std::make_shared<FakeStore>()).lock_iotdb());
}

// ---- the conformance suite, per kind with a real peer ----------------------------------------

struct Peer {
  utils::ConnectionConfig config;  // of the working connection
  // A kind brings its own way of building a client, so the suite itself is not tied to the
  // factory.
  std::function<utils::Result<DatabaseClient>(const utils::ConnectionConfig&)> make;
  // Adds the wrong password case, which a server without authentication would let through.
  bool authenticated = false;
};

struct KindCase {
  // Used as the suffix of the test name and inside the database name, so it has to keep to
  // letters, digits and underscores.
  const char* name;
  // A function, so the server is asked for when a test is set up and not while the suite is being
  // registered.
  std::function<std::optional<Peer>()> peer;
};

std::optional<Peer> influxdb1_peer(bool auth) {
  const auto& peer = testing::influxdb1_peer(auth);
  if (!peer) return std::nullopt;
  Peer result;
  result.config.id = "c1";
  result.config.host = "127.0.0.1";
  result.config.port = peer->port;
  result.config.username = peer->username;
  result.config.password = peer->password;
  // A fixed version keeps the factory from asking the server, as
  // AConfiguredFirstGenerationSendsNothing checks.
  result.config.version = "1.8";
  result.config.timeout = 5;
  result.authenticated = auth;
  result.make = [](const utils::ConnectionConfig& config) { return create_unified_client(config); };
  return result;
}

class Conformance : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    peer_ = GetParam().peer();
    if (!peer_) GTEST_SKIP() << "no peer of this kind here";
    auto client = peer_->make(peer_->config);
    ASSERT_TRUE(client.has_value()) << rendered(client.error());
    client_.emplace(std::move(*client));
    // Each test runs in a process of its own beside the others of its kind: a database of its own.
    database_ = std::string("conformance_") + GetParam().name + "_" + std::to_string(::getpid());
    (void)client_->execute_query("DROP DATABASE \"" + database_ + "\"");
    // The DROP before it clears a leftover from a process with the same id, so the tests start
    // from an empty database.
    ASSERT_TRUE(client_->execute_query("CREATE DATABASE \"" + database_ + "\"").has_value());
  }
  // GoogleTest calls this even after SetUp has skipped or failed, when client_ may still be empty.
  void TearDown() override {
    if (client_) (void)client_->execute_query("DROP DATABASE \"" + database_ + "\"");
  }
  std::optional<Peer> peer_;
  std::optional<DatabaseClient> client_;
  std::string database_;
};

TEST_P(Conformance, ListsWritesAndQueriesBack) {
  auto databases = client_->get_databases();
  ASSERT_TRUE(databases.has_value()) << rendered(databases.error());
  EXPECT_NE(std::ranges::find(*databases, database_), databases->end());
  ASSERT_TRUE(client_->write_line_protocol(database_, "cpu,host=a usage=1.5 1000000000\ncpu,host=b usage=2 2000000000")
                  .has_value());
  EXPECT_EQ(client_->get_measurements(database_).value(), std::vector<std::string>{"cpu"});
  auto policies = client_->get_retention_policies(database_);
  ASSERT_TRUE(policies.has_value());
  ASSERT_FALSE(policies->empty());
  // autogen is the policy InfluxDB 1.x gives a new database by itself.
  EXPECT_EQ(policies->front().name, "autogen");
  auto result = client_->execute_query("SELECT usage FROM cpu GROUP BY host", database_);
  ASSERT_TRUE(result.has_value()) << rendered(result.error());
  ASSERT_EQ(result->results.size(), 1u);
  ASSERT_EQ(result->results[0].series->size(), 2u) << "one series per group";
  // The rows of both series are joined in one table, and 1000000000 nanoseconds become one second
  // past the epoch. The host is a tag of the series and does not show up in the rows.
  EXPECT_EQ(query_result_to_value(*result)["data"].dump(),
            R"([["1970-01-01T00:00:01Z",1.5],["1970-01-01T00:00:02Z",2]])");
}

TEST_P(Conformance, TreeRootsAndTwoLevelsOfChildren) {
  ASSERT_TRUE(client_->write_line_protocol(database_, "cpu,host=a usage=1 1").has_value());
  auto roots = client_->get_tree_nodes();
  ASSERT_TRUE(roots.has_value()) << rendered(roots.error());
  std::vector<TreeNode> level = *roots;
  // The roots may be empty because a client can start its tree at the connection node; c1 is the
  // id set by influxdb1_peer.
  if (level.empty()) level = client_->get_tree_children("c1", "connection", std::nullopt).value();
  auto database = std::ranges::find_if(level, [&](const TreeNode& node) { return node.name == database_; });
  ASSERT_NE(database, level.end());
  auto children =
      client_->get_tree_children(database->id, tree_node_type_name(database->node_type), database->metadata);
  ASSERT_TRUE(children.has_value());
  auto measurement = std::ranges::find_if(*children, [](const TreeNode& node) { return node.name == "cpu"; });
  ASSERT_NE(measurement, children->end());
  auto leaves = client_->get_tree_children(measurement->id, "measurement", measurement->metadata);
  ASSERT_TRUE(leaves.has_value());
  std::vector<std::string> names;
  for (const auto& node : *leaves) names.push_back(std::string(tree_node_type_name(node.node_type)) + " " + node.name);
  // The tag comes before the field, and the names carry their type so that one cannot be mistaken
  // for the other.
  EXPECT_EQ(names, (std::vector<std::string>{"tag host", "field usage"}));
}

TEST_P(Conformance, ConnectionTestPassesAndNamesEachFailure) {
  auto passed = client_->test_connection();
  EXPECT_TRUE(passed.has_value()) << rendered(passed.error());
  testing::BareTcpListener silent;
  // Ping is answered and the rest refused, so a connection test that stopped at the ping would
  // pass here; the 403 has to come from a further request.
  testing::StubHttpServer forbidden([](const testing::StubRequest& request) {
    testing::StubResponse response;
    response.status = request.target.starts_with("/ping") ? 204 : 403;
    response.body = R"({"error":"forbidden"})";
    return response;
  });
  struct Case {
    const char* name;
    std::function<void(utils::ConnectionConfig&)> adjust;
    std::string part;  // a text the failure names
  };
  // A vector, because the last row is added just for a server that checks passwords.
  std::vector<Case> cases = {
      {"closed port", [](auto& config) { config.port = testing::closed_loopback_port(); }, "refused"},
      {"silent listener", [&](auto& config) { config.port = silent.port(), config.timeout = 1; }, "timed out"},
      {"403", [&](auto& config) { config.port = forbidden.port(); }, "403"},
  };
  if (peer_->authenticated)
    cases.push_back({"wrong password", [](auto& config) { config.password = "wrong"; }, "认证失败"});
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto config = peer_->config;
    row.adjust(config);
    auto client = peer_->make(config);
    ASSERT_TRUE(client.has_value()) << rendered(client.error());
    auto tested = client->test_connection();
    ASSERT_FALSE(tested.has_value());
    EXPECT_NE(rendered(tested.error()).find(row.part), std::string::npos) << rendered(tested.error());
  }
}

// The same tests run against an open server and one with authentication. The last argument
// replaces the running number in the test name, giving
// Kinds/Conformance.ListsWritesAndQueriesBack/unified_1x_open.
INSTANTIATE_TEST_SUITE_P(Kinds, Conformance,
                         ::testing::Values(KindCase{"unified_1x_open", [] { return influxdb1_peer(false); }},
                                           KindCase{"unified_1x_auth", [] { return influxdb1_peer(true); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaline::database
