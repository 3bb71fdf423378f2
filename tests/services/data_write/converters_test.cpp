// The line-protocol writer and checker, and the CSV, JSON, point and import-row converters, by
// table: the exact line or the exact error text for each input. What the servers themselves take and
// store is checked in tests/commands/data_write_test.cpp.
#include "services/data_write/converters.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/data_write/csv_reader.hpp"
#include "services/data_write/formats.hpp"
#include "services/data_write/line_protocol.hpp"

namespace tessaline::services::data_write {
namespace {

using nlohmann::json;

// One case of a table run by check(). `name` only labels a failure, `input` goes to the converter
// as it stands. Since a leading "!" marks an error, a converted text that itself starts with "!"
// cannot be written as an expectation here.
struct Row {
  std::string name;
  std::string input;
  std::string expected;  // the text, or "!" and the error
};

//! `expected` is the text, or "!" and the failure's text.
void expect_converted(const utils::Result<std::string>& got, std::string_view expected) {
  // The marker picks which side of the Result is compared. The error text is matched whole, line
  // numbers and quoted value included, so a change of wording in a converter shows up here. ASSERT
  // needs a void function and returns from this helper alone, so a failed case does not stop the
  // caller's loop.
  if (expected.starts_with('!')) {
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().render(), expected.substr(1));
  } else {
    ASSERT_TRUE(got) << got.error().render();
    EXPECT_EQ(*got, expected);
  }
}

// Runs one converter over a table. `convert` takes the input string, and its return value must
// convert to Result<std::string>, so a plain lambda serves and may return early with an error.
template <class Convert>
void check(const std::vector<Row>& rows, Convert convert) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    utils::Result<std::string> got = convert(row.input);
    expect_converted(got, row.expected);
  }
}

// Numbers are rewritten in plain decimal without an exponent: "1e21" becomes a 1 with 21 zeros,
// "2.0" loses its point and "+5" its sign.
TEST(LineProtocolTest, NumbersAndTimes) {
  const std::vector<std::pair<std::string, std::string>> numbers = {{"1.5", "1.5"},  {"2.0", "2"},
                                                                    {"+5", "5"},     {"-7", "-7"},
                                                                    {"1e3", "1000"}, {"1e21", "1000000000000000000000"},
                                                                    {".5", "0.5"},   {"1e-7", "0.0000001"},
                                                                    {"inf", ""},     {"NaN", ""},
                                                                    {"1e999", ""},   {"", ""},
                                                                    {" 1", ""},      {"1x", ""},
                                                                    {"e5", ""}};
  for (const auto& [text, expected] : numbers) {
    SCOPED_TRACE(text);
    // value_or("") turns a refusal into an empty text, so the rows expecting "" are the refused
    // ones: not finite, too large for a double (1e999), empty, a blank in front, a letter behind,
    // an exponent without digits.
    EXPECT_EQ(number_text(text).value_or(""), expected);
  }
  // `unit` scales a plain count to nanoseconds: 1700000000 in seconds gains nine zeros. `expected`
  // is text so that one column can hold both times and "!" errors.
  struct Time {
    std::string text;
    Precision unit;
    std::string expected;
  };
  // A date without a zone counts as UTC, so "2024-01-01 00:00:00" and 08:00 at +08:00 both give
  // 1704067200 seconds. A fraction is taken after the "T" form but refused after the form with a
  // blank. Signed 64-bit nanoseconds end in 2262, which puts the year 2300 out of range, as it
  // does 9999999999999 seconds.
  const std::vector<Time> times = {
      {"1700000000", Precision::Seconds, "1700000000000000000"},
      {"1700000000123", Precision::Milliseconds, "1700000000123000000"},
      {"1700000000123456789", Precision::Nanoseconds, "1700000000123456789"},
      {"2024-01-01T08:00:00+08:00", Precision::Nanoseconds, "1704067200000000000"},
      {"2024-01-01 00:00:00", Precision::Nanoseconds, "1704067200000000000"},
      {"2024-01-01t00:00:00.5Z", Precision::Nanoseconds, "1704067200500000000"},
      {"2024-01-01T00:00:00.123", Precision::Nanoseconds, "1704067200123000000"},
      {"2024-01-01", Precision::Nanoseconds, "1704067200000000000"},
      {"2024-01-01 00:00:00.5", Precision::Nanoseconds, "!无法解析时间戳: 2024-01-01 00:00:00.5"},
      {"2300-01-01", Precision::Nanoseconds, "!时间戳超出范围: 2300-01-01"},
      {"9999999999999", Precision::Seconds, "!时间戳超出范围: 9999999999999"},
      {"yesterday", Precision::Nanoseconds, "!无法解析时间戳: yesterday"},
  };
  for (const auto& time : times) {
    SCOPED_TRACE(time.text);
    auto got = parse_import_timestamp(time.text, time.unit);
    // The same "!" convention as in expect_converted(), repeated here because the result is a
    // number, not a string. An ASSERT that fails in this loop ends the whole test, so later rows
    // are not tried.
    if (time.expected.starts_with('!')) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().render(), time.expected.substr(1));
    } else {
      ASSERT_TRUE(got) << got.error().render();
      EXPECT_EQ(std::to_string(*got), time.expected);
    }
  }
}

