// InfluxDB 2.x and 3.x connections through their client and its drivers, against the real influxd
// 2.x (organisations and buckets over more than one page, bucket changes, Flux queries of several
// tables and every datatype, writes), the one-port 3.x test server (detection, database list,
// test), and a recording server only for answers a real server cannot be made to give (a 500, a
// stall).
#include <atomic>
#include <chrono>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "database/influxdb/driver.hpp"
#include "database/bucket_admin.hpp"
#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb2_peer.hpp"
#include "peers/influxdb3_peer.hpp"
#include "support/stub_http_server.hpp"
#include "utils/config.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

// The process id separates test programs running at the same time and the counter separates calls
// within one, so the first two names in process 4711 could be "paged-4711-0" and "first-4711-1".
// The counter is atomic, so two threads cannot draw the same number.
std::string unique(std::string_view stem) {
  static std::atomic<int> counter{0};
  return fmt::format("{}-{}-{}", stem, ::getpid(), counter++);
}

// Leaves the version empty, so a client made from this config has to detect the server. Tests that
// must not depend on detection set config.version themselves before calling make().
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

// Detection, where the config names no version, has already run when this returns: tests read
// influx_driver()->info().kind straight afterwards. A wrong token does not stop it, since the
// failure shows at the first real request.
std::shared_ptr<const DatabaseClient> make(utils::ConnectionConfig config) {
  auto client = create_unified_client(std::move(config));
  EXPECT_TRUE(client) << client.error().render();
  return std::make_shared<const DatabaseClient>(std::move(*client));
}

// Without an organisation the target is looked up by name alone, which works while one bucket has
// that name and is refused once two organisations share it.
AdminTarget named(std::string name, std::optional<std::string> organization = std::nullopt) {
  return AdminTarget{.id = std::nullopt, .name = std::move(name), .organization = std::move(organization)};
}

// The name repeats the id on purpose or not, it has an effect: no bucket or organisation here is
// called by its id, so a lookup that used the name instead of the id would find nothing.
AdminTarget by_id(const std::string& id) { return AdminTarget{.id = id, .name = id, .organization = std::nullopt}; }

template <class T>
T value_of(utils::Result<T> result) {
  // The streamed error is evaluated only when the expectation fails, so error() is not called on a
  // good result. The failure is recorded, the test goes on, and the caller gets an empty T.
  EXPECT_TRUE(result) << result.error().render();
  return result ? std::move(*result) : T{};
}

//! Straight to the server with the operator token, to set up what the client then reads.
class Server {
 public:
  // Keeps a reference to the peer, which must outlive this object; the port and token are read
  // from it again at each send().
  explicit Server(const testing::InfluxDb2Peer& peer) : peer_(peer), http_(utils::HttpClient::build({}).value()) {}

  json send(utils::HttpMethod method, const std::string& path, const json& body = nullptr) {
    // A null body, the default argument, is sent as an empty text. Dumping it would send the four
    // letters "null" instead.
    std::string text = body.is_null() ? "" : body.dump();
    utils::HttpRequest request{.method = method, .url = fmt::format("http://127.0.0.1:{}{}", peer_.port, path)};
    request.headers = {{"Authorization", "Token " + peer_.token}, {"Content-Type", "application/json"}};
    request.body = text;
    auto response = http_.send(request);
    // A bad status is recorded as a failure but does not end the test, and the body is still
    // handed back to the caller.
    EXPECT_TRUE(response && response->is_success()) << path << ": " << (response ? response->body : "not sent");
    // With exceptions switched off, a body that is not JSON gives a discarded value instead of
    // throwing, so the expectation above stays the message that explains the failure.
    return response ? json::parse(response->body, nullptr, false) : json();
  }
  //! A new organisation; its id.
  std::string organization(const std::string& name) {
    // When creation fails there is no string under "id", and get() throws. That ends the test
    // here, before later steps use an empty organisation id.
    return send(utils::HttpMethod::Post, "/api/v2/orgs", {{"name", name}})["id"].get<std::string>();
  }
  // The empty rule list means that points in the bucket do not expire, so the old or new
  // timestamps a test writes play no part in what it reads back.
  void bucket(const std::string& org_id, const std::string& name) {
    send(utils::HttpMethod::Post, "/api/v2/buckets",
         {{"name", name}, {"orgID", org_id}, {"retentionRules", json::array()}});
  }

