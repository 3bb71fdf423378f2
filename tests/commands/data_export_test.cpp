// The export commands called by name against the real InfluxDB 1.x server: a measurement with
// hostile names and values exported to CSV, JSON, SQL and Excel and read back with the same cells;
// a failed or cancelled export keeps the earlier file; a table export streams and stops on a cancel.
#include <cstring>

#include "commands/data_export_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace data_export_tests;

// One pair of points goes through every export format in turn, and each block reads the file back
// with a reader for that format. The expected cells are the same throughout, so a difference shows
// which writer changed a value. A failed ASSERT in one block ends the whole test, and the later
// formats are then not tried.
TEST(DataExportCommandsTest, HostileNamesAndValuesReadBackFromEveryFormat) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  ipc.write(LINES);
  // SELECT * on a 1.x server puts time first and then fields and tags together in alphabetical
  // order. The checks below pick cells by this position: 3 is the integer i and 4 is the hostile
  // text.
  const std::vector<std::string> columns = {"time", "b", "f", "i", "k \"q\",x", "t ag"};

  {  // CSV, with a delimiter that also occurs in a value
    auto path = ipc.target("rows.csv");
    auto answer = ipc.export_query("Csv", path, {{"delimiter", ","}});
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["row_count"], 2);
    EXPECT_EQ(answer["file_size"], fs::file_size(path));
    auto records = csv_records(read_text(path));
    // Three records for two points: the header and one record per row. The hostile text contains a
    // line break, so counting the lines of the file would give a larger number.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], columns);
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. If the value
    // passed through a double anywhere on its way, it would read back as 9007199254740992.
    EXPECT_EQ(records[1], (std::vector<std::string>{"1970-01-01T00:00:00.000000001Z", "true", "2.5", "9007199254740993",
                                                    std::string(HOSTILE_TEXT), "v"}));
    EXPECT_EQ(records[2][3], "-3");
    // The second point has no value for this field. In CSV a null becomes an empty cell, while the
    // JSON, SQL and Excel blocks below expect a real null.
    EXPECT_EQ(records[2][4], "");
  }
  {  // semicolons: a value holding the delimiter is quoted as well
    auto path = ipc.target("rows_semicolon.csv");
    ASSERT_TRUE(ipc.export_query("Csv", path, {{"delimiter", ";"}, {"include_headers", false}})["success"]);
    auto text = read_text(path);
    // Without a header the file opens with the first data row. The text cell is wrapped in quotes,
    // its inner quotes are doubled and its line break stays as it is, so this single record covers
    // two lines of the file.
    EXPECT_TRUE(
        text.starts_with("1970-01-01T00:00:00.000000001Z;true;2.5;9007199254740993;\"a \"\"qu\"\", 's'\nb;c\";v\n"))
        << text;
  }
  {  // JSON: valid, integers exact
    auto path = ipc.target("rows.json");
    ASSERT_TRUE(ipc.export_query("Json", path)["success"]);
    // The query export writes a bare array of rows, each an array in column order, so cells are
    // found by position and not by name.
    auto rows = json::parse(read_text(path));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3].get<std::uint64_t>(), 9007199254740993ull);
    EXPECT_EQ(rows[0][4], HOSTILE_TEXT);
    EXPECT_TRUE(rows[1][4].is_null());
  }
  {  // SQL: executed by sqlite3 into a table of the measurement's own name
    auto path = ipc.target("rows.sql");
    ASSERT_TRUE(ipc.export_query("Sql", path)["success"]);
    auto db = ipc.folder() / "check.sqlite";
    // The columns are declared without a type, so sqlite3 stores each value as the INSERT literal
    // gives it and converts nothing towards a declared type. A quote inside a name is written
    // twice, which makes the table's real name we"ird, m.
    std::string create = "CREATE TABLE \"we\"\"ird, m\" (\"time\", \"b\", \"f\", \"i\", \"k \"\"q\"\",x\", \"t ag\");";
    std::ofstream(ipc.folder() / "create.sql") << create;
    // With -bail each sqlite3 run stops at its first error, and && keeps the next run from
    // starting. The final SELECT therefore prints rows only when both the CREATE and the exported
    // statements went through.
    auto out =
        command_output(fmt::format("sqlite3 -bail '{0}' < '{1}' && sqlite3 -bail '{0}' < '{2}' && sqlite3 -json '{0}' "
                                   "'SELECT * FROM \"we\"\"ird, m\" ORDER BY \"time\"' 2>&1",
                                   db.string(), (ipc.folder() / "create.sql").string(), path.string()));
    // The third argument turns parse exceptions off. Output that is not JSON gives a discarded
    // value, which fails the is_array check below and prints the raw output beside the exported
    // SQL.
    auto rows = json::parse(out, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << out << read_text(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["k \"q\",x"], HOSTILE_TEXT);
    EXPECT_EQ(rows[0]["i"].get<std::int64_t>(), 9007199254740993ll);
    // sqlite3 has no boolean type of its own, so true reads back as the integer 1.
    EXPECT_EQ(rows[0]["b"], 1);
    EXPECT_TRUE(rows[1]["k \"q\",x"].is_null());
  }
  {  // Excel: text cells, the header in bold white on blue, an earlier file replaced
    auto path = ipc.target("rows.xlsx");
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the export starts.
    std::ofstream(path) << "earlier";
    auto answer = ipc.export_query("Excel", path);
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["row_count"], 2);
    EXPECT_EQ(answer["file_size"], fs::file_size(path));
    auto book = read_workbook(path);
    ASSERT_EQ(book["sheets"].size(), 1u) << book.dump();
    EXPECT_EQ(book["sheets"][0]["name"], "Sheet1");
    const auto& rows = book["sheets"][0]["rows"];
    ASSERT_EQ(rows.size(), 3u) << book.dump();
    EXPECT_EQ(rows[0], json(columns));
    // Numbers are expected as text here. A spreadsheet number keeps about 15 significant digits,
    // and 9007199254740993 has 16.
    EXPECT_EQ(rows[1], json({"1970-01-01T00:00:00.000000001Z", "true", "2.5", "9007199254740993",
                             std::string(HOSTILE_TEXT), "v"}));
    EXPECT_EQ(rows[2], json({"1970-01-01T00:00:00.000000002Z", "false", "-0.5", "-3", nullptr, "w"}));
    EXPECT_EQ(book["types"], json({"s"}));
    EXPECT_EQ(book["header"],
              json({{"bold", true}, {"color", "FFFFFFFF"}, {"fill", "FF4472C4"}, {"pattern", "solid"}}));
  }
  {  // the table export: the measurement's newest rows first, quoted and escaped into its statement
    auto path = ipc.target("table.csv");
    // With limit 1 only one of the two points is exported. The -3 checked below belongs to the
    // point at 2 ns, which shows that the newest row was taken.
    auto summary = ipc.value("export_table_data", {{"connectionId", "conn"},
                                                   {"database", ipc.database},
                                                   {"table", std::string(MEASUREMENT)},
                                                   {"format", "csv"},
                                                   {"limit", 1},
                                                   {"filePath", path.string()}});
    EXPECT_EQ(summary, fmt::format("成功导出 1 行数据到 {}", path.string()));
    auto records = csv_records(read_text(path));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], columns);
    EXPECT_EQ(records[1][3], "-3");
    // The export dialog's CSV options and its workbook.
    auto plain_path = ipc.target("table-plain.csv");
    ipc.value("export_table_data", {{"connectionId", "conn"},
                                    {"database", ipc.database},
                                    {"table", std::string(MEASUREMENT)},
                                    {"format", "csv"},
                                    {"filePath", plain_path.string()},
                                    {"includeHeaders", false},
                                    {"delimiter", ";"}});
    auto plain = read_text(plain_path);
    // The header would begin with "time", while a data row begins with its timestamp, so looking
    // at the start of the file is enough to tell them apart.
    EXPECT_FALSE(plain.starts_with(columns[0])) << plain;
    EXPECT_NE(plain.find(";-3;"), std::string::npos) << plain;
    auto book_path = ipc.target("table.xlsx");
    ipc.value("export_table_data", {{"connectionId", "conn"},
                                    {"database", ipc.database},
                                    {"table", std::string(MEASUREMENT)},
                                    {"format", "excel"},
                                    {"filePath", book_path.string()},
                                    {"uiLanguage", "en-US"}});
    auto book = read_workbook(book_path);
    ASSERT_EQ(book["sheets"].size(), 1u) << book.dump();
    // No limit was passed, so both points are there: one header row and two data rows.
    EXPECT_EQ(book["sheets"][0]["rows"].size(), 3u) << book.dump();
    EXPECT_EQ(book["sheets"][0]["rows"][0], json(columns));
    auto json_path = ipc.target("table.json");
    ipc.value("export_table_data", {{"connectionId", "conn"},
                                    {"database", ipc.database},
                                    {"table", std::string(MEASUREMENT)},
                                    {"format", "json"},
                                    {"filePath", json_path.string()}});
    auto whole = json::parse(read_text(json_path));
    // For a table, json writes the whole query answer with its results and series, unlike the bare
    // array of rows that the query export wrote above.
    EXPECT_EQ(whole["results"][0]["series"][0]["name"], MEASUREMENT);
    // The table export takes its format names in lower case and compares them exactly. The path
    // comes from ipc.target like the accepted ones, and the error text confirms that the format is
    // what was refused.
    auto wrong = ipc.call("export_table_data", {{"connectionId", "conn"},
                                                {"database", ipc.database},
                                                {"table", std::string(MEASUREMENT)},
                                                {"format", "JSON"},
                                                {"filePath", ipc.target("wrong.json").string()}});
    EXPECT_FALSE(wrong.resolved);
    EXPECT_NE(wrong.text.find("不支持的导出格式: JSON"), std::string::npos) << wrong.text;
    EXPECT_FALSE(fs::exists(ipc.folder() / "wrong.json"));
  }
}