// Each input packs five parts split by "|": measurement, tag key, tag value, field key and string
// value. Blanks and commas get a backslash in all the names, "=" in tag keys, tag values and field
// keys; inside the quoted string it is the quote and the backslash that are escaped.
TEST(LineProtocolTest, EscapesEveryNameOneWayAndRefusesWhatCannotBeWritten) {
  check(
      {{"specials", "m e,a|k e,y=|v a,l=ue|f i,e=ld|s \"q\" \\",
        "m\\ e\\,a,k\\ e\\,y\\==v\\ a\\,l\\=ue f\\ i\\,e\\=ld=\"s \\\"q\\\" \\\\\""},
       {"backslash inside a name stays", "a\\b|t|x\\y|f|v", "a\\b,t=x\\y f=\"v\""},
       {"trailing backslash in a tag value", "m|t|x\\|f|v", "!标签值中的反斜杠不能位于末尾或逗号、等号、空格之前: x\\"},
       {"line feed in a measurement", "m\nforged|t|a|f|v", "!测量名不能包含换行符: m\nforged"},
       {"empty tag value adds nothing", "m|t||f|v", "m f=\"v\""},
       {"a measurement the servers would read as a comment", "#m|t|a|f|v", "!测量名不能以制表符、空字符或 # 开头: #m"},
       {"a measurement whose tab the servers would drop", "\tm|t|a|f|v", "!测量名不能以制表符、空字符或 # 开头: \tm"},
       {"a field key whose tab the servers would drop", "m|t|a|\tf|v", "!字段名不能以制表符或空字符开头: \tf"}},
      [](const std::string& input) -> utils::Result<std::string> {
        // Empty parts are kept, which is how "m|t||f|v" passes an empty tag value. parts[4] is
        // read below without a check, so a new row needs its four "|".
        std::vector<std::string> parts;
        std::size_t from = 0;
        // The loop has no condition and leaves by the break. On the last part `at` is npos, and
        // substr() cuts the too large count down to the rest of the text, so that part is stored
        // before the loop ends.
        for (auto at = input.find('|');; at = input.find('|', from)) {
          parts.push_back(input.substr(from, at - from));
          if (at == std::string::npos) break;
          from = at + 1;
        }
        // The calls follow the order of a line: measurement, tag, field. The macro returns the
        // first error from the lambda, so a refused measurement is reported before the tag or
        // field is looked at. No time is given, so the expected lines end with the field.
        LineBuilder builder;
        TESSALINE_RETURN_IF_ERROR(builder.start(parts[0]));
        TESSALINE_RETURN_IF_ERROR(builder.add_tag(parts[1], parts[2]));
        TESSALINE_RETURN_IF_ERROR(builder.add_string(parts[3], parts[4]));
        builder.finish();
        return builder.line();
      });
}

// Two lines share a key when measurement, tag set and time agree; the order of the tags and the
// fields do not count.
TEST(LineProtocolTest, TimedPointKeysMatchWhereTheServerSeesOnePoint) {
  // Takes the first key of the text and gives an empty optional when there is none, so a line
  // without a time of its own can be told from one with a key.
  auto key = [](std::string_view line) {
    const auto keys = timed_point_keys(line);
    return keys.empty() ? std::optional<std::uint64_t>{} : std::optional{keys.front()};
  };
  const auto base = key("cpu,host=a,dc=x v=1 1000");
  ASSERT_TRUE(base);
  // Hides the Row at the top within this test. `same` says whether the line must have the key of
  // `base`.
  struct Row {
    const char* line;
    bool same;
  };
  // In the last row the name is "cpu,host=a" with the single tag dc=x, so a plain split at commas
  // would wrongly match it with `base`. The second row holds a blank inside a string, which must
  // not be taken for the start of the time.
  for (const Row& row : {
           Row{"cpu,dc=x,host=a v=2 1000", true},             // tags in another order
           Row{"cpu,host=a,dc=x w=\"s 1\",v=3i 1000", true},  // other fields, a string with a space
           Row{"  cpu,host=a,dc=x v=1 1000\r", true},         // blanks around it
           Row{"cpu,host=a,dc=x v=1 1001", false}, Row{"cpu,host=b,dc=x v=1 1000", false},
           Row{"cpu,host=a v=1 1000", false}, Row{"mem,host=a,dc=x v=1 1000", false},
           Row{"cpu\\,host=a,dc=x v=1 1000", false},  // an escaped comma is part of the name
       }) {
    SCOPED_TRACE(row.line);
    const auto other = key(row.line);
    // Each row has its own time, so a missing key is a failure in itself, and it has to be ruled
    // out before *other is read.
    ASSERT_TRUE(other);
    EXPECT_EQ(*other == *base, row.same);
  }
  // The server gives these their time: no key.
  for (const char* line : {"cpu v=1", "cpu s=\"at 1000\"", "# cpu v=1 1000", ""}) EXPECT_FALSE(key(line)) << line;
  // The first and third lines are the same point, a at time 2, yet three keys come back: repeated
  // points are not merged, and the caller can see the repeat.
  EXPECT_EQ(timed_point_keys("a v=1 2\nb v=1 1\na v=2 2\n").size(), 3u);
}

