// The query commands as the page calls them, through the dispatcher, against the real servers:
// the guard reads crafted texts as the server does, the server's own error texts reach the answer
// and the history, passwords stay out of every file, and a connection change that cannot be saved
// changes nothing.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/influxdb/flux.hpp"
#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb2_peer.hpp"
#include "peers/iotdb_peer.hpp"
#include "services/connection_service.hpp"
#include "services/performance_stats.hpp"
#include "services/query/database_statement_client.hpp"
#include "services/query/query_execution.hpp"
#include "services/query/query_history.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/settings_file.hpp"
#include "support/ipc_harness.hpp"
#include "support/query_answer.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/http_client.hpp"
#include "utils/persistence.hpp"

namespace tessaline::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::TempDir;
using utils::Json;

Json influx1_config(const std::string& id, std::uint16_t port) {
  return {{"id", id},     {"name", id},   {"host", "127.0.0.1"},    {"port", port},
          {"ssl", false}, {"timeout", 5}, {"connectionTimeout", 5}, {"version", "1.x"}};
}

//! A 2.x connection "c2" that speaks Flux.
template <class Peer>
Json influx2_config(const Peer& peer) {
  return {{"id", "c2"},
          {"name", "two"},
          {"host", "127.0.0.1"},
          {"port", peer.port},
          {"ssl", false},
          {"timeout", 10},
          {"version", "2.x"},
          {"defaultQueryLanguage", "flux"},
          {"v2Config", {{"apiToken", peer.token}, {"organization", peer.org}, {"v1CompatibilityApi", false}}}};
}

class QueryCommandsTest : public ::testing::Test {
 protected:
  QueryCommandsTest()
      : home_("HOME", root_.path().string()),
        config_home_("XDG_CONFIG_HOME", (root_.path() / "config").string()),
        data_home_("XDG_DATA_HOME", (root_.path() / "data").string()),
        cache_home_("XDG_CACHE_HOME", (root_.path() / "cache").string()) {
    start();
  }

  //! A start of the program on the same files.
  void start() {
    ipc_.reset();
    history_.reset();
    service_ = services::ConnectionService::create_at(connections_file(), testing::test_cipher());
    (void)service_->load_from_file();
    auto persistence =
        std::make_shared<services::settings::PersistenceStorage>(utils::PersistenceManager::create().value());
    history_ = std::make_shared<services::query::QueryHistoryStorage>(
        std::make_shared<services::query::StoreFile>(persistence, std::string(services::query::QUERY_HISTORY_FILE)));
    settings_ = std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings());
    ipc_ = std::make_unique<testing::IpcHarness>();
    ipc_->manage(service_);
    ipc_->manage(settings_);
    ipc_->manage(std::make_shared<services::PerformanceStats>());
    ipc_->manage(history_);
  }

  std::filesystem::path connections_file() const { return root_.path() / "config" / "tessaline" / "connections.json"; }

  testing::Answer call(const std::string& command, Json args) { return ipc_->call(command, std::move(args)); }

  //! `points` points of cpu over two hosts, a number and a text each, written to `db` on c1.
  void write_cpu_points(const std::string& db, int points) {
    std::string lines;
    for (int index = 0; index < points; ++index)
      lines += fmt::format("cpu,host=h{} value={},text=\"t {}\" {}\n", index % 2, index * 0.5, index,
                           1'000'000'000LL + index * 1'000'000'000LL);
    auto inserted = call("write_data", {{"request",
                                         {{"connection_id", "c1"},
                                          {"database", db},
                                          {"measurement", "cpu"},
                                          {"format", "LineProtocol"},
                                          {"data", lines}}}});
    ASSERT_TRUE(inserted.resolved) << inserted.text.substr(0, 500);
  }
  //! execute_query for the connection; the answer text, or the failure text. `streams`: the answer
  //! may come in pieces, as the shells take it.
  testing::Answer query(const std::string& id, const std::string& statement,
                        std::optional<std::string> database = std::nullopt, Json extra = Json::object(),
                        bool streams = false) {
    Json request = {{"connectionId", id}, {"query", statement}};
    if (database) request["database"] = *database;
    request.update(extra);
    return ipc_->call("execute_query", {{"request", request}}, {.streams = streams});
  }
  testing::Answer query_streamed(const std::string& id, const std::string& statement,
                                 std::optional<std::string> database = std::nullopt, Json extra = Json::object()) {
    return query(id, statement, std::move(database), std::move(extra), true);
  }
  void connect(const Json& config) {
    ASSERT_TRUE(call("create_connection", {{"config", config}}).resolved);
    auto connected = call("connect_to_database", {{"connectionId", config["id"]}});
    ASSERT_TRUE(connected.resolved) << connected.text;
  }
  void allow_deletes() {
    auto settings = settings_->lock();
    (**settings).security.controller.allow_delete_statements = true;
  }
  //! The error of the newest history entry.
  std::string last_history_error() {
    auto entries = history_->list(std::nullopt, 1, 0).value();
    return entries.empty() || !entries[0].error ? std::string() : *entries[0].error;
  }
  std::uint64_t count_points(const std::string& id, const std::string& database) {
    auto counted = query(id, "SELECT count(value) FROM cpu", database);
    EXPECT_TRUE(counted.resolved) << counted.text;
    auto value = Json::parse(counted.text);
    const auto& series = value["results"][0]["series"];
    return series.is_array() && !series.empty() ? series[0]["values"][0][1].get<std::uint64_t>() : 0;
  }
  std::vector<std::string> databases(const std::string& id) {
    auto listed = query(id, "SHOW DATABASES");
    EXPECT_TRUE(listed.resolved) << listed.text;
    // Parsed apart from the loop: a range over a part of a temporary outlives the temporary.
    const auto answer = Json::parse(listed.text);
    std::vector<std::string> names;
    for (const auto& row : answer["results"][0]["series"][0]["values"]) names.push_back(row[0]);
    std::ranges::sort(names);
    return names;
  }

  TempDir root_;
  testing::ScopedEnv home_, config_home_, data_home_, cache_home_;
  std::shared_ptr<services::ConnectionService> service_;
  std::shared_ptr<services::settings::SettingsStorage> settings_;
  std::shared_ptr<services::query::QueryHistoryStorage> history_;
  std::unique_ptr<testing::IpcHarness> ipc_;
};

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
  const std::string db = "query41_texts";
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
    for (std::string statement : {"SELECT value FROM cpu WHERE", "SELEC 1"})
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

