// An InfluxDB 1.x connection's client, answered by the 1.x driver, against the real server (and a
// recording relay in front of it where the requests themselves are the subject).
#include "database/client.hpp"

#include <atomic>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "database/influxdb/influxql.hpp"
#include "database/influxdb/schema_tree.hpp"
#include "database/influxdb/v1_driver.hpp"
#include "peers/influxdb1_peer.hpp"
#include "support/stub_http_server.hpp"
#include "support/tcp_listener.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database::influxdb {
namespace {

using testing::InfluxDb1Peer;

// Names a 1.x version in advance; the test about a server that cannot tell its generation has to
// clear it again. Without a username and password, the connection carries no credentials.
utils::ConnectionConfig config_for(std::uint16_t port, std::optional<std::string> username = std::nullopt,
                                   std::optional<std::string> password = std::nullopt) {
  utils::ConnectionConfig config;
  config.id = "c1";
  config.host = "127.0.0.1";
  config.port = port;
  config.username = std::move(username);
  config.password = std::move(password);
  config.timeout = 10;
  config.version = "1.8";
  return config;
}

utils::ConnectionConfig config_for(const InfluxDb1Peer& peer) {
  return config_for(peer.port, peer.username, peer.password);
}

// Shared ownership lets a Scratch keep the client alive until its destructor has dropped the
// database. A check that returns from the function is not possible here, because the function
// returns a value.
std::shared_ptr<const DatabaseClient> client_for(const utils::ConnectionConfig& config) {
  auto client = create_unified_client(config);
  EXPECT_TRUE(client.has_value()) << client.error().render();
  return std::make_shared<const DatabaseClient>(std::move(*client));
}

//! A database of the test's own, dropped again at the end.
class Scratch {
 public:
  // Drops first, so that data left by an interrupted run cannot change counts or listings; the
  // result of that drop is ignored. The name goes through influxql_identifier in each statement,
  // so it may contain any character.
  Scratch(std::shared_ptr<const DatabaseClient> client, std::string name)
      : client_(std::move(client)), name_(std::move(name)) {
    (void)client_->execute_query("DROP DATABASE " + influxql_identifier(name_), std::nullopt);
    auto created = client_->execute_query("CREATE DATABASE " + influxql_identifier(name_), std::nullopt);
    EXPECT_TRUE(created.has_value()) << created.error().render();
  }
  // Runs also when an ASSERT ends the test early, so the database does not outlive a failed case.
  ~Scratch() { (void)client_->execute_query("DROP DATABASE " + influxql_identifier(name_), std::nullopt); }
  const std::string& name() const { return name_; }
  // The lines are line protocol, one point each, and times without a stated precision are read as
  // nanoseconds.
  void write(std::string_view lines) const {
    auto written = client_->write_line_protocol(name_, lines);
    ASSERT_TRUE(written.has_value()) << written.error().render();
  }

 private:
  std::shared_ptr<const DatabaseClient> client_;
  std::string name_;
};

//! Forwards every request to the real server and keeps what it saw.
class Relay {
 public:
  // The handler copies the port into itself and makes one blocking request to the real server for
  // each one it receives; the stub server does the recording. Only status and body travel back, so
  // a test that needs a response header cannot use this relay.
  explicit Relay(std::uint16_t upstream)
      : server_([upstream](const testing::StubRequest& request) {
          utils::HttpRequest forwarded;
          // Anything other than POST is forwarded as GET, which is enough for the two methods the
          // client is tested with.
          forwarded.method = request.method == "POST" ? utils::HttpMethod::Post : utils::HttpMethod::Get;
          forwarded.url = "http://127.0.0.1:" + std::to_string(upstream) + request.target;
          // Authorization has to go on or the server with authentication would refuse the request;
          // content-type tells it how to read a POST body. An absent header is left out instead of
          // being sent empty.
          for (const char* name : {"authorization", "content-type"})
            if (auto value = request.header(name); !value.empty()) forwarded.headers.emplace_back(name, value);
          forwarded.body = request.body;
          auto answer = utils::HttpClient::build({})->send(forwarded);
          testing::StubResponse response;
          response.status = static_cast<int>(answer->status);
          response.body = answer->body;
          return response;
        }) {}
  std::uint16_t port() const { return server_.port(); }
  std::vector<testing::StubRequest> requests() const { return server_.requests(); }

