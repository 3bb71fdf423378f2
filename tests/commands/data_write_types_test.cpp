// The write and import commands against the real InfluxDB 1.x and 2.x servers: the types every
// import writes, one rule for a bad row in every format, the files it reads, partial writes told.
#include "commands/data_write_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace data_write_tests;

//! The measurement's fields and their types as the 1.x server lists them.
json field_keys(Influx1Write& server, const std::string& measurement) {
  // The rows are pairs such as ["count","integer"], compared whole with a case's expected JSON.
  // The name is put between double quotes as it stands, so it must not contain one.
  return server.ipc.rows(fmt::format("SHOW FIELD KEYS FROM \"{}\"", measurement), server.database);
}

// Each case writes its setup lines, if any, runs the command, checks the outcome and then asks the
// server what it holds. The types are read back from the server because the command's answer does
// not tell them.
TEST(DataWriteCommandsTest, TypesSurviveEveryImportOnInflux1) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  struct Case {
    std::string name;
    std::string setup;  // line protocol written first, as another writer would ("M" stands for the measurement)
    std::string command;
    json request;             // "M" in texts stands for the measurement
    std::string outcome;      // "" or the refusal
    std::string fields;       // SHOW FIELD KEYS afterwards
    // Empty leaves the tags unchecked, while "[]" demands that there are none: the boolean case
    // uses it to show that t, FALSE and True were not taken for tag texts.
    std::string tags = "";    // SHOW TAG KEYS afterwards, when given
    std::string select = "";  // a statement ("M" for the measurement) ...
    std::string rows = "";    // ... and its rows
  };
  // The CSV and JSON times are nanoseconds, as those of the lines written first.
  const std::vector<Case> cases = {
      {"CSV of whole numbers, floats, booleans and texts",
       "",
       "write_data",
       {{"format", "Csv"},
        {"data", "time,host,count,load,ok\n1,a,9223372036854775807,1.5,true\n2,b,-3,2,F\n"},
        {"options", {{"precision", "ns"}}}},
       "",
       R"([["count","integer"],["load","float"],["ok","boolean"]])",
       R"([["host"]])",
       "SELECT \"count\" FROM M",
       R"([["1970-01-01T00:00:00.000000001Z",9223372036854775807],["1970-01-01T00:00:00.000000002Z",-3]])"},
      {"CSV into fields the server has",
       "M count=1i,load=2,name=\"x\" 1",
       "write_data",
       {{"format", "Csv"}, {"data", "time,count,load,name\n5,7,3,12\n"}, {"options", {{"precision", "ns"}}}},
       "",
       R"([["count","integer"],["load","float"],["name","string"]])",
       "",
       "SELECT \"count\", \"load\", \"name\" FROM M WHERE time = 5",
       R"([["1970-01-01T00:00:00.000000005Z",7,3,"12"]])"},
      {"a fraction into an integer field is refused",
       "M count=1i 1",
       "write_data",
       {{"format", "Csv"}, {"data", "time,count\n5,7\n6,1.5\n"}, {"options", {{"precision", "ns"}}}},
       "第 3 行: 字段 count 是 integer 类型，值 1.5 不能写入",
       R"([["count","integer"]])",
       "",
       "SELECT count(\"count\") FROM M",
       R"([["1970-01-01T00:00:00Z",1]])"},
      {"a tag the server has stays a tag",
       "M,host=a v=1 1",
       "write_data",
       {{"format", "Csv"}, {"data", "time,host,v\n2,5,2\n"}, {"options", {{"precision", "ns"}}}},
       "",
       R"([["v","float"]])",
       R"([["host"]])",
       "SELECT host, v FROM M WHERE time = 2",
       R"([["1970-01-01T00:00:00.000000002Z","5",2]])"},
      {"booleans in every spelling",
       "",
       "write_data",
       {{"format", "Csv"}, {"data", "time;ok\n1;t\n2;FALSE\n3;True\n"}, {"options", {{"precision", "ns"}}}},
       "",
       R"([["ok","boolean"]])",
       "[]",
       "SELECT ok FROM M",
       R"([["1970-01-01T00:00:00.000000001Z",true],["1970-01-01T00:00:00.000000002Z",false],)"
       R"(["1970-01-01T00:00:00.000000003Z",true]])"},
      {"JSON",
       "",
       "write_data",
       {{"format", "Json"},
        {"data", R"([{"time":1,"n":1,"f":1.5,"b":true,"s":"x"},{"time":2,"n":-2,"f":2}])"},
        {"options", {{"precision", "ns"}}}},
       "",
       R"([["b","boolean"],["f","float"],["n","integer"]])",
       R"([["s"]])"},
      {"points",
       "",
       "write_data_points",
       {{"points",
         json::parse(R"([{"measurement":"M","tags":{},"fields":{"n":1,"f":1},"timestamp":"1970-01-01T00:00:01Z"},
                                   {"measurement":"M","tags":{},"fields":{"n":9223372036854775807,"f":2.5},"timestamp":"1970-01-01T00:00:02Z"}])")}},
       "",
       R"([["f","float"],["n","integer"]])",
       "",
       "SELECT n FROM M",
       R"([["1970-01-01T00:00:01Z",1],["1970-01-01T00:00:02Z",9223372036854775807]])"},
      {"points into an integer field",
       "M n=1i 1",
       "write_data_points",
       {{"points",
         json::parse(R"([{"measurement":"M","tags":{},"fields":{"n":2.0},"timestamp":"1970-01-01T00:00:01Z"}])")}},
       "",
       R"([["n","integer"]])"},
      {"mapped rows",
       "",
       "import_data",
       {{"field_mappings", json::parse(R"([{"source_field":"t","target_field":"time","field_type":"time"},
                                         {"source_field":"a","target_field":"a","field_type":"field","data_type":"number"},
                                         {"source_field":"b","target_field":"b","field_type":"field","data_type":"integer"},
                                         {"source_field":"c","target_field":"c","field_type":"field","data_type":"number"}])")},
        {"data", json::parse(R"([[1, 1, "2", 1], [2, 3, 4, 2.5]])")},
        {"options", json::object()}},
       "",
       R"([["a","integer"],["b","integer"],["c","float"]])"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& row = cases[index];
    SCOPED_TRACE(row.name);
    // Each case has a measurement of its own, since the types one case leaves on the server would
    // decide what the next may write.
    const auto measurement = fmt::format("types_{}", index);
    // Puts the measurement in place of each M that stands alone. In case 1 "FROM M WHERE" becomes
    // "FROM types_1 WHERE", while the M that ends FROM stays because a letter precedes it. An
    // underscore is no letter here, so M_a would be changed too.
    auto named = [&](std::string text) {
      for (auto at = text.find('M'); at != std::string::npos; at = text.find('M', at + 1)) {
        // The position checks come first so that no neighbour outside the text is read. The cast
        // is needed because std::isalnum is undefined for a negative char.
        if ((at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))) &&
            (at + 1 == text.size() || !std::isalnum(static_cast<unsigned char>(text[at + 1])))) {
          text.replace(at, 1, measurement);
          // Leaves the position on the last character of the inserted name, so the search resumes
          // after it and does not look into the new text.
          at += measurement.size() - 1;
        }
      }
      return text;
    };
    if (!row.setup.empty()) {
      auto written = server.write({{"measurement", "x"}, {"format", "LineProtocol"}, {"data", named(row.setup)}});
      // Without its setup a case would meet no earlier types and fail for the wrong reason, so the
      // test stops here.
      ASSERT_EQ(written["success"], true) << written.dump();
    }
    json request = row.request;
    request["connection_id"] = "conn";
    request["database"] = server.database;
    request["measurement"] = measurement;
    // Each point names a measurement itself, and would still say M while the checks below read
    // types_6 or types_7.
    if (request.contains("points"))
      for (auto& point : request["points"]) point["measurement"] = measurement;
    auto answer = server.ipc.call(row.command, {{"request", request}});
    if (row.outcome.empty()) {
      EXPECT_TRUE(answer.resolved) << answer.text;
      // import_data answers with counts and has no success member, so for it only the resolution
      // is checked here.
      if (answer.resolved && row.command != "import_data")
        EXPECT_EQ(json::parse(answer.text)["success"], true) << answer.text;
    } else {
      EXPECT_FALSE(answer.resolved);
      EXPECT_EQ(answer.text, row.outcome);
    }
    // A new column's type follows from all its rows: in the mapped case a holds 1 and 3 and
    // becomes integer, while c holds 1 and 2.5 and becomes float. After a refusal the types must
    // still be those of the setup.
    EXPECT_EQ(field_keys(server, measurement), json::parse(row.fields));
    if (!row.tags.empty())
      EXPECT_EQ(server.ipc.rows(fmt::format("SHOW TAG KEYS FROM \"{}\"", measurement), server.database),
                json::parse(row.tags));
    // The rows show what the types cannot. 9223372036854775807 is the largest signed 64-bit
    // integer and would come back as 9223372036854775808 after a trip through a double. In the
    // refused case the count stays 1, so the good row at time 5 was not written either.
    if (!row.select.empty()) EXPECT_EQ(server.ipc.rows(named(row.select), server.database), json::parse(row.rows));
  }
}