TEST(DataExportCommandsTest, AFailedExportKeepsTheEarlierFileAndUngrantedPathsAreRefused) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  std::string lines;
  // The values alone come to 300 times 40, or 12,000 bytes, about three times the limit set below,
  // so the export is certain to hit it.
  for (int i = 0; i < 300; ++i) lines += fmt::format("m v=\"{}\" {}\n", std::string(40, 'x'), i + 1);
  ipc.write(lines);
  auto path = ipc.target("earlier.csv");
  std::ofstream(path) << "earlier\n";

  // The disk refuses the file past 4 KB, partway through the export.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Because the
  // signal is ignored, the write fails with EFBIG instead, and the export can report it.
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again afterwards without special rights.
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  json request{{"connection_id", "conn"},
               {"database", ipc.database},
               {"query", "SELECT * FROM m"},
               {"format", "Csv"},
               {"file_path", path.string()}};
  auto answer = ipc.value("export_query_data", {{"request", request}});
  ::setrlimit(RLIMIT_FSIZE, &before);
  // The handler goes back only after the limit has been lifted. In the other order, a write in
  // between could meet the small limit with the default action in force and end the test process.
  std::signal(SIGXFSZ, old_handler);

  // A disk failure still resolves the call, with success false and the reason in the answer. A
  // refused path, further down, rejects the call itself.
  EXPECT_FALSE(answer["success"].get<bool>()) << answer.dump();
  EXPECT_TRUE(answer["file_path"].is_null());
  EXPECT_EQ(answer["file_size"], 0);
  // This is not a count of rows that reached the disk: 4,096 bytes cannot hold 300 values of 40
  // characters.
  EXPECT_EQ(answer["row_count"], 300);
  ASSERT_EQ(answer["errors"].size(), 1u);
  EXPECT_TRUE(answer["message"].get<std::string>().starts_with("导出失败: ")) << answer.dump();
  // Beside its text the failure goes as its record: the disk's refusal is the program's own I/O.
  ASSERT_EQ(answer["faults"].size(), 1u) << answer.dump();
  const auto& fault = answer["faults"][0];
  EXPECT_EQ(fault["message"], answer["errors"][0]);
  EXPECT_EQ(fault["line"], 0);
  EXPECT_EQ(fault["kind"], "io") << fault.dump();
  // The system's own words stay as the cause, for a page in any language.
  ASSERT_FALSE(fault["causes"].empty()) << fault.dump();
  // The expected words come from strerror in the same run, so the check does not depend on how the
  // platform phrases EFBIG.
  EXPECT_EQ(fault["causes"].back()["text"], std::strerror(EFBIG)) << fault.dump();
  EXPECT_EQ(read_text(path), "earlier\n");
  for (const auto& entry : fs::directory_iterator(ipc.folder()))
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();

  // A path no dialog answered is refused before anything is written.
  request["file_path"] = (ipc.folder() / "elsewhere.csv").string();
  auto refused = ipc.call("export_query_data", {{"request", request}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_FALSE(fs::exists(ipc.folder() / "elsewhere.csv"));
  // The format names are exact.
  request["format"] = "csv";
  EXPECT_FALSE(ipc.call("export_query_data", {{"request", request}}).resolved);
}

TEST(DataExportCommandsTest, ACancelledExportStopsWithProgressAndLeavesNoFile) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  std::string lines;
  // Every point has its own timestamp, i + 1, so none overwrites another and the total stays
  // exactly 60,000. That many rows also leave time for a cancel to arrive while the export is
  // running.
  for (int i = 0; i < 60000; ++i) lines += fmt::format("m,h=host{} v={}i,t=\"{}\" {}\n", i % 7, i, i * 3, i + 1);
  ipc.write(lines);
  auto& shell = ipc.harness().fake_shell();
  for (const std::string format : {"Excel", "Csv"}) {
    SCOPED_TRACE(format);
    auto path = ipc.target("cancelled." + format);
    std::ofstream(path) << "earlier\n";
    // Each round uses its own id, so progress events from the Excel round are not mistaken for
    // those of the Csv round.
    const std::string id = "export-" + format;
    json request{{"connection_id", "conn"}, {"database", ipc.database},   {"query", "SELECT * FROM m"},
                 {"format", format},        {"file_path", path.string()}, {"options", {{"export_id", id}}}};
    auto events = [&] {
      std::vector<json> seen;
      for (const auto& emitted : shell.emitted())
        if (emitted.event == "data-export-progress" && emitted.payload["exportId"] == id)
          seen.push_back(emitted.payload);
      return seen;
    };
    // The cancel lands while the server is still answering: nothing is written.
    auto running = ipc.harness().submit("export_query_data", {{"request", request}});
    // The first progress event shows that the export is under way. A cancel sent before that could
    // find nothing running and answer false, which would fail the check on cancelled below.
    ASSERT_TRUE(testing::wait_until([&] { return !events().empty(); }, std::chrono::seconds(20)));
    // A cancel uses the same command as the export. Only the export id matters in its request, so
    // no connection, query or path is given.
    auto cancelled =
        ipc.value("export_query_data", {{"request", {{"options", {{"export_id", id}}}}}, {"cancel", true}});
    // The cancel's own answer says only whether a running export was found. How the export ended
    // comes from its own call, so that is waited for before the file is looked at.
    auto answer = running->wait(std::chrono::seconds(30));
    ASSERT_TRUE(answer && answer->resolved) << (answer ? answer->text : "no answer");
    auto result = json::parse(answer->text);
    EXPECT_TRUE(cancelled["cancelled"].get<bool>());
    EXPECT_FALSE(result["success"].get<bool>()) << result.dump();
    EXPECT_EQ(result["errors"], json({"导出已取消"}));
    EXPECT_EQ(read_text(path), "earlier\n");
    for (const auto& entry : fs::directory_iterator(ipc.folder()))
      EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
    auto seen = events();
    EXPECT_EQ(seen.front()["phase"], "querying");
    // Once the export has ended its id is no longer running, so a second cancel answers false. No
    // later export in this test uses that id, so this late stop cannot hit one.
    EXPECT_FALSE(
        ipc.value("export_query_data", {{"request", {{"options", {{"export_id", id}}}}}, {"cancel", true}})["cancelled"]
            .get<bool>());
  }

  // Uncancelled, the same export reports its rows as it goes and ends with all of them.
  auto path = ipc.target("whole.xlsx");
  json request{{"connection_id", "conn"}, {"database", ipc.database},   {"query", "SELECT * FROM m"},
               {"format", "Excel"},       {"file_path", path.string()}, {"options", {{"export_id", "whole"}}}};
  auto answer = ipc.value("export_query_data", {{"request", request}});
  ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  std::vector<std::uint64_t> written;
  for (const auto& emitted : shell.emitted())
    if (emitted.event == "data-export-progress" && emitted.payload["exportId"] == "whole")
      written.push_back(emitted.payload["rowsWritten"].get<std::uint64_t>());
  // The streaming test at the end of these tests bounds a piece at 10,000 rows. At one report per
  // piece, 60,000 rows give at least six, and the opening "querying" event makes seven.
  ASSERT_GE(written.size(), 7u);
  // Equal neighbours are allowed: the count may stand still between two events, but it may not go
  // back.
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
  EXPECT_EQ(written.back(), 60000u);
}