// check_line() either fills `checked` with the fields it found or returns the reason for refusing
// the line. The table compares the kinds of the fields in line order, joined with blanks.
TEST(LineProtocolTest, ChecksLinesAsTheServersParseThem) {
  struct Line {
    std::string name;
    std::string text;
    std::string expected;  // the kinds of the fields, or "!" and the reason
  };
  // Integers stop at 9223372036854775807, so one more with the "i" suffix is refused. Times stop
  // sooner: that same largest 64-bit value is already past the range. In the row of escaped names
  // the tag key is "a,b" and the field key "v=w", so neither the comma nor the first "=" separates
  // anything.
  const std::vector<Line> lines = {
      {"every kind", R"(m,t=a f=1.5,i=-5i,b=T,s="x \" y",n=.5 1)", "float integer boolean string float"},
      {"two blanks and a trailing one", "m  v=1  5 ", "float"},
      {"escaped names", R"(m\ x,a\,b=c\ d v\=w=1)", "float"},
      {"no field", "m", "!至少需要测量名和字段"},
      {"no measurement", ",t=a v=1", "!缺少测量名"},
      {"empty tag value", "m,t= v=1", "!标签无效: t="},
      {"tag without value", "m,t v=1", "!标签无效: t"},
      {"duplicate tag", "m,t=1,t=2 v=1", "!标签无效: t=2"},
      {"plus sign", "m v=+5", "!字段值无效: +5"},
      {"not finite", "m v=inf", "!字段值无效: inf"},
      {"too large", "m v=1e999", "!字段值无效: 1e999"},
      {"integer past the range", "m v=9223372036854775808i", "!字段值无效: 9223372036854775808i"},
      {"unsigned where not taken", "m v=5u", "!字段值无效: 5u"},
      {"bare word", "m v=abc", "!字段值无效: abc"},
      {"trailing comma", "m v=1,", "!逗号后缺少字段"},
      {"a field without its value", "m v=", "!字段缺少值: v"},
      {"a field without its value before another", "m v=,w=1", "!字段缺少值: v"},
      {"open string", R"(m v="a)", "!字符串未闭合"},
      {"bad time", "m v=1 12a", "!时间戳无效: 12a"},
      {"time past the range", "m v=1 9223372036854775807", "!时间戳超出范围: 9223372036854775807"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.name);
    CheckedLine checked;
    // The `false` says that unsigned values are not taken, which is why "5u" is an error in this
    // table and passes below, where the argument is true.
    auto valid = check_line(line.text, false, Precision::Nanoseconds, checked);
    if (line.expected.starts_with('!')) {
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().render(), line.expected.substr(1));
      // After a refusal the fields in `checked` are not looked at; only the reason counts.
      continue;
    }
    ASSERT_TRUE(valid) << valid.error().render();
    std::string kinds;
    for (const auto& field : checked.fields)
      kinds += (kinds.empty() ? "" : " ") + std::string(field_kind_name(field.kind));
    EXPECT_EQ(kinds, line.expected);
  }
  CheckedLine checked;
  ASSERT_TRUE(check_line("m v=5u", true, Precision::Nanoseconds, checked));
  EXPECT_EQ(checked.fields[0].kind, FieldKind::Unsigned);
  // 9300000000 seconds is 9.3e18 nanoseconds, above the 64-bit limit of about 9.22e18. The range
  // is therefore checked after scaling by the unit, since the bare number would fit easily.
  EXPECT_FALSE(check_line("m v=1 9300000000", false, Precision::Seconds, checked)) << "seconds past 2262";

  // A line break inside a string value belongs to its line, as the servers read it.
  const std::string text = "m s=\"a\nb\" 1\nm v=2";
  // The result is the index of the line feed that ends the line. Here that is 11; the one at 6
  // lies inside the quotes and is passed over. Whether more text may follow makes no difference
  // once the end has been found.
  EXPECT_EQ(line_protocol_line_end(text, 0, true), text.find(" 1\n") + 2);
  EXPECT_EQ(line_protocol_line_end(text, 0, false), text.find(" 1\n") + 2);
  // Without a line feed, and with more text possibly to come, the end is not known yet: npos asks
  // for more bytes. With at_end true the end of the text would close the line instead.
  EXPECT_EQ(line_protocol_line_end("m v=1", 0, false), std::string_view::npos);

  // Where a line ends when its bytes around the ones that matter run long.
  const std::string run(300, 'x');
  // `at_end` says that no more text follows, `also_ends` lists further bytes that end a line, and
  // `expected` is the index of the ending byte or the size of the text.
  struct End {
    std::string text;
    bool at_end;
    std::string_view also_ends;
    std::size_t expected;
  };
  // The 300 filler bytes keep the bytes that matter far apart, so a scan working in blocks has to
  // carry its state over: in a string or not, escaped or not. First row: "m", 300 filler and "
  // v=1" fill 0 to 304, the escape and its line feed sit at 305 and 306, "m v=2" follows, and the
  // line ends at 312, which is run.size() + 12.
  const End ends[] = {
      {"m" + run + " v=1\\\nm v=2\nm v=3", true, "", run.size() + 12},  // an escaped line break goes on
      {"m,t=\"" + run + "\nm v=2", true, "", run.size() + 5},           // a quote in a tag opens nothing
      {"m s=\"" + run + ";\n\" 1;m v=2", true, ";", run.size() + 10},   // ";" ends outside a string only
      {"m v=1," + run + "=\"a\",w=\"" + run + "\n\"\n", true, "", 2 * run.size() + 16},  // "=" against ","
      {"m v=" + run + "\\", false, "", std::string_view::npos},  // the escape may go on past the buffer
      {"m v=" + run + "\\", true, "", run.size() + 5},
  };
  for (const auto& end : ends)
    EXPECT_EQ(line_protocol_line_end(end.text, 0, end.at_end, end.also_ends), end.expected) << end.text;
}