// Each file is imported twice, first strictly and then with skip_errors. The order matters: that
// the strict run wrote nothing could not be seen once the other had left its 999 rows.
TEST(DataWriteCommandsTest, OneRuleForABadRowInEveryFormat) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  // 1000 rows in batches of 100; the bad one is row 700, after six batches would have gone.
  std::string csv = "time,host,v\n", json_text = "[", lp;
  // Counting from 1 makes index the row's number and its timestamp at once. As the timestamps
  // differ, no point replaces another and the server's count equals the rows written.
  for (int index = 1; index <= 1000; ++index) {
    const bool bad = index == 700;
    // The other values are whole numbers, so the column is still taken as integer and abc is a
    // misfit in it, not a reason to make the column text.
    csv += fmt::format("{},h{},{}\n", index, index % 3, bad ? "abc" : std::to_string(index));
    // The bad element is a bare 7: the array stays valid JSON, but this element is not an object.
    // The comma goes before each element except the first.
    json_text += fmt::format("{}{}", index > 1 ? "," : "", bad ? "7" : fmt::format(R"({{"time":{0},"v":{0}}})", index));
    lp += fmt::format("m,host=h{} v={}i {}\n", index % 3, bad ? "x" : std::to_string(index), index);
  }
  json_text += "]";
  struct Case {
    std::string name, file, format, content, refusal, skipped;
    int line;
    std::string keys;  // of the fault, outermost first
  };
  // The CSV and JSON times are nanoseconds, as those of the lines written first.
  const std::vector<Case> cases = {
      {"CSV", "bad.csv", "csv", csv, "数据转换失败: 第 701 行: 字段 v 是 integer 类型，值 abc 不能写入",
       "第 701 行: 字段 v 是 integer 类型，值 abc 不能写入", 701, "row_failed field_kind_misfit"},
      {"JSON", "bad.json", "json", json_text, "数据转换失败: 第 700 个元素不是对象", "第 700 个元素不是对象", 700,
       "json_not_object"},
      {"line protocol", "bad.lp", "line_protocol", lp, "数据转换失败: 第 700 行格式错误：字段值无效: xi",
       "第 700 行格式错误：字段值无效: xi", 700, "line_malformed lp_value_invalid"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& row = cases[index];
    SCOPED_TRACE(row.name);
    // The line protocol text names m itself, so the counts must look there; the other two formats
    // take the name from the request.
    const auto measurement = row.format == "line_protocol" ? std::string("m") : fmt::format("rule_{}", index);
    auto path = server.ipc.file(row.file, row.content);
    // The two calls differ in skip_errors alone. With batches of 100, row 700 ends the seventh, so
    // an import that converted and sent batch by batch would have written 600 rows before meeting
    // it.
    auto request = [&](bool skip) {
      return json{{"request",
                   {{"connection_id", "conn"},
                    {"database", server.database},
                    {"measurement", measurement},
                    {"field_mappings", json::array()},
                    {"data", json::array()},
                    {"options", {{"batch_size", 100}, {"skip_errors", skip}}},
                    {"file_path", path.string()},
                    {"file_format", row.format}}}};
    };
    auto refused = server.ipc.call("import_data", request(false));
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.text, row.refusal);
    EXPECT_EQ(server.count(measurement), 0u) << "a bad row writes nothing";
    auto skipped = server.ipc.call("import_data", request(true));
    ASSERT_TRUE(skipped.resolved) << skipped.text;
    auto answer = json::parse(skipped.text);
    ASSERT_EQ(answer["faults"].size(), 1u) << skipped.text;
    const auto fault = answer["faults"][0];
    // With the fault copied out, the rest can be compared whole, so a member too many or too few
    // fails as well.
    answer.erase("faults");
    EXPECT_EQ(answer,
              (json{{"imported", 999}, {"failed", 1}, {"errors", json::array({row.skipped})}, {"cancelled", false}}));
    EXPECT_EQ(fault["line"], row.line);
    EXPECT_EQ(fault["message"], row.skipped);
    EXPECT_EQ(keys_of(fault), row.keys);
    // The strict run's record holds the same chain of keys inside one more, just as its text puts
    // a few words before the skipped one.
    EXPECT_EQ(keys_of(json::parse(refused.record)), "import_conversion_failed " + row.keys);
    EXPECT_EQ(server.count(measurement), 999u);
    // The zero count above holds only for a measurement that starts empty, and the name m is fixed
    // by the text, so each case removes what it wrote.
    server.ipc.influxql(fmt::format("DROP MEASUREMENT \"{}\"", measurement), server.database);
  }
}