 private:
  const testing::InfluxDb2Peer& peer_;
  utils::HttpClient http_;
};

TEST(InfluxDB2ConnectionPeerTest, OrganisationsAndBucketsAreReadToTheLastPage) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  Server server(peer);
  const auto org = unique("paged");
  const auto org_id = server.organization(org);
  // More than one page of the server's largest page size.
  std::vector<std::string> created;
  // Three padded digits make text order the same as number order, b000 to b104. The sorted answer
  // can therefore be compared directly with the list in the order of creation.
  for (int index = 0; index < 105; ++index) {
    created.push_back(fmt::format("b{:03}", index));
    server.bucket(org_id, created.back());
  }
  // The connection belongs to the peer's own organisation, not to the new one. The listing below
  // must follow the organisation passed to it, not the configured one.
  auto client = make(config_for(peer.port, peer.token, peer.org));
  ASSERT_EQ(client->influx_driver()->info().kind, influxdb::InfluxVersion::V2);
  // A new organisation may hold the server's own system buckets ("_tasks", "_monitoring") too.
  auto buckets = value_of(get_buckets(*client, org));
  // What is left after the system buckets are dropped must equal the 105 names exactly, so a
  // bucket lost or repeated at a page boundary fails the comparison.
  std::erase_if(buckets, [](const std::string& name) { return name.starts_with('_'); });
  std::sort(buckets.begin(), buckets.end());
  EXPECT_EQ(buckets, created);
  auto everywhere = value_of(get_buckets(*client, std::nullopt));
  // The 105 buckets made above plus at least the peer's own. It is a lower bound because the
  // server also holds system buckets and whatever other tests have created.
  EXPECT_GE(everywhere.size(), 105u + 1);
  EXPECT_THAT(everywhere, Contains(peer.bucket));
  EXPECT_THAT(value_of(get_organizations(*client)), Contains(org));
}

TEST(InfluxDB2ConnectionPeerTest, BucketChangesActOnExactlyTheNamedBucket) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  Server server(peer);
  const auto first = unique("first");
  const auto second = unique("second");
  const auto first_id = server.organization(first);
  const auto second_id = server.organization(second);
  auto client = make(config_for(peer.port, peer.token, first));

  // These characters change a URL when they go in unencoded: "&" starts another parameter, "#"
  // cuts off the rest, and "/" splits a path. A name that is not encoded would reach the wrong
  // bucket or none.
  for (const std::string name : {"with blank", "a&b", "n#1", "p/q"}) {
    SCOPED_TRACE(name);
    // A fatal assertion, since the rest of the round reads, changes and deletes this bucket. The
    // values are name, organisation id, retention in seconds and description, as the checks below
    // read them back.
    ASSERT_TRUE(create_bucket(*client, {name, first_id, 3600, "d"}).has_value());
    auto info = value_of(get_bucket_info(*client, named(name, first)));
    EXPECT_EQ(info.name, name);
    EXPECT_EQ(info.org_id, first_id);
    EXPECT_EQ(info.retention_period, 3600);
    EXPECT_EQ(info.description, "d");
    // Changes the bucket by name but checks it by id, so the new retention is proved on the very
    // bucket created above and not on another that answers to the name.
    ASSERT_TRUE(update_bucket_retention(*client, named(name), 7200).has_value());
    EXPECT_EQ(value_of(get_bucket_info(*client, by_id(info.id))).retention_period, 7200);
    // An absent retention is a value of its own, not "leave unchanged": the 7200 set just before
    // reads back as 0, meaning no expiry.
    ASSERT_TRUE(update_bucket_retention(*client, by_id(info.id), std::nullopt).has_value());
    EXPECT_EQ(value_of(get_bucket_info(*client, named(name))).retention_period, 0);
    ASSERT_TRUE(delete_bucket(*client, named(name)).has_value());
    // Deletion first looks the name up. The second attempt therefore fails with the message of
    // that lookup, which says the details of the bucket could not be fetched, and not with one
    // about deleting.
    auto gone = delete_bucket(*client, named(name));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().render(), fmt::format("无法获取存储桶 {} 的详细信息", name));
  }

  // One name in two organisations: a change without the organisation acts on neither.
  const auto shared = unique("shared");
  server.bucket(first_id, shared);
  server.bucket(second_id, shared);
  // The client is connected to the first organisation, yet that does not settle the tie. The error
  // gives the number of organisations found, 2, and asks for one to be named.
  auto ambiguous = delete_bucket(*client, named(shared));
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().render(), fmt::format("有 2 个组织都有名为 {} 的存储桶，请指定组织", shared));
  ASSERT_TRUE(delete_bucket(*client, named(shared, second)).has_value());
  // With the second organisation's bucket gone, the bare name is unique again and resolves. The
  // organisation id shows that the right one of the two was deleted.
  EXPECT_EQ(value_of(get_bucket_info(*client, named(shared))).org_id, first_id);

  // No organisation has this id, so the server refuses the creation. Only the start of the message
  // is compared, because what follows the bracket comes from the server's answer.
  auto refused = create_bucket(*client, {"x", "0000000000000000", std::nullopt, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().render(), StartsWith("创建存储桶失败 ("));
  // The organisation asked for is not the one the client is connected to, and it is found by name
  // as well as by id. An unknown name fails with a message that repeats it.
  auto org_info = value_of(get_organization_info(*client, named(second)));
  EXPECT_EQ(org_info.id, second_id);
  EXPECT_EQ(value_of(get_organization_info(*client, by_id(second_id))).name, second);
  EXPECT_EQ(get_organization_info(*client, named("no such org")).error().render(),
            "无法获取组织 no such org 的详细信息");
}

