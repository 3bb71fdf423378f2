// The connection client's conformance rows for InfluxDB 2.x, against the real influxd 2.x: listing,
// writing and querying back, walking the tree two levels down, and testing the connection (success
// and each failure class).
#include <atomic>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "database/influxdb/v2_driver_internal.hpp"
#include "peers/influxdb2_peer.hpp"
#include "support/stub_http_server.hpp"
#include "support/tcp_listener.hpp"
#include "utils/config.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;

// Gives each test a fresh bucket on the running server and a client for it. SetUp goes in a fixed
// order: find the server, pick an unused name, look up the organization's id, create the bucket
// over plain HTTP, then build the client. There is no TearDown, so names must not come back, and
// ARefusedBucketKeepsTheServersWordsAndStatus relies on the bucket still being there.
class Conformance2x : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& slot = testing::influxdb2_peer();
    // Skipping is allowed just when the server is neither running, asked for nor installed.
    // Otherwise a missing server falls through to the assertion below, so a broken start cannot
    // pass as a skip.
    if (!slot && !testing::influxdb2_wanted() && ::access(testing::peer2_detail::binary().c_str(), X_OK) != 0)
      GTEST_SKIP() << "InfluxDB 2.x is not built (tests/peers/influxdb2.sh install)";
    ASSERT_TRUE(slot.has_value()) << "InfluxDB 2.x was asked for or is built, but it did not start";
    peer_ = *slot;
    // The process id separates test processes that share a server, and the counter separates tests
    // within one process: process 4711 gets conformance-driver-4711-0, then
    // conformance-driver-4711-1.
    static std::atomic<int> counter{0};
    bucket_ = fmt::format("conformance-{}-{}-{}", "driver", ::getpid(), counter++);
    config_.id = "c2";
    config_.name = "two";
    config_.version = "2.x";
    config_.host = "127.0.0.1";
    config_.port = peer_.port;
    config_.timeout = 10;
    config_.v2_config = utils::InfluxDBV2Config{peer_.token, peer_.org, std::nullopt, false};
    // The bucket, made on the server itself so that both roads start alike.
    auto http = utils::HttpClient::build({}).value();
    auto url = fmt::format("http://127.0.0.1:{}", peer_.port);
    // Creating a bucket takes the organization's id, while the peer supplies its name, so the id
    // is looked up first. The name goes into a query string and has to be percent-encoded.
    utils::HttpRequest orgs{.method = utils::HttpMethod::Get,
                            .url = url + "/api/v2/orgs?org=" + utils::percent_encode(peer_.org)};
    orgs.headers = {{"Authorization", "Token " + peer_.token}};
    auto answer = http.send(orgs);
    ASSERT_TRUE(answer && answer->is_success());
    auto org_id = json::parse(answer->body)["orgs"][0]["id"].get<std::string>();
    // An empty rule list means that data does not expire. The tests write points dated 1970, which
    // a finite retention period would put out of range.
    std::string body = json{{"name", bucket_}, {"orgID", org_id}, {"retentionRules", json::array()}}.dump();
    utils::HttpRequest create{.method = utils::HttpMethod::Post, .url = url + "/api/v2/buckets"};
    create.headers = {{"Authorization", "Token " + peer_.token}, {"Content-Type", "application/json"}};
    create.body = body;
    create_body_ = body;
    auto created = http.send(create);
    ASSERT_TRUE(created && created->is_success()) << (created ? created->body : "not sent");
    auto client = create_unified_client(config_);
    ASSERT_TRUE(client) << client.error().render();
    client_.emplace(std::move(*client));
  }

  testing::InfluxDb2Peer peer_;
  utils::ConnectionConfig config_;
  std::string bucket_;
  //! The request that made the bucket, as the server took it.
  std::string create_body_;
  std::optional<DatabaseClient> client_;
};