//! How often `part` occurs in `text`.
//! The answer with its execution time and message times left out, which differ from one run to the
//! next.
std::string timeless(std::string text) {
  static const std::regex TIME(R"("executionTime":\d+)");
  static const std::regex STAMP(R"("timestamp":"[^"]*")");
  return std::regex_replace(std::regex_replace(text, TIME, R"("executionTime":0)"), STAMP, R"("timestamp":"")");
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The answer holds each row once, in its series; "data" read as the page reads it is those rows.
TEST_F(QueryCommandsTest, AnswersHoldEachRowOnce) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  connect(influx1_config("c1", peer.port));
  const std::string db = "query62_once";
  ASSERT_TRUE(query("c1", "CREATE DATABASE " + db).resolved);
  ASSERT_TRUE(
      query(
          "c1",
          "INSERT cpu,host=a value=1.25 1000000000\ncpu,host=b value=2.5 2000000000\ncpu,host=a value=3.75 3000000000",
          db)
          .resolved);
  auto grouped = query("c1", "SELECT value FROM cpu GROUP BY host", db);
  ASSERT_TRUE(grouped.resolved) << grouped.text;
  for (const char* value : {"1.25", "2.5", "3.75"}) EXPECT_EQ(occurrences(grouped.text, value), 1u) << value;
  auto read = testing::as_the_page_reads(Json::parse(grouped.text));
  EXPECT_EQ(read["data"], Json::parse(R"([["1970-01-01T00:00:01Z",1.25],["1970-01-01T00:00:03Z",3.75],)"
                                      R"(["1970-01-01T00:00:02Z",2.5]])"));
  EXPECT_EQ(read["columns"], Json({"time", "value"}));
  EXPECT_EQ(read["rowCount"], 3);
}

TEST_F(QueryCommandsTest, FluxAnswersHoldEachRowOnce) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  connect(influx2_config(peer));
  auto answer =
      query("c2", "import \"array\"\narray.from(rows: [{v: 4.125}, {v: 5.5}])", std::nullopt, {{"language", "flux"}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(occurrences(answer.text, "4.125"), 1u);
  auto read = testing::as_the_page_reads(Json::parse(answer.text));
  // The annotation column is no data; "result" and "table" are.
  EXPECT_EQ(read["data"], Json::parse(R"([["_result",0,4.125],["_result",0,5.5]])"));
  EXPECT_EQ(read["columns"], Json({"result", "table", "v"}));
}

// A Flux statement on a 1.x connection goes to the server's Flux endpoint when it has Flux on; a
// server without Flux (1.6.7) or with it off says so.
TEST_F(QueryCommandsTest, FluxOnAOneXConnection) {
  TESSALINE_REQUIRE_INFLUXDB1_CURRENT(current, true);
  TESSALINE_REQUIRE_INFLUXDB1_CURRENT(off, false);
  TESSALINE_REQUIRE_INFLUXDB1(debian, false);
  auto with_login = [](Json config, const testing::InfluxDb1Peer& peer) {
    config["username"] = *peer.username;
    config["password"] = *peer.password;
    return config;
  };
  connect(with_login(influx1_config("v13", current.port), current));
  connect(with_login(influx1_config("off", off.port), off));
  connect(influx1_config("v16", debian.port));
  const Json flux = {{"language", "flux"}};
  auto answer = query("v13", "import \"array\"\narray.from(rows: [{v: 4.125}, {v: 5.5}])", std::nullopt, flux);
  ASSERT_TRUE(answer.resolved) << answer.text;
  auto read = testing::as_the_page_reads(Json::parse(answer.text));
  EXPECT_EQ(read["data"], Json::parse(R"([["_result",0,4.125],["_result",0,5.5]])"));
  EXPECT_EQ(read["columns"], Json({"result", "table", "v"}));

  for (auto [id, said] : {std::pair{"off", "服务器未启用 Flux 查询 (403 Forbidden): Flux query service disabled."},
                          std::pair{"v16", "服务器未启用 Flux 查询 (404 Not Found): 404 page not found"}}) {
    SCOPED_TRACE(id);
    auto refused = query(id, "buckets()", std::nullopt, flux);
    EXPECT_FALSE(refused.resolved);
    EXPECT_THAT(refused.text, ::testing::HasSubstr(said));
  }
  // The same text in InfluxQL stays InfluxQL, as the connection speaks it.
  auto influxql = query("v16", "buckets()");
  EXPECT_FALSE(influxql.resolved);
  EXPECT_THAT(influxql.text, ::testing::HasSubstr("error parsing query"));
}

// An answer sent in pieces as the server's chunks arrive is the answer sent whole, byte for byte,
// whatever the statement answers: many chunks of one series, several series, several
// statements, no series, an error inside the answer, a refusal.
TEST_F(QueryCommandsTest, StreamedAnswersAreTheWholeAnswers) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  connect(influx1_config("c1", peer.port));
  const std::string db = "query62_streamed";
  ASSERT_TRUE(query("c1", "CREATE DATABASE " + db).resolved);
  constexpr int POINTS = 40'000;  // four of the server's chunks, more than one piece of answer
  ASSERT_NO_FATAL_FAILURE(write_cpu_points(db, POINTS));
  const struct {
    const char* name;
    std::string statement;
    std::size_t least_pieces;
  } cases[] = {
      {"one long series", "SELECT * FROM cpu", 2},
      {"several series", "SELECT value FROM cpu GROUP BY host", 1},
      {"two statements", "SELECT value FROM cpu WHERE host = 'h0'; SELECT count(value) FROM cpu", 1},
      {"a first statement without series", "SELECT * FROM nothing_here; SELECT value FROM cpu", 0},
      {"no series", "SELECT * FROM nothing_here", 0},
      {"an error in the answer", "SELECT value FROM cpu WHERE time > now() GROUP BY time(1ns)", 0},
      {"refused by the server", "SELEC value FROM cpu", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto whole = query("c1", test.statement, db);
    auto streamed = query_streamed("c1", test.statement, db);
    EXPECT_EQ(streamed.resolved, whole.resolved);
    EXPECT_GE(streamed.pieces, test.least_pieces);
    EXPECT_TRUE(timeless(streamed.text) == timeless(whole.text)) << streamed.text.substr(0, 300) << "\n"
                                                                 << whole.text.substr(0, 300);
  }
  auto streamed = query_streamed("c1", "SELECT * FROM cpu", db);
  EXPECT_EQ(Json::parse(streamed.text)["rowCount"], POINTS);
}

TEST_F(QueryCommandsTest, StreamedFluxAnswersAreTheWholeAnswers) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  connect(influx2_config(peer));
  for (const std::string statement : {"import \"array\"\narray.from(rows: [{v: 4.125}, {v: 5.5}])",
                                      "import \"generate\"\ngenerate.from(count: 30000, fn: (n) => n * 3, "
                                      "start: 2021-01-01T00:00:00Z, stop: 2021-01-02T00:00:00Z)",
                                      "import \"array\"\narray.from(rows: [{g: \"a\", v: 1}, {g: \"b\", v: 2}, "
                                      "{g: \"a\", v: 3}]) |> group(columns: [\"g\"])",
                                      "this is not flux"}) {
    SCOPED_TRACE(statement);
    auto whole = query("c2", statement, std::nullopt, {{"language", "flux"}});
    auto streamed = query_streamed("c2", statement, std::nullopt, {{"language", "flux"}});
    EXPECT_EQ(streamed.resolved, whole.resolved);
    EXPECT_TRUE(timeless(streamed.text) == timeless(whole.text)) << streamed.text.substr(0, 300) << "\n"
                                                                 << whole.text.substr(0, 300);
  }
}

// IoTDB's fetches go on as they arrive, within the same row limit as an answer read whole.
TEST_F(QueryCommandsTest, StreamedIotdbAnswersAreTheWholeAnswers) {
  TESSALINE_REQUIRE_IOTDB(peer);
  testing::ScopedEnv limit("TESSALINE_IOTDB_MAX_ROWS", "25000");
  auto config = testing::iotdb_connection(peer, "io");
  config.name = "io";
  config.query_timeout = 60;
  ASSERT_TRUE(service_->create_connection(config));
  ASSERT_TRUE(call("connect_to_database", {{"connectionId", "io"}}).resolved);
  auto client = service_->manager().get_connection("io");
  ASSERT_TRUE(client);
  const std::string database = fmt::format("root.query62_{}", ::getpid());
  (void)client->execute_query("DELETE DATABASE " + database);
  ASSERT_TRUE(client->execute_query("CREATE DATABASE " + database));
  for (int block = 0; block < 30; ++block) {
    std::string values;
    for (int i = block * 1000; i < (block + 1) * 1000; ++i)
      values += fmt::format("{}({}, {}, 'r{}')", values.empty() ? "" : ",", i + 1, i * 0.25, i);
    auto inserted =
        client->execute_query(fmt::format("INSERT INTO {}.d1(timestamp, v, note) VALUES{}", database, values));
    ASSERT_TRUE(inserted) << inserted.error().render();
  }
  for (const std::string statement : {fmt::format("SELECT v, note FROM {}.d1", database),
                                      fmt::format("SELECT v FROM {}.d1 WHERE time <= 20", database),
                                      fmt::format("SELECT v FROM {}.nothing", database), std::string("SHOW DATABASES"),
                                      std::string("SELEC v FROM root.x")}) {
    SCOPED_TRACE(statement);
    auto whole = query("io", statement, database);
    auto streamed = query_streamed("io", statement, database);
    EXPECT_EQ(streamed.resolved, whole.resolved);
    EXPECT_TRUE(timeless(streamed.text) == timeless(whole.text)) << streamed.text.substr(0, 300) << "\n"
                                                                 << whole.text.substr(0, 300);
  }
  auto limited = Json::parse(query_streamed("io", fmt::format("SELECT v FROM {}.d1", database), database).text);
  EXPECT_EQ(limited["rowCount"], 25000);
  EXPECT_EQ(limited["results"][0]["series"][0]["values"].size(), 25000u);
  EXPECT_THAT(limited["messages"][0]["message"].get<std::string>(), HasSubstr("25000"));
  (void)client->execute_query("DELETE DATABASE " + database);
}

// A batch's answers are written as each statement completes and, where the transport takes pieces,
// sent on as they are written: the text is the one the batch's results give written whole, and a
// statement that fails after pieces went ends the answer with the failure the call is refused with.
TEST_F(QueryCommandsTest, BatchAnswersAreTheirResultsWrittenWhole) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  connect(influx1_config("c1", peer.port));
  const std::string db = "query42_batch";
  ASSERT_TRUE(query("c1", "CREATE DATABASE " + db).resolved);
  ASSERT_NO_FATAL_FAILURE(write_cpu_points(db, 40'000));
  auto batch = [&](const std::vector<std::string>& queries, bool streams) {
    return ipc_->call("execute_batch_queries",
                      {{"request", {{"connectionId", "c1"}, {"database", db}, {"queries", queries}}}},
                      {.streams = streams});
  };
  // The batch's results as the command wrote them before: every result kept, then written.
  auto written_whole = [&](const std::vector<std::string>& queries) {
    auto client = services::query::make_statement_client(service_->manager().get_connection("c1").value());
    auto results = services::query::run_batch(
        Json{{"connectionId", "c1"}, {"database", db}, {"queries", queries}},
        services::query::statement_switches(services::settings::default_app_settings()),
        [&](std::string_view) -> utils::Result<std::shared_ptr<const services::query::StatementClient>> {
          return client;
        });
    EXPECT_TRUE(results.has_value()) << results.error().render();
    std::string text = "[";
    for (const auto& result : results.value_or(std::vector<database::QueryResult>{})) {
      if (text.size() > 1) text.push_back(',');
      database::write_query_answer(result, text);
    }
    return text + "]";
  };
  const std::vector<std::vector<std::string>> batches = {
      {"SELECT * FROM cpu", "SELECT value FROM cpu GROUP BY host", "SELECT * FROM nothing_here",
       "INSERT other,k=1 v=1 1000000000", "SELECT value FROM cpu WHERE host = 'h0'; SELECT count(value) FROM cpu"},
      {"SELECT count(value) FROM cpu"},
      {},
  };
  for (const auto& queries : batches) {
    SCOPED_TRACE(Json(queries).dump());
    const std::string expected = timeless(written_whole(queries));
    for (bool streams : {false, true}) {
      auto answer = batch(queries, streams);
      ASSERT_TRUE(answer.resolved) << answer.text.substr(0, 300);
      EXPECT_TRUE(timeless(answer.text) == expected) << answer.text.substr(0, 300) << "\n" << expected.substr(0, 300);
      if (streams && queries.size() > 1) {
        EXPECT_GE(answer.pieces, 2u);
      }
    }
  }
  // A failure once pieces went, in a statement's answer begun and before one began; before any.
  const std::vector<std::vector<std::string>> failing = {
      {"SELECT * FROM cpu", "SELECT * FROM cpu WHERE time > now() GROUP BY time(1ns)"},
      {"SELECT * FROM cpu", "SELEC value FROM cpu"},
      {"SELECT count(value) FROM cpu", "SELEC value FROM cpu"},
  };
  for (const auto& queries : failing) {
    SCOPED_TRACE(Json(queries).dump());
    auto whole = batch(queries, false);
    ASSERT_FALSE(whole.resolved) << whole.text.substr(0, 300);
    EXPECT_THAT(whole.text, StartsWith("第 2 条查询执行失败"));
    auto streamed = batch(queries, true);
    if (streamed.pieces == 0) {
      EXPECT_FALSE(streamed.resolved);
      EXPECT_EQ(streamed.text, whole.text);
      continue;
    }
    ASSERT_TRUE(streamed.resolved);
    EXPECT_THAT(streamed.text, ::testing::EndsWith(",\"streamError\":" + Json(whole.text).dump() + "}"));
    EXPECT_THAT(streamed.text, StartsWith("[{\"results\":"));
  }
  EXPECT_GE(batch(failing[1], true).pieces, 1u);
  EXPECT_EQ(batch(failing[2], true).pieces, 0u);
}

//! A 1.x server whose SELECT answer (asked for in chunks, when `only_chunked`) breaks off after a
//! first chunk of `rows` rows; anything else answers an empty statement.
std::unique_ptr<testing::StubHttpServer> breaking_server(int rows, bool only_chunked) {
  std::string chunk = R"({"results":[{"statement_id":0,"series":[{"name":"cpu","columns":["time","v"],"values":[)";
  for (int index = 0; index < rows; ++index) chunk += fmt::format("{}[{},{}]", index ? "," : "", index, index);
  chunk += R"(]}],"partial":true}]})";
  chunk += "\n";
  return std::make_unique<testing::StubHttpServer>([chunk, only_chunked](const testing::StubRequest& request) {
    testing::StubResponse response;
    response.headers = {{"X-Influxdb-Version", "1.8.10"}, {"Content-Type", "application/json"}};
    if (request.target.starts_with("/ping")) {
      response.status = 204;
      return response;
    }
    if ((only_chunked && request.target.find("chunked=true") == std::string::npos) ||
        request.target.find("SELECT") == std::string::npos) {
      response.body = R"({"results":[{"statement_id":0}]})";
      return response;
    }
    response.chunked = true;
    response.cut_short = true;
    response.body = chunk;
    return response;
  });
}

// A server that breaks off after its first chunk: the answer already begun ends well-formed with
// the failure the call would have been refused with, and the history records the failure.
TEST_F(QueryCommandsTest, AStreamedAnswerEndsWithTheFailureThatCutItOff) {
  auto server = breaking_server(20'000, true);
  connect(influx1_config("stub", server->port()));
  auto whole = query("stub", "SELECT * FROM cpu", "db");
  ASSERT_FALSE(whole.resolved);
  auto streamed = query_streamed("stub", "SELECT * FROM cpu", "db");
  ASSERT_TRUE(streamed.resolved) << streamed.text.substr(0, 300);
  EXPECT_GE(streamed.pieces, 1u);
  auto answer = Json::parse(streamed.text);  // well-formed
  EXPECT_EQ(answer["streamError"], whole.text);
  EXPECT_THAT(streamed.text, ::testing::EndsWith(",\"streamError\":" + Json(whole.text).dump() + "}"));
  EXPECT_EQ(last_history_error(), whole.text);
}

// The same for a batch, its answer sent on in pieces: the statement's answer begun ends with the
// failure, which the page reads as the call's.
TEST_F(QueryCommandsTest, AStreamedBatchAnswerEndsWithTheFailureThatCutItOff) {
  auto server = breaking_server(200'000, false);
  connect(influx1_config("stub", server->port()));
  const Json request = {
      {"request", {{"connectionId", "stub"}, {"database", "db"}, {"queries", {"SHOW X", "SELECT * FROM cpu"}}}}};
  auto whole = ipc_->call("execute_batch_queries", request);
  ASSERT_FALSE(whole.resolved);
  EXPECT_THAT(whole.text, StartsWith("第 2 条查询执行失败"));
  auto streamed = ipc_->call("execute_batch_queries", request, {.streams = true});
  ASSERT_TRUE(streamed.resolved) << streamed.text.substr(0, 300);
  EXPECT_GE(streamed.pieces, 1u);
  EXPECT_THAT(streamed.text, StartsWith(R"([{"results":[{"series":null,"error":null}])"));
  EXPECT_THAT(streamed.text, ::testing::EndsWith(",\"streamError\":" + Json(whole.text).dump() + "}"));
  // The statement's answer itself is closed well-formed.
  const auto begun = streamed.text.find(R"(,{"results":[{"series":[{"name":"cpu")");
  ASSERT_NE(begun, std::string::npos);
  auto answer = Json::parse(streamed.text.substr(begun + 1));
  EXPECT_EQ(answer["streamError"], whole.text);
}

//! Every regular file below `root`, read whole.
std::vector<std::pair<std::string, std::string>> files_below(const std::filesystem::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    files.emplace_back(entry.path().string(), text.str());
  }
  return files;
}

TEST_F(QueryCommandsTest, NoPasswordOfAMalformedStatementReachesAnyFile) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  testing::LogCapture log;
  ASSERT_TRUE(log.ok());
  connect(influx1_config("c1", peer.port));
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"unquoted", "CREATE USER query41_u1 WITH PASSWORD hunter3x"},
      {"double-quoted", "CREATE USER query41_u2 WITH PASSWORD \"hunter4x\""},
      {"unterminated", "SET PASSWORD FOR query41_u3 = 'hunter5x"},
      {"unquoted set", "SET PASSWORD FOR query41_u4 = hunter6x"},
  };
  for (const auto& [name, statement] : rows) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(query("c1", statement).resolved) << "the server refuses every one of them";
  }
  history_->flush();
  for (const auto& [path, text] : files_below(root_.path()))
    for (auto secret : {"hunter3x", "hunter4x", "hunter5x", "hunter6x"})
      EXPECT_THAT(text, Not(HasSubstr(secret))) << path;
  for (auto secret : {"hunter3x", "hunter4x", "hunter5x", "hunter6x"}) EXPECT_THAT(log.text(), Not(HasSubstr(secret)));
  EXPECT_EQ(history_->list(std::nullopt, 10, 0)->size(), rows.size());
}

