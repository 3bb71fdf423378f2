// The write and import commands called by name, as the page calls them, against the real
// InfluxDB 1.x server: counts and instants read back from the server, every escaping case
// round-tripped, validation and preview, and files imported in batches.
#include <functional>

#include "commands/data_write_fixture.hpp"
#include "support/cutting_proxy.hpp"

namespace tessaline::commands {
namespace {

using namespace data_write_tests;

// Each part compares the command's own tally with what the server returns for the same
// measurement, so a wrong count and a lost point both show.
TEST(DataWriteCommandsTest, BatchesPrecisionAndPartialWritesOnInflux1) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);

  std::string lines;
  // The timestamps lie one nanosecond apart because points of one series at the same time replace
  // each other; a count of 2500 is possible only with 2500 different times.
  for (int index = 0; index < 2500; ++index) lines += fmt::format("many v={} {}\n", index, 1'000'000'000 + index);
  auto many = server.write({{"measurement", "ignored"}, {"format", "LineProtocol"}, {"data", lines}});
  // The measurement in the request plays no part for line protocol, where each line names its own:
  // the points are found under "many", not "ignored".
  EXPECT_EQ(many["success"], true);
  EXPECT_EQ(many["points_written"], 2500);
  EXPECT_EQ(many["message"], "成功写入 2500 个数据点");
  EXPECT_EQ(server.count("many"), 2500u);

  // A unit, a timestamp written in it, and the instant the server must report for it.
  struct Unit {
    std::string precision;
    std::string stamp;
    std::string instant;
  };
  for (const Unit& unit :
       {Unit{"ms", "1700000000123", "2023-11-14T22:13:20.123Z"}, Unit{"s", "1700000000", "2023-11-14T22:13:20Z"},
        Unit{"us", "1700000000123456", "2023-11-14T22:13:20.123456Z"}}) {
    SCOPED_TRACE(unit.precision);
    auto measurement = "p_" + unit.precision;
    // A unit that got lost would show in the instant: 1700000000123 is in November 2023 as
    // milliseconds, but about 28 minutes into 1970 as nanoseconds.
    auto answer = server.write({{"measurement", "x"},
                                {"format", "LineProtocol"},
                                {"data", fmt::format("{} v=1 {}", measurement, unit.stamp)},
                                {"options", {{"precision", unit.precision}, {"batchSize", 10}}}});
    EXPECT_EQ(answer["success"], true);
    auto stored = server.ipc.rows(fmt::format("SELECT v FROM \"{}\"", measurement), server.database);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], unit.instant);
  }

  // Blank lines and comments are no points: they are neither sent nor counted.
  auto sparse = server.write({{"measurement", "x"},
                              {"format", "LineProtocol"},
                              {"data", "# a comment\n\nsparse v=1 1\n   \n  # indented\nsparse v=2 2\n\n"}});
  // Of the text's lines only the two starting with "sparse" are points; the comment indented by
  // blanks and the line of blanks alone are left out as well.
  EXPECT_EQ(sparse["points_written"], 2) << sparse.dump();
  EXPECT_EQ(sparse["message"], "成功写入 2 个数据点");
  EXPECT_EQ(server.count("sparse"), 2u);
  // Text without any point is a success with 0 written, not a refusal.
  auto nothing = server.write({{"measurement", "x"}, {"format", "LineProtocol"}, {"data", "# nothing\n"}});
  EXPECT_EQ(nothing["points_written"], 0) << nothing.dump();

  // The server keeps the good lines of a refused batch (here: points past the retention policy);
  // they are counted as written, the others as refused.
  const auto short_lived = unique("short");
  // With a retention of one hour, timestamps 1 and 2, nanoseconds after 1970, are far too old,
  // while the current time is accepted.
  server.ipc.influxql(fmt::format("CREATE DATABASE \"{}\" WITH DURATION 1h", short_lived));
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A batch size of 2 puts one expired and one current line in each batch: (1, now) and (now + 1,
  // 2). Both batches are partly refused, which gives 2 written, 2 rejected and 2 errors, and shows
  // that the second batch is still sent after the first has failed.
  auto partial = server.ipc.value(
      "write_data", {{"request",
                      {{"connection_id", "conn"},
                       {"database", short_lived},
                       {"measurement", "x"},
                       {"format", "LineProtocol"},
                       {"data", fmt::format("part v=1 1\npart v=2 {}\npart v=3 {}\npart v=4 2", now, now + 1)},
                       {"options", {{"batch_size", 2}}}}}});
  EXPECT_EQ(partial["success"], false);
  EXPECT_EQ(partial["points_written"], 2);
  EXPECT_EQ(partial["points_rejected"], 2);
  // Stops the test here if the size is wrong, because the elements are indexed below.
  ASSERT_EQ(partial["errors"].size(), 2u);
  EXPECT_TRUE(partial["errors"][0].get<std::string>().starts_with("批次写入失败: ")) << partial["errors"][0];
  EXPECT_NE(partial["errors"][0].get<std::string>().find("partial write: points beyond retention policy"),
            std::string::npos)
      << partial["errors"][0];
  EXPECT_EQ(partial["message"], "写入完成，但有 2 个错误");
  // Each refused batch is a fault beside its text: no line, its key, and what the server answers
  // when the same lines are posted to it (the kept points land on themselves again).
  ASSERT_EQ(partial["faults"].size(), 2u) << partial.dump();
  // These must repeat the batches exactly as the command split them, or the server's words would
  // belong to different lines.
  const std::vector<std::string> batches = {fmt::format("part v=1 1\npart v=2 {}", now),
                                            fmt::format("part v=3 {}\npart v=4 2", now + 1)};
  for (std::size_t index = 0; index < batches.size(); ++index) {
    SCOPED_TRACE(index);
    const auto& fault = partial["faults"][index];
    EXPECT_EQ(fault["line"], 0);
    EXPECT_EQ(fault["message"], partial["errors"][index]);
    // The batch's own key comes first, followed by the key of the write failure that caused it.
    EXPECT_EQ(keys_of(fault), "batch_write_failed write_failed");
    EXPECT_EQ(fault["detail"]["status"], 400);
    // This posts the batch a second time. The current line has the same series and time as before,
    // so it replaces itself and the count below stays 2.
    EXPECT_EQ(fault["detail"]["server"], server.ipc.server_words(short_lived, batches[index]));
  }
  auto kept = server.ipc.rows("SELECT count(v) FROM part", short_lived);
  // The query has no time range, so the server dates the count at the epoch; the 2 is the count.
  EXPECT_EQ(kept, json::parse(R"([["1970-01-01T00:00:00Z",2]])"));
  server.ipc.influxql(fmt::format("DROP DATABASE \"{}\"", short_lived));

  // CSV and JSON go through the same writer; whole-number times are in the chosen unit.
  auto csv = server.write({{"measurement", "csv m"},
                           {"format", "Csv"},
                           {"data", "time,host,value\n1700000000,a b,1\n1700000001,c,2.5\n"},
                           {"options", {{"precision", "s"}}}});
  EXPECT_EQ(csv["points_written"], 2);
  auto csv_rows = server.ipc.rows("SELECT host, value FROM \"csv m\"", server.database);
  // The blanks in the measurement and in "a b" survive only if they were escaped. A field has a
  // single type, so 1 and 2.5 can stand in one column only as floats; the server prints the first
  // as 1.
  EXPECT_EQ(csv_rows, json::parse(R"([["2023-11-14T22:13:20Z","a b",1],["2023-11-14T22:13:21Z","c",2.5]])"));

  // A request without its connection and database, which the loop adds, and the complete error
  // text it must end in.
  struct Refused {
    json request;
    std::string text;
  };
  // The rows cover the text formats, the options and the format's name. In the three-line case of
  // v=abc, a batch size of 1 would let the two good lines through if checking went batch by batch.
  // With 1i and then 1.5 the clash lies within the text itself, as no such field is stored yet.
  // "csv" fails because the format names are matched with their capitals.
  const Refused refused[] = {
      {{{"measurement", "m"}, {"format", "Csv"}, {"data", "a,b\n1"}}, "第 2 行列数不匹配"},
      // Every line is checked before the first batch goes, so a bad one writes nothing at all.
      {{{"measurement", "m"},
        {"format", "LineProtocol"},
        {"data", "bad v=1 1\nbad v=2 2\nbad v=abc 3\nbad v=4 4"},
        {"options", {{"batch_size", 1}}}},
       "第 3 行格式错误：字段值无效: abc"},
      {{{"measurement", "m"}, {"format", "LineProtocol"}, {"data", "bad v=1i 1\nbad v=1.5 2"}},
       "第 2 行: 字段 v 是 integer 类型，值 1.5 不能写入"},
      {{{"measurement", "m"}, {"format", "Json"}, {"data", "[{\"v\":1},2]"}}, "第 2 个元素不是对象"},
      {{{"measurement", "m"}, {"format", "LineProtocol"}, {"data", "m v=1"}, {"options", {{"batch_size", 0}}}},
       "batch_size 必须至少为 1"},
      {{{"measurement", "m"}, {"format", "LineProtocol"}, {"data", "m v=1"}, {"options", {{"precision", "h"}}}},
       "不支持的时间精度: h（可用 ns、us、ms、s）"},
      {{{"measurement", "m"}, {"format", "csv"}, {"data", ""}},
       "invalid args `request` for command `write_data`: unknown variant `csv`, expected one of `LineProtocol`, `Csv`, "
       "`Json`"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.text);
    // Copied because the table is const and two members are added.
    json request = row.request;
    request["connectionId"] = "conn";
    request["database"] = server.database;
    auto answer = server.ipc.call("write_data", {{"request", request}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.text);
  }
  // Covers the refused line protocol rows together, since their lines share the measurement "bad".
  EXPECT_EQ(server.count("bad"), 0u);
  // An unknown connection id is refused by name.
  auto missing = server.ipc.call(
      "write_data",
      {{"request",
        {{"connection_id", "nope"}, {"database", "d"}, {"measurement", "m"}, {"format", "Csv"}, {"data", "x"}}}});
  EXPECT_EQ(missing.text, "获取连接失败: 连接 'nope' 不存在");
}

// Names and values holding the characters that line protocol treats specially are written and then
// read back unchanged; the second half takes names that cannot be written at all.
TEST(DataWriteCommandsTest, EveryEscapeRoundTripsAndUnwritableNamesFail) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  // Holds a blank, a comma, an equals sign and a single backslash, which C++ needs doubled.
  const std::string measurement = "m e,a=s\\u";
  // The fields bring in a string with quotes and a closing backslash, a whole number and a
  // boolean, so type marks are tested along with escapes. The offset of +08:00 makes 08:00
  // midnight UTC, the time expected further down.
  const json point = {{"measurement", measurement},
                      {"tags", {{"t k,=y", "v a,l=ue\\x"}}},
                      {"fields", {{"f i,e=ld", "say \"hi\" C:\\dir\\"}, {"n", 1}, {"b", true}}},
                      {"timestamp", "2024-01-01T08:00:00+08:00"}};
  // Spelled connectionId here and connection_id elsewhere; the command takes both.
  auto answer = server.ipc.value(
      "write_data_points",
      {{"request", {{"connectionId", "conn"}, {"database", server.database}, {"points", json::array({point})}}}});
  EXPECT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["points_written"], 1);

  auto names = server.ipc.rows("SHOW MEASUREMENTS", server.database);
  // An unescaped comma or blank would end the name early and leave a different measurement, so
  // exactly this one name may be listed.
  EXPECT_EQ(names, json::array({json::array({measurement})}));
  // Inside a quoted InfluxQL identifier the backslash is an escape character too, so the single
  // one in the name is doubled for InfluxQL and doubled again for C++.
  auto tags = server.ipc.rows(fmt::format("SHOW TAG VALUES FROM \"{}\" WITH KEY = \"t k,=y\"", "m e,a=s\\\\u"),
                              server.database);
  EXPECT_EQ(tags, json::parse(R"([["t k,=y","v a,l=ue\\x"]])"));
  // The regular expression matches any measurement, which spares this query the quoting.
  auto stored = server.ipc.rows("SELECT * FROM /.*/", server.database);
  ASSERT_EQ(stored.size(), 1u);
  // After the time the server lists columns by name: b, "f i,e=ld", n, "t k,=y". The expected
  // values follow that order.
  EXPECT_EQ(stored[0], json::parse(R"(["2024-01-01T00:00:00Z",true,"say \"hi\" C:\\dir\\",1,"v a,l=ue\\x"])"));

  // The field is an integer on the server now: a later whole number goes in as one, a fraction is
  // refused before anything is sent.
  auto again =
      server.write({{"measurement", measurement}, {"format", "Json"}, {"data", R"({"n": 3, "time": "2024-01-02"})"}});
  EXPECT_EQ(again["success"], true) << again.dump();
  // Uses call because write_data rejects the whole request here, so there is no result to unwrap.
  auto fraction = server.ipc.call("write_data", {{"request",
                                                  {{"connection_id", "conn"},
                                                   {"database", server.database},
                                                   {"measurement", measurement},
                                                   {"format", "Json"},
                                                   {"data", R"({"n": 2.5, "time": "2024-01-03"})"}}}});
  EXPECT_EQ(fraction.text, "字段 n 是 integer 类型，值 2.5 不能写入");
  // n is still an integer after the values 1 and 3, and the refused 2.5 has added no field or
  // type.
  EXPECT_EQ(server.ipc.rows(fmt::format("SHOW FIELD KEYS FROM \"{}\"", "m e,a=s\\\\u"), server.database),
            json::parse(R"([["b","boolean"],["f i,e=ld","string"],["n","integer"]])"));

  // The three points break three rules. A line break in a tag would end the line and let the rest
  // pass as another point, a closing backslash would escape the separator that follows the tag,
  // and a point needs at least one field.
  const json broken = json::array({
      {{"measurement", "m"}, {"tags", {{"host", "a\nforged"}}}, {"fields", {{"v", 1}}}},
      {{"measurement", "m"}, {"tags", {{"host", "ends\\"}}}, {"fields", {{"v", 1}}}},
      {{"measurement", "m"}, {"tags", json::object()}, {"fields", json::object()}},
  });
  // Unlike write_data, this command resolves even when every point fails and reports the failures
  // one by one.
  auto failed =
      server.ipc.value("write_data_points",
                       {{"request", {{"connection_id", "conn"}, {"database", server.database}, {"points", broken}}}});
  EXPECT_EQ(failed["success"], false);
  // All three points are reported; the first failure does not end the check.
  ASSERT_EQ(failed["errors"].size(), 3u);
  EXPECT_EQ(failed["errors"][0]["error"], "数据点 1 转换失败: 标签值不能包含换行符: a\nforged");
  EXPECT_EQ(failed["errors"][1]["error"],
            "数据点 2 转换失败: 标签值中的反斜杠不能位于末尾或逗号、等号、空格之前: ends\\");
  EXPECT_EQ(failed["errors"][2]["error"], "数据点 3 转换失败: 数据点必须包含至少一个字段");
  // Points are numbered from 1, so the last of three is 3.
  EXPECT_EQ(failed["errors"][2]["line"], 3);
  // Each beside its record: the point's number, the keys and the values the page words it with.
  const std::vector<std::pair<std::string, json>> records = {{"point_convert_failed name_line_break", {"a\nforged"}},
                                                             {"point_convert_failed name_backslash", {"ends\\"}},
                                                             {"point_convert_failed point_no_field", json::array()}};
  for (std::size_t index = 0; index < records.size(); ++index) {
    SCOPED_TRACE(index);
    const auto& fault = failed["errors"][index]["fault"];
    // The index starts at 0 and the reported number at 1.
    EXPECT_EQ(fault["line"], index + 1);
    EXPECT_EQ(fault["message"], failed["errors"][index]["error"]);
    EXPECT_EQ(keys_of(fault), records[index].first);
    // The values hang on the cause, not on the outer fault, and a rule that names no value has an
    // empty list.
    EXPECT_EQ(fault["causes"][0]["args"], records[index].second);
  }
  // The one measurement is that of the valid point; neither "m" nor "forged" has appeared.
  EXPECT_EQ(server.ipc.rows("SHOW MEASUREMENTS", server.database).size(), 1u) << "nothing forged";
}