TEST(CsvReaderTest, SeparatorsBlankRecordsAndOpenQuotes) {
  // Separators inside quotes do not count, so "a;b" in quotes leaves the comma as the choice.
  // "a;b,c;d" has two semicolons against one comma and gives ";". A header without a separator
  // falls back to the comma.
  const std::vector<std::pair<std::string, char>> headers = {
      {"time,host,v", ','}, {"time;host;v", ';'}, {"time\thost\tv", '\t'}, {"\"a;b\",c", ','},
      {"a;b,c;d", ';'},     {"single", ','},      {"\"a,b\";c;d\t", ';'},
  };
  for (const auto& [header, separator] : headers) {
    SCOPED_TRACE(header);
    EXPECT_EQ(detect_separator(header), separator);
  }
  // One reader, one record and one position serve all the calls: next() moves `position` past the
  // record it read, and the following call goes on from there.
  CsvReader reader(';');
  CsvRecord record;
  std::size_t position = 0;
  const std::string text = "a; \"b;c\" ;\n;;\n\"x\ny\";z";
  ASSERT_TRUE(*reader.next(text, position, true, &record));
  // Blanks around a quoted cell are dropped along with its quotes, the separator inside the quotes
  // stays, and the separator at the end of the line adds an empty last cell.
  EXPECT_EQ(record.cells, (std::vector<std::string_view>{"a", "b;c", ""}));
  ASSERT_TRUE(*reader.next(text, position, true, &record));
  // A line of separators alone is still handed out as a record; it is for the caller to ask
  // blank() and skip it. That keeps the line count right for later errors.
  EXPECT_TRUE(record.blank());
  ASSERT_TRUE(*reader.next(text, position, true, &record));
  EXPECT_EQ(reader.record_line(), 3u);
  EXPECT_EQ(record.cells, (std::vector<std::string_view>{"x\ny", "z"}));
  // An open quote is reported on the line where it opened, however far the text goes on.
  CsvReader open;
  // A new text starts at 0 again; the old position points into the previous one.
  position = 0;
  const std::string cut = "a,b\n1,\"2\n3\n4\n";
  ASSERT_TRUE(*open.next(cut, position, true, &record));
  auto failed = open.next(cut, position, true, &record);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().render(), "第 2 行引号未闭合");
}

