// The query commands' answers against the real peers: each row once, streamed answers whole, batch
// answers written whole.
#include "commands/query_fixture.hpp"
#include "support/peer_process.hpp"
#include "support/source_dir.hpp"

namespace tessaline::commands {
namespace {

using namespace query_tests;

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
  // The same text in InfluxQL stays InfluxQL, as the connection speaks it: read as InfluxQL it is
  // no statement the guard knows, and is held as one.
  auto influxql = query("v16", "buckets()");
  EXPECT_FALSE(influxql.resolved);
  EXPECT_THAT(influxql.text, ::testing::HasSubstr("无法确定 BUCKETS 只读取或写入数据"));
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
      {"refused by the server", "SELECT value FROM cpu WHERE", 0},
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
                                      std::string("SELECT v FRM root.x")}) {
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
      {"SELECT * FROM cpu", "SELECT value FROM cpu WHERE"},
      {"SELECT count(value) FROM cpu", "SELECT value FROM cpu WHERE"},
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
    const auto member = streamed.text.rfind(",\"streamError\":");
    ASSERT_NE(member, std::string::npos);
    auto failure = Json::parse(streamed.text.substr(member + 15, streamed.text.size() - member - 16));
    testing::expect_streamed_failure(failure, whole);
    EXPECT_THAT(streamed.text, StartsWith("[{\"results\":"));
  }
  EXPECT_GE(batch(failing[1], true).pieces, 1u);
  EXPECT_EQ(batch(failing[2], true).pieces, 0u);
}

// A 3.x connection on the Flight SQL test server (pyarrow, HTTP and Flight on one port), one server
// for the suite.
class QueryFlightTest : public QueryCommandsTest {
 protected:
  static void SetUpTestSuite() {
    try {
      flight_ = std::make_unique<testing::PeerProcess>(std::vector<std::string>{
          testing::peer_python(), std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/flight_sql_server.py", "--record",
          "/dev/null", "--one-port"});
    } catch (const std::exception& error) {
      startup_error_ = error.what();
    }
  }
  static void TearDownTestSuite() { flight_.reset(); }
  void SetUp() override {
    if (!flight_) GTEST_FAIL() << "the Flight SQL test server did not start: " << startup_error_;
    // The stand-in's statements are names of its answers, no SQL the guard knows.
    (**settings_->lock()).security.controller.allow_dangerous_operations = true;
    connect(
        {{"id", "c3"},
         {"name", "three"},
         {"host", "127.0.0.1"},
         {"port", flight_->port()},
         {"ssl", false},
         {"timeout", 30},
         {"version", "3.x"},
         {"defaultQueryLanguage", "sql"},
         {"v2Config", {{"apiToken", "tok-3"}, {"organization", ""}, {"bucket", "db"}, {"v1CompatibilityApi", false}}}});
  }
  //! The statement's rows as pyarrow's own Flight client reads them from the server.
  static Json pyarrow_rows(const std::string& statement) {
    const auto out =
        testing::command_output(fmt::format("'{}' '{}/tests/peers/flight_rows_json.py' {} '{}' 2>&1",
                                            testing::peer_python(), TESSALINE_SOURCE_DIR, flight_->port(), statement));
    auto rows = Json::parse(out, nullptr, false);
    EXPECT_TRUE(rows.is_array()) << out.substr(0, 500);
    return rows;
  }

  static inline std::unique_ptr<testing::PeerProcess> flight_;
  static inline std::string startup_error_;
};

// The rows of a 3.x answer are written from the Arrow batches as they arrive: the answer sent in
// pieces is byte for byte the answer written whole, and its rows are the values pyarrow reads.
TEST_F(QueryFlightTest, StreamedRowsOfEveryTypeAreWhatPyarrowReads) {
  const struct {
    const char* name;
    std::string statement;
    std::size_t least_pieces;
  } cases[] = {
      // Every integer width, signed and not; floats with NaN, the infinities, -0 and subnormals;
      // texts with quotes, back slashes, control bytes and non-ASCII; timestamps in each unit
      // with and without a zone; dictionary texts; nulls in every column. A batch of three rows,
      // written as the answer begins, then one of 5,000, written beside the reading.
      {"every type", "every_type", 1},
      // Two batches of 65,536 rows and a short one, written at once.
      {"many batches", "bench:140000", 4},
      {"an empty first batch", "empty_first_batch", 0},
      {"two endpoints", "two_endpoints", 0},
      {"a wider later stream", "wider_later", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto whole = query("c3", test.statement);
    auto streamed = query_streamed("c3", test.statement);
    ASSERT_TRUE(whole.resolved) << whole.text.substr(0, 300);
    ASSERT_TRUE(streamed.resolved) << streamed.text.substr(0, 300);
    EXPECT_GE(streamed.pieces, test.least_pieces);
    EXPECT_TRUE(timeless(streamed.text) == timeless(whole.text)) << streamed.text.substr(0, 300) << "\n"
                                                                 << whole.text.substr(0, 300);
    const auto answer = Json::parse(streamed.text);
    const auto expected = pyarrow_rows(test.statement);
    const auto& rows = answer["results"][0]["series"][0]["values"];
    EXPECT_EQ(answer["rowCount"], expected.size());
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t row = 0; row < rows.size(); ++row)
      if (rows[row] != expected[row]) {
        ADD_FAILURE() << "row " << row << ": " << rows[row].dump() << "\npyarrow: " << expected[row].dump();
        break;
      }
  }
}

// A batch that cannot be represented fails the streamed statement as it fails the whole one.
TEST_F(QueryFlightTest, AStreamedTimestampBeyondTheRangeFailsAsTheWholeAnswer) {
  auto whole = query("c3", "time_beyond_range");
  ASSERT_FALSE(whole.resolved) << whole.text.substr(0, 300);
  EXPECT_THAT(whole.text, HasSubstr("类型转换失败: Timestamp"));
  auto streamed = query_streamed("c3", "time_beyond_range");
  EXPECT_FALSE(streamed.resolved);
  EXPECT_EQ(streamed.text, whole.text);
}

}  // namespace
}  // namespace tessaline::commands