TEST(InfluxDB2ConnectionPeerTest, FluxQueriesWritesAndSchemaOfABucket) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  Server server(peer);
  const auto org = unique("flux");
  const auto org_id = server.organization(org);
  const auto bucket = unique("data");
  server.bucket(org_id, bucket);
  auto client = make(config_for(peer.port, peer.token, org));

  // Recent points: the schema functions look back 30 days unless told otherwise. Blank lines and
  // comments are no points.
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string lines =
      fmt::format("m,host=a f=1.5,i=-42i,u=7u,s=\"x,y\",b=true {}\n\n# note\nm,host=b f=2.5 {}\n42 v=1 {}\n", now,
                  now + 1, now + 2);
  // Three points, two of them in m and one in a measurement called 42. The comma inside the quoted
  // "x,y" belongs to the string, and the suffixes i and u mark signed and unsigned integers.
  ASSERT_TRUE(client->write_line_protocol(bucket, lines).has_value());
  // A single line without a closing newline must be accepted too. Its timestamp, like the others,
  // is distinct, counting up from now in nanoseconds.
  ASSERT_TRUE(client->write_line_protocol(bucket, fmt::format("m,host=c f=3.5 {}", now + 3)).has_value());

  // A Flux program that opens with an assignment is a query, never a write.
  auto result =
      value_of(client->execute_query(fmt::format("b = \"{}\"\nfrom(bucket: b) |> range(start: 0) |> filter(fn: (r) => "
                                                 "r._measurement == \"m\" and r.host == \"a\")",
                                                 bucket),
                                     std::nullopt, StatementLanguage::Flux));
  const auto value = query_result_to_value(result);
  const auto& columns = value["columns"];
  // Gives columns.size() when the column is missing, so the two assertions below must come before
  // the index is used on a row.
  auto at = [&](const char* name) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
  };
  ASSERT_LT(at("_value"), columns.size());
  ASSERT_LT(at("_field"), columns.size());
  std::map<std::string, json> by_field;
  // Flux keeps the fields of a point in separate tables with a field name and a value in each row.
  // The rows are gathered here into one map from field to value.
  for (const auto& row : value["data"]) by_field[row[at("_field")].get<std::string>()] = row[at("_value")];
  // Counted on the rows and not on the map, where a repeated field would overwrite the earlier one
  // unnoticed. One point with five fields gives 5.
  EXPECT_EQ(value["data"].size(), 5u) << "one table per field";
  // std::map sorts its keys, which makes the dumped text predictable. Comparing text also checks
  // the datatypes: -42 and 7 appear as numbers, true as a boolean and "x,y" in quotes.
  EXPECT_EQ(json(by_field).dump(), R"({"b":true,"f":1.5,"i":-42,"s":"x,y","u":7})");

  auto measurements = value_of(client->get_measurements(bucket));
  EXPECT_EQ(std::set<std::string>(measurements.begin(), measurements.end()), (std::set<std::string>{"42", "m"}))
      << "a measurement named 42 stays a name";
  // The hosts b and c carry only f, host a carries all five fields. The description has to hold
  // the fields of the whole measurement; the tag host must not be among them.
  auto described = value_of(client->influx_driver()->describe_measurement(bucket, "m"));
  std::set<std::string> fields;
  for (const auto& field : described.fields) fields.insert(field.name);
  EXPECT_EQ(fields, (std::set<std::string>{"b", "f", "i", "s", "u"}));

  // The bucket's name can only come back through the server's own explanation, so finding it in
  // the text shows that the explanation reaches the user. The write below is held to the same
  // rule.
  auto failed = client->execute_query("from(bucket: \"no-such-bucket\") |> range(start: 0)", std::nullopt,
                                      StatementLanguage::Flux);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().render(), HasSubstr("no-such-bucket"));
  auto refused = client->write_line_protocol("no-such-bucket", "m v=1");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().render(), HasSubstr("no-such-bucket"));
}