TEST_F(Conformance2x, ListsWritesAndQueriesBack) {
  auto databases = client_->get_databases();
  ASSERT_TRUE(databases) << databases.error().render();
  EXPECT_THAT(*databases, Contains(bucket_));
  // Timestamps count nanoseconds, so the two points lie one and two seconds after the epoch.
  ASSERT_TRUE(client_->write_line_protocol(bucket_, "cpu,host=a usage=1.5 1000000000\ncpu,host=b usage=2 2000000000"));
  auto measurements = client_->get_measurements(bucket_);
  ASSERT_TRUE(measurements) << measurements.error().render();
  EXPECT_EQ(*measurements, std::vector<std::string>{"cpu"});
  // The range has to start at 0 to reach points from 1970. The language is passed explicitly
  // because config_ sets no default, and the bucket stands in the text, so no database is given.
  auto result = client_->execute_query(
      fmt::format(
          "from(bucket: \"{}\") |> range(start: 0) |> filter(fn: (r) => r._field == \"usage\") |> keep(columns: "
          "[\"_time\", \"_value\", \"host\"])",
          bucket_),
      std::nullopt, StatementLanguage::Flux);
  ASSERT_TRUE(result) << result.error().render();
  std::vector<double> values;
  const auto value = query_result_to_value(*result);
  const auto& columns = value["columns"];
  // The value column is looked up by name, so the test does not depend on the order in which the
  // columns arrive.
  auto at = std::find(columns.begin(), columns.end(), "_value") - columns.begin();
  for (const auto& row : value["data"]) values.push_back(row[at].get<double>());
  // Each host forms a table of its own, and the order of the tables is not part of what is
  // checked.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<double>{1.5, 2}));
}