// These two commands work on text alone, so the test sets up no database.
TEST(DataWriteCommandsTest, ValidationAndPreview) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  WriteCommands ipc(influx1(peer));
  // A leading "!" in the answer marks an expected refusal; the rest is its text. Resolved answers
  // are JSON text, so an expected string keeps its quotes and its escaped line breaks.
  struct Case {
    std::string command;
    json args;
    std::string answer;  // resolved text, or "!" and the error
  };
  std::string fifteen;
  for (int index = 1; index <= 15; ++index) fifteen += fmt::format("m v={}\n", index);
  const Case cases[] = {
      {"validate_data_format",
       {{"data", "m v=1\n\nonly"}, {"format", "LineProtocol"}},
       "!第 3 行格式错误：至少需要测量名和字段"},
      {"validate_data_format", {{"data", "a,b,c\n1,2"}, {"format", "Csv"}}, "!第 2 行列数不匹配"},
      {"validate_data_format", {{"data", ""}, {"format", "Csv"}}, "!CSV 文件为空"},
      {"validate_data_format", {{"data", "3"}, {"format", "Json"}}, "true"},
      {"preview_data_conversion", {{"data", fifteen}, {"format", "LineProtocol"}, {"limit", 2}}, R"("m v=1\nm v=2")"},
      {"preview_data_conversion", {{"data", fifteen}, {"format", "LineProtocol"}, {"limit", 0}}, R"("")"},
      {"preview_data_conversion",
       {{"data", "time,v\n5,1\n6,x,y"}, {"format", "Csv"}, {"limit", 1}},
       "!第 3 行列数不匹配"},
      {"preview_data_conversion", {{"data", R"([{"v":1}])"}, {"format", "Json"}}, R"("cpu v=1i")"},
      {"preview_data_conversion",
       {{"data", "\xEF\xBB\xBFtime;v\n\n5;1\n6;2\n"}, {"format", "Csv"}},
       R"("cpu v=1i 5\ncpu v=2i 6")"},
      {"validate_data_format", {{"data", "a;b\n1;2\n\n3;4\n"}, {"format", "Csv"}}, "true"},
      {"validate_data_format",
       {{"data", "m v=1\nm v=1x"}, {"format", "LineProtocol"}},
       "!第 2 行格式错误：字段值无效: 1x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    json args = c.args;
    // Names the measurement for CSV and JSON, hence "cpu" in those previews, while line protocol
    // keeps its own "m".
    args["measurement"] = "cpu";
    auto answer = ipc.call(c.command, args);
    EXPECT_EQ(answer.resolved, !c.answer.starts_with('!')) << answer.text;
    // Drops the marker before comparing; the line above has already checked which kind of answer
    // came.
    EXPECT_EQ(answer.text, c.answer.starts_with('!') ? c.answer.substr(1) : c.answer);
  }
  auto broken = ipc.call("validate_data_format", {{"data", "{"}, {"format", "Json"}, {"measurement", "m"}});
  // Only the command's own prefix is fixed, as the wording after it comes from the parser.
  EXPECT_TRUE(broken.text.starts_with("JSON 格式错误: ")) << broken.text;
}

