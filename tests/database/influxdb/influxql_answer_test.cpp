#include "database/influxdb/influxql_answer.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessaline::database::influxdb {
namespace {

// A body that is no JSON fails as invalid input; a JSON answer that cannot be read as a query error.
namespace Kind {
constexpr auto NotJson = utils::ErrorKind::InvalidInput;
constexpr auto Unreadable = utils::ErrorKind::Query;
}  // namespace Kind

TEST(InfluxqlAnswerTest, UnreadableAnswersFailWithTheirReason) {
  struct Case {
    std::string body;
    utils::ErrorKind kind;
    std::string text;  // for NotJson only checked to be non-empty
  };
  const Case cases[] = {
      {R"({"error":"error parsing query: found SELEC"})", Kind::Unreadable, "响应格式错误：缺少 results 字段"},
      {R"({"results":{}})", Kind::Unreadable, "响应格式错误：缺少 results 字段"},
      {R"([1,2])", Kind::Unreadable, "响应格式错误：缺少 results 字段"},
      {R"({"results":[{"statement_id":0,"error":"database not found: nope"}]})", Kind::Unreadable,
       "database not found: nope"},
      // A failing later statement fails the answer too; its rows are not shown as a success.
      {R"({"results":[{"statement_id":0,"series":[{"name":"a","columns":["x"],"values":[[1]]}]},
                      {"statement_id":1,"error":"retention policy not found: rp"}]})",
       Kind::Unreadable, "retention policy not found: rp"},
      {R"({"results":[{"series":[{"name":"cpu","values":[[1]]}]}]})", Kind::Unreadable, "缺少 columns 字段"},
      {R"({"results":[{"series":[{"name":"a","columns":["x"]},{"name":"b","columns":"x"}]}]})", Kind::Unreadable,
       "缺少 columns 字段"},
      {R"({"results":[{"series":[7]}]})", Kind::Unreadable, "缺少 columns 字段"},
      {"404 page not found", Kind::NotJson, ""},
      {R"({"results":[)", Kind::NotJson, ""},
      {"<html><body>Bad Gateway</body></html>", Kind::NotJson, ""},
      // Numbers are read strictly, and members that the answer does not use are still JSON.
      {R"({"results":[{"series":[{"name":"a","columns":["x"],"values":[[01]]}]}]})", Kind::NotJson, ""},
      {R"({"results":[{"series":[{"name":"a","columns":["x"],"values":[[-]]}]}]})", Kind::NotJson, ""},
      {R"({"results":[{"series":[{"name":"a","columns":["x"],"values":[[1e999]]}]}]})", Kind::NotJson, ""},
      {R"({"results":[{"series":[{"name":"a","columns":["x"],"values":[[[1,01]]]}]}]})", Kind::NotJson, ""},
      {R"({"x":[1,,2],"results":[]})", Kind::NotJson, ""},
      {R"({"results":[{"statement_id":0,"junk":{"a" 1}}]})", Kind::NotJson, ""},
      {R"({"results":[{"statement_id":0,"series":[{"name":"a","columns":["x"],"values":[],"more":tru}]}]})",
       Kind::NotJson, ""},
      {R"({"results":[{"statement_id":01}]})", Kind::NotJson, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto answer = read_influxql_answer(c.body);
    ASSERT_FALSE(answer.has_value()) << c.body;
    EXPECT_EQ(answer.error().kind(), c.kind) << c.body;
    if (c.kind == Kind::Unreadable)
      EXPECT_EQ(answer.error().message(), c.text) << c.body;
    else
      EXPECT_FALSE(answer.error().message().empty());
  }
}

TEST(InfluxqlAnswerTest, NestingBeyondTheBoundIsRefusedByEveryReader) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
  const std::string deep = nested(50'000);
  struct Case {
    std::string name;
    std::string body;
  };
  const Case cases[] = {
      {"in a cell", R"({"results":[{"series":[{"name":"a","columns":["x"],"values":[[)" + deep + "]]}]}]}"},
      {"in a member nobody reads", R"({"results":[],"junk":)" + deep + "}"},
      {"in a tag", R"({"results":[{"series":[{"name":"a","tags":{"t":)" + deep + R"(},"columns":["x"]}]}]})"},
      {"in a series name", R"({"results":[{"series":[{"name":)" + deep + R"(,"columns":["x"]}]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InfluxqlChunkReader reader;
    reader.feed(c.body);
    for (auto answer : {read_influxql_answer(c.body), read_influxql_chunked_answer(c.body), reader.finish()}) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().kind(), Kind::NotJson);
      EXPECT_EQ(answer.error().message(), "JSON nested deeper than 256 levels");
    }
  }
  // Up to the bound a value is kept, as its compact text.
  auto kept = read_influxql_answer(R"({"results":[{"series":[{"name":"a","columns":["x"],"values":[[)" + nested(200) +
                                   "]]}]}]}");
  ASSERT_TRUE(kept.has_value()) << kept.error().render();
  EXPECT_EQ(kept->row_count, 1u);
}