 private:
  testing::StubHttpServer server_;
};

// Writes one line for each series: statement index, name, tags, columns and number of rows. A dash
// stands for a series without tags, so a single group of cpu with one row reads 0: cpu
// {"host":"a"} ["time","usage"] 1.
std::vector<std::string> series_summary(const QueryResult& result) {
  std::vector<std::string> summary;
  for (std::size_t index = 0; index < result.results.size(); ++index) {
    const auto& item = result.results[index];
    // A statement that matched nothing has no series at all and still gets a line, which keeps the
    // indexes of later statements visible; the loop below then runs over an empty list.
    if (!item.series) summary.push_back(std::to_string(index) + ": none");
    for (const auto& series : item.series.value_or(std::vector<Series>{}))
      summary.push_back(std::to_string(index) + ": " + series.name + " " +
                        (series.tags ? Json(*series.tags).dump() : "-") + " " + Json(series.columns).dump() + " " +
                        std::to_string(series.values.size()));
  }
  return summary;
}

TEST(InfluxDB1ConnectionTest, EveryStatementAndSeriesKeepsItsShape) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto client = client_for(config_for(peer));
  Scratch database(client, "client_statements");
  // Each host has its own second, so the rows in the joined data can be told apart.
  database.write(
      "cpu,host=a usage=1 1000000000\ncpu,host=b usage=2 2000000000\ncpu,host=c usage=3 3000000000\n"
      "mem free=10i,total=20i 1000000000");
  struct Case {
    const char* name;
    std::string statement;
    std::vector<std::string> series;
    std::string data;
    std::string columns;
  };
  // The value for the page joins the rows of all series and statements into one data array, but
  // its columns are those of the first series. In the second case the row of mem therefore has
  // three values under two column names, while the result itself keeps both column lists.
  const Case cases[] = {
      {"three groups, all present",
       "SELECT usage FROM cpu GROUP BY host",
       {R"(0: cpu {"host":"a"} ["time","usage"] 1)", R"(0: cpu {"host":"b"} ["time","usage"] 1)",
        R"(0: cpu {"host":"c"} ["time","usage"] 1)"},
       R"([["1970-01-01T00:00:01Z",1],["1970-01-01T00:00:02Z",2],["1970-01-01T00:00:03Z",3]])",
       R"(["time","usage"])"},
      {"two statements, each with its own columns",
       "SELECT usage FROM cpu WHERE host = 'a'; SELECT * FROM mem",
       {R"(0: cpu - ["time","usage"] 1)", R"(1: mem - ["time","free","total"] 1)"},
       R"([["1970-01-01T00:00:01Z",1],["1970-01-01T00:00:01Z",10,20]])",
       R"(["time","usage"])"},
      {"nothing matches", "SELECT * FROM nothing_here", {"0: none"}, "[]", "[]"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto result = client->execute_query(row.statement, database.name());
    ASSERT_TRUE(result.has_value()) << result.error().render();
    EXPECT_EQ(series_summary(*result), row.series);
    auto value = query_result_to_value(*result);
    EXPECT_EQ(value["data"].dump(), row.data);
    EXPECT_EQ(value["columns"].dump(), row.columns);
    // The stored count has to agree with the rows actually held.
    EXPECT_EQ(result->row_count, result->data_row_count());
  }
}

TEST(InfluxDB1ConnectionTest, ChunkedAnswersReadAsThePlainAnswer) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto client = client_for(config_for(peer));
  Scratch database(client, "client_chunks");
  // Past the chunk size, in several series, with every kind of field.
  std::string lines;
  // The points spread over three hosts, each with its own time, so none replaces another. The
  // integers reach about 25 trillion, beyond 32 bits, and dividing by 7.0 gives fractions with
  // many digits, so a loss of precision would show in the comparison.
  for (int index = 0; index < 25'000; ++index)
    lines += fmt::format("m,host=h{} f={},i={}i,s=\"t{}\",b={} {}\n", index % 3, index / 7.0, index * 1'000'000'007ll,
                         index, index % 2 == 0 ? "true" : "false", 1'600'000'000'000'000'000ll + index * 1000ll);
  database.write(lines);
  auto driver = make_v1_driver(config_for(peer));
  ASSERT_TRUE(driver.has_value());
  // The first statement gives several series under one result, the second gives two results, so
  // both ways of joining partial answers are covered.
  for (const char* statement : {"SELECT * FROM m GROUP BY host", "SELECT * FROM m; SELECT count(f) FROM m"}) {
    SCOPED_TRACE(statement);
    auto chunked = client->execute_query(statement, database.name());
    auto plain = (*driver)->query({std::nullopt, statement, database.name(), QueryLanguage::InfluxQL});
    ASSERT_TRUE(chunked.has_value()) << chunked.error().render();
    ASSERT_TRUE(plain.has_value()) << plain.error().render();
    // Compares complete results, with names, tags, columns and values, and not just the number of
    // rows.
    EXPECT_EQ(chunked->results, plain->results);
    EXPECT_EQ(chunked->row_count, plain->row_count);
  }
}

TEST(InfluxDB1ConnectionTest, AnAnswerSentAsOneDocumentWithALengthReadsAsTheChunkedOne) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto client = client_for(config_for(peer));
  Scratch database(client, "client_one_document");
  // An answer of several MiB, past what the reader holds of one document.
  std::string lines;
  for (int index = 0; index < 120'000; ++index)
    lines += fmt::format("m,host=h{} f={},s=\"t{}\" {}\n", index % 3, index / 7.0, index,
                         1'600'000'000'000'000'000ll + index * 1000ll);
  database.write(lines);
  // In front of the server, a relay asks it for one plain document, which it sends on with a length.
  testing::StubHttpServer plain([port = peer.port](const testing::StubRequest& request) {
    // The target is rewritten before it is forwarded, so the client believes it asked for chunks
    // and has to cope with an answer that has none.
    std::string target = request.target;
    // The search text has 12 characters, which is the length replaced. The replacement does not
    // contain it, so searching again from the start comes to an end.
    for (auto at = target.find("chunked=true"); at != std::string::npos; at = target.find("chunked=true"))
      target.replace(at, 12, "chunked=false");
    utils::HttpRequest forwarded;
    forwarded.method = request.method == "POST" ? utils::HttpMethod::Post : utils::HttpMethod::Get;
    forwarded.url = fmt::format("http://127.0.0.1:{}{}", port, target);
    if (auto type = request.header("content-type"); !type.empty()) forwarded.headers.emplace_back("content-type", type);
    forwarded.body = request.body;
    auto answer = utils::HttpClient::build({})->send(forwarded);
    testing::StubResponse response;
    response.status = static_cast<int>(answer->status);
    response.body = answer->body;
    // The first newline has to be the last character of the body, which proves that the server
    // sent one document and not several, one per line.
    EXPECT_EQ(response.body.find('\n'), response.body.size() - 1) << "one document";
    return response;
  });
  // From here on, client talks to the server directly, while relayed and driver go through the
  // relay, so each comparison sets a chunked answer against a single document.
  auto relayed = client_for(config_for(plain.port()));
  auto driver = make_v1_driver(config_for(plain.port()));
  ASSERT_TRUE(driver.has_value());
  for (const char* statement : {"SELECT * FROM m", "SELECT * FROM m; SELECT count(f) FROM m GROUP BY host"}) {
    SCOPED_TRACE(statement);
    auto chunked = client->execute_query(statement, database.name());
    ASSERT_TRUE(chunked.has_value()) << chunked.error().render();
    // All 120,000 rows have to be in one series, so the pieces of the chunked answer were joined
    // before the comparison.
    ASSERT_EQ(chunked->results[0].series->at(0).values.size(), 120'000u);
    auto whole = relayed->execute_query(statement, database.name());
    ASSERT_TRUE(whole.has_value()) << whole.error().render();
    EXPECT_EQ(whole->results, chunked->results);
    EXPECT_EQ(whole->row_count, chunked->row_count);

    // As execute_query streams it: the first series goes on as it arrives, through either reader.
    const auto first = chunked->results[0].series->at(0).values.to_json();
    // Collects the rows over however many calls the sink receives; the size of a piece is not
    // checked, only the joined order.
    std::vector<Row> handed;
    const FirstSeriesSink sink(
        [&](const Series& piece) {
          for (const auto& row : piece.values.to_json()) handed.push_back(row);
          return true;
        },
        FirstSeriesSink::Use::Answer);
    auto streamed = relayed->execute_query_streamed(statement, database.name(), sink);
    ASSERT_TRUE(streamed.has_value()) << streamed.error().render();
    EXPECT_EQ(handed, first);
    // The rows went to the sink and are not kept a second time: the first series remains in the
    // result, with no values.
    EXPECT_TRUE(streamed->results[0].series->at(0).values.empty());
    ASSERT_EQ(streamed->results.size(), chunked->results.size());
    // Starts at 1, because result 0 gave its rows away and would not compare equal; the later
    // results have to be complete.
    for (std::size_t item = 1; item < chunked->results.size(); ++item)
      EXPECT_EQ(streamed->results[item], chunked->results[item]);
    // Without clearing, the rows of the next query would be added to those already there, 240,000
    // instead of 120,000.
    handed.clear();
    auto driven = (*driver)->query({std::nullopt, statement, database.name(), QueryLanguage::InfluxQL, &sink});
    ASSERT_TRUE(driven.has_value()) << driven.error().render();
    EXPECT_EQ(handed, first);
    // The count still includes the rows handed to the sink, although the result no longer holds
    // them.
    EXPECT_EQ(driven->row_count, chunked->row_count);
  }
}

TEST(InfluxDB1ConnectionTest, ReadsGoByGetWritesByPostAndCredentialsOnlyInTheHeader) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, true);
  // Everything the client sends passes through here, including the CREATE and DROP of the scratch
  // database.
  Relay relay(peer.port);
  auto client = client_for(config_for(relay.port(), peer.username, peer.password));
  Scratch database(client, "client_methods");
  database.write("cpu v=1 1");
  struct Case {
    const char* name;
    std::string statement;
    std::string method;
  };
  // The order matters: the third case creates cpu_copy, which the fourth drops. A text that mixes
  // a read and a write goes by POST as a whole, and a quoted name that spells a keyword does not
  // make it a write.
  const Case cases[] = {
      {"select", "SELECT * FROM cpu", "GET"},
      {"show in lower case", "show measurements", "GET"},
      {"select into writes", "SELECT * INTO cpu_copy FROM cpu", "POST"},
      {"a read then a write", "SELECT * FROM cpu; DROP MEASUREMENT cpu_copy", "POST"},
      {"a name that looks like a keyword", "SELECT \"into\" FROM cpu", "GET"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto before = relay.requests().size();
    auto result = client->execute_query(row.statement, database.name());
    ASSERT_TRUE(result.has_value()) << result.error().render();
    auto requests = relay.requests();
    // Exactly one more request for each text, so a text with two statements is not split and
    // nothing is sent twice.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, row.method);
  }
  // Looks at every request so far, the setup and the write included. The search is for plain text,
  // so a future query parameter whose name ends in p or u would also fail here.
  for (const auto& request : relay.requests()) {
    EXPECT_TRUE(request.header("authorization").starts_with("Basic ")) << request.target;
    EXPECT_EQ(request.target.find("p="), std::string::npos) << request.target;
    EXPECT_EQ(request.target.find("u="), std::string::npos) << request.target;
  }
}

TEST(InfluxDB1ConnectionTest, FailuresCarryTheServersOwnText) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto client = client_for(config_for(peer));
  auto syntax = client->execute_query("SELECT FROM WHERE", std::nullopt);
  ASSERT_FALSE(syntax.has_value());
  // Searching backwards from position 0 can match only at the beginning, so this is a prefix check
  // that leaves the rest of the server's message open.
  EXPECT_EQ(
      syntax.error().render().rfind("查询失败 (400 Bad Request): {\"error\":\"error parsing query: found FROM", 0), 0u)
      << syntax.error().render();
  auto missing = client->execute_query("SELECT * FROM cpu", "no_such_database");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().render().find("database not found: no_such_database"), std::string::npos)
      << missing.error().render();

  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string text;
  };
  // A failing status is quoted with its body as received, even when that is HTML. With status 200
  // the body decides: text that is not JSON fails in parsing, and a document with an error in
  // place of results fails one step later, under a different beginning.
  const Case cases[] = {
      {"a gateway's page", 502, "<html>bad gateway</html>", "查询失败 (502 Bad Gateway): <html>bad gateway</html>"},
      {"success that is not JSON", 200, "hello", "解析响应失败: "},
      {"success without results", 200, R"({"error":"shutting down"})", "解析查询结果失败: 查询错误: "},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    testing::StubHttpServer server([&](const testing::StubRequest&) {
      testing::StubResponse response;
      response.status = row.status;
      response.body = row.body;
      return response;
    });
    auto result = client_for(config_for(server.port()))->execute_query("SELECT 1", std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().render().rfind(row.text, 0), 0u) << result.error().render();
  }
}