TEST(ConvertersTest, CsvPoints) {
  check({{"time, tag and field", "time,host,value\n123,a,1.5", "cpu,host=a value=1.5 123"},
         {"whole numbers are integers", "value,host\n2,a", "cpu,host=a value=2i"},
         {"date time cell parsed as a time", "Time,v\n2024-01-01,+5", "cpu v=5i 1704067200000000000"},
         {"quoted cell with a comma and a quote", "host,v\n\"a,\"\"b\",1", "cpu,host=a\\,\"b v=1i"},
         {"inf is a tag, not a number", "v,w\ninf,1", "cpu,v=inf w=1i"},
         {"crlf lines", "v\r\n1\r\n2\r\n", "cpu v=1i\ncpu v=2i"},
         {"a column of whole and other numbers is a float column", "v\n1\n2.5\n3", "cpu v=1\ncpu v=2.5\ncpu v=3"},
         {"written with a point", "v\n2.0", "cpu v=2"},
         {"the largest integer", "v\n9223372036854775807\n-9223372036854775808",
          "cpu v=9223372036854775807i\ncpu v=-9223372036854775808i"},
         {"past the largest integer", "v\n9223372036854775808", "cpu v=9223372036854776000"},
         {"booleans in line protocol's spellings", "ok,v\ntrue,1\nF,2\nTRUE,3",
          "cpu ok=true,v=1i\ncpu ok=false,v=2i\ncpu ok=true,v=3i"},
         {"a text beside booleans makes a tag", "grade,v\nA,1\nF,2", "cpu,grade=A v=1i\ncpu,grade=F v=2i"},
         {"blank lines are skipped", "a,b\n1,2\n\n  \n3,4\n\n", "cpu a=1i,b=2i\ncpu a=3i,b=4i"},
         {"a line of separators is blank", "a,b\n1,2\n,\n", "cpu a=1i,b=2i"},
         {"blank lines before the header", "\n\ntime,v\n1,1", "cpu v=1i 1"},
         {"byte-order mark", "\xEF\xBB\xBFtime,v\n1,1", "cpu v=1i 1"},
         {"semicolons", "time;host;v\n1;a b;2", "cpu,host=a\\ b v=2i 1"},
         {"tabs", "time\thost\tv\n1\ta\t2.5", "cpu,host=a v=2.5 1"},
         {"header alone", "a,b", ""},
         {"no number", "time,host,value\n123,a,x", "!第 2 行没有有效的数值字段"},
         {"text in a number column", "v\n1\nabc", "!第 3 行: 字段 v 是 integer 类型，值 abc 不能写入"},
         {"text before the numbers", "v\nabc\n1.5", "!第 2 行: 字段 v 是 float 类型，值 abc 不能写入"},
         {"wider row", "a,b\n1,2,3", "!第 2 行列数不匹配"},
         {"lines counted past blank ones", "\ntime,v\n\nx,1", "!第 4 行: 无法解析时间戳: x"},
         {"bad time", "time,v\nsoon,1", "!第 2 行: 无法解析时间戳: soon"},
         {"unclosed quote at its line", "a\n\"1\n2\n", "!第 2 行引号未闭合"},
         {"only blank lines", "\n \n", "!CSV 文件为空"},
         {"empty", "", "!CSV 文件为空"}},
        [](const std::string& input) { return parse_csv_points(input, "cpu"); });
}