TEST(InfluxqlAnswerTest, EverySeriesOfEveryStatementIsKept) {
  // Captured from InfluxDB 1.6.7: "SELECT usage FROM cpu GROUP BY host; SELECT * FROM mem".
  std::string body = R"({"results":[{"statement_id":0,"series":[
      {"name":"cpu","tags":{"host":"a"},"columns":["time","usage"],"values":[["1970-01-01T00:00:00.000000001Z",1]]},
      {"name":"cpu","tags":{"host":"b"},"columns":["time","usage"],"values":[["1970-01-01T00:00:00.000000002Z",2.5]]},
      {"name":"cpu","tags":{"host":"c"},"columns":["time","usage"],"values":[["1970-01-01T00:00:00.000000003Z",-3]]}]},
    {"statement_id":1,"series":[{"name":"mem","columns":["time","free","ok","note"],
      "values":[[1,18446744073709551615,true,null],[2,123456789012345678901234,false,"x\"y"],"odd",[3,{"a":[1]},[],"é"]]}]}]})";
  auto answer = read_influxql_answer(body);
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  ASSERT_EQ(answer->results.size(), 2u);
  EXPECT_EQ(answer->row_count, 7u);

  const auto& groups = *answer->results[0].series;
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1].name, "cpu");
  EXPECT_EQ(groups[1].tags, (std::map<std::string, std::string>{{"host", "b"}}));
  EXPECT_EQ(groups[1].columns, (std::vector<std::string>{"time", "usage"}));
  EXPECT_EQ(groups[1].values[0].to_json(), (Row{"1970-01-01T00:00:00.000000002Z", 2.5}));
  EXPECT_EQ(groups[2].values[0][1].to_json(), -3);

  const auto& mem = answer->results[1].series->at(0);
  EXPECT_FALSE(mem.tags.has_value());
  ASSERT_EQ(mem.values.size(), 4u);
  EXPECT_EQ(mem.values[0].to_json(), (Row{1, 18446744073709551615ull, true, nullptr}));
  EXPECT_EQ(mem.values[1][1].kind(), CellKind::Float) << "integers beyond 64 bits become the nearest double";
  EXPECT_EQ(mem.values[1][3].text(), "x\"y");
  EXPECT_TRUE(mem.values[2].empty()) << "a value that is not an array is an empty row";
  EXPECT_EQ(mem.values[3].to_json(), (Row{3, Json{{"a", {1}}}, Json::array(), "é"}));
}

TEST(InfluxqlAnswerTest, StatementsWithoutSeriesGiveNoRows) {
  const std::string bodies[] = {
      R"({"results":[]})",
      R"({"results":[{}]})",
      R"({"results":[{"statement_id":0}]})",
      R"({"results":[{"statement_id":0,"series":{}}]})",
      R"({"results":[{"statement_id":0,"error":7}]})",  // an error that is not a text is passed over
      R"({"results":[{"statement_id":0,"messages":[{"level":"warning","text":"deprecated use"}]}]})",
  };
  for (const auto& body : bodies) {
    auto answer = read_influxql_answer(body);
    ASSERT_TRUE(answer.has_value()) << body << ": " << answer.error().message();
    EXPECT_EQ(answer->row_count, 0u);
    for (const auto& item : answer->results) EXPECT_FALSE(item.series.has_value()) << body;
  }
  auto columns = read_influxql_answer(R"({"results":[{"series":[{"name":"n","columns":["a",5,"c"],"values":[]}]}]})");
  ASSERT_TRUE(columns.has_value());
  EXPECT_EQ(columns->results[0].series->at(0).columns, (std::vector<std::string>{"a", "", "c"}));
}

}  // namespace
}  // namespace tessaline::database::influxdb
