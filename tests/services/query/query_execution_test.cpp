/*
 * Runs statements through single-query and batch execution and compares the outcome with what
 * reached the client and what was recorded. A request names a connection, a lookup turns that id
 * into a client, and the statement is refused, sent as a query or written as line protocol. The
 * fixture owns the lookup, the statistics and the history that single queries share, while batches
 * receive just the lookup. Most tests use a scripted client; others put a stub HTTP server or a
 * real InfluxDB 1.x behind the same lookup. The request reader and the performance counters are
 * also tested on their own.
 */
#include "services/query/query_execution.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "peers/influxdb1_peer.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/query/database_statement_client.hpp"
#include "services/query/query_history.hpp"
#include "support/stub_http_server.hpp"
#include "utils/config.hpp"

namespace tessaline::services::query {
namespace {

using database::QueryResult;
using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

//! A client that answers from a script and records what it was sent.
class ScriptedClient final : public StatementClient {
 public:
  // Switches both answers below together: the language reported, and whether an INSERT is passed
  // on as a statement or converted to line protocol.
  bool iotdb = false;
  std::function<utils::Result<QueryResult>(std::string_view)> answer = [](std::string_view) {
    return utils::Result<QueryResult>(QueryResult{});
  };

  bool runs_insert_statements() const override { return iotdb; }
  database::StatementLanguage language_for(std::optional<database::StatementLanguage>) const override {
    return iotdb ? database::StatementLanguage::IoTDBSql : database::StatementLanguage::InfluxQL;
  }
  utils::Result<QueryResult> execute_query(std::string_view statement, const std::optional<std::string>& database,
                                           database::StatementLanguage) const override {
    // Recording comes before the scripted answer, so a statement that fails still appears in the
    // log. A missing database is written as "-", which keeps it distinct from an empty name.
    record("query " + std::string(statement) + " @" + database.value_or("-"));
    return answer(statement);
  }
  //! Keeps every row, as a kind that reads its answer whole.
  utils::Result<QueryResult> execute_query_streamed(std::string_view statement,
                                                    const std::optional<std::string>& database,
                                                    database::StatementLanguage language,
                                                    const database::FirstSeriesSink&) const override {
    // Delegating means that a streamed statement is logged as a plain query and the sink is not
    // called, so expectations need not depend on which of the two calls was used.
    return execute_query(statement, database, language);
  }
  utils::Status write_line_protocol(std::string_view database, std::string_view lines) const override {
    // Writes always succeed and bypass the scripted answer; a row count for an INSERT can
    // therefore not come from this client.
    record("write " + std::string(lines) + " @" + std::string(database));
    return {};
  }
  std::vector<std::string> sent() const {
    // Returns a copy made under the lock, so callers can compare or index it while further
    // statements are recorded.
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  void record(std::string text) const {
    std::lock_guard lock(mutex_);
    sent_.push_back(std::move(text));
  }
  // Mutable because the interface's methods are const yet have to log. The mutex protects the list
  // if statements arrive from several threads.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> sent_;
};

// Builds a lookup that knows exactly one id. The closure shares ownership of the client, and
// another id gives the error text that the tests expect to find behind the prefix added by the
// query layer.
ClientLookup lookup_of(std::shared_ptr<const StatementClient> client, std::string id = "c1") {
  return [client = std::move(client),
          id](std::string_view asked) -> utils::Result<std::shared_ptr<const StatementClient>> {
    if (asked != id) return std::unexpected(utils::Error(fmt::format("连接 '{}' 不存在", asked)));
    return client;
  };
}

// The defaults match the fixture's connection and produce the statistics key "c1/db". Passing
// nullopt leaves the database out, which is a different case from an empty name.
QueryRequest request(std::string query, std::optional<std::string> database = "db", std::string id = "c1") {
  return QueryRequest{.connection_id = std::move(id),
                      .database = std::move(database),
                      .query = std::move(query),
                      .timeout = std::nullopt};
}

// GoogleTest creates a new fixture for each test, so statistics, history and the scripted client's
// log start empty. Tests against a server replace the lookup and leave the scripted client unused.
class QueryExecutionTest : public ::testing::Test {
 protected:
  // With the default switches, DELETE and DROP are refused; a test that needs one of them passes
  // its switch explicitly.
  utils::Result<QueryResult> run(const QueryRequest& query, const StatementSwitches& switches = {}) {
    return run_query(query, switches, lookup_, {.stats = stats_, .history = history_});
  }
  std::vector<QueryHistoryEntry> history() { return history_.list(std::nullopt, 1000, 0).value(); }