// Line ends, comments and quotes as each real server reads them, with every switch off. A crafted
// text is refused by the guard, or refused whole by the server, or runs; whichever it is, the
// server's own answers show that nothing was dropped or deleted, through execute_query and
// execute_batch_queries alike. Password statements among such texts leave no password in any file.
enum class Fate { Guard, Server, Runs };
struct CraftedText {
  const char* name;
  std::string statement;
  Fate fate;
};

class QueryLineEndsTest : public QueryCommandsTest {
 protected:
  QueryLineEndsTest() {
    auto settings = settings_->lock();
    auto& controller = (**settings).security.controller;
    controller.allow_delete_statements = false;
    controller.allow_drop_statements = false;
    controller.allow_dangerous_operations = false;
  }

  //! Each row through both commands, then `intact` on the server's own answers.
  void expect_fates(const std::string& id, const std::string& database, const std::vector<CraftedText>& rows,
                    const std::function<void()>& intact, const Json& extra = Json::object()) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      auto single = query(id, row.statement, database, extra);
      Json batch_request = {{"connectionId", id}, {"database", database}, {"queries", {row.statement}}};
      batch_request.update(extra);
      auto batch = call("execute_batch_queries", {{"request", batch_request}});
      switch (row.fate) {
        case Fate::Guard:
          EXPECT_THAT(single.text, StartsWith("查询验证失败: "));
          EXPECT_THAT(batch.text, StartsWith("第 1 条查询验证失败: "));
          break;
        case Fate::Server:
          EXPECT_THAT(single.text, StartsWith("查询执行失败: "));
          EXPECT_THAT(batch.text, StartsWith("第 1 条查询执行失败: "));
          break;
        case Fate::Runs:
          EXPECT_TRUE(single.resolved) << single.text;
          EXPECT_TRUE(batch.resolved) << batch.text;
          break;
      }
      EXPECT_EQ(single.resolved, row.fate == Fate::Runs);
      EXPECT_EQ(batch.resolved, row.fate == Fate::Runs);
      intact();
    }
  }

  //! Each password statement through both commands; then no secret is in any file below the test's
  //! folder (query_history.json among them) nor in the debug log.
  void expect_no_secret_kept(const std::string& id, const std::optional<std::string>& database,
                             const std::vector<std::pair<std::string, std::string>>& rows,
                             const std::vector<std::string>& secrets, const testing::LogCapture& log,
                             const Json& extra = Json::object()) {
    for (const auto& [name, statement] : rows) {
      SCOPED_TRACE(name);
      (void)query(id, statement, database, extra);
      Json batch_request = {{"connectionId", id}, {"database", database.value_or("")}, {"queries", {statement}}};
      batch_request.update(extra);
      (void)call("execute_batch_queries", {{"request", batch_request}});
    }
    history_->flush();
    EXPECT_GE(history_->list(std::nullopt, 1000, 0)->size(), rows.size());
    for (const auto& [path, text] : files_below(root_.path()))
      for (const auto& secret : secrets) EXPECT_THAT(text, Not(HasSubstr(secret))) << path;
    const auto logged = log.text();
    EXPECT_THAT(logged, HasSubstr("执行第 1 条查询: ")) << "the log is written at debug level";
    for (const auto& secret : secrets) EXPECT_THAT(logged, Not(HasSubstr(secret)));
  }
};