TEST(DataWriteCommandsTest, ReadsOnlyRegularFilesAndNoRowPastTheLimit) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  auto import_file = [&](const std::filesystem::path& path, const std::string& format) {
    return server.ipc.call("import_data", {{"request",
                                            {{"connection_id", "conn"},
                                             {"database", server.database},
                                             {"measurement", "limit"},
                                             {"field_mappings", json::array()},
                                             {"data", json::array()},
                                             {"options", json::object()},
                                             {"file_path", path.string()},
                                             {"file_format", format}}}});
  };
  // A pipe with no writer, a folder, a device and a link are refused at once, before anything is read.
  const auto fifo = server.ipc.file("pipe.csv", "");
  // mkfifo fails on a path that exists, so the file made to get the path goes first.
  std::filesystem::remove(fifo);
  // Opening a pipe for reading normally waits for a writer, and none comes here: an import that
  // simply opened the path would hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = server.ipc.file("folder.csv", "");
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
  server.ipc.grant("/dev/zero");
  // A link put where the chosen file was is not followed, whatever it points to.
  const auto target = server.ipc.file("target.csv", "time,v\n1,1\n");
  const auto link = server.ipc.file("link.csv", "");
  std::filesystem::remove(link);
  // The target is a valid CSV with one row, so a followed link would import it and show both in
  // the text below and in the final count.
  std::filesystem::create_symlink(target, link);
  for (const auto& path : {fifo, folder, std::filesystem::path("/dev/zero"), link}) {
    SCOPED_TRACE(path.string());
    auto refused = import_file(path, "csv");
    EXPECT_EQ(refused.text, "只能导入普通文件: " + path.string());
  }
  // A row past 64 MiB is refused when the reading gets there, with its line; nothing is written.
  const std::string huge(std::size_t{64} << 20, 'x');
  struct Case {
    // huge is 64 << 20, or 67108864 bytes, exactly the limit. The first case passes it by a single
    // byte, the added y.
    std::string name, file, format, content, refusal;
  };
  // The CSV and JSON times are nanoseconds, as those of the lines written first.
  const std::vector<Case> cases = {
      {"no line break at all", "one.lp", "line_protocol", huge + "y", "第 1 行超过 64 MiB，无法导入"},
      {"a long cell", "cell.csv", "csv", "time,v,s\n1,1,a\n2,2," + huge + "\n3,3,c\n", "第 3 行超过 64 MiB，无法导入"},
      {"a long element", "element.json", "json", R"([{"v":1},{"v":")" + huge + R"("}])",
       "第 2 个元素超过 64 MiB，无法导入"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto refused = import_file(server.ipc.file(row.file, row.content), row.format);
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.text, row.refusal);
  }
  // The link's target and the CSV and JSON cases hold good rows bound for this measurement, so
  // zero means that none was sent ahead of a refusal.
  EXPECT_EQ(server.count("limit"), 0u);
}