  std::shared_ptr<ScriptedClient> client_ = std::make_shared<ScriptedClient>();
  // Initialised from the client above, so the two members must keep this order. Both hold the same
  // object, which is why a test can still change the script afterwards.
  ClientLookup lookup_ = lookup_of(client_);
  PerformanceStats stats_;
  QueryHistoryStorage history_;
};

TEST(QueryRequestTest, ReaderRules) {
  struct Row {
    const char* name;
    Json value;
    std::string outcome;  //!< "id/database/query" or the reader's error
  };
  // The database shows as "-" when absent or null and as nothing when empty, so "a/-/q" and "a//q"
  // are different outcomes. Giving both spellings of a key is an error even if their values agree.
  // Error rows hold just the beginning of the text.
  const Row rows[] = {
      {"camel-case alias", {{"connectionId", "a"}, {"query", "q"}}, "a/-/q"},
      {"snake case", {{"connection_id", "a"}, {"query", "q"}, {"database", nullptr}, {"timeout", 5}}, "a/-/q"},
      {"both spellings",
       {{"connection_id", "a"}, {"connectionId", "a"}, {"query", "q"}},
       "duplicate field `connection_id`"},
      {"no query", {{"connectionId", "a"}}, "missing field `query`"},
      {"negative timeout", {{"connectionId", "a"}, {"query", "q"}, {"timeout", -1}}, "invalid value"},
      {"unknown keys ignored", {{"connectionId", "a"}, {"query", "q"}, {"database", ""}, {"x", 1}}, "a//q"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = utils::Decoder<QueryRequest>::decode(row.value);
    auto outcome =
        read ? read->connection_id + "/" + read->database.value_or("-") + "/" + read->query : read.error().render();
    EXPECT_THAT(outcome, StartsWith(row.outcome));
  }
}

TEST_F(QueryExecutionTest, KindsPathsAndBookkeeping) {
  // One script serves all rows: statements starting with "SELECT bad" fail, and the others report
  // three rows.
  client_->answer = [](std::string_view statement) -> utils::Result<QueryResult> {
    if (statement.starts_with("SELECT bad")) return std::unexpected(utils::Error::query("boom"));
    QueryResult result;
    result.row_count = 3;
    return result;
  };
  struct Row {
    const char* name;
    QueryRequest query;
    std::string outcome;  //!< the sqlType, or the failure text
    std::string sent;     //!< what reached the client, or empty
  };
  const Row rows[] = {
      {"show", request("SHOW MEASUREMENTS"), "SHOW", "query SHOW MEASUREMENTS @db"},
      {"unknown runs as a query", request("WITH x SELECT 1", std::nullopt), "UNKNOWN", "query WITH x SELECT 1 @-"},
      {"update is refused", request("UPDATE cpu SET v=1"), "InfluxDB不支持UPDATE语句，请使用INSERT语句覆盖数据", ""},
      {"failing query", request("SELECT bad FROM x"), "查询执行失败: 查询错误: boom", "query SELECT bad FROM x @db"},
      {"insert written", request("INSERT cpu v=1;INSERT cpu v=2"), "INSERT", "write cpu v=1\ncpu v=2 @db"},
      {"insert without database", request("INSERT cpu v=1", std::nullopt), "INSERT操作需要指定数据库", ""},
      {"delete needs a switch", request("DELETE FROM cpu"), "查询验证失败: DELETE语句已被禁用", ""},
      {"missing client", request("SELECT 1", "db", "nobody"), "获取连接失败: 连接 'nobody' 不存在", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The log keeps growing across rows. Comparing its size before and after lets an empty
    // expectation mean that nothing was sent, instead of matching the previous row's statement.
    auto before = client_->sent().size();
    auto result = run(row.query);
    EXPECT_THAT(result ? result->sql_type.value_or("-") : result.error().render(), StartsWith(row.outcome));
    auto sent = client_->sent();
    EXPECT_EQ(sent.size() > before ? sent.back() : "", row.sent);
  }
  // Refused and unknown-connection statements touch neither the statistics nor the history.
  auto entries = history();
  // Six of the eight rows are kept. The DELETE stopped by its switch and the unknown connection
  // leave no entry, whereas the UPDATE and the INSERT without a database are recorded as failures.
  ASSERT_EQ(entries.size(), 6u);
  auto stats = stats_.get("c1/db").value();
  // The four are SHOW, UPDATE, the failing SELECT and the INSERT with a database; the UPDATE and
  // the SELECT are the two failures. The two rows without a database are counted under another
  // key.
  EXPECT_EQ(stats.total_queries, 4u);
  EXPECT_EQ(stats.failed_queries, 2u);
  EXPECT_EQ(stats.active_queries, 0u);
  EXPECT_EQ(stats_.get("c1/default")->total_queries, 2u) << "no database counts as \"default\"";
  EXPECT_FALSE(stats_.get("nobody/db").has_value());
  // The entry is searched by its text, so the test does not rely on the order in which the history
  // lists its entries.
  auto update = std::ranges::find(entries, std::string("UPDATE cpu SET v=1"), &QueryHistoryEntry::query);
  ASSERT_NE(update, entries.end());
  EXPECT_FALSE(update->success);
  EXPECT_EQ(update->row_count, 0u);
  EXPECT_EQ(update->error, "InfluxDB不支持UPDATE语句，请使用INSERT语句覆盖数据");
  auto insert = std::ranges::find(entries, std::string("INSERT cpu v=1;INSERT cpu v=2"), &QueryHistoryEntry::query);
  // The two INSERT statements became one write of two lines, and the count is 2 although the
  // client's write returns no number.
  EXPECT_EQ(insert->row_count, 2u);
  EXPECT_EQ(std::ranges::count(entries, std::string("default"), &QueryHistoryEntry::database), 2);
}

TEST_F(QueryExecutionTest, DeleteAnswers) {
  auto allow = StatementSwitches{.allow_delete_statements = true};
  struct Row {
    const char* name;
    std::function<utils::Result<QueryResult>(std::string_view)> answer;
    std::string outcome;  //!< rowCount, or the failure text's start
  };
  // The first answer claims seven rows but holds no series, and the reported count must still be
  // 0. The second is a successful call with an error inside its result. The third differs from it
  // in the capital letter, which leads to the general message instead of the syntax one.
  const Row rows[] = {
      {"no series: nothing counted",
       [](std::string_view) {
         QueryResult result;
         result.results.emplace_back();
         result.row_count = 7;
         return utils::Result<QueryResult>(result);
       },
       "0"},
      {"an error in the answer is a failure",
       [](std::string_view) {
         QueryResult result;
         result.results.push_back({.series = std::nullopt, .error = std::string("invalid expression")});
         return utils::Result<QueryResult>(result);
       },
       "DELETE语句语法错误: invalid expression"},
      {"capital Invalid gets the general message",
       [](std::string_view) -> utils::Result<QueryResult> { return std::unexpected(utils::Error("Invalid field")); },
       "DELETE执行失败\n\n可能的原因"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client_->answer = row.answer;
    auto result = run(request("DELETE FROM cpu WHERE host='a'"), allow);
    // The fallback 99 keeps a missing row count from passing as 0.
    EXPECT_THAT(result ? std::to_string(result->row_count.value_or(99)) : result.error().render(),
                StartsWith(row.outcome));
    if (result) {
      EXPECT_EQ(result->sql_type, "DELETE");
    }
  }
  EXPECT_EQ(run(request("DELETE FROM cpu", std::nullopt), allow).error(), "DELETE操作需要指定数据库");
  // The second and third rows failed. The call without a database does not add to this key.
  EXPECT_EQ(stats_.get("c1/db")->failed_queries, 2u);
}

TEST_F(QueryExecutionTest, ScreensOwnStatementsAreNeitherKeptNorCounted) {
  client_->answer = [](std::string_view statement) -> utils::Result<QueryResult> {
    if (statement.starts_with("SELECT bad")) return std::unexpected(utils::Error::query("boom"));
    return QueryResult{};
  };
  struct Row {
    const char* name;
    std::string query;
    std::optional<bool> recorded;  //!< absent: the request does not say
    bool kept;
  };
  const Row rows[] = {
      {"typed", "SELECT * FROM typed", std::nullopt, true},
      {"typed, said so", "SELECT * FROM said", true, true},
      {"a screen's listing", "SHOW SERIES FROM cpu LIMIT 1", false, false},
      {"a screen's failing page", "SELECT bad FROM page", false, false},
      {"a typed failure", "SELECT bad FROM typed", std::nullopt, true},
  };
  std::uint64_t counted = 0, failed = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json value = {{"connectionId", "c1"}, {"database", "db"}, {"query", row.query}};
    // The key is left out when the row has no value, which tests the reader's default: such a
    // statement is kept and counted.
    if (row.recorded) value["recorded"] = *row.recorded;
    auto decoded = utils::Decoder<QueryRequest>::decode(value);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    auto before = history().size();
    (void)run(*decoded);
    // Whether a statement succeeds plays no part here: a failing one is kept when typed and left
    // out when a screen sent it.
    EXPECT_EQ(history().size(), before + (row.kept ? 1 : 0));
    if (row.kept) {
      ++counted;
      if (row.query.starts_with("SELECT bad")) ++failed;
    }
    auto stats = stats_.get("c1/db");
    // After the five rows the totals are 3 statements and 1 failure. The screen's failing page
    // adds to neither number, or the failure count would be 2.
    EXPECT_EQ(stats ? stats->total_queries : 0, counted);
    EXPECT_EQ(stats ? stats->failed_queries : 0, failed);
    EXPECT_EQ(stats ? stats->active_queries : 0, 0u);
  }
  EXPECT_EQ(client_->sent().size(), std::size(rows)) << "every statement still reaches the server";
  // The flag must be a real boolean; text is rejected and not quietly read as a value.
  auto wrong = utils::Decoder<QueryRequest>::decode(Json{{"connectionId", "c1"}, {"query", "q"}, {"recorded", "no"}});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_THAT(wrong.error().render(), HasSubstr("invalid type"));
}

TEST_F(QueryExecutionTest, IoTDBInsertIsSentAsWritten) {
  client_->iotdb = true;
  // The semicolon sits inside a quoted value, so splitting the text there would break the
  // statement.
  auto statement = "INSERT INTO root.sg.d1(timestamp, s1) VALUES (1, 'a;b')";
  auto result = run(request(statement, std::nullopt));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->execution_time.has_value());
  // A single entry marked "query" shows that the text was neither split nor turned into line
  // protocol, and that this kind needs no database for an INSERT.
  EXPECT_EQ(client_->sent(), std::vector<std::string>{std::string("query ") + statement + " @-"});
  EXPECT_TRUE(run(request("SELECT AVG(s1) FROM root.sg.d1")).has_value()) << "AVG is IoTDB's own function";
}

TEST_F(QueryExecutionTest, HistoryHoldsPasswordsRedacted) {
  ASSERT_TRUE(run(request("CREATE USER bob WITH PASSWORD 'hunter2'")).has_value());
  auto entry = history().at(0);
  // The masking must apply to the history's copy alone. Masking the statement before it is sent
  // would create the user with the password '***'.
  EXPECT_EQ(entry.query, "CREATE USER bob WITH PASSWORD '***'");
  EXPECT_THAT(client_->sent().back(), HasSubstr("hunter2")) << "the server still receives the statement";
}

TEST_F(QueryExecutionTest, BatchRules) {
  // Reduces a batch to one text, either the number of results or the error, so that both kinds of
  // outcome fit the same table.
  auto batch = [&](Json value, const StatementSwitches& switches = {}) {
    auto results = run_batch(value, switches, lookup_);
    return results ? std::to_string(results->size()) : results.error().render();
  };
  struct Row {
    const char* name;
    Json request;
    std::string outcome;
  };
  // Positions in the messages count from 1. The database key must be present even if its text is
  // empty, and a connection id of the wrong type is passed over in favour of the other spelling.
  const Row rows[] = {
      {"not an object", Json::array(), "缺少 connectionId 参数"},
      {"number id falls back to the text",
       {{"connectionId", 5}, {"connection_id", "c1"}, {"database", "db"}, {"queries", Json::array()}},
       "0"},
      {"no database", {{"connectionId", "c1"}, {"queries", Json::array()}}, "缺少 database 参数"},
      {"no queries", {{"connectionId", "c1"}, {"database", "db"}}, "缺少 queries 参数"},
      {"unknown connection",
       {{"connectionId", "x"}, {"database", "db"}, {"queries", Json::array()}},
       "获取连接失败: 连接 'x' 不存在"},
      {"second refused, third never runs",
       {{"connectionId", "c1"}, {"database", "db"}, {"queries", {"INSERT m v=1", "DROP MEASUREMENT m", "SHOW X"}}},
       "第 2 条查询验证失败: DROP语句已被禁用"},
      {"non-text third",
       {{"connectionId", "c1"}, {"database", "db"}, {"queries", {"SHOW A", "SHOW B", 3}}},
       "第 3 条查询格式无效"},
      {"empty statement",
       {{"connectionId", "c1"}, {"database", "db"}, {"queries", {""}}},
       "第 1 条查询验证失败: 查询语句不能为空"},
      {"insert without database",
       {{"connectionId", "c1"}, {"database", ""}, {"queries", {"INSERT m v=1"}}},
       "第 1 条INSERT语句执行失败: INSERT操作需要指定数据库"},
      {"update",
       {{"connectionId", "c1"}, {"database", "db"}, {"queries", {"UPDATE x"}}},
       "第 1 条语句: InfluxDB不支持UPDATE语句"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THAT(batch(row.request), StartsWith(row.outcome));
  }
  // This is everything that all the rows sent. The INSERT ahead of the refused DROP and the two
  // SHOWs ahead of the non-text item did run, so a batch checks each statement when its turn comes
  // and does not undo earlier ones.
  EXPECT_EQ(client_->sent(), (std::vector<std::string>{"write m v=1 @db", "query SHOW A @db", "query SHOW B @db"}));
  auto results = run_batch({{"connectionId", "c1"}, {"database", ""}, {"queries", {"SELECT 1"}}}, {}, lookup_);
  ASSERT_TRUE(results.has_value());
  EXPECT_FALSE(results->at(0).sql_type.has_value()) << "a batch sets no kind on query results";
  // An empty database name reaches the client as no database at all. That is fine for a SELECT,
  // while the INSERT row above is refused for it.
  EXPECT_EQ(client_->sent().back(), "query SELECT 1 @-");
  // Batches are given neither object, so all the runs above must leave both empty.
  EXPECT_TRUE(stats_.snapshot().empty());
  EXPECT_TRUE(history().empty());
}

TEST(PerformanceStatsTest, CountsTimesAndDailyReset) {
  PerformanceStats stats;
  // The clock is set one minute before midnight so that a small step later on changes the day.
  auto day1 = utils::parse_rfc3339("2024-03-01T23:59:00Z").value();
  stats.set_clock_for_tests(day1);
  // Three runs of 400, 1500 and 1000 ms, of which the one with 1500 is reported as failed. It
  // still enters the maximum, the average of 2900 / 3 and the slow count.
  for (double ms : {400.0, 1500.0, 1000.0}) {
    stats.record_query_start("c/db", "c", "db");
    stats.record_query_end("c/db", ms, ms != 1500.0);
  }
  auto counted = stats.get("c/db").value();
  EXPECT_EQ(counted.min_execution_time, 400);
  EXPECT_EQ(counted.max_execution_time, 1500);
  EXPECT_NEAR(counted.average_execution_time, 2900.0 / 3, 1e-9);
  EXPECT_EQ(counted.slow_queries_today, 1u) << "1000 ms exactly is not slow";
  EXPECT_EQ(counted.failed_queries, 1u);
  // Sixty-one seconds later it is the next day. The fourth run makes the daily count 1 and the
  // slow count 0, while the total goes on to 4.
  stats.set_clock_for_tests(utils::parse_rfc3339("2024-03-02T00:00:01Z").value());
  stats.record_query_start("c/db", "c", "db");
  stats.record_query_end("c/db", 5, true);
  // The value read earlier is a copy and does not follow the counters, so it has to be fetched
  // again.
  counted = stats.get("c/db").value();
  EXPECT_EQ(counted.today_queries, 1u);
  EXPECT_EQ(counted.slow_queries_today, 0u);
  EXPECT_EQ(counted.total_queries, 4u);
  // An end without a matching start must not create an entry for its key.
  stats.record_query_end("unknown", 5, true);
  EXPECT_FALSE(stats.get("unknown").has_value());
}

// A server that takes the statement and never answers: the connection's query time limit ends the
// call as a failure, and the statement is no longer counted as running.
TEST_F(QueryExecutionTest, QueryTimeLimitEndsAHangingStatement) {
  // The ping answer carries a version header, so the server looks like InfluxDB 1.x. The statement
  // is recognised by the word SLOW in the request target, and other requests get an empty result
  // at once.
  testing::StubHttpServer server([](const testing::StubRequest& request) {
    testing::StubResponse response;
    if (request.target == "/ping") {
      response.status = 204;
      response.headers = {{"X-Influxdb-Version", "1.8.10"}};
    } else if (request.target.find("SLOW") != std::string::npos) {
      response.never_answer = true;
    } else {
      response.body = R"({"results":[{"statement_id":0}]})";
    }
    return response;
  });
  utils::ConnectionConfig config;
  config.id = "c1";
  config.host = "127.0.0.1";
  config.port = server.port();
  // The two limits are far apart on purpose: the call must end within 10 s, which the query limit
  // of 1 s allows and the general limit of 30 s would not.
  config.timeout = 30;
  config.query_timeout = 1;
  config.version = "1.8";
  auto client = database::create_unified_client(config);
  ASSERT_TRUE(client.has_value()) << client.error().render();
  // Replaces the scripted client under the same id, so the requests built by the helper now go to
  // the stub server.
  lookup_ = lookup_of(make_statement_client(*client));
  auto started = std::chrono::steady_clock::now();
  auto result = run(request("SELECT * FROM SLOW"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().render(), StartsWith("查询执行失败: "));
  auto stats = stats_.get("c1/db").value();
  // The end of the statement must be recorded on the timeout path as well, or it would count as
  // running for good.
  EXPECT_EQ(stats.active_queries, 0u);
  EXPECT_EQ(stats.failed_queries, 1u);
  EXPECT_FALSE(history().at(0).success);
}

// The statement road against the real InfluxDB 1.x.
class RealInfluxQueryTest : public QueryExecutionTest {
 protected:
  void SetUp() override {
    const auto& peer = testing::influxdb1_peer(false);
    // Skipping in SetUp also skips the test body, so machines without the server report these
    // tests as skipped and not as failed.
    if (!peer) GTEST_SKIP() << "InfluxDB 1.x (/usr/bin/influxd) is not available";
    utils::ConnectionConfig config;
    config.id = "c1";
    config.host = "127.0.0.1";
    config.port = peer->port;
    config.timeout = 10;
    auto client = database::create_unified_client(config);
    ASSERT_TRUE(client.has_value()) << client.error().render();
    lookup_ = lookup_of(make_statement_client(*client));
  }
  // The tests of this fixture share one database name. Creating a database that exists is no error
  // in InfluxDB, so each test can begin by creating it.
  static constexpr const char* DB = "query_road";
};

TEST_F(RealInfluxQueryTest, CreateInsertSelectDelete) {
  ASSERT_EQ(run(request(std::string("CREATE DATABASE ") + DB)).value().sql_type, "CREATE");
  // Removes points left in the measurement by an earlier run, which would change the row counts
  // below. DROP is refused by default and needs its switch.
  ASSERT_TRUE(run(request("DROP SERIES FROM cpu", DB), {.allow_drop_statements = true}).has_value());
  auto one = run(request("INSERT cpu,host=a value=1 1600000000000000000", DB));
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ(one->row_count, 1u);
  EXPECT_EQ(one->sql_type, "INSERT");
  // The two statements are separated by a line break here. Host b has the same timestamp as host
  // a, but a different tag value makes it a separate series, so neither point overwrites the
  // other.
  auto two =
      run(request("INSERT cpu,host=b value=2 1600000000000000000\nINSERT cpu,host=c value=3 1600000001000000000", DB));
  ASSERT_TRUE(two.has_value()) << two.error();
  EXPECT_EQ(two->row_count, 2u);

  auto grouped = run(request("SELECT value FROM cpu GROUP BY host", DB));
  ASSERT_TRUE(grouped.has_value()) << grouped.error();
  EXPECT_EQ(grouped->sql_type, "SELECT_GROUP");
  ASSERT_EQ(grouped->results.size(), 1u);
  std::vector<std::string> hosts;
  // Grouping gives one result with a series per host, and the host is found in the series' tags.
  // The row count of 3 adds up the rows of these series.
  for (const auto& series : grouped->results[0].series.value()) hosts.push_back(series.tags->at("host"));
  EXPECT_EQ(hosts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(grouped->row_count, 3u);

  // The refusal happens before the server sees the statement, so host a's point is still there for
  // the permitted DELETE further down.
  EXPECT_THAT(run(request("DELETE FROM cpu WHERE host='a'", DB)).error().render(),
              StartsWith("查询验证失败: DELETE语句已被禁用"));
  // All three switches are on, yet the DROP chained behind a semicolon is still refused: the
  // switches permit kinds of statement, not a second one hidden after the first.
  EXPECT_THAT(run(request("SELECT * FROM cpu;DROP MEASUREMENT cpu", DB), {true, true, true}).error().render(),
              StartsWith("查询验证失败: 查询包含潜在危险的操作: ; DROP"));
  auto deleted = run(request("DELETE FROM cpu WHERE host='a'", DB), {.allow_delete_statements = true});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  // A DELETE reports 0 rows even though it removed a point. Its effect shows in the next query,
  // where 2 of the 3 points remain.
  EXPECT_EQ(deleted->row_count, 0u);
  EXPECT_EQ(run(request("SELECT value FROM cpu", DB))->row_count, 2u);
  // InfluxDB 1.x does not accept a field in the WHERE clause of a DELETE, so this failure comes
  // from the server and is turned into the general message.
  EXPECT_THAT(run(request("DELETE FROM cpu WHERE value > 0", DB), {.allow_delete_statements = true}).error().render(),
              StartsWith("DELETE执行失败\n\n可能的原因"));
}

TEST_F(RealInfluxQueryTest, TwentyStatementsInParallelOnOneConnection) {
  ASSERT_TRUE(run(request(std::string("CREATE DATABASE ") + DB)).has_value());
  std::vector<std::thread> threads;
  // Atomic because all the threads add to it; the client, the statistics and the history are
  // shared between them in the same way.
  std::atomic<int> succeeded = 0;
  for (int index = 0; index < 20; ++index)
    threads.emplace_back([&] {
      if (run(request("SHOW MEASUREMENTS", DB))) ++succeeded;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(succeeded, 20);
  auto stats = stats_.get(std::string("c1/") + DB).value();
  EXPECT_EQ(stats.active_queries, 0u);
  // The CREATE DATABASE request used the helper's default database and is counted under "c1/db",
  // so this key has exactly the 20 parallel statements. The history is one list for all keys and
  // holds 21.
  EXPECT_EQ(stats.successful_queries, 20u);
  EXPECT_EQ(history().size(), 21u);
}

TEST_F(RealInfluxQueryTest, BatchStopsAtTheFirstFailure) {
  ASSERT_TRUE(run(request(std::string("CREATE DATABASE ") + DB)).has_value());
  // The first and third points have the same timestamp but different tags, so a third statement
  // that did run would add a second row and not overwrite the first. Repeating the test writes the
  // same first point again, which leaves the count at 1.
  auto results = run_batch(
      {{"connectionId", "c1"},
       {"database", DB},
       {"queries", {"INSERT batch,k=1 v=1 1000000000", "DROP MEASUREMENT batch", "INSERT batch,k=3 v=3 1000000000"}}},
      {}, lookup_);
  EXPECT_THAT(results.error().render(), StartsWith("第 2 条查询验证失败: DROP语句已被禁用"));
  auto written = run(request("SELECT * FROM batch", DB));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->row_count, 1u) << "the first statement's point stays, the third never ran";
}

}  // namespace
}  // namespace tessaline::services::query