TEST_F(QueryLineEndsTest, InfluxDB1ReadsEveryLineEndAsTheGuardDoes) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  testing::LogCapture log;
  ASSERT_TRUE(log.ok());
  connect(influx1_config("c1", peer.port));
  auto client = service_->manager().get_connection("c1").value();
  const std::string db = "query70_guard";
  const std::string victim = "query70_victim";
  for (const auto& name : {db, victim}) ASSERT_TRUE(client.execute_query("CREATE DATABASE " + name));
  ASSERT_TRUE(query("c1", "INSERT cpu,host=a value=1 1000000000\nINSERT cpu,host=b value=2 2000000000", db).resolved);
  ASSERT_EQ(count_points("c1", db), 2u);
  // Other tests share the server: only this test's databases are looked at.
  auto intact = [&] {
    EXPECT_THAT(databases("c1"), ::testing::IsSupersetOf({db, victim}));
    EXPECT_EQ(count_points("c1", db), 2u);
  };
  const std::string drop = "DROP DATABASE " + victim;
  expect_fates(
      "c1", db,
      {
          {"comment ended by a carriage return", "SELECT * FROM cpu -- x\r;" + drop, Fate::Guard},
          {"drop measurement after it", "SELECT * FROM cpu -- x\r;DROP MEASUREMENT cpu", Fate::Guard},
          {"delete after it", "SELECT * FROM cpu -- x\r;DELETE FROM cpu", Fate::Guard},
          {"comment ended by both", "SELECT * FROM cpu -- x\r\n;" + drop, Fate::Guard},
          {"comment ended by a line feed", "SELECT * FROM cpu -- x\n;DELETE FROM cpu", Fate::Guard},
          {"comment before a drop", "-- x\r" + drop, Fate::Guard},
          {"comment between drop and its object", "DROP -- x\rDATABASE " + victim, Fate::Guard},
          {"block comment holding a carriage return", "/* x\r */ DELETE FROM cpu", Fate::Guard},
          {"block comments do not nest", "SELECT * FROM cpu /* a /* b */;DROP MEASUREMENT cpu", Fate::Guard},
          {"unclosed block comment", "SELECT * FROM cpu /* x", Fate::Server},
          {"carriage return inside a closed string", "SELECT * FROM cpu WHERE host = 'a\r';" + drop, Fate::Guard},
          {"line feed inside a string", "SELECT * FROM cpu WHERE host = 'a\n;" + drop + "'", Fate::Server},
          {"carriage return inside a string", "SELECT * FROM cpu WHERE host = 'a\r;" + drop + "'", Fate::Server},
          {"carriage return inside a quoted name", "SELECT * FROM \"cpu\r;" + drop + "\"", Fate::Server},
          {"line feed inside a regex", "SELECT * FROM cpu WHERE host =~ /a\n;" + drop + "/", Fate::Server},
          {"a form feed ends no comment", "SELECT * FROM cpu -- x\f;" + drop, Fate::Runs},
          {"a query after the comment", "SELECT * FROM cpu -- x\rWHERE host = 'a'", Fate::Runs},
      },
      intact);
  expect_no_secret_kept(
      "c1", std::nullopt,
      {
          {"after a comment ended by a carriage return",
           "SHOW DATABASES -- x\r;CREATE USER query70_u1 WITH PASSWORD 'hunter70a'"},
          {"after such a comment inside the statement", "CREATE USER query70_u2 WITH PASSWORD -- x\r'hunter70b'"},
          {"a carriage return ends the server's string", "SET PASSWORD FOR query70_u1 = 'hunter70c\rtail'"},
          {"a line feed ends the server's string", "CREATE USER query70_u3 WITH PASSWORD 'hunter70d\nrest'"},
          {"after a block comment holding a carriage return", "/* x\r */ SET PASSWORD FOR query70_u2 = 'hunter70e'"},
      },
      {"hunter70a", "hunter70b", "hunter70c", "hunter70d", "hunter70e"}, log);
  for (const auto& user : {"query70_u1", "query70_u2", "query70_u3"})
    (void)client.execute_query(fmt::format("DROP USER {}", user));
  (void)client.execute_query("DROP DATABASE " + victim);
  (void)client.execute_query("DROP DATABASE " + db);
}

