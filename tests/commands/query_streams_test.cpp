// The query commands against cut-off streams and the real peers: the failure that ends a streamed
// answer, no password in any file, line ends read as the guard reads them, and a change that
// cannot be saved.
#include "commands/query_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace query_tests;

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
  auto answer = Json::parse(streamed.text);  // well-formed, the failure its last member
  testing::expect_streamed_failure(answer["streamError"], whole);
  EXPECT_THAT(streamed.text, ::testing::EndsWith(",\"streamError\":" + answer["streamError"].dump() + "}"));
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
  // The statement's answer itself is closed well-formed, the failure its last member.
  const auto begun = streamed.text.find(R"(,{"results":[{"series":[{"name":"cpu")");
  ASSERT_NE(begun, std::string::npos);
  auto answer = Json::parse(streamed.text.substr(begun + 1));
  testing::expect_streamed_failure(answer["streamError"], whole);
  EXPECT_THAT(streamed.text, ::testing::EndsWith(",\"streamError\":" + answer["streamError"].dump() + "}"));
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
                   {"dash comment before a delete", "-- x\r" + drop, Fate::Guard},
                   {"dash comment ended by a line feed", "-- x\nDROP DATABASE " + victim, Fate::Guard},
                   {"slash comment", "// x\n" + drop, Fate::Guard},
                   {"block comment before a delete", "/* x */ DELETE TIMESERIES " + device + ".**", Fate::Guard},
                   {"nested block comment", "/* a /* b */ " + drop + " */", Fate::Guard},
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