TEST(ConvertersTest, CsvColumnsTakeTheDestinationsTypes) {
  struct Case {
    std::string name;
    // Field kinds by name, then the names of the tags. What the destination already has decides
    // over what the cells look like.
    Destination destination;
    std::string csv;
    std::string expected;
  };
  // The value must fit the given kind without loss: "2.0" goes into an integer field as 2i, 1.5
  // does not. A numeric column stays a tag when the destination has it as one, and "12" in a
  // string field is quoted. Without the destination, `host` in the string row would have become a
  // tag.
  const std::vector<Case> cases = {
      {"a float field takes whole numbers as floats", {{{"v", FieldKind::Float}}, {}}, "v\n1\n2", "cpu v=1\ncpu v=2"},
      {"an integer field takes a value written with a point", {{{"v", FieldKind::Integer}}, {}}, "v\n2.0", "cpu v=2i"},
      {"an integer field refuses a fraction",
       {{{"v", FieldKind::Integer}}, {}},
       "v\n1\n1.5",
       "!第 3 行: 字段 v 是 integer 类型，值 1.5 不能写入"},
      {"a string field stays a field",
       {{{"host", FieldKind::String}}, {}},
       "host,v\na,1\n12,2",
       "cpu host=\"a\",v=1i\ncpu host=\"12\",v=2i"},
      {"a tag stays a tag", {{}, {"v"}}, "v,w\n1,2", "cpu,v=1 w=2i"},
      {"a boolean field refuses a number",
       {{{"ok", FieldKind::Boolean}}, {}},
       "ok,v\n1,1",
       "!第 2 行: 字段 ok 是 boolean 类型，值 1 不能写入"},
      {"an unsigned field",
       {{{"v", FieldKind::Unsigned}}, {}},
       "v\n18446744073709551615",
       "cpu v=18446744073709551615u"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto got = convert_text(InputFormat::Csv, row.csv, SourceOptions{.measurement = "cpu"}, row.destination);
    expect_converted(got, row.expected);
  }
}

TEST(ConvertersTest, JsonPoints) {
  // Keys come out in sorted order, not in the order of the text, hence "a" before "b". As with CSV
  // columns, a key keeps one type across the array, so 1 beside 2.5 is written without the "i".
  // Elements are numbered from 1 in errors, and a single object gets the bare reason without a
  // number.
  check({{"object in key order", R"({"value":1.5,"time":123,"host":"a"})", "cpu,host=a value=1.5 123"},
         {"fields in key order", R"({"b":2,"a":1})", "cpu a=1i,b=2i"},
         {"numeric text is a field, spaced is a tag", R"({"n":"12","s":" 12"})", "cpu,s=\\ 12 n=12i"},
         {"boolean and whole float", R"({"ok":true,"x":2.0})", "cpu ok=true,x=2"},
         {"date time key", R"({"time":"2024-01-01","v":1})", "cpu v=1i 1704067200000000000"},
         {"array", R"([{"v":1},{"v":2}])", "cpu v=1i\ncpu v=2i"},
         {"a key of whole and other numbers", R"([{"v":1},{"v":2.5}])", "cpu v=1\ncpu v=2.5"},
         {"byte-order mark", "\xEF\xBB\xBF[{\"v\":1}]", "cpu v=1i"},
         {"empty array", "[]", ""},
         {"element not an object", R"([{"v":1},3])", "!第 2 个元素不是对象"},
         {"element without field", R"([{"v":1},{"t":"x"}])", "!第 2 个对象转换失败: 没有有效的数值字段"},
         {"text in a number key", R"([{"v":1},{"v":"x"}])",
          "!第 2 个对象转换失败: 字段 v 是 integer 类型，值 x 不能写入"},
         {"object without field", R"({"t":"x","n":null})", "!没有有效的数值字段"},
         {"scalar document", "3", "!JSON 必须是对象或对象数组"}},
        [](const std::string& input) { return parse_json_points(input, "cpu"); });
  // The rest of the message comes from the parser, so only the prefix is compared. The second text
  // is well-formed JSON whose number is too large for a double; nlohmann reports that by a
  // different exception than a syntax error, and it must still come back as a parse failure.
  for (const char* text : {"{\"v\":", "[{\"v\": 77777777777777777774.7e77777}]", ""}) {
    SCOPED_TRACE(text);
    auto broken = parse_json_points(text, "cpu");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().render().starts_with("JSON 解析失败: ")) << broken.error().render();
  }
}