TEST(InfluxDB2ConnectionPeerTest, DetectionOfTheRealServer) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  using influxdb::InfluxVersion;
  struct Case {
    std::optional<std::string> version;
    std::string token;
    InfluxVersion detected;
  };
  const Case cases[] = {
      {std::nullopt, peer.token, InfluxVersion::V2},
      {std::nullopt, "wrong", InfluxVersion::V2},  // /health answers whatever the token
      {"3.0", peer.token, InfluxVersion::V3},      // a configured generation is taken as it is
      {"2.3.1", peer.token, InfluxVersion::V2},    // the leading number, not a "3." anywhere
      {"v2.7.12", peer.token, InfluxVersion::V2},
  };
  // A fresh client for each case, since the driver is chosen when the client is made. The "3.0"
  // case gives V3 although a 2.x is listening, so a configured version is not checked against the
  // server.
  for (const auto& c : cases) {
    auto config = config_for(peer.port, c.token, peer.org);
    config.version = c.version;
    EXPECT_EQ(make(config)->influx_driver()->info().kind, c.detected) << c.version.value_or("none");
  }
  // Making the client succeeds even with the wrong token. The token is first judged by
  // test_connection(), whose error must contain 认证失败, "authentication failed".
  auto wrong = make(config_for(peer.port, "wrong", peer.org));
  auto tested = wrong->test_connection();
  ASSERT_FALSE(tested) << "a 2.x without its token does not pass";
  EXPECT_THAT(tested.error().render(), HasSubstr("认证失败"));
  EXPECT_TRUE(make(config_for(peer.port, peer.token, peer.org))->test_connection());
}

// InfluxDB 1.8 and later answer /health as a 2.x does, with their own version: still 1.x.
// A 2.x-style connection to a current 1.x, its token the 1.x login: the 1.x server's own 2.x
// compatibility road takes it, and its login works.
TEST(InfluxDB2ConnectionPeerTest, ACurrentOneXWithALoginTokenTakesItsCompatibilityRoad) {
  TESSALINE_REQUIRE_INFLUXDB1_CURRENT(peer, true);
  // The login goes in as one token in the form user:password, with an empty organisation, which is
  // how the 1.x compatibility API expects it.
  auto config = config_for(peer.port, *peer.username + ":" + *peer.password, "");
  config.version = std::nullopt;
  auto client = make(config);
  // The kind names the driver in use, not the server's generation: a 1.x server gets the V2 driver
  // here because the connection carries a token.
  EXPECT_EQ(client->influx_driver()->info().kind, influxdb::InfluxVersion::V2);
  auto tested = client->test_connection();
  EXPECT_TRUE(tested) << tested.error().render();
}