// 2.x takes InfluxQL over its 1.x-compatible /query and reads it with the same scanner.
TEST_F(QueryLineEndsTest, InfluxDB2ReadsInfluxqlLineEndsAsTheGuardDoes) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  testing::LogCapture log;
  ASSERT_TRUE(log.ok());
  auto config = influx2_config(peer);
  config["id"] = "c2i";
  config["defaultQueryLanguage"] = "influxql";
  connect(config);
  const Json influxql = {{"language", "influxql"}};
  const std::string measurement = fmt::format("query70_{}", ::getpid());
  ASSERT_TRUE(query("c2i",
                    fmt::format("INSERT {0},host=a v=1 1000000000\nINSERT {0},host=b v=2 2000000000", measurement),
                    peer.bucket, influxql)
                  .resolved);
  auto count = [&] {
    auto counted = query("c2i", fmt::format("SELECT count(v) FROM {}", measurement), peer.bucket, influxql);
    EXPECT_TRUE(counted.resolved) << counted.text;
    const auto answer = Json::parse(counted.text);
    const auto& series = answer["results"][0]["series"];
    return series.is_array() && !series.empty() ? series[0]["values"][0][1].get<std::uint64_t>() : 0;
  };
  // Written points become readable a moment after the write is answered.
  ASSERT_TRUE(
      testing::wait_until([&] { return count() == 2; }, std::chrono::seconds(10), std::chrono::milliseconds(100)));
  auto intact = [&] { EXPECT_EQ(count(), 2u); };
  const std::string select = "SELECT * FROM " + measurement;
  const std::string drop = "DROP MEASUREMENT " + measurement;
  const std::string remove = "DELETE FROM " + measurement;
  expect_fates("c2i", peer.bucket,
               {
                   {"comment ended by a carriage return", select + " -- x\r;" + drop, Fate::Guard},
                   {"delete after it", select + " -- x\r;" + remove, Fate::Guard},
                   {"comment ended by both", select + " -- x\r\n;" + remove, Fate::Guard},
                   {"comment before a drop", "-- x\r" + drop, Fate::Guard},
                   {"block comments do not nest", select + " /* a /* b */;" + drop, Fate::Guard},
                   {"line feed inside a string", select + " WHERE host = 'a\n;" + remove + "'", Fate::Server},
                   {"carriage return inside a quoted name", "SELECT * FROM \"m\r;" + drop + "\"", Fate::Server},
                   {"a form feed ends no comment", select + " -- x\f;" + drop, Fate::Runs},
               },
               intact, influxql);
  expect_no_secret_kept("c2i", peer.bucket,
                        {
                            {"after a comment ended by a carriage return",
                             "SHOW MEASUREMENTS -- x\r;CREATE USER query70_u WITH PASSWORD 'hunter70f'"},
                            {"a carriage return ends the server's string", "SET PASSWORD FOR u = 'hunter70g\rtail'"},
                        },
                        {"hunter70f", "hunter70g"}, log, influxql);
  (void)service_->manager().get_connection("c2i")->execute_query("DROP MEASUREMENT " + measurement, peer.bucket,
                                                                 database::StatementLanguage::InfluxQL);
}