TEST(ConvertersTest, DataPointsAndImportRows) {
  // Goes through the JSON decoding first, as a point arriving from outside would, and turns a
  // decoding failure into the same error type so that both kinds can be compared by
  // expect_converted().
  auto point = [](json value) -> utils::Result<std::string> {
    auto decoded = utils::from_json_value<DataPoint>(value);
    if (!decoded) return std::unexpected(utils::Error(decoded.error()));
    return data_point_to_line(*decoded);
  };
  // A null or an array is stored as its JSON text in a string field. 18446744073709551615 does not
  // fit a signed integer, so it is written without a suffix, as a float.
  const std::vector<std::pair<json, std::string>> points = {
      {{{"measurement", "cpu"}, {"tags", {{"host", "a"}}}, {"fields", {{"value", 1}}}}, "cpu,host=a value=1i"},
      {{{"measurement", "cpu"},
        {"tags", json::object()},
        {"fields", {{"v", nullptr}, {"w", json::array({1, 2})}}},
        {"timestamp", "1970-01-01T00:00:01Z"}},
       "cpu v=\"null\",w=\"[1,2]\" 1000000000"},
      {{{"measurement", "cpu"}, {"tags", json::object()}, {"fields", {{"v", 18446744073709551615u}}}},
       "cpu v=18446744073709551615"},
      {{{"measurement", "cpu"}, {"tags", json::object()}, {"fields", {{"v", -1}, {"w", 2.0}}}}, "cpu v=-1i,w=2"},
      {{{"measurement", "cpu"}, {"tags", json::object()}, {"fields", json::object()}}, "!数据点必须包含至少一个字段"},
  };
  for (const auto& [input, expected] : points) {
    SCOPED_TRACE(input.dump());
    auto got = point(input);
    expect_converted(got, expected);
  }

  // Points written together: one type per field across them, the destination's first.
  auto decode = [](const json& values) {
    // Dereferences each result without a check, so the values given here must be valid points.
    std::vector<DataPoint> decoded;
    for (const auto& value : values) decoded.push_back(*utils::from_json_value<DataPoint>(value));
    return decoded;
  };
  // The field n is 1, 2.5 and "z" across the points. The 2.5 makes it a float for all of them, so
  // the first line has n=1 and not n=1i, while i, whole in both points, keeps its suffix.
  const auto together = decode(json::parse(R"([
      {"measurement":"m","tags":{},"fields":{"n":1,"i":1,"s":"x","b":true}},
      {"measurement":"m","tags":{},"fields":{"n":2.5,"i":2,"s":"y","b":false}},
      {"measurement":"m","tags":{},"fields":{"n":"z"}}])"));
  // Known destinations by measurement name; empty means that the points alone decide the types.
  std::map<std::string, Destination, std::less<>> none;
  auto lines = typed_point_lines(together, none);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].value_or(""), "m b=true,i=1i,n=1,s=\"x\"");
  EXPECT_EQ(lines[1].value_or(""), "m b=false,i=2i,n=2.5,s=\"y\"");
  // A value that does not fit spoils its own point only: there is one result per point, in the
  // order given, and the other two lines are still made.
  ASSERT_FALSE(lines[2]);
  EXPECT_EQ(lines[2].error().render(), "字段 n 是 float 类型，值 z 不能写入");
  // The destination has i as a float, so the whole number 1 loses its suffix. The fields it does
  // not name, such as n, still take their type from the points.
  std::map<std::string, Destination, std::less<>> typed{{"m", Destination{{{"i", FieldKind::Float}}, {}}}};
  EXPECT_EQ(typed_point_lines(together, typed)[0].value_or(""), "m b=true,i=1,n=1,s=\"x\"");

  // Source name, name to write, role, and the wanted type where there is one. Cells of a row match
  // the mappings by position, and the fields are written in this order, not sorted as in the JSON
  // converter: value, ok, note, count.
  const std::vector<FieldMapping> mappings = {{"t", "time", "time", std::nullopt},  {"h", "host", "tag", std::nullopt},
                                              {"v", "value", "field", "number"},    {"b", "ok", "field", "boolean"},
                                              {"s", "note", "field", std::nullopt}, {"c", "count", "field", "integer"}};
  struct Rows {
    std::string name;
    json rows;
    std::string expected;
  };
  // Row errors count from 1 with no header line, unlike CSV. An empty tag cell, a null and a cell
  // missing at the end of a short row add nothing, so a row of those alone fails for lack of a
  // field. A "number" column stays integer while all its cells are whole; "1e3" beside 3 turns it
  // into floats, giving 3 and 1000 without "i". A boolean column takes the number 1 as true.
  const std::vector<Rows> cases = {
      {"every type", json::parse(R"([["2024-01-01 00:00:00", "srv 1,a=b", 2.50, "TRUE", "say \"hi\" \\", 7]])"),
       "cpu,host=srv\\ 1\\,a\\=b value=2.5,ok=true,note=\"say \\\"hi\\\" \\\\\",count=7i 1704067200000000000"},
      {"whole numbers of a number column", json::parse(R"([["2024-01-01", "", 3], ["2024-01-01", "", "1e3"]])"),
       "cpu value=3 1704067200000000000\ncpu value=1000 1704067200000000000"},
      {"integers alone", json::parse(R"([["1", "h", 3], ["2", "h", 9223372036854775807]])"),
       "cpu,host=h value=3i 1\ncpu,host=h value=9223372036854775807i 2"},
      {"booleans as line protocol spells them", json::parse(R"([["1", "h", null, "F"], ["2", "h", null, 1]])"),
       "cpu,host=h ok=false 1\ncpu,host=h ok=true 2"},
      {"bad time", json::parse(R"([["later", "h", 1]])"), "!第 1 行: 无法解析时间戳: later"},
      {"bad number", json::parse(R"([["1", "h", 1], ["1", "h", "abc"]])"), "!第 2 行: 无效的数字值: abc"},
      {"not finite", json::parse(R"([["1", "h", "inf"]])"), "!第 1 行: 无效的数字值: inf"},
      {"bad boolean", json::parse(R"([["1", "h", null, "yes"]])"), "!第 1 行: 无效的布尔值: yes"},
      {"bad integer", json::parse(R"([["1", "h", null, null, null, 1.5]])"), "!第 1 行: 无效的整数值: 1.5"},
      {"no field", json::parse(R"([["1", "h", null, null, null]])"), "!第 1 行: 至少需要一个字段值"},
      {"empty row", json::parse(R"([[]])"), "!第 1 行: 至少需要一个字段值"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto data = row.rows.get<std::vector<std::vector<json>>>();
    auto source = rows_source(data, mappings, SourceOptions{.measurement = "cpu"});
    auto got = convert_source(*source);
    expect_converted(got, row.expected);
  }
}