// A stop for an id that is not running is remembered and used up by the next export of that id.
// The test checks this first, then that it works only once, and last that old stops are dropped
// when many newer ones come in.
TEST(DataExportCommandsTest, AStopThatComesBeforeTheExportHasStartedStillStopsIt) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  ipc.write("m v=1i 1\nm v=2i 2\n");
  auto stop = [&](const std::string& id) {
    return ipc.value("export_query_data", {{"request", {{"options", {{"export_id", id}}}}}, {"cancel", true}});
  };
  // The file is reset to "earlier" before each run, so the text returned beside the answer shows
  // whether that run replaced it.
  auto run = [&](const std::string& id) {
    auto path = ipc.target(id + ".csv");
    std::ofstream(path) << "earlier\n";
    json request{{"connection_id", "conn"}, {"database", ipc.database},   {"query", "SELECT * FROM m"},
                 {"format", "Csv"},         {"file_path", path.string()}, {"options", {{"export_id", id}}}};
    auto answer = ipc.value("export_query_data", {{"request", request}});
    return std::pair{answer, read_text(path)};
  };
  // The page's Stop can reach the back end before the export has registered its id.
  EXPECT_FALSE(stop("early")["cancelled"].get<bool>()) << "nothing of that id runs yet";
  auto [stopped, left] = run("early");
  EXPECT_FALSE(stopped["success"].get<bool>()) << stopped.dump();
  EXPECT_EQ(stopped["errors"], json({"导出已取消"}));
  EXPECT_EQ(left, "earlier\n");
  // The early stop is spent on that export; only the newest few are kept.
  auto [again, written] = run("early");
  EXPECT_TRUE(again["success"].get<bool>()) << again.dump();
  stop("oldest");
  // Indexes 0 to 63 put 64 newer stops behind "oldest", enough to push it out. Its export then
  // succeeds, while the one for "later-63", the newest stop, is still cancelled. Remembering more
  // than 64 stops would break the first of these two checks.
  for (int index = 0; index < 64; ++index) stop(fmt::format("later-{}", index));
  EXPECT_TRUE(run("oldest").first["success"].get<bool>());
  EXPECT_FALSE(run("later-63").first["success"].get<bool>());
}