// With preview_rows set, import_data answers with the first rows and the separator it used and
// needs no connection, database or measurement.
TEST(DataWriteCommandsTest, ImportPreviewsCsvAsItIsRead) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  WriteCommands ipc(influx1(peer));
  struct Case {
    std::string name;
    json request;
    std::string answer;  // resolved text, or "!" and the error
  };
  // Starts with a byte order mark and a blank line, and the header holds two semicolons and one
  // comma, so the choice of separator is visible in the cells.
  const std::string text = "\xEF\xBB\xBF\na;b;c,d\n1;2;\"3,4\"\n\n5;6;7\n";
  // Splitting at ";" gives a, b and "c,d"; splitting at "," gives "a;b;c" and d. The header counts
  // as a row, so one preview row is the header alone. The last case names a path that was never
  // granted, so it is refused.
  const Case cases[] = {
      {"the separator the header suggests, quotes read, blank lines skipped",
       {{"text", text}, {"preview_rows", 5}},
       R"({"rows":[["a","b","c,d"],["1","2","3,4"],["5","6","7"]],"separator":";"})"},
      {"the caller's separator",
       {{"text", text}, {"separator", ","}, {"preview_rows", 1}},
       R"({"rows":[["a;b;c","d"]],"separator":","})"},
      {"a tab",
       {{"text", "a\tb\n1\t2"}, {"separator", "\t"}, {"preview_rows", 5}},
       R"({"rows":[["a","b"],["1","2"]],"separator":"\t"})"},
      {"a separator it does not know", {{"text", text}, {"separator", "|"}, {"preview_rows", 5}}, "!不支持的分隔符: |"},
      {"a file the dialog did not choose",
       {{"file_path", "/etc/passwd"}, {"preview_rows", 5}},
       "!拒绝访问未经对话框选择的路径: /etc/passwd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty members stand in for what a preview does not use, and update() then lays the case's
    // own members over them.
    json request = {{"connection_id", ""},   {"database", ""},
                    {"measurement", ""},     {"field_mappings", json::array()},
                    {"data", json::array()}, {"options", json::object()},
                    {"file_format", "csv"}};
    request.update(c.request);
    auto answer = ipc.call("import_data", {{"request", request}});
    EXPECT_EQ(answer.resolved, !c.answer.starts_with('!')) << answer.text;
    EXPECT_EQ(answer.text, c.answer.starts_with('!') ? c.answer.substr(1) : c.answer);
  }
}