//! What the client reads out of the server's answers, on each 1.x line (Debian's 1.6.7 and the
//! current one, whose answers hold more columns), with authentication on.
class InfluxDB1ConnectionOnEachLineTest : public ::testing::TestWithParam<testing::Influx1Line> {};

TEST_P(InfluxDB1ConnectionOnEachLineTest, ListingsNameEverySchemaObject) {
  TESSALINE_REQUIRE_INFLUXDB1_LINE(peer, GetParam());
  auto client = client_for(config_for(peer));
  Scratch database(client, "client_listings");
  // One field of each type: a plain number is a float, true a boolean, 3i an integer and a quoted
  // text a string.
  database.write("cpu,host=a,region=eu usage=1,up=true,n=3i,label=\"x\" 1\nmem free=1 1");
  auto databases = client->get_databases();
  ASSERT_TRUE(databases.has_value()) << databases.error().render();
  EXPECT_NE(std::ranges::find(*databases, "client_listings"), databases->end());
  EXPECT_EQ(client->get_measurements(database.name()).value(), (std::vector<std::string>{"cpu", "mem"}));
  auto policies = client->get_retention_policies(database.name());
  ASSERT_TRUE(policies.has_value()) << policies.error().render();
  // The server creates the policy autogen with the database; its shard duration of 168 hours is
  // seven days, in the server's own notation.
  ASSERT_EQ(policies->size(), 1u);
  EXPECT_EQ(policies->front().name, "autogen");
  EXPECT_TRUE(policies->front().is_default);
  EXPECT_EQ(policies->front().shard_group_duration, "168h0m0s");
  auto tags = tag_keys(*client->influx_driver(), database.name(), "cpu");
  ASSERT_TRUE(tags.has_value());
  ASSERT_EQ(tags->size(), 2u);
  EXPECT_EQ((*tags)[0].name, "host");
  EXPECT_EQ((*tags)[1].name, "region");
  auto fields = field_keys(*client->influx_driver(), database.name(), "cpu");
  ASSERT_TRUE(fields.has_value());
  // The fields come sorted by name, not in the order in which they were written: label, n, up,
  // usage.
  std::vector<std::pair<std::string, FieldType>> seen;
  for (const auto& field : *fields) seen.emplace_back(field.name, field.field_type);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, FieldType>>{{"label", FieldType::String},
                                                                  {"n", FieldType::Integer},
                                                                  {"up", FieldType::Boolean},
                                                                  {"usage", FieldType::Float}}));
  // Accepts an error as well as an empty list, so long as no measurements are invented for an
  // unknown database.
  auto gone = client->get_measurements("no_such_database");
  EXPECT_TRUE(!gone.has_value() || gone->empty());
}