TEST(DataExportCommandsTest, ATableExportStreamsWithProgressAndStopsOnACancel) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += fmt::format("m,h=host{} v={}i,t=\"{}\" {}\n", i % 7, i, i * 3, i + 1);
  ipc.write(lines);
  auto& shell = ipc.harness().fake_shell();
  auto progress = [&](const std::string& id) {
    std::vector<json> seen;
    for (const auto& emitted : shell.emitted())
      if (emitted.event == "data-export-progress" && emitted.payload["exportId"] == id) seen.push_back(emitted.payload);
    return seen;
  };
  // The table export takes its arguments at the top level, with exportId among them, where the
  // query export nests export_id under options. A null limit means the whole table, as the 60,000
  // rows in the summary show.
  auto table_export = [&](const std::string& format, const fs::path& path, const std::string& id) {
    return json{{"connectionId", "conn"},    {"database", ipc.database}, {"table", "m"},    {"format", format},
                {"filePath", path.string()}, {"exportId", id},           {"limit", nullptr}};
  };

  // Whole: the JSON file is the result as a query answers it, less "data" (a second copy of the rows).
  auto json_path = ipc.target("table.json");
  auto summary = ipc.value("export_table_data", table_export("json", json_path, "json-whole"));
  EXPECT_EQ(summary, fmt::format("成功导出 60000 行数据到 {}", json_path.string()));
  auto written = json::parse(read_text(json_path));
  // A client made here asks the server directly, without the export commands, so the file is
  // compared with an independent answer to the same question.
  auto client = database::create_unified_client([&] {
    utils::ConnectionConfig config;
    config.id = "direct";
    config.host = "127.0.0.1";
    config.port = peer.port;
    config.version = "1.x";
    return config;
  }());
  ASSERT_TRUE(client);
  // The order has to be the table export's own, newest first. The rows are compared as arrays, so
  // the same rows in another order would not be equal.
  auto direct = client->execute_query("SELECT * FROM \"m\" ORDER BY time DESC", ipc.database);
  ASSERT_TRUE(direct) << direct.error().render();
  auto expected = json::parse(database::query_result_to_pretty_json(*direct));
  // "data" is removed from the expected side only, so a file that did contain it would fail the
  // comparison. The execution time differs from run to run and is removed from both sides.
  expected.erase("data");
  written.erase("executionTime");
  expected.erase("executionTime");
  EXPECT_EQ(written, expected);
  auto json_seen = progress("json-whole");
  ASSERT_GE(json_seen.size(), 7u);
  EXPECT_EQ(json_seen.front()["phase"], "querying");
  EXPECT_EQ(json_seen.back()["rowsWritten"], 60000);

  // Stopped: the call fails with the cancel's text and the earlier file stays as it was.
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    auto path = ipc.target("stopped." + format);
    std::ofstream(path) << "earlier\n";
    const std::string id = "table-" + format;
    auto running = ipc.harness().submit("export_table_data", table_export(format, path, id));
    ASSERT_TRUE(testing::wait_until([&] { return !progress(id).empty(); }, std::chrono::seconds(20)));
    // Table exports are cancelled through export_query_data too: both kinds of export are found by
    // their id in the same way.
    auto cancelled =
        ipc.value("export_query_data", {{"request", {{"options", {{"export_id", id}}}}}, {"cancel", true}});
    EXPECT_TRUE(cancelled["cancelled"].get<bool>());
    auto answer = running->wait(std::chrono::seconds(30));
    ASSERT_TRUE(answer);
    // A cancelled table export rejects its call with the bare text, whereas a cancelled query
    // export resolves with success false and the same text in its errors list.
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(answer->text, "导出已取消");
    EXPECT_EQ(read_text(path), "earlier\n");
    for (const auto& entry : fs::directory_iterator(ipc.folder()))
      EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
  }
}