TEST(DataWriteCommandsTest, TypesSurviveAndPartialWritesAreToldOnInflux2) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  utils::ConnectionConfig config;
  config.port = peer.port;
  config.version = "2.x";
  config.v2_config = utils::InfluxDBV2Config{peer.token, peer.org, peer.bucket, false};
  WriteCommands ipc(config);
  auto write = [&](const std::string& measurement, const std::string& format, const std::string& data) {
    return ipc.call("write_data", {{"request",
                                    {{"connection_id", "conn"},
                                     {"database", peer.bucket},
                                     {"measurement", measurement},
                                     {"format", format},
                                     {"data", data}}}});
  };
  const auto typed = unique("typed2");
  // Makes count an integer and load a float before the CSV arrives, so the whole number 3 in its
  // load column has to be written as a float.
  ipc.write2(peer.bucket, typed + " count=1i,load=2 1");
  auto csv = write(typed, "Csv", "time,count,load,ok,host\n5,7,3,true,a\n6,9223372036854775807,4.5,F,b\n");
  ASSERT_TRUE(csv.resolved) << csv.text;
  EXPECT_EQ(json::parse(csv.text)["points_written"], 2);
  // Flux calls an integer long and a float double. host is missing because it is written as a tag,
  // so finding it among the fields would fail the comparison.
  const std::map<std::string, std::string> kinds{{"count", "long"}, {"load", "double"}, {"ok", "boolean"}};
  EXPECT_EQ(ipc.flux_field_types(peer.bucket, typed), kinds);
  // The server's types are asked for line protocol too: a float into its integer field is refused
  // before anything is sent.
  EXPECT_EQ(write(typed, "Csv", "time,count\n7,1.5\n").text, "第 2 行: 字段 count 是 integer 类型，值 1.5 不能写入");
  // The first line is good by itself, yet must not be written. The count below is of field values,
  // not points: 2 + 3 + 3 = 8, and a written load=5 would make it 9.
  EXPECT_EQ(write("x", "LineProtocol", fmt::format("{0} load=5 8\n{0} count=2.5 9", typed)).text,
            "第 2 行: 字段 count 是 integer 类型，值 2.5 不能写入");
  // Two values of the first point, three of each of the two rows: nothing of a refused text.
  EXPECT_EQ(ipc.flux_count(peer.bucket, typed), 8u);

  // A point the server refuses (a string past its 1 MiB) is told apart from the one it kept.
  const auto partial = unique("partial2");
  // The string has 1 << 21, or 2097152, bytes. The two lines use different fields, s and v, so no
  // conflict of types can be the cause of the refusal.
  auto refused = write("x", "LineProtocol",
                       fmt::format("{0} s=\"{1}\" 1\n{0} v=1 2", partial, std::string(std::size_t{1} << 21, 'x')));
  // A partial write resolves with success false and is not rejected, so the caller can still read
  // how many points were kept.
  ASSERT_TRUE(refused.resolved) << refused.text;
  const auto answer = json::parse(refused.text);
  EXPECT_EQ(answer["success"], false);
  EXPECT_EQ(answer["points_written"], 1);
  EXPECT_EQ(answer["points_rejected"], 1);
  ASSERT_EQ(answer["errors"].size(), 1u);
  EXPECT_NE(answer["errors"][0].get<std::string>().find("partial write"), std::string::npos) << answer.dump();
  // The fault beside the text carries the server's own words: those it answers to the same lines.
  ASSERT_EQ(answer["faults"].size(), 1u);
  EXPECT_EQ(keys_of(answer["faults"][0]), "batch_write_failed write_failed");
  // Zero, because the fault belongs to a batch and not to one line of the text.
  EXPECT_EQ(answer["faults"][0]["line"], 0);
  // The same lines are sent again to learn the server's words. The kept point has the same
  // measurement, tags and time, so it replaces itself and the count below stays 1.
  EXPECT_EQ(answer["faults"][0]["detail"]["server"],
            ipc.server_words(peer.bucket, fmt::format("{0} s=\"{1}\" 1\n{0} v=1 2", partial,
                                                      std::string(std::size_t{1} << 21, 'x'))));
  EXPECT_EQ(ipc.flux_count(peer.bucket, partial), 1u);
}