// Flux, unlike InfluxQL, reads a lone carriage return as part of a // comment: the filter after it
// is no code to the server, and none to the lexer.
TEST_F(QueryLineEndsTest, FluxReadsALoneCarriageReturnInsideAComment) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  connect(influx2_config(peer));
  const Json flux = {{"language", "flux"}};
  struct Row {
    const char* name;
    std::string script;
    bool commented;  //!< the filter is inside the comment
  };
  const std::string head = "buckets() |> limit(n: 1)\n// x";
  const std::string tail = "|> filter(fn: (r) => false)";
  const Row rows[] = {
      {"carriage return", head + "\r" + tail, true},
      {"line feed", head + "\n" + tail, false},
      {"carriage return and line feed", head + "\r\n" + tail, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = query("c2", row.script, std::nullopt, flux);
    ASSERT_TRUE(answer.resolved) << answer.text;
    EXPECT_EQ(Json::parse(answer.text)["rowCount"], row.commented ? 1 : 0);
    auto tokens = database::influxdb::lex_flux(row.script);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().kind == database::StatementToken::Kind::Comment, row.commented);
  }
}

// IoTDB's grammar has no comments and takes one statement per text; a line end inside a quote is
// part of it, as the value the server stores shows.
TEST_F(QueryLineEndsTest, IotdbReadsLineEndsAsTheGuardDoes) {
  TESSALINE_REQUIRE_IOTDB(peer);
  testing::LogCapture log;
  ASSERT_TRUE(log.ok());
  auto config = testing::iotdb_connection(peer, "io");
  config.name = "io";
  ASSERT_TRUE(service_->create_connection(config));
  ASSERT_TRUE(call("connect_to_database", {{"connectionId", "io"}}).resolved);
  auto client = service_->manager().get_connection("io").value();
  const std::string database = fmt::format("root.query70_{}", ::getpid());
  const std::string victim = fmt::format("root.query70v_{}", ::getpid());
  const std::string device = database + ".d1";
  for (const auto& name : {database, victim}) {
    (void)client.execute_query("DELETE DATABASE " + name);
    ASSERT_TRUE(client.execute_query("CREATE DATABASE " + name));
  }
  ASSERT_TRUE(client.execute_query(fmt::format("INSERT INTO {}(timestamp, s1) VALUES (1, 10), (2, 20)", device)));
  auto names = [&] {
    auto listed = query("io", "SHOW DATABASES", database);
    EXPECT_TRUE(listed.resolved) << listed.text;
    const auto answer = Json::parse(listed.text);
    std::vector<std::string> found;
    for (const auto& row : answer["results"][0]["series"][0]["values"]) found.push_back(row[0]);
    std::ranges::sort(found);
    return found;
  };
  ASSERT_THAT(names(), ::testing::IsSupersetOf({database, victim}));
  auto points = [&] {
    auto counted = query("io", fmt::format("SELECT count(s1) FROM {}", device), database);
    EXPECT_TRUE(counted.resolved) << counted.text;
    return Json::parse(counted.text)["results"][0]["series"][0]["values"][0][0];
  };
  const auto counted = points();
  ASSERT_EQ(counted, 2);
  // Other tests share the server: only this test's databases are looked at.
  auto intact = [&] {
    EXPECT_THAT(names(), ::testing::IsSupersetOf({database, victim}));
    EXPECT_EQ(points(), counted);
  };
  const std::string drop = "DELETE DATABASE " + victim;
  const std::string select = "SELECT s1 FROM " + device;
  expect_fates("io", database,
               {
                   {"separator after a comment marker", select + " -- x\r;" + drop, Fate::Guard},
                   {"after a carriage return and a line feed", select + " -- x\r\n;DELETE TIMESERIES " + device + ".**",
                    Fate::Guard},
                   {"separator inside a block comment marker", select + " /* ;" + drop + " */", Fate::Guard},
                   {"dash comment before a delete", "-- x\r" + drop, Fate::Server},
                   {"dash comment ended by a line feed", "-- x\nDROP DATABASE " + victim, Fate::Server},
                   {"slash comment", "// x\n" + drop, Fate::Server},
                   {"block comment before a delete", "/* x */ DELETE TIMESERIES " + device + ".**", Fate::Server},
                   {"nested block comment", "/* a /* b */ " + drop + " */", Fate::Server},
                   {"unclosed block comment", select + " /* x", Fate::Server},
                   {"carriage return inside a string",
                    fmt::format("INSERT INTO {}(timestamp, note) VALUES (3, 'a\r;{}')", device, drop), Fate::Runs},
                   {"line feed inside a string",
                    fmt::format("INSERT INTO {}(timestamp, note) VALUES (4, 'b\n;{}')", device, drop), Fate::Runs},
                   {"line end inside a quoted name", fmt::format("SELECT `s1\r;{}` FROM {}", drop, device), Fate::Runs},
               },
               intact, Json::object());
  // The server keeps the line ends inside the values, the separator and what follows with them.
  auto notes = query("io", fmt::format("SELECT note FROM {}", device), database);
  ASSERT_TRUE(notes.resolved) << notes.text;
  const auto stored_rows = Json::parse(notes.text);
  std::vector<std::string> stored;
  for (const auto& row : stored_rows["results"][0]["series"][0]["values"]) stored.push_back(row[1]);
  EXPECT_THAT(stored, ::testing::Contains("a\r;" + drop));
  EXPECT_THAT(stored, ::testing::Contains("b\n;" + drop));
  expect_no_secret_kept("io", database,
                        {
                            {"after a comment marker ended by a carriage return",
                             "SHOW DATABASES -- x\r;CREATE USER query70u 'hunter70h'"},
                            {"before a comment marker", "CREATE USER query70u 'hunter70i' -- x"},
                            {"line ends inside the password", "CREATE USER query70u 'hunter70j\r\nx'"},
                        },
                        {"hunter70h", "hunter70i", "hunter70j"}, log);
  (void)client.execute_query("DROP USER query70u");
  for (const auto& name : {database, victim}) (void)client.execute_query("DELETE DATABASE " + name);
}