// The language is the caller's, else the connection's: a text is never read for it.
TEST_F(Conformance2x, TheLanguageIsTheCallersOrTheConnectionsNeverTheTexts) {
  // One point, so that a successful statement gives exactly one row in either language.
  ASSERT_TRUE(client_->write_line_protocol(bucket_, "cpu,host=a usage=1.5 1000000000"));
  const std::string flux =
      fmt::format("from(bucket: \"{}\") |> range(start: 0) |> filter(fn: (r) => r._field == \"usage\")", bucket_);
  const std::string influxql = "SELECT usage FROM cpu";
  struct Case {
    const char* name;
    std::optional<std::string> connection_language;
    std::string statement;
    std::optional<StatementLanguage> language;
    std::string part;  //!< of the failure's text; empty: one row of cpu
  };
  // Where the caller names a language, the connection is set to the other one, so the row passes
  // only if the caller's choice wins. The last two rows send a text in the wrong language on
  // purpose: the server's parse error proves that the text did not change the choice.
  const Case cases[] = {
      {"Flux by the caller", "InfluxQL", flux, StatementLanguage::Flux, ""},
      {"InfluxQL by the caller", "Flux", influxql, StatementLanguage::InfluxQL, ""},
      {"Flux by the connection", "Flux", flux, std::nullopt, ""},
      {"InfluxQL by the connection", "InfluxQL", influxql, std::nullopt, ""},
      // The server's own parser says what it was sent as.
      {"a pipeline to an InfluxQL connection", "InfluxQL", flux, std::nullopt, "failed to parse query"},
      {"a SELECT to a Flux connection", "Flux", influxql, std::nullopt, "undefined identifier SELECT"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto config = config_;
    config.default_query_language = row.connection_language;
    auto client = create_unified_client(config);
    ASSERT_TRUE(client) << client.error().render();
    // The InfluxQL text names no bucket, so bucket_ has to be given here.
    auto result = client->execute_query(row.statement, bucket_, row.language);
    if (row.part.empty()) {
      ASSERT_TRUE(result) << result.error().render();
      EXPECT_EQ(result->data_row_count(), 1u);
    } else {
      ASSERT_FALSE(result) << "sent in the connection's language";
      EXPECT_THAT(result.error().render(), HasSubstr(row.part));
    }
  }
}

TEST_F(Conformance2x, TreeRootsAndTwoLevelsOfChildren) {
  ASSERT_TRUE(client_->write_line_protocol(bucket_, "cpu,host=a usage=1 1"));
  auto roots = client_->get_tree_nodes();
  ASSERT_TRUE(roots) << roots.error().render();
  std::vector<TreeNode> level = *roots;
  // An empty root list means the tree starts at the connection node. Its id is the c2 set in
  // SetUp, and its children are then the buckets.
  if (level.empty()) level = client_->get_tree_children("c2", "connection", std::nullopt).value();
  auto bucket = std::ranges::find_if(level, [&](const TreeNode& node) { return node.name == bucket_; });
  ASSERT_NE(bucket, level.end());
  // Id, type and metadata go back just as the previous level delivered them, so the two levels are
  // tested as one walk.
  auto children = client_->get_tree_children(bucket->id, tree_node_type_name(bucket->node_type), bucket->metadata);
  ASSERT_TRUE(children) << children.error().render();
  auto measurement = std::ranges::find_if(*children, [](const TreeNode& node) { return node.name == "cpu"; });
  ASSERT_NE(measurement, children->end());
  EXPECT_EQ(measurement->metadata["database"], bucket_);
}

TEST_F(Conformance2x, ConnectionTestPassesAndNamesEachFailure) {
  auto passed = client_->test_connection();
  EXPECT_TRUE(passed) << passed.error().render();
  testing::BareTcpListener silent;
  // The health answer is good and the rest is refused, so a connection test that stopped at the
  // health check would not see the refusal.
  testing::StubHttpServer forbidden([](const testing::StubRequest& request) {
    testing::StubResponse response;
    response.status = request.target.starts_with("/health") ? 200 : 403;
    response.body = request.target.starts_with("/health") ? R"({"name":"influxdb","version":"v2.7.12"})"
                                                          : R"({"code":"forbidden","message":"forbidden"})";
    return response;
  });
  struct Case {
    const char* name;
    std::function<void(utils::ConnectionConfig&)> adjust;
    std::string part;  // a text the failure names
  };
  // The lambdas that capture by reference use the listener and the stub, which therefore have to
  // outlive the loop. The silent row cuts the limit from 10 seconds to 1, since it waits until the
  // limit runs out.
  const Case cases[] = {
      {"closed port", [](auto& config) { config.port = testing::closed_loopback_port(); }, "refused"},
      {"silent listener", [&](auto& config) { config.port = silent.port(), config.timeout = 1; }, "timed out"},
      // The driver words a refusal as missing rights.
      {"403", [&](auto& config) { config.port = forbidden.port(); }, "没有权限"},
      {"wrong token", [](auto& config) { config.v2_config->api_token = "wrong"; }, "认证失败"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto config = config_;
    row.adjust(config);
    auto client = create_unified_client(config);
    // Building succeeds even for a port where nothing listens; the failure is expected from
    // test_connection.
    ASSERT_TRUE(client) << client.error().render();
    auto tested = client->test_connection();
    ASSERT_FALSE(tested) << "a failing server never passes";
    EXPECT_THAT(tested.error().render(), HasSubstr(row.part));
  }
}

// A bucket the server refuses to make again: the key and the status name the step, the server's
// own words and status (as it answers the same request itself) travel in the detail.
TEST_F(Conformance2x, ARefusedBucketKeepsTheServersWordsAndStatus) {
  auto http = utils::HttpClient::build({}).value();
  utils::HttpRequest again{.method = utils::HttpMethod::Post,
                           .url = fmt::format("http://127.0.0.1:{}/api/v2/buckets", peer_.port)};
  again.headers = {{"Authorization", "Token " + peer_.token}, {"Content-Type", "application/json"}};
  // Repeats the name and organization SetUp used, so the server refuses it, and its answer becomes
  // the yardstick for the driver.
  again.body = create_body_;
  auto server = http.send(again);
  ASSERT_TRUE(server.has_value());
  ASSERT_FALSE(server->is_success());
  auto words = json::parse(server->body)["message"].get<std::string>();

  auto driver = influxdb::InfluxDBV2Driver::create(config_);
  ASSERT_TRUE(driver) << driver.error().render();
  auto refused = (*driver)->create_database(bucket_);
  ASSERT_FALSE(refused);
  const auto& error = refused.error();
  EXPECT_EQ(error.key(), "bucket_create_refused");
  EXPECT_EQ(error.args(), std::vector<std::string>{server->status_text()});
  EXPECT_EQ(error.kind(), utils::ErrorKind::Query);
  ASSERT_NE(error.peer(), nullptr);
  EXPECT_EQ(error.peer()->http_status, server->status);
  EXPECT_EQ(error.peer()->text, words);
  // The rendered text carries the server's whole body, while peer()->text above holds just its
  // message field.
  EXPECT_EQ(error.render(), fmt::format("创建存储桶失败 ({}): {}", server->status_text(), server->body));
}

}  // namespace
}  // namespace tessaline::database