// Goes from rows in the request to files on disk, and after each refusal checks that the server
// holds nothing of it.
TEST(DataWriteCommandsTest, ImportsRowsAndFilesAndWritesNothingOfABadOne) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  // Fills in what a request leaves out but keeps what the caller gave, so each call below states
  // only what it tests.
  auto import_call = [&](json request) {
    request["connection_id"] = "conn";
    request["database"] = server.database;
    if (!request.contains("field_mappings")) request["field_mappings"] = json::array();
    if (!request.contains("data")) request["data"] = json::array();
    if (!request.contains("options")) request["options"] = json::object();
    return server.ipc.call("import_data", {{"request", request}});
  };
  // The rows carry no column names: the first cell belongs to the first mapping, and so on. That
  // makes "bad" the value of a number field.
  const json mappings = json::parse(R"([
      {"source_field":"t","target_field":"time","field_type":"time"},
      {"source_field":"h","target_field":"host","field_type":"tag"},
      {"source_field":"v","target_field":"value","field_type":"field","data_type":"number"}])");
  // Only the second row is wrong. It sits between two good ones, so the results show whether the
  // import stops there or goes past it.
  const json rows = json::parse(R"([["2024-01-01 00:00:00","a",1],["2024-01-01 00:00:01","a","bad"],
                                    ["2024-01-01 00:00:02","b",3]])");

  auto stopped = import_call({{"measurement", "rows"}, {"field_mappings", mappings}, {"data", rows}});
  EXPECT_FALSE(stopped.resolved);
  EXPECT_EQ(stopped.text, "数据转换失败: 第 2 行: 无效的数字值: bad");
  // Three links: the import failed, because a row failed, because a cell is no number.
  EXPECT_EQ(keys_of(stopped.record), "import_conversion_failed row_failed cell_not_number") << stopped.record;
  EXPECT_EQ(server.count("rows"), 0u) << "a bad row writes nothing";

  // With skip_errors the same rows give 2 imported and 1 failed, and the call resolves.
  auto skipped = import_call({{"measurement", "rows"},
                              {"field_mappings", mappings},
                              {"data", rows},
                              {"options", {{"batch_size", 2}, {"skip_errors", true}}}});
  ASSERT_TRUE(skipped.resolved) << skipped.text;
  auto skipped_answer = json::parse(skipped.text);
  // Copied out before the erase below removes the list it comes from; the rest of the answer can
  // then be compared as a whole.
  const auto fault = skipped_answer["faults"].at(0);
  skipped_answer.erase("faults");
  EXPECT_EQ(skipped_answer,
            json::parse(R"({"imported":2,"failed":1,"errors":["第 2 行: 无效的数字值: bad"],"cancelled":false})"));
  EXPECT_EQ(fault["line"], 2);
  EXPECT_EQ(fault["message"], "第 2 行: 无效的数字值: bad");
  EXPECT_EQ(keys_of(fault), "row_failed cell_not_number") << fault;
  // The row number and the offending cell are separate arguments on separate links, both as
  // strings.
  EXPECT_EQ(fault["args"], json::array({"2"}));
  EXPECT_EQ(fault["causes"][0]["args"], json::array({"bad"}));
  EXPECT_EQ(server.count("rows"), 2u);

  // An empty mapping list is refused when the rows come in the request, because nothing says which
  // cell is the time.
  auto no_time = import_call({{"measurement", "rows"}, {"field_mappings", json::array()}, {"data", rows}});
  EXPECT_EQ(no_time.text, "未找到时间字段映射");

  // A file of 12,000 rows: three batches of 5,000 lines at most, a progress event after each.
  std::string csv = "time,host,value,load,note\n";
  // Each row has its own millisecond, so no two of the same host replace each other. The quoted
  // note holds a comma and must stay one cell.
  for (int index = 0; index < 12000; ++index)
    csv += fmt::format("{},h{},{},{}.5,\"n, {}\"\n", 1'700'000'000'000LL + index, index % 7, index, index, index);
  auto path = server.ipc.file("big.csv", csv);
  // No mappings are given for a file: the columns take their roles from the header. The precision
  // is a member of the request itself here, not of its options as in write_data.
  auto big = import_call({{"measurement", "file"},
                          {"file_path", path.string()},
                          {"file_format", "csv"},
                          {"precision", "ms"},
                          {"options", {{"import_id", "import-1"}}}});
  ASSERT_TRUE(big.resolved) << big.text;
  EXPECT_EQ(json::parse(big.text)["imported"], 12000);
  EXPECT_EQ(server.count("file"), 12000u);
  auto first = server.ipc.rows("SELECT * FROM \"file\" LIMIT 1", server.database);
  // The earliest row, its columns ordered by name: host, load, note, value. 1700000000000
  // milliseconds is 22:13:20 on 2023-11-14.
  EXPECT_EQ(first, json::parse(R"([["2023-11-14T22:13:20Z","h0",0.5,"n, 0",0]])"));
  int writing = 0;
  for (const auto& event : server.ipc.events())
    if (event.event == "data-import-progress" && event.payload["phase"] == "writing") {
      ++writing;
      EXPECT_EQ(event.payload["importId"], "import-1");
      EXPECT_EQ(event.payload["totalBytes"].get<std::size_t>(), csv.size());
    }
  // 12,000 lines make batches of 5,000, 5,000 and 2,000.
  EXPECT_EQ(writing, 3);

  const std::string json_text = R"([{"time": 1, "v": 1}, {"time": 2, "v": 2, "host": "x"}])";
  // The second object has a key the first one lacks, and both are still imported.
  auto json_file = import_call({{"measurement", "jfile"},
                                {"file_path", server.ipc.file("p.json", json_text).string()},
                                {"file_format", "json"}});
  // Compared as text, so the order of the members counts too.
  EXPECT_EQ(json_file.text, R"({"imported":2,"failed":0,"errors":[],"cancelled":false,"faults":[]})");

  struct Bad {
    std::string name, content, format, text;
  };
  // The first two files begin with good data and break off later, which shows that a file is read
  // to its end before anything is written. In the third the request's format decides, not the file
  // name.
  const Bad bad[] = {
      {"truncated.csv", "time,v\n1,1\n2,\"2", "csv", "第 3 行引号未闭合"},
      {"truncated.json", R"([{"time":1,"v":1},{"time":2,"v")", "json", "JSON 解析失败: 文本意外结束"},
      {"bad.lp", "m v=1 1\nm v=2 2\n", "xml", "不支持的文件格式: xml"},
  };
  for (const auto& row : bad) {
    SCOPED_TRACE(row.name);
    // The files are granted by file(), so the refusal comes from their content or format. They
    // share one measurement, and a single count after the loop covers them all.
    auto answer = import_call({{"measurement", "broken"},
                               {"file_path", server.ipc.file(row.name, row.content).string()},
                               {"file_format", row.format}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.text);
  }
  EXPECT_EQ(server.count("broken"), 0u);
  // Written without file(), so this path has no grant.
  auto outside = import_call({{"measurement", "x"}, {"file_path", "/etc/passwd"}, {"file_format", "csv"}});
  EXPECT_EQ(outside.text, "拒绝访问未经对话框选择的路径: /etc/passwd");
}

