// The line-protocol writer and the CSV, JSON, point and import-row converters, by table: the exact
// line or the exact error text for each input.
#include "services/data_write/converters.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/data_write/csv_reader.hpp"
#include "services/data_write/line_protocol.hpp"

namespace tessaline::services::data_write {
namespace {

using nlohmann::json;

struct Row {
  std::string name;
  std::string input;
  std::string expected;  // the text, or "!" and the error
};

template <class Convert>
void check(const std::vector<Row>& rows, Convert convert) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    utils::Result<std::string> got = convert(row.input);
    if (row.expected.starts_with('!')) {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().render(), row.expected.substr(1));
    } else {
      ASSERT_TRUE(got) << got.error().render();
      EXPECT_EQ(*got, row.expected);
    }
  }
}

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
    EXPECT_EQ(number_text(text).value_or(""), expected);
  }
  struct Time {
    std::string text;
    Precision unit;
    std::string expected;
  };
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
    if (time.expected.starts_with('!')) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().render(), time.expected.substr(1));
    } else {
      ASSERT_TRUE(got) << got.error().render();
      EXPECT_EQ(std::to_string(*got), time.expected);
    }
  }
}

TEST(LineProtocolTest, EscapesEveryNameOneWayAndRefusesWhatCannotBeWritten) {
  check(
      {{"specials", "m e,a|k e,y=|v a,l=ue|f i,e=ld|s \"q\" \\",
        "m\\ e\\,a,k\\ e\\,y\\==v\\ a\\,l\\=ue f\\ i\\,e\\=ld=\"s \\\"q\\\" \\\\\""},
       {"backslash inside a name stays", "a\\b|t|x\\y|f|v", "a\\b,t=x\\y f=\"v\""},
       {"trailing backslash in a tag value", "m|t|x\\|f|v", "!标签值中的反斜杠不能位于末尾或逗号、等号、空格之前: x\\"},
       {"line feed in a measurement", "m\nforged|t|a|f|v", "!测量名不能包含换行符: m\nforged"},
       {"empty tag value adds nothing", "m|t||f|v", "m f=\"v\""}},
      [](const std::string& input) -> utils::Result<std::string> {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (auto at = input.find('|');; at = input.find('|', from)) {
          parts.push_back(input.substr(from, at - from));
          if (at == std::string::npos) break;
          from = at + 1;
        }
        LineBuilder builder;
        TESSALINE_RETURN_IF_ERROR(builder.start(parts[0]));
        TESSALINE_RETURN_IF_ERROR(builder.add_tag(parts[1], parts[2]));
        TESSALINE_RETURN_IF_ERROR(builder.add_string(parts[3], parts[4]));
        return builder.line();
      });
}

TEST(ConvertersTest, CsvPoints) {
  check({{"time, tag and field", "time,host,value\n123,a,1.5", "cpu,host=a value=1.5 123"},
         {"tags come first whatever the column order", "value,host\n2,a", "cpu,host=a value=2"},
         {"date time cell parsed as a time", "Time,v\n2024-01-01,+5", "cpu v=5 1704067200000000000"},
         {"quoted cell with a comma and a quote", "host,v\n\"a,\"\"b\",1", "cpu,host=a\\,\"b v=1"},
         {"inf is a tag, not a number", "v,w\ninf,1", "cpu,v=inf w=1"},
         {"crlf lines", "v\r\n1\r\n2\r\n", "cpu v=1\ncpu v=2"},
         {"header alone", "a,b", ""},
         {"no number", "time,host,value\n123,a,x", "!第 2 行没有有效的数值字段"},
         {"wider row", "a,b\n1,2,3", "!第 2 行列数不匹配"},
         {"blank row", "a,b\n1,2\n\n3,4", "!第 3 行列数不匹配"},
         {"bad time", "time,v\nsoon,1", "!第 2 行: 无法解析时间戳: soon"},
         {"unclosed quote", "a\n\"1", "!第 2 行引号未闭合"},
         {"empty", "", "!CSV 文件为空"}},
        [](const std::string& input) { return parse_csv_points(input, "cpu"); });
}

TEST(ConvertersTest, JsonPoints) {
  check({{"object in key order", R"({"value":1.5,"time":123,"host":"a"})", "cpu,host=a value=1.5 123"},
         {"fields in key order", R"({"b":2,"a":1})", "cpu a=1,b=2"},
         {"numeric text is a field, spaced is a tag", R"({"n":"12","s":" 12"})", "cpu,s=\\ 12 n=12"},
         {"boolean and whole float", R"({"ok":true,"x":2.0})", "cpu ok=true,x=2"},
         {"date time key", R"({"time":"2024-01-01","v":1})", "cpu v=1 1704067200000000000"},
         {"array", R"([{"v":1},{"v":2}])", "cpu v=1\ncpu v=2"},
         {"empty array", "[]", ""},
         {"element not an object", R"([{"v":1},3])", "!第 2 个元素不是对象"},
         {"element without field", R"([{"v":1},{"t":"x"}])", "!第 2 个对象转换失败: 没有有效的数值字段"},
         {"object without field", R"({"t":"x","n":null})", "!没有有效的数值字段"},
         {"scalar document", "3", "!JSON 必须是对象或对象数组"}},
        [](const std::string& input) { return parse_json_points(input, "cpu"); });
  for (const char* text : {"{\"v\":", "[{\"v\": 77777777777777777774.7e77777}]"}) {
    SCOPED_TRACE(text);
    auto broken = parse_json_points(text, "cpu");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().render().starts_with("JSON 解析失败: ")) << broken.error().render();
  }
}