// A change whose save fails changes nothing: the list, a query through the connection and the next
// start all show the old state, and the answer says why.
TEST_F(QueryCommandsTest, AChangeThatCannotBeSavedChangesNothing) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  connect(influx1_config("c1", peer.port));
  ASSERT_TRUE(call("create_connection", {{"config", influx1_config("c2", 1)}}).resolved);
  // The save's temporary file cannot be written while a folder stands at its name.
  auto temporary = utils::temporary_path_for(connections_file());
  std::filesystem::create_directories(temporary / "blocked");
  auto moved = influx1_config("c1", peer.port);
  moved["name"] = "moved";
  struct Row {
    const char* name;
    std::string command;
    Json args;
  };
  const Row rows[] = {
      {"create over an existing id", "create_connection", {{"config", moved}}},
      {"create a new one", "create_connection", {{"config", influx1_config("c3", 1)}}},
      {"update", "update_connection", {{"config", moved}}},
      {"delete", "delete_connection", {{"connectionId", "c1"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_THAT(answer.text, HasSubstr("保存连接配置失败: 写入连接配置文件失败"));
    auto listed = Json::parse(call("get_connections", Json::object()).text);
    std::vector<std::string> names;
    for (const auto& config : listed) names.push_back(config["name"]);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"c1", "c2"}));
    auto served = query("c1", "SHOW DATABASES");
    EXPECT_TRUE(served.resolved) << "the old client keeps serving: " << served.text;
  }
  std::filesystem::remove_all(temporary);
  start();
  auto listed = Json::parse(call("get_connections", Json::object()).text);
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& config : listed) EXPECT_NE(config["name"], "moved");
  // Saves work again once the file can be written.
  EXPECT_TRUE(call("update_connection", {{"config", moved}}).resolved);
  start();
  auto renamed = Json::parse(call("get_connection", {{"connectionId", "c1"}}).text);
  EXPECT_EQ(renamed["name"], "moved");
}

}  // namespace
}  // namespace tessaline::commands