//! Rows without a time on one server: refused with the rows named, or each at the time the caller
//! chose; a date or an epoch column is the time. What the server holds afterwards is the count.
void rows_without_a_time(WriteCommands& ipc, const std::string& database,
                         const std::function<std::uint64_t(const std::string&)>& count,
                         const std::function<json(const std::string&)>& times) {
  // Returns the answer unchecked, because some callers expect a refusal.
  auto write = [&](const std::string& measurement, const std::string& format, const std::string& data,
                   json options = json::object()) {
    return ipc.call("write_data", {{"request",
                                    {{"connection_id", "conn"},
                                     {"database", database},
                                     {"measurement", measurement},
                                     {"format", format},
                                     {"data", data},
                                     {"options", std::move(options)}}}});
  };
  // Options go under "options", while extra members are merged into the request itself; that is
  // how a file's precision is passed.
  auto import_file = [&](const std::string& measurement, const std::string& name, const std::string& content,
                         json options = json::object(), json extra = json::object()) {
    json request{{"connection_id", "conn"},
                 {"database", database},
                 {"measurement", measurement},
                 {"field_mappings", json::array()},
                 {"data", json::array()},
                 {"options", std::move(options)},
                 {"file_path", ipc.file(name, content).string()},
                 {"file_format", name.ends_with(".json") ? "json" : "csv"}};
    request.update(extra);
    return ipc.call("import_data", {{"request", request}});
  };
  // Three rows of the same host would be one series at one time on the server, and only the last
  // would remain.
  const std::string timeless = "host,v\na,1\na,2\na,3\n";
  const std::string csv_refusal =
      "第 2 行和第 3 行都没有时间：服务器会把没有时间的行写在同一时间，同一序列只留下最后一行。";
  struct Refused {
    const char* name;
    Answer answer;
    std::string refusal;
  };
  // A unique name matters on 2.x, where the bucket belongs to the peer and is not dropped after
  // the test.
  const auto refused_measurement = unique("timeless");
  // The commands run while this array is being built; the loop afterwards only looks at their
  // answers.
  const Refused refused[] = {
      {"write_data csv", write(refused_measurement, "Csv", timeless), csv_refusal},
      {"write_data json", write(refused_measurement, "Json", R"([{"host":"a","v":1},{"host":"a","v":2}])"),
       "第 1 个元素和第 2 个元素都没有时间"},
      {"import_data csv", import_file(refused_measurement, "timeless.csv", timeless), csv_refusal},
      {"import_data json", import_file(refused_measurement, "timeless.json", R"([{"v":1},{"v":2}])"),
       "第 1 个元素和第 2 个元素都没有时间"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.answer.resolved);
    // Only the beginning is compared.
    EXPECT_THAT(row.answer.text, ::testing::StartsWith(row.refusal));
    EXPECT_THAT(row.answer.record, ::testing::HasSubstr("import_rows_without_time"));
  }
  EXPECT_EQ(count(refused_measurement), 0u) << "a refused text writes nothing";

  // Each row at a time of its own, as the caller chose: one second apart from midnight.
  const json steps{{"row_time_step", 1000}, {"row_time_start", "2024-01-01T00:00:00Z"}};
  const auto stepped = unique("stepped");
  // Row n gets the start plus n times 1000 milliseconds, so the three rows land at 0, 1 and 2
  // seconds after midnight.
  auto imported = import_file(stepped, "stepped.csv", timeless, steps, {{"precision", "ms"}});
  ASSERT_TRUE(imported.resolved) << imported.text;
  EXPECT_EQ(json::parse(imported.text)["imported"], 3);
  EXPECT_EQ(count(stepped), 3u);
  EXPECT_EQ(times(stepped), json::parse(R"(["2024-01-01T00:00:00Z","2024-01-01T00:00:01Z","2024-01-01T00:00:02Z"])"));
  const auto written_stepped = unique("wstepped");
  // The step is counted in the request's precision: 60 with "s" is one minute, as 1000 with "ms"
  // was one second. A start given as a bare date means midnight UTC.
  auto written = write(written_stepped, "Json", R"([{"host":"a","v":1},{"host":"a","v":2}])",
                       {{"precision", "s"}, {"row_time_step", 60}, {"row_time_start", "2024-01-01"}});
  ASSERT_TRUE(written.resolved) << written.text;
  EXPECT_EQ(json::parse(written.text)["points_written"], 2);
  EXPECT_EQ(times(written_stepped), json::parse(R"(["2024-01-01T00:00:00Z","2024-01-01T00:01:00Z"])"));
  // Mapped rows need no time mapping once the rows have their times.
  const auto mapped = unique("mapped");
  auto mapped_rows =
      ipc.call("import_data",
               {{"request",
                 {{"connection_id", "conn"},
                  {"database", database},
                  {"measurement", mapped},
                  {"field_mappings", json::parse(R"([{"source_field":"h","target_field":"host","field_type":"tag"},
              {"source_field":"v","target_field":"v","field_type":"field","data_type":"number"}])")},
                  {"data", json::parse(R"([["a",1],["a",2],["a",3]])")},
                  {"options", steps}}}});
  ASSERT_TRUE(mapped_rows.resolved) << mapped_rows.text;
  // These options carry no precision, so only the number of points is checked; three of them means
  // three different times.
  EXPECT_EQ(count(mapped), 3u);

  // A date column and an epoch column in milliseconds are the time, with their unit.
  const auto dated = unique("dated");
  auto by_date = import_file(dated, "dated.csv", "date,host,v\n2024-01-01,a,1\n2024-01-02,a,2\n");
  ASSERT_TRUE(by_date.resolved) << by_date.text;
  EXPECT_EQ(times(dated), json::parse(R"(["2024-01-01T00:00:00Z","2024-01-02T00:00:00Z"])"));
  const auto epoch = unique("epoch");
  // No precision is given, yet the 13-digit values are read as milliseconds: 1704067200000 is the
  // start of 2024, and the second value lies 1500 ms later, hence 01.5 seconds.
  auto by_epoch = write(epoch, "Csv", "ts,host,v\n1704067200000,a,1\n1704067201500,a,2\n");
  ASSERT_TRUE(by_epoch.resolved) << by_epoch.text;
  EXPECT_EQ(json::parse(by_epoch.text)["points_written"], 2);
  EXPECT_EQ(times(epoch), json::parse(R"(["2024-01-01T00:00:00Z","2024-01-01T00:00:01.5Z"])"));
}

