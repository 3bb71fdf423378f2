/*
 * Feeds the same texts to check_json_depth and text_deeper_than and expects them to agree on
 * whether the nesting stays within MAX_ANSWER_JSON_DEPTH. The scan judges brackets, not validity,
 * so malformed text can pass it. A second test expects parse_outside_json to return a discarded
 * value for broken or too deep text.
 */
#include "utils/json_depth.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaline::utils {
namespace {

TEST(JsonDepthTest, NestingIsCountedOutsideStringsOnly) {
  auto nested = [](std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
  };
  struct Row {
    std::string name;
    std::string text;
    bool accepted;
  };
  // The bound applies to the deepest point: one object around 256 levels makes 257 and fails,
  // while two siblings of 200 inside one array reach just 201.
  const Row rows[] = {
      {"at the bound", nested(MAX_ANSWER_JSON_DEPTH), true},
      {"one past the bound", nested(MAX_ANSWER_JSON_DEPTH + 1), false},
      {"objects and arrays alike", "{\"a\":" + nested(MAX_ANSWER_JSON_DEPTH, '{', '}') + "}", false},
      {"brackets inside a string", "[\"" + nested(1000) + "\"]", true},
      {"an escaped quote does not end the string", "[\"\\\"" + nested(1000) + "\"]", true},
      {"an escaped backslash does", "[\"\\\\\"," + nested(MAX_ANSWER_JSON_DEPTH) + "]", false},
      {"siblings do not add up", "[" + nested(200) + "," + nested(200) + "]", true},
      {"an unterminated string", "[\"" + nested(1000), true},
      {"a long string of escapes",
       "[\"" +
           [] {
             std::string text;
             // Each round adds an escaped quote, a bracket and an escaped backslash; misreading
             // one pair would end the string early.
             for (int index = 0; index < 1000; ++index) text += "\\\"[\\\\";
             return text;
           }() +
           "\"," + nested(MAX_ANSWER_JSON_DEPTH) + "]",
       false},
      {"a backslash as the last byte", "[\"\\", true},
      {"not JSON at all", std::string(100'000, ']'), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto checked = check_json_depth(row.text);
    EXPECT_EQ(checked.has_value(), row.accepted);
    EXPECT_EQ(!text_deeper_than(row.text, MAX_ANSWER_JSON_DEPTH), row.accepted);
    if (!checked) {
      EXPECT_EQ(checked.error().message(), "JSON nested deeper than 256 levels");
      EXPECT_EQ(checked.error().kind(), ErrorKind::InvalidInput);
    }
  }
}

TEST(JsonDepthTest, OutsideJsonIsParsedOrDiscarded) {
  EXPECT_EQ(parse_outside_json(R"({"version":"2.7.1"})"), nlohmann::json({{"version", "2.7.1"}}));
  EXPECT_TRUE(parse_outside_json("{\"a\":").is_discarded());
  // Balanced brackets are valid JSON, so depth alone causes the discard.
  EXPECT_TRUE(parse_outside_json(std::string(100'000, '[') + std::string(100'000, ']')).is_discarded());
}

}  // namespace
}  // namespace tessaline::utils