TEST_P(InfluxDB1ConnectionOnEachLineTest, TreeNamesWithUnderscoresAndSlashesReadBack) {
  TESSALINE_REQUIRE_INFLUXDB1_LINE(peer, GetParam());
  auto client = client_for(config_for(peer));
  // The names hold the characters that also separate the parts of an id: an underscore in the
  // database, and both a slash and an underscore in one measurement.
  Scratch database(client, "my_db");
  database.write("cpu_load,host=a usage=1 1\na/b_c,host=b free=2i 1");
  EXPECT_TRUE(client->get_tree_nodes()->empty()) << "the tree starts at the connection node";
  auto roots = client->get_tree_children("c1", "connection", std::nullopt);
  ASSERT_TRUE(roots.has_value()) << roots.error().render();
  auto root = std::ranges::find_if(*roots, [](const TreeNode& node) { return node.name == "my_db"; });
  ASSERT_NE(root, roots->end());
  // The database is the last part of this id, so its underscore stays plain; in the measurement id
  // further down it has to be %5F.
  EXPECT_EQ(root->id, "c1/db_my_db");
  auto internal = std::ranges::find_if(*roots, [](const TreeNode& node) { return node.name == "_internal"; });
  // The server's own database is checked only where the server lists it.
  if (internal != roots->end()) {
    EXPECT_EQ(internal->id, "c1/db__internal");
    EXPECT_EQ(internal->node_type, TreeNodeType::SystemDatabase);
  }

  // The page sends back only the id and the type of a database: no metadata.
  auto children = client->get_tree_children(root->id, "database", std::nullopt);
  ASSERT_TRUE(children.has_value());
  std::vector<std::string> names;
  for (const auto& node : *children) names.push_back(tree_node_type_name(node.node_type).data() + (": " + node.name));
  // The measurements are sorted, so a/b_c is at index 0 and cpu_load at index 1; the expansions
  // below use these positions.
  EXPECT_EQ(names, (std::vector<std::string>{"measurement: a/b_c", "measurement: cpu_load"}));
  EXPECT_EQ((*children)[1].id, "c1/measurement_my%5Fdb_cpu_load");
  // Id and metadata are passed back as they were received, the way a page would do it. One tag and
  // one field make two children, the field second, and 2i makes it an integer.
  auto slashed = client->get_tree_children((*children)[0].id, "measurement", (*children)[0].metadata);
  ASSERT_TRUE(slashed.has_value());
  ASSERT_EQ(slashed->size(), 2u);
  EXPECT_EQ((*slashed)[1].name, "free");
  EXPECT_EQ((*slashed)[1].metadata["field_type"], "integer");
  auto measurement = client->get_tree_children((*children)[1].id, "measurement", (*children)[1].metadata);
  ASSERT_TRUE(measurement.has_value());
  names.clear();
  for (const auto& node : *measurement)
    names.push_back(tree_node_type_name(node.node_type).data() + (": " + node.name));
  EXPECT_EQ(names, (std::vector<std::string>{"tag: host", "field: usage"}));
  EXPECT_EQ((*measurement)[1].metadata["field_type"], "float");
  EXPECT_EQ((*measurement)[1].metadata["database"], "my_db");

  // Node types are compared with their case, and one that cannot be expanded gives an empty list,
  // not an error.
  EXPECT_TRUE(client->get_tree_children("c1", "Connection", std::nullopt)->empty());
  EXPECT_TRUE(client->get_tree_children("x", "retention_policy", std::nullopt)->empty());
}