TEST(DataWriteCommandsTest, AWriteTheServerKeptWithoutAnsweringIsCountedAsUnknown) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  // The second write reaches the server, which keeps it; its answer never comes back.
  testing::CuttingProxy proxy(peer.port, "POST /write", 2);
  auto config = influx1(peer);
  // The commands go through the proxy, while set-up and counting use the peer's own port and are
  // not touched by the cut.
  config.port = proxy.port();
  WriteCommands ipc(config);
  const auto database = unique("unanswered");
  const auto direct = fmt::format("http://127.0.0.1:{}", peer.port);
  testing::influx1_statement(direct, fmt::format("CREATE DATABASE \"{}\"", database));
  json rows = json::array();
  // Each row is a two-cell array of time and value. The times are one nanosecond apart, so all
  // 3000 stay distinct.
  for (int index = 0; index < 3000; ++index) rows.push_back({1'700'000'000'000'000'000LL + index, index});
  auto answer =
      ipc.call("import_data",
               {{"request",
                 {{"connection_id", "conn"},
                  {"database", database},
                  {"measurement", "m"},
                  {"field_mappings", json::parse(R"([{"source_field":"t","target_field":"time","field_type":"time"},
              {"source_field":"v","target_field":"v","field_type":"field","data_type":"number"}])")},
                  {"data", rows},
                  {"options", {{"batch_size", 1000}}}}}});
  EXPECT_TRUE(proxy.cut()) << proxy.seen();
  // Of three batches only two are sent: after the lost answer the import neither repeats the write
  // nor goes on to the third batch.
  EXPECT_EQ(proxy.seen(), 2);
  EXPECT_FALSE(answer.resolved);
  // The answered batch counts as 1000 written and the unanswered one as 1000 unknown. The 1000
  // rows that were never sent appear in none of the three numbers.
  EXPECT_THAT(answer.text, ::testing::HasSubstr("（已写入 1000 行，被拒绝 0 行，结果未知 1000 行）")) << answer.text;
  // What the server holds is the written rows and the unknown ones, none of them refused.
  auto counted = testing::influx1_statement(direct, "SELECT count(v) FROM m", database);
  // A row of the result is the time followed by the count, so the count is cell 1.
  EXPECT_EQ(counted["results"][0]["series"][0]["values"][0][1], 2000) << counted.dump();
  // Dropped by hand because this test does not use Influx1Write.
  testing::influx1_statement(direct, fmt::format("DROP DATABASE \"{}\"", database));
}