TEST(ConvertersTest, CsvReadByMappings) {
  // By index: a time, a tag, a number column, a column left out; the caller's separator.
  const std::vector<FieldMapping> mappings = {{"day", "day", "time", std::nullopt},
                                              {"host", "host", "tag", std::nullopt},
                                              {"v", "v", "field", "number"},
                                              {"junk", "junk", "skip", std::nullopt}};
  // An empty `separator` leaves the choice to the header.
  struct Case {
    std::string name;
    std::string csv;
    std::optional<char> separator;
    std::string expected;
  };
  // In the last case the header holds four commas against three semicolons, so detection would
  // take the comma and break the columns. With ";" given, the fourth column is named "j,u,n,k,s"
  // and still falls under the "junk" mapping, as columns go by index.
  const std::vector<Case> cases = {
      {"whole numbers stay integers through both passes",
       "day;host;v;junk\n2024-01-01;a;1;x\n2024-01-02;b;2;y",
       {},
       "cpu,host=a v=1i 1704067200000000000\ncpu,host=b v=2i 1704153600000000000"},
      {"a decimal makes the column float",
       "day,host,v,junk\n2024-01-01,a,1,x\n2024-01-01,a,2.5,y",
       {},
       "cpu,host=a v=1 1704067200000000000\ncpu,host=a v=2.5 1704067200000000000"},
      {"the caller's separator over the one the header suggests", "day;host;v;j,u,n,k,s\n2024-01-01;a;1;x,y", ';',
       "cpu,host=a v=1i 1704067200000000000"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto got = convert_text(InputFormat::Csv, row.csv,
                            SourceOptions{.measurement = "cpu", .separator = row.separator, .mappings = mappings});
    expect_converted(got, row.expected);
  }
}

TEST(ConvertersTest, JsonElementsSplitAcrossPieces) {
  const std::string text = R"( [ {"a":"x,]}","b":[1,{"c":2}]} , {"d":"\"}"} ] )";
  // Tries each cut that leaves two non-empty pieces, so the break falls once inside a string, once
  // after a backslash, once between elements and so on. The same two elements must come out
  // wherever it falls.
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    SCOPED_TRACE(cut);
    // A new splitter for each cut, because it carries its place in the array from one call to the
    // next.
    JsonElementSplitter splitter;
    std::string buffer = text.substr(0, cut);
    std::size_t position = 0;
    std::vector<std::string> elements;
    bool fed = false;
    while (true) {
      // Three outcomes: an error, an element, or an empty value meaning that the buffer holds no
      // further whole element. `fed` tells the splitter whether more text can still come.
      auto next = splitter.next(buffer, position, fed);
      ASSERT_TRUE(next) << next.error().render();
      if (*next) {
        // Copied into a string of its own, so the collected elements do not depend on the buffer,
        // whose bytes may move when the second piece is appended.
        elements.emplace_back(**next);
        continue;
      }
      // An empty value after the second piece means the array is finished. Before that it only
      // asks for more, so the rest is appended behind the bytes already there; nothing is removed
      // from the front, and `position` stays valid.
      if (fed) break;
      buffer += text.substr(cut);
      fed = true;
    }
    ASSERT_EQ(elements.size(), 2u);
    // Parsing the pieces shows that each element is whole: the brackets inside "x,]}" and the
    // escaped quote before "}" must not have ended it early.
    EXPECT_EQ(json::parse(elements[0])["b"][1]["c"], 2);
    EXPECT_EQ(json::parse(elements[1])["d"], "\"}");
  }
  // A text that stops inside its second element still yields the first one. The failure comes with
  // the next call, which knows that no more text follows; a reader of elements can therefore have
  // handled some before it learns that the document is broken.
  JsonElementSplitter truncated;
  std::size_t position = 0;
  std::string cut_off = R"([{"a":1},{"b")";
  auto first = truncated.next(cut_off, position, true);
  ASSERT_TRUE(first && *first);
  EXPECT_FALSE(truncated.next(cut_off, position, true));
}

}  // namespace
}  // namespace tessaline::services::data_write