TEST(DataExportCommandsTest, RowsComeFromTheServerInPiecesAndAreNotKept) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  std::string lines;
  // The two tag values make two series in storage, but a SELECT without GROUP BY merges them by
  // time into one. The values therefore arrive as 0, 1, 2 and so on up to 24,999.
  for (int i = 0; i < 25000; ++i) lines += fmt::format("m,h=h{} v={}i {}\n", i % 2, i, i + 1);
  ipc.write(lines);
  const auto config = testing::influx1_connection("direct", peer.port);
  {
    auto client = database::create_unified_client(config);
    ASSERT_TRUE(client) << client.error().render();
    std::vector<std::size_t> pieces;
    std::int64_t next = 0;
    bool in_order = true;
    auto result = client->execute_query_streamed("SELECT v FROM m", ipc.database, [&](const database::Series& piece) {
      EXPECT_EQ(piece.columns, (std::vector<std::string>{"time", "v"}));
      pieces.push_back(piece.values.size());
      // After the first mismatch the && no longer evaluates next++, so next stops counting there
      // and the total of 25,000 checked below fails as well.
      for (auto row : piece.values) in_order = in_order && row[1].integer() == next++;
      return true;
    });
    ASSERT_TRUE(result) << result.error().render();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(next, 25000);
    // With at most 10,000 rows in a piece, 25,000 rows need at least three, for example 10,000,
    // 10,000 and 5,000.
    EXPECT_GE(pieces.size(), 3u);
    EXPECT_LE(*std::max_element(pieces.begin(), pieces.end()), 10000u);
    // What is left of the first series: its name and columns, none of its rows.
    const auto* first = services::data_export::first_series(*result);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->columns, (std::vector<std::string>{"time", "v"}));
    EXPECT_TRUE(first->values.empty());

    // A sink that says stop ends the query early.
    int calls = 0;
    // The first call raises calls to 1, and 1 < 1 is false, so the sink asks to stop at its very
    // first piece. A second call would show up in the count.
    auto stopped = client->execute_query_streamed("SELECT v FROM m", ipc.database,
                                                  [&](const database::Series&) { return ++calls < 1; });
    // A stopped query comes back as an error and not as a shorter result, so a caller cannot take
    // part of the rows for the full answer.
    EXPECT_FALSE(stopped);
    EXPECT_EQ(calls, 1);

    // So does one that stops on an answer that came whole before its rows were read.
    for (int round = 0; round < 5; ++round) {
      // The sink captures calls by reference, so without this reset the count would carry over
      // from the previous round.
      calls = 0;
      // Three rows fit in one piece, so the server may have finished sending before the sink says
      // stop. The stop must still turn the result into an error, and the rounds repeat it because
      // the timing can differ.
      auto small = client->execute_query_streamed("SELECT v FROM m LIMIT 3", ipc.database,
                                                  [&](const database::Series&) { return ++calls < 1; });
      ASSERT_FALSE(small) << "round " << round;
      EXPECT_NE(small.error().chain_text().find("读取已停止"), std::string::npos) << small.error().chain_text();
      EXPECT_EQ(calls, 1);
    }
  }
}

}  // namespace
}  // namespace tessaline::commands