TEST(InfluxDB2ConnectionTest, AnswersNoRealServerGivesAndTokensNeverSent) {
  // Queries get the 500, and a request to another path is left without an answer. Which failure a
  // call meets is thus decided by its path alone.
  StubHttpServer failing([](const StubRequest& request) {
    if (request.target.starts_with("/api/v2/query"))
      return StubResponse{500, {{"Content-Type", "text/plain"}}, "boom", false};
    return StubResponse{200, {}, "", true};  // stalls
  });
  auto config = config_for(failing.port(), "tok");
  // With the version given, making the client needs no detection, which would otherwise run into
  // the stalling answers. The short timeouts keep the stalled write below from holding up the
  // test.
  config.version = "2.x";
  config.timeout = 1;
  config.query_timeout = 1;
  auto client = make(config);
  auto failed = client->execute_query("buckets()", std::nullopt, StatementLanguage::Flux);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().render(), HasSubstr("boom"));
  // Writes do not go to the query path, so this one gets the silent answer and has to end through
  // the timeout.
  auto stalled = client->write_line_protocol("b", "m v=1");
  ASSERT_FALSE(stalled);
  EXPECT_THAT(stalled.error().render(), HasSubstr("timed out"));
  // The two calls above have already been recorded, so the check at the end compares against this
  // count and not against zero.
  const auto sent = failing.requests().size();

  // A token with a line break (or another control character) never leaves the program.
  for (const std::string& token : std::vector<std::string>{"tok\nX-Injected: 1", "tok\r", std::string("tok\0x", 5)}) {
    // The third token is built with its length, 5, because a plain literal would end at the NUL
    // character and leave just "tok". Making the client succeeds; it is the calls below that have
    // to refuse.
    auto unsafe_config = config_for(failing.port(), token);
    unsafe_config.version = "2.x";
    auto unsafe = make(unsafe_config);
    // Query, write, listing and deletion take different ways through the client, and each must
    // stop before sending. The unchanged request count after the loop proves it, as an error alone
    // could also come from the stub.
    EXPECT_FALSE(unsafe->execute_query("buckets()", std::nullopt, StatementLanguage::Flux));
    EXPECT_FALSE(unsafe->write_line_protocol("b", "m v=1"));
    EXPECT_FALSE(get_organizations(*unsafe));
    EXPECT_FALSE(delete_bucket(*unsafe, named("b")));
  }
  EXPECT_EQ(failing.requests().size(), sent);
}

TEST(InfluxDB2ConnectionTest, AnUntrustedCertificateIsRefused) {
  TESSALINE_REQUIRE_INFLUXDB1_TLS(peer);
  auto config = config_for(peer.port, "tok");
  config.version = "2.x";
  // The peer is a 1.x server used merely as an HTTPS endpoint. Its generation does not matter,
  // because the connection has to break at the certificate before a request is answered.
  config.ssl = true;
  auto client = make(config);
  EXPECT_FALSE(get_buckets(*client, std::nullopt));
  auto tested = client->test_connection();
  ASSERT_FALSE(tested);
  EXPECT_THAT(tested.error().render(), HasSubstr("certificate"));
}

// ---- InfluxDB 3.x, the real server -----------------------------------------------------------