TEST(ConvertersTest, DataPointsAndImportRows) {
  auto point = [](json value) -> utils::Result<std::string> {
    auto decoded = utils::from_json_value<DataPoint>(value);
    if (!decoded) return std::unexpected(utils::Error(decoded.error()));
    return data_point_to_line(*decoded);
  };
  const std::vector<std::pair<json, std::string>> points = {
      {{{"measurement", "cpu"}, {"tags", {{"host", "a"}}}, {"fields", {{"value", 1}}}}, "cpu,host=a value=1"},
      {{{"measurement", "cpu"},
        {"tags", json::object()},
        {"fields", {{"v", nullptr}, {"w", json::array({1, 2})}}},
        {"timestamp", "1970-01-01T00:00:01Z"}},
       "cpu v=\"null\",w=\"[1,2]\" 1000000000"},
      {{{"measurement", "cpu"}, {"tags", json::object()}, {"fields", {{"v", 18446744073709551615u}}}},
       "cpu v=18446744073709551615"},
      {{{"measurement", "cpu"}, {"tags", json::object()}, {"fields", json::object()}}, "!数据点必须包含至少一个字段"},
  };
  for (const auto& [input, expected] : points) {
    SCOPED_TRACE(input.dump());
    auto got = point(input);
    if (expected.starts_with('!')) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().render(), expected.substr(1));
    } else {
      ASSERT_TRUE(got) << got.error().render();
      EXPECT_EQ(*got, expected);
    }
  }

  const std::vector<FieldMapping> mappings = {{"t", "time", "time", std::nullopt},
                                              {"h", "host", "tag", std::nullopt},
                                              {"v", "value", "field", "number"},
                                              {"b", "ok", "field", "boolean"},
                                              {"s", "note", "field", std::nullopt}};
  const std::vector<std::pair<json, std::string>> rows = {
      {json::array({"2024-01-01 00:00:00", "srv 1,a=b", 2.50, "TRUE", "say \"hi\" \\"}),
       "cpu,host=srv\\ 1\\,a\\=b value=2.5,ok=true,note=\"say \\\"hi\\\" \\\\\" 1704067200000000000"},
      {json::array({"2024-01-01", "", "1e3"}), "cpu value=1000 1704067200000000000"},
      {json::array({"later", "h", 1}), "!无法解析时间戳: later"},
      {json::array({"1", "h", "abc"}), "!无效的数字值: abc"},
      {json::array({"1", "h", "inf"}), "!无效的数字值: inf"},
      {json::array({"1", "h", nullptr, "yes"}), "!无效的布尔值: yes"},
      {json::array({"1", "h", nullptr, nullptr, nullptr}), "!至少需要一个字段值"},
      {json::array(), "!至少需要一个字段值"},
  };
  for (const auto& [input, expected] : rows) {
    SCOPED_TRACE(input.dump());
    auto got = import_row_to_line(input.get<std::vector<json>>(), mappings, "cpu");
    if (expected.starts_with('!')) {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().render(), expected.substr(1));
    } else {
      ASSERT_TRUE(got) << got.error().render();
      EXPECT_EQ(*got, expected);
    }
  }
}

TEST(ConvertersTest, JsonElementsSplitAcrossPieces) {
  const std::string text = R"( [ {"a":"x,]}","b":[1,{"c":2}]} , {"d":"\"}"} ] )";
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    SCOPED_TRACE(cut);
    JsonElementSplitter splitter;
    std::string buffer = text.substr(0, cut);
    std::size_t position = 0;
    std::vector<std::string> elements;
    bool fed = false;
    while (true) {
      auto next = splitter.next(buffer, position, fed);
      ASSERT_TRUE(next) << next.error().render();
      if (*next) {
        elements.emplace_back(**next);
        continue;
      }
      if (fed) break;
      buffer += text.substr(cut);
      fed = true;
    }
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(json::parse(elements[0])["b"][1]["c"], 2);
    EXPECT_EQ(json::parse(elements[1])["d"], "\"}");
  }
  JsonElementSplitter truncated;
  std::size_t position = 0;
  std::string cut_off = R"([{"a":1},{"b")";
  auto first = truncated.next(cut_off, position, true);
  ASSERT_TRUE(first && *first);
  EXPECT_FALSE(truncated.next(cut_off, position, true));
}

}  // namespace
}  // namespace tessaline::services::data_write