// Runs every parameterised test once for each server line and puts the line's name into the test
// name, so a failure shows which server it belongs to.
INSTANTIATE_TEST_SUITE_P(Lines, InfluxDB1ConnectionOnEachLineTest,
                         ::testing::Values(testing::Influx1Line::Debian, testing::Influx1Line::Current),
                         [](const auto& info) { return std::string(testing::influx1_line_name(info.param)); });

TEST(InfluxDB1ConnectionTest, WritesCountPointsAndKeepTheServersRefusal) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto client = client_for(config_for(peer));
  Scratch database(client, "client_writes");
  // Empty lines and lines of spaces between the points must not fail the write. The three points
  // have different times, so the count has to be 3; with equal times they would replace one
  // another.
  database.write("cpu v=1 1\n\n  \ncpu v=2 2\n\ncpu v=3 3\n");
  auto counted = client->execute_query("SELECT count(v) FROM cpu", database.name());
  ASSERT_TRUE(counted.has_value());
  // The count covers no stated time range, so the server gives it the time of the epoch.
  EXPECT_EQ(query_result_to_value(*counted)["data"].dump(), R"([["1970-01-01T00:00:00Z",3]])");
  auto refused = client->write_line_protocol(database.name(), "cpu v=");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().render().rfind("写入失败 (400 Bad Request): {\"error\":\"unable to parse", 0), 0u)
      << refused.error().render();
}