TEST(DataWriteCommandsTest, AFieldWithoutItsValueIsNamedAsTheServerNamesIt) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  // The value is missing once at the end of the line and once before another field.
  for (const std::string line : {"m v=", "m v=,w=1 1"}) {
    SCOPED_TRACE(line);
    // Posting the line to the server first shows that it objects to the same thing as the command
    // does below.
    EXPECT_THAT(server.ipc.server_words(server.database, line), ::testing::HasSubstr("missing field value"));
    auto refused = server.ipc.call("write_data", {{"request",
                                                   {{"connection_id", "conn"},
                                                    {"database", server.database},
                                                    {"measurement", "x"},
                                                    {"format", "LineProtocol"},
                                                    {"data", line}}}});
    EXPECT_FALSE(refused.resolved);
    EXPECT_THAT(refused.text, ::testing::HasSubstr("字段缺少值: v"));
  }
  // Neither route has stored anything, not even the complete field w of the second line.
  EXPECT_EQ(server.count("m"), 0u);
}

TEST(DataWriteCommandsTest, RowsWithoutATimeAreRefusedOrWrittenAtTheirOwnTimesOnInflux1) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  // The shared checks see the server only through these two functions, which lets the 2.x test run
  // the same steps.
  rows_without_a_time(
      server.ipc, server.database, [&](const std::string& measurement) { return server.count(measurement); },
      [&](const std::string& measurement) {
        json times = json::array();
        // The first cell of each row is its time, and the server returns rows in ascending order,
        // as the expected lists require.
        for (const auto& row : server.ipc.rows(fmt::format("SELECT * FROM \"{}\"", measurement), server.database))
          times.push_back(row[0]);
        return times;
      });
}

TEST(DataWriteCommandsTest, RowsWithoutATimeAreRefusedOrWrittenAtTheirOwnTimesOnInflux2) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  utils::ConnectionConfig config;
  config.port = peer.port;
  config.version = "2.x";
  // The token and organization given here are also what the fixture's direct Flux queries
  // authenticate with.
  config.v2_config = utils::InfluxDBV2Config{peer.token, peer.org, peer.bucket, false};
  WriteCommands ipc(config);
  // flux_count counts field values and flux_times reads the field v; the shared rows have v as
  // their only field, so both give one result per point.
  rows_without_a_time(
      ipc, peer.bucket, [&](const std::string& measurement) { return ipc.flux_count(peer.bucket, measurement); },
      [&](const std::string& measurement) { return ipc.flux_times(peer.bucket, measurement); });
}

}  // namespace
}  // namespace tessaline::commands