TEST(DataWriteCommandsTest, WritesAndImportsIntoAnInflux2Bucket) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  utils::ConnectionConfig config;
  config.port = peer.port;
  config.version = "2.x";
  config.v2_config = utils::InfluxDBV2Config{peer.token, peer.org, peer.bucket, false};
  WriteCommands ipc(config);
  const auto measurement = unique("w2");
  std::string lines;
  // The times run from 1700000000 to 1700002499, so no point overwrites another, and with one
  // field a line the count of values equals the 2500 lines.
  for (int index = 0; index < 2500; ++index)
    lines += fmt::format("{} v={} {}\n", measurement, index, 1'700'000'000 + index);
  auto written = ipc.value("write_data", {{"request",
                                           {{"connection_id", "conn"},
                                            {"database", peer.bucket},
                                            {"measurement", "x"},
                                            {"format", "LineProtocol"},
                                            {"data", lines},
                                            {"options", {{"precision", "s"}}}}}});
  EXPECT_EQ(written["points_written"], 2500) << written.dump();
  EXPECT_EQ(ipc.flux_count(peer.bucket, measurement), 2500u);

  const auto imported_measurement = unique("i2");
  // host becomes a tag, which leaves v as the one field of each row: the final count is 2, where a
  // host kept as a field would make it 4.
  auto path = ipc.file("two.csv", "time,host,v\n2024-01-01T00:00:00Z,a,1\n2024-01-01T00:00:01Z,b,2\n");
  auto imported = ipc.call("import_data", {{"request",
                                            {{"connection_id", "conn"},
                                             {"database", peer.bucket},
                                             {"measurement", imported_measurement},
                                             {"field_mappings", json::array()},
                                             {"data", json::array()},
                                             {"options", json::object()},
                                             {"file_path", path.string()},
                                             {"file_format", "csv"}}}});
  // Compared as text, so the order of the members counts too, and faults must be there even when
  // empty.
  EXPECT_EQ(imported.text, R"({"imported":2,"failed":0,"errors":[],"cancelled":false,"faults":[]})");
  EXPECT_EQ(ipc.flux_count(peer.bucket, imported_measurement), 2u);
}

}  // namespace
}  // namespace tessaline::commands