// A server that cannot tell its generation when the connection is made gets the driver its
// settings point to; the first test it answers asks it again, and the driver it names stays.
TEST(InfluxDB1ConnectionTest, AServerThatCouldNotTellIsAskedAgainOnceItAnswers) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  // The test changes this flag while the relay's handler reads it during requests, hence the
  // atomic. It is declared before the relay and so is destroyed after it, which keeps the
  // handler's reference valid.
  std::atomic<bool> up{false};
  testing::StubHttpServer relay([&up, port = peer.port](const testing::StubRequest& request) {
    testing::StubResponse response;
    // While the flag is off, each request gets a bare 404 without a version header, so nothing in
    // the answer tells the generation.
    if (!up) {
      response.status = 404;
      return response;
    }
    utils::HttpRequest forwarded;
    forwarded.method = request.method == "POST" ? utils::HttpMethod::Post : utils::HttpMethod::Get;
    forwarded.url = fmt::format("http://127.0.0.1:{}{}", port, request.target);
    forwarded.body = request.body;
    auto answer = utils::HttpClient::build({})->send(forwarded);
    if (!answer) {
      response.status = 502;
      return response;
    }
    response.status = static_cast<int>(answer->status);
    response.body = answer->body;
    // The header with the server's version has to be passed on explicitly, since status and body
    // alone do not carry it.
    if (auto version = answer->header("X-Influxdb-Version"))
      response.headers.emplace_back("X-Influxdb-Version", std::string(*version));
    return response;
  });
  auto config = config_for(relay.port());
  // Leaves only the 2.x settings as a hint, which makes the first choice of driver a wrong one for
  // the server behind the relay.
  config.version.reset();
  config.v2_config = utils::InfluxDBV2Config{"token", "org", std::nullopt, false};
  auto client = client_for(config);
  EXPECT_EQ(client->influx_driver()->info().kind, InfluxVersion::V2) << "2.x settings point to the 2.x driver";
  EXPECT_FALSE(client->test_connection().has_value()) << "nothing answers yet";
  // A failed test must not change the driver.
  EXPECT_EQ(client->influx_driver()->info().kind, InfluxVersion::V2);

  up = true;
  auto tested = client->test_connection();
  ASSERT_TRUE(tested.has_value()) << tested.error().render();
  // The driver is asked for anew at each check, because a successful connection test can replace
  // it.
  EXPECT_EQ(client->influx_driver()->info().kind, InfluxVersion::V1);
  // Created only after the change, since its statements are InfluxQL for the 1.x server.
  Scratch database(client, "provisional_driver");
  auto databases = client->get_databases();
  ASSERT_TRUE(databases.has_value()) << databases.error().render();
  EXPECT_NE(std::ranges::find(*databases, "provisional_driver"), databases->end()) << "listed the 1.x way";
}

