// The query commands through the dispatcher against the real peers: crafted texts that must leave
// the server as it was, and the servers' own error texts in the answer and the history.
#include <unistd.h>

#include "commands/query_fixture.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands {
namespace {

using namespace query_tests;

// Every crafted text runs with every switch off; the guard must read it as the server does, so
// that nothing it hides in a regex, a comment, a string or a name ever runs.
TEST_F(QueryCommandsTest, CraftedTextsLeaveTheServerAsItWas) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  connect(influx1_config("c1", peer.port));
  const std::string db = "query41_guard";
  const std::string victim = "query41_victim";
  ASSERT_TRUE(query("c1", "CREATE DATABASE " + db).resolved);
  ASSERT_TRUE(query("c1", "CREATE DATABASE " + victim).resolved);
  ASSERT_TRUE(query("c1", "INSERT cpu,host=a value=1 1000000000\nINSERT cpu,host=b value=2 2000000000", db).resolved);
  const auto points = count_points("c1", db);
  ASSERT_EQ(points, 2u);
  ASSERT_THAT(databases("c1"), ::testing::IsSupersetOf({db, victim}));
  struct Row {
    const char* name;
    std::string statement;
    bool runs;  //!< valid InfluxQL that must run; otherwise refused by the guard
  };
  const Row rows[] = {
      {"quote in a regex", "SELECT * FROM cpu WHERE host =~ /a'/; DROP DATABASE " + victim, false},
      {"escaped slash in a regex", "SELECT * FROM cpu WHERE host =~ /a\\/'/;DROP DATABASE " + victim, false},
      {"regex after FROM", "SELECT * FROM /c'pu/; DELETE FROM cpu", false},
      {"quote in a line comment", "SELECT * FROM cpu -- it's\n; DROP DATABASE " + victim, false},
      {"quote in a block comment", "SELECT * FROM cpu /* it's */; DELETE FROM cpu", false},
      {"separator in a quoted name", "SELECT * FROM \"a;b\"; drop database " + victim, false},
      {"mixed case", "select * from cpu; DrOp MeAsUrEmEnT cpu", false},
      {"after a string", "SELECT * FROM cpu WHERE host = 'x'; DELETE FROM cpu", false},
      {"comment before a drop", "-- x\nDROP DATABASE " + victim, false},
      {"comment before a delete", "/* x */ DELETE FROM cpu", false},
      {"empty statements between", "SHOW DATABASES;;DROP DATABASE " + victim, false},
      {"several statements", "SHOW MEASUREMENTS; SHOW SERIES; DROP SERIES FROM cpu", false},
      {"subquery", "SELECT mean(value) FROM (SELECT value FROM cpu)", true},
      {"pipe in a string", "SELECT * FROM cpu WHERE host = 'a|>b'", true},
      {"range call in a string", "SELECT * FROM cpu WHERE host = 'range(x) FROM(y)'", true},
      {"regex holding a quote", "SELECT * FROM cpu WHERE host =~ /a'/", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = query("c1", row.statement, db);
    if (row.runs) {
      EXPECT_TRUE(answer.resolved) << answer.text;
    } else {
      EXPECT_FALSE(answer.resolved);
      EXPECT_THAT(answer.text, StartsWith("查询验证失败: "));
    }
    // validate_query reads the text exactly as the guard of execute_query did (it knows no
    // switches, so a text refused only by a switch passes it).
    auto validated = call("validate_query", {{"query", row.statement}, {"language", "influxql"}});
    ASSERT_TRUE(validated.resolved) << validated.text;
    bool by_switch = answer.text.find("已被禁用") != std::string::npos;
    EXPECT_EQ(Json::parse(validated.text)["valid"], row.runs || by_switch);
    // Only this test's databases: the tests beside it make and drop their own on the shared server.
    EXPECT_THAT(databases("c1"), ::testing::IsSupersetOf({db, victim}));
    EXPECT_EQ(count_points("c1", db), points);
  }
}

TEST_F(QueryCommandsTest, ServerErrorTextsReachTheAnswerAndTheHistory) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  connect(influx1_config("c1", peer.port));
  // A name of this process's own: the server is shared with the other tests of the run.
  const std::string db = "query41_texts_" + std::to_string(::getpid());
  ASSERT_TRUE(query("c1", "CREATE DATABASE " + db).resolved);
  ASSERT_TRUE(query("c1", "DROP SERIES FROM cpu", db).resolved == false) << "drops stay refused";
  // rowCount counts the points written: blank and comment lines are none.
  auto written = query("c1", "INSERT cpu,host=a value=1 1000000000\n\n# two points\ncpu,host=b value=2 1000000000", db);
  ASSERT_TRUE(written.resolved) << written.text;
  EXPECT_EQ(Json::parse(written.text)["rowCount"], 2);
  ASSERT_TRUE(query("c1", "CREATE USER query41_user WITH PASSWORD 'first-pw'").resolved);
  allow_deletes();
  struct Row {
    const char* name;
    std::string statement;
    std::optional<std::string> database;
    std::string text;
  };
  const Row rows[] = {
      {"missing retention policy", "SELECT * FROM \"" + db + "\".\"nosuchrp\".\"cpu\"", db,
       "查询执行失败: 解析查询结果失败: 查询错误: retention policy not found: nosuchrp"},
      {"existing user", "CREATE USER query41_user WITH PASSWORD 'other-pw'", std::nullopt,
       "查询执行失败: 解析查询结果失败: 查询错误: user already exists"},
      {"missing database", "SELECT * FROM cpu", std::string("query41_nosuchdb"),
       "查询执行失败: 解析查询结果失败: 查询错误: database not found: query41_nosuchdb"},
      // The server names the shard it refused in ("shard 5: fields not supported ...").
      {"refused delete", "DELETE FROM cpu WHERE value > 0", db,
       "DELETE执行失败\n\n可能的原因：\n1. WHERE 条件使用了 field（只能使用 tag 和 time）\n2. 语法错误\n3. "
       "数据库连接问题\n\n错误详情: 解析查询结果失败: 查询错误: shard *: fields not supported in WHERE clause during "
       "deletion"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = query("c1", row.statement, row.database);
    EXPECT_FALSE(answer.resolved);
    auto star = row.text.find('*');
    if (star == std::string::npos) {
      EXPECT_EQ(answer.text, row.text);
    } else {
      EXPECT_THAT(answer.text, StartsWith(row.text.substr(0, star)));
      EXPECT_THAT(answer.text, ::testing::EndsWith(row.text.substr(star + 1)));
    }
    EXPECT_EQ(last_history_error(), answer.text);
  }
}

//! What the server itself answers to a statement it refuses: its status and its own "error" (1.x)
//! or "message" (2.x) words, asked over HTTP without the program.
std::pair<int, std::string> refusal_of(const std::string& url, utils::HttpHeaders headers, std::string body) {
  auto http = utils::HttpClient::build({}).value();
  utils::HttpRequest request{.method = utils::HttpMethod::Post, .url = url};
  request.headers = std::move(headers);
  request.body = std::move(body);
  auto response = http.send(request);
  EXPECT_TRUE(response.has_value()) << url;
  if (!response) return {0, {}};
  auto document = Json::parse(response->body, nullptr, false);
  for (const char* key : {"error", "message"})
    if (document.is_object() && document.contains(key)) return {response->status, document[key].get<std::string>()};
  return {response->status, response->body};
}

// A refused statement's history entry keeps its failure's record beside its text: the server's
// own words (what the server answers when asked directly), not its raw answer, survive a restart
// and reach the page through get_query_history.
TEST_F(QueryCommandsTest, ARefusedStatementsHistoryKeepsTheServersWords) {
  struct Row {
    const char* name;
    std::string connection;
    std::string statement;
    std::optional<std::string> database;
    Json extra;
    std::pair<int, std::string> direct;  //!< the server's status and words; 0 where asked only through its RPC
  };
  std::vector<Row> rows;
  if (const auto& peer = testing::influxdb1_peer(false)) {
    connect(influx1_config("c1", peer->port));
    const std::string db = "query74_refused";
    ASSERT_TRUE(query("c1", "CREATE DATABASE " + db).resolved);
    const std::string base = fmt::format("http://127.0.0.1:{}", peer->port);
    for (std::string statement : {"SELECT value FROM cpu WHERE", "SELECT * FRM cpu"})
      rows.push_back({"1.x", "c1", statement, db, Json::object(),
                      refusal_of(base + "/query?db=" + db, {{"Content-Type", "application/x-www-form-urlencoded"}},
                                 "q=" + utils::percent_encode(statement))});
  }
  if (const auto& peer = testing::influxdb2_peer()) {
    connect(influx2_config(*peer));
    const std::string flux = "from(bucket: \"" + peer->bucket + "\") |> range(start: -1h) |> nosuch()";
    rows.push_back({"2.x",
                    "c2",
                    flux,
                    std::nullopt,
                    {{"language", "flux"}},
                    refusal_of(fmt::format("http://127.0.0.1:{}/api/v2/query?org={}", peer->port,
                                           utils::percent_encode(peer->org)),
                               {{"Authorization", "Token " + peer->token}, {"Content-Type", "application/json"}},
                               Json{{"query", flux}, {"type", "flux"}}.dump())});
  }
  if (const auto& peer = testing::iotdb_peer()) {
    auto config = testing::iotdb_connection(*peer, "io");
    ASSERT_TRUE(service_->create_connection(config));
    ASSERT_TRUE(call("connect_to_database", {{"connectionId", "io"}}).resolved);
    rows.push_back({"IoTDB", "io", "SELECT s1 FRM root.nosuch.d1", std::nullopt, Json::object(), {0, {}}});
  }
  if (rows.empty()) GTEST_SKIP() << "no database peer is running";

  std::vector<std::pair<std::string, Json>> kept;  // each statement and the record its answer carried
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.statement);
    auto answer = query(row.connection, row.statement, row.database, row.extra);
    ASSERT_FALSE(answer.resolved);
    const auto record = Json::parse(answer.record, nullptr, false);
    ASSERT_TRUE(record.is_object()) << answer.record;
    const auto detail = record.value("detail", Json::object());
    const auto words = detail.value("server", "");
    if (row.direct.first != 0) {
      EXPECT_EQ(row.direct.first, 400) << row.direct.second;
      EXPECT_EQ(words, row.direct.second);
      EXPECT_EQ(detail.value("status", 0), row.direct.first);
    }
    EXPECT_FALSE(words.empty()) << record.dump();
    EXPECT_FALSE(words.starts_with("{")) << "the server's words, not its raw answer: " << words;
    EXPECT_EQ(last_history_error(), answer.text) << "the text stays as it was";
    kept.emplace_back(row.statement, std::move(record));
  }

  start();  // the records come back from "query_history.json"
  auto listed = Json::parse(call("get_query_history", {{"limit", 10}}).text);
  ASSERT_GE(listed.size(), kept.size());
  for (std::size_t index = 0; index < kept.size(); ++index) {
    const auto& [statement, record] = kept[kept.size() - 1 - index];  // newest first
    SCOPED_TRACE(statement);
    EXPECT_EQ(listed[index]["query"], statement);
    EXPECT_EQ(listed[index]["success"], false);
    EXPECT_EQ(listed[index]["failure"], record);
  }
}

TEST_F(QueryCommandsTest, AFluxErrorOfTheRealServerReachesTheAnswer) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  connect(influx2_config(peer));
  auto answer =
      query("c2", "from(bucket: \"query41-nosuchbucket\") |> range(start: -1h)", std::nullopt, {{"language", "flux"}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_THAT(answer.text, StartsWith("查询执行失败: "));
  EXPECT_THAT(answer.text, HasSubstr("query41-nosuchbucket"));
  EXPECT_EQ(last_history_error(), answer.text);
  // A Flux text in a connection that speaks Flux: a "|>" inside a string changes nothing.
  auto buckets =
      query("c2", "buckets() |> filter(fn: (r) => r.name != \"a|>b\")", std::nullopt, {{"language", "flux"}});
  EXPECT_TRUE(buckets.resolved) << buckets.text;
}

}  // namespace
}  // namespace tessaline::commands