// A connection without a version is detected through its token, then every listing and figure is
// what the server itself answers.
TEST(InfluxDB3ConnectionTest, ADetectedConnectionListsAndCountsWhatTheServerHolds) {
  TESSALINE_REQUIRE_INFLUXDB3(peer, influxdb3_peer);
  const auto& database = testing::INFLUXDB3_DATABASE;
  const auto table = testing::influxdb3_name("weather");
  testing::influxdb3_write(peer, database,
                           table + ",site=a,room=1 temp=20.5,ok=true 1700000000000000000\n" + table +
                               ",site=b,room=1 temp=21.5,ok=false 1700000001000000000\n" + table +
                               ",site=b,room=2 temp=22.5 1700000002000000000\n");
  // No version is set, so the V3 driver checked below can come only from detection.
  auto client = make(config_for(peer.port, *peer.token));
  EXPECT_EQ(client->influx_driver()->info().kind, influxdb::InfluxVersion::V3);
  EXPECT_TRUE(client->test_connection());
  EXPECT_THAT(value_of(client->get_databases()), Contains(database));
  EXPECT_THAT(value_of(client->get_measurements(database)), Contains(table));

  // Each statement carries its own language along with its text, and both are passed on together.
  // On failure an empty result is returned, so the caller's comparison fails too instead of the
  // test crashing.
  auto run = [&](const KindStatement& statement) {
    auto answer = client->execute_query(statement.text, database, statement.language);
    EXPECT_TRUE(answer) << statement.text << ": " << answer.error().render();
    return answer ? *answer : QueryResult{};
  };
  // Collects one column over all results and series. A result without series, or a series without
  // the column, adds nothing, so a wrongly named column shows up as an empty list.
  auto texts = [&](const QueryResult& result, const std::string& column) {
    std::vector<std::string> found;
    for (const auto& item : result.results)
      if (item.series)
        for (const auto& series : *item.series)
          if (auto at = column_index(series.columns, column))
            for (auto row : series.values) found.emplace_back(row[*at].text());
    return found;
  };
  const auto& statements = client->statements();
  EXPECT_THAT(texts(run(*statements.field_listing(database, table)), "fieldKey"), ElementsAre("ok", "temp"));
  EXPECT_THAT(texts(run(*statements.tag_listing(database, table)), "tagKey"), ElementsAre("room", "site"));
  // Points a year old: the listing is not held to the server's last day.
  EXPECT_THAT(texts(run(*statements.tag_value_listing(database, "site", table)), "value"), ElementsAre("a", "b"));

  // Exact figures, as the server counts them.
  auto figures = client->schema().table_statistics(database, table);
  ASSERT_TRUE(figures && *figures) << (figures ? figures->error().render() : "none");
  // Asked past the program, as the reference for its figures. The server gives times without a
  // zone, while the program's own must end in Z. 1700000000 seconds is 2023-11-14T22:13:20 UTC.
  auto server = testing::influxdb3_sql(peer, database,
                                       "SELECT count(*) AS n, min(time) AS first, max(time) AS last FROM " + table);
  EXPECT_EQ(server.dump(), R"([{"first":"2023-11-14T22:13:20","last":"2023-11-14T22:13:22","n":3}])");
  EXPECT_EQ((**figures)["totalRecords"], 3);
  EXPECT_EQ((**figures)["totalRecordsEstimated"], false);
  EXPECT_EQ((**figures)["firstTimestamp"], "2023-11-14T22:13:20Z");
  EXPECT_EQ((**figures)["lastTimestamp"], "2023-11-14T22:13:22Z");
  EXPECT_EQ((**figures)["fieldCount"], 2);
  EXPECT_EQ((**figures)["tagCount"], 2);
  // A series is one combination of tag values: a/1, b/1 and b/2 make 3. Two sites and two rooms
  // multiplied would give 4, a combination count that is not meant here.
  EXPECT_EQ((**figures)["seriesCount"], 3);

  auto document = client->schema().schema_document(database);
  ASSERT_TRUE(document) << document.error().render();
  // A schema document of a 3.x still has the key, with an empty list, so readers of the document
  // need not handle its absence.
  EXPECT_EQ((*document)["retentionPolicies"], json::array());

  // Written through the program, read back from the server; then the table is gone.
  ASSERT_TRUE(client->write_line_protocol(database, table + ",site=c temp=1 1700000003000000000").has_value());
  // The three points from the start plus the one just written. The table's name belongs to this
  // test, so other tests in the shared database do not disturb the count.
  EXPECT_EQ(testing::influxdb3_sql(peer, database, "SELECT count(*) AS n FROM " + table).dump(), R"([{"n":4}])");
  auto removed = client->administration().remove_table(database, table);
  ASSERT_TRUE(removed && *removed);
  EXPECT_THAT(value_of(client->get_measurements(database)), ::testing::Not(Contains(table)));
}

// The figures of a 3.x come from its own /metrics, read with its token; what it does not report
// is absent with the reason.
TEST(InfluxDB3ConnectionTest, FiguresAreWhatTheServersMetricsSay) {
  TESSALINE_REQUIRE_INFLUXDB3(peer, influxdb3_peer);
  auto client = make(config_for(peer.port, *peer.token));
  auto figures = client->metrics().server_metrics(std::nullopt);
  ASSERT_TRUE(figures) << figures.error().render();
  EXPECT_EQ(figures->server_kind, "influxdb3");
  // The exact version of the server under test. Moving to another release means changing this text
  // and the same one in v3_driver_test.cpp.
  EXPECT_EQ(figures->version, "3.6.0");
  EXPECT_TRUE(figures->uptime_seconds.has_value());
  // A missing figure counts as 0 here and fails the comparison, so one line checks that the figure
  // is present and above zero.
  EXPECT_GT(figures->memory_used.value_or(0), 0u);
  std::size_t listed = 0;
  for (const auto& entry :
       json::parse(testing::influxdb3_api(peer, utils::HttpMethod::Get, "/api/v3/configure/database?format=json")))
    if (!entry["iox::database"].get<std::string>().starts_with("_internal")) ++listed;
  // The count leaves out databases whose names start with "_internal", so it can be smaller than
  // the server's full listing.
  EXPECT_EQ(figures->database_count, listed);
  for (const char* absent : {"cpu_usage", "disk_total", "series_count"})
    EXPECT_TRUE(figures->reasons.contains(absent)) << absent;
}

}  // namespace
}  // namespace tessaline::database