TEST(InfluxDB1ConnectionTest, ConnectionTestNamesEachFailure) {
  TESSALINE_REQUIRE_INFLUXDB1(auth, true);
  TESSALINE_REQUIRE_INFLUXDB1(open, false);
  testing::BareTcpListener silent;
  // The ping succeeds and everything else is refused, so the failure has to come from a request
  // that follows the ping.
  testing::StubHttpServer forbidden([](const testing::StubRequest& request) {
    testing::StubResponse response;
    response.status = request.target.starts_with("/ping") ? 204 : 403;
    response.body = R"({"error":"forbidden"})";
    return response;
  });
  testing::StubHttpServer missing([](const testing::StubRequest&) {
    testing::StubResponse response;
    response.status = 404;
    return response;
  });
  // A probe's answer is a few lines; one that goes on and on ends the probe.
  testing::StubHttpServer flooding([](const testing::StubRequest&) {
    testing::StubResponse response;
    // 3 shifted by 20 bits is 3 MiB. Sent in chunks, the answer does not announce its length, so
    // the limit has to take effect while reading.
    response.body = std::string(3 << 20, 'x');
    response.chunked = true;
    return response;
  });
  // Works on its own copy of the configuration and cuts the timeout from 10 seconds to 1, because
  // the silent listener always uses it up in full.
  auto quick = [](utils::ConnectionConfig config) {
    config.timeout = 1;
    return config;
  };
  struct Case {
    const char* name;
    utils::ConnectionConfig config;
    std::string text;  // the failure's beginning; empty for a pass
  };
  // The name auth_slot comes from the macro that declared auth above. A wrong password and missing
  // credentials lead to the same message. The texts for the closed port and the timeout stop
  // before the port number and the milliseconds, which differ from run to run.
  const Case cases[] = {
      {"right credentials", config_for(*auth_slot), ""},
      {"no authentication on an open server", config_for(open.port), ""},
      {"wrong password", config_for(auth.port, auth.username, std::string("wrong")), "认证失败: 用户名或密码错误"},
      {"no credentials on a server that wants them", config_for(auth.port), "认证失败: 用户名或密码错误"},
      // The library's own words; the connection manager adds the advice.
      {"closed port", config_for(testing::closed_loopback_port()), "Failed to connect to 127.0.0.1 port "},
      {"silent listener", quick(config_for(silent.port())), "Operation timed out after "},
      {"permission refused", config_for(forbidden.port()), "连接测试失败 (403 Forbidden): {\"error\":\"forbidden\"}"},
      {"no such service", config_for(missing.port()), "连接测试失败 (404 Not Found)"},
      {"endless answer", config_for(flooding.port()), "解析响应失败: "},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto tested = client_for(row.config)->test_connection();
    // An empty expected text means that the test has to pass. It needs its own branch, since an
    // empty prefix would match any error.
    if (row.text.empty()) {
      EXPECT_TRUE(tested.has_value()) << tested.error().render();
    } else {
      ASSERT_FALSE(tested.has_value());
      EXPECT_EQ(tested.error().render().rfind(row.text, 0), 0u) << tested.error().render();
    }
  }
}

}  // namespace
}  // namespace tessaline::database::influxdb
