/*
 * Exercises the JSON codecs for records and enums in both directions, from text and from parsed
 * values. An enum, a one-field record and a recursive tree record are declared with their codecs
 * first, and the tests then decode and encode them. Table rows hold either the compact text
 * written back or the exact error. Errors from text carry a line and column, while those from a
 * parsed value have no position to give.
 */
#include "utils/record_codec.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "utils/record_fields.hpp"

namespace tessaline::utils::codec_test {

enum class Side { Left, Right };
TESSALINE_ENUM(Side);
TESSALINE_ENUM(Side) {
  // The names follow the order of the enumerators, so Side::Right is written as "right".
  // Reordering one list without the other would swap the meanings.
  static const EnumCodec codec{"left", "right"};
  return codec;
}

struct Single {
  std::string only;
  bool operator==(const Single&) const = default;
};
TESSALINE_RECORD(Single);
TESSALINE_RECORD(Single) {
  // A function-local static, so the codec is built once, on the first call, and reused.
  static const RecordCodec codec("Single", {field<&Single::only>("only")});
  return codec;
}

//! A tree node: a recursive record with members left out when absent or empty.
struct Node {
  std::string name;
  std::optional<std::string> note;
  std::vector<Node> children;
  // Has no omission rule in the codec, so an empty map is still written as {}, unlike empty
  // children, which vanish.
  std::map<std::string, Json> metadata;
  // Without an omission rule an absent side is written as null; input may leave the key out
  // altogether.
  std::optional<Side> side;
  bool operator==(const Node&) const = default;
};
// Declared ahead of the body because the codec refers to itself: children holds further Nodes.
TESSALINE_RECORD(Node);
TESSALINE_RECORD(Node) {
  // Members are written in this order. The number of fields also appears in errors, as in "struct
  // Node with 5 elements".
  static const RecordCodec codec("Node", {
                                             field<&Node::name>("name"),
                                             field<&Node::note, Presence::Optional, Omit::WhenAbsent>("note"),
                                             field<&Node::children, Presence::Defaulted, Omit::WhenEmpty>("children"),
                                             field<&Node::metadata, Presence::Defaulted>("metadata"),
                                             field<&Node::side>("side"),
                                         });
  return codec;
}

namespace {

TEST(RecordCodecTest, LeavesOutAbsentAndEmptyMembersWhereDeclared) {
  // The root lacks both note and side: the first key disappears and the second becomes null. The
  // leaf has no children and no metadata, and only children is left out.
  Node root{"root",
            std::nullopt,
            {Node{"leaf", "n", {}, {}, Side::Right}},
            {{"k", Json::parse(R"([1,{"x":null}])")}},
            std::nullopt};
  EXPECT_EQ(to_json_text(root),
            R"({"name":"root","children":[{"name":"leaf","note":"n","metadata":{},"side":"right"}],)"
            R"("metadata":{"k":[1,{"x":null}]},"side":null})");
  EXPECT_EQ(to_indented_json_text(root), R"({
  "name": "root",
  "children": [
    {
      "name": "leaf",
      "note": "n",
      "metadata": {},
      "side": "right"
    }
  ],
  "metadata": {
    "k": [
      1,
      {
        "x": null
      }
    ]
  },
  "side": null
})");
  // The keys left out come back as absent or empty members, so the round trip gives an equal tree.
  EXPECT_EQ(from_json_text<Node>(to_indented_json_text(root)), root);
  EXPECT_EQ(from_json_value<Node>(to_json_value(root)), root);
}

TEST(RecordCodecTest, ContainerMembersAndRecordDescriptions) {
  struct Row {
    std::string input;
    std::string result;  // compact form read back, or the error
  };
  // A wrong container type is reported at the last character before the value: column 23 is the
  // colon after "children". An unknown variant points at the closing quote of "up", column 47, and
  // a missing field at the closing brace of the inner object, column 26. A repeated map key keeps
  // its last value.
  const Row rows[] = {
      {R"({"name":"a","children":{}})", "invalid type: map, expected a sequence at line 1 column 23"},
      {R"({"name":"a","metadata":[]})", "invalid type: sequence, expected a map at line 1 column 23"},
      {R"({"name":"a","metadata":{"k":1,"k":2}})", R"({"name":"a","metadata":{"k":2},"side":null})"},
      {R"({"name":"a","children":[{"name":"b","side":"up"}]})",
       "unknown variant `up`, expected `left` or `right` at line 1 column 47"},
      {R"({"name":"a","children":[{}]})", "missing field `name` at line 1 column 26"},
      {R"([])", "invalid length 0, expected struct Node with 5 elements at line 1 column 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto node = from_json_text<Node>(row.input);
    EXPECT_EQ(node ? to_json_text(*node) : node.error().render(), row.result);
    // A failure names its words, line and column for the page beside the text.
    if (!node) {
      const auto& args = node.error().args();
      EXPECT_EQ(node.error().key(), "decode_failed_at");
      // Fatal, so the indexing below cannot run past a shorter list.
      ASSERT_EQ(args.size(), 3U);
      EXPECT_EQ(fmt::format("{} at line {} column {}", args[0], args[1], args[2]), row.result);
    }
  }

  // Records can also be read from arrays, element by element, so an empty array is a wrong length
  // and not a wrong type.
  auto single = from_json_value<Single>(Json::array());
  ASSERT_FALSE(single.has_value());
  EXPECT_EQ(single.error(), "invalid length 0, expected struct Single with 1 element");
  auto too_long = from_json_text<Single>(R"(["a", "b"])");
  ASSERT_FALSE(too_long.has_value());
  // "a" fills the only field, and the error points at the next element, whose opening quote is
  // column 7.
  EXPECT_EQ(too_long.error(), "trailing characters at line 1 column 7");
  auto wrong = Decoder<std::vector<Single>>::decode(Json::parse(R"([{"only":"a"},3])"));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "invalid type: integer `3`, expected struct Single");
  // With no position, the message uses a different key and carries its whole text as one argument
  // instead of three.
  EXPECT_EQ(wrong.error().key(), "decode_failed");
  EXPECT_EQ(wrong.error().args(), std::vector<std::string>{"invalid type: integer `3`, expected struct Single"});
}

TEST(RecordCodecTest, DeepInputIsRefusedInsteadOfExhaustingTheStack) {
  std::string deep;
  // Each level opens an object and an array and nothing is ever closed, so an end-of-input error
  // here would mean that the depth limit had not acted first.
  for (int level = 0; level < 200; ++level) deep += R"({"name":"n","children":[)";
  auto from_text = from_json_text<Node>(deep);
  ASSERT_FALSE(from_text.has_value());
  EXPECT_NE(from_text.error().render().find("recursion limit exceeded"), std::string::npos)
      << from_text.error().render();

  Json value = Json::object({{"name", "n"}});
  // Built from the inside out, each pass wrapping the previous value. No text parser is involved,
  // so the value decoder needs its own depth check.
  for (int level = 0; level < 200; ++level) value = Json::object({{"name", "n"}, {"children", Json::array({value})}});
  auto from_value = from_json_value<Node>(value);
  ASSERT_FALSE(from_value.has_value());
  EXPECT_EQ(from_value.error(), "recursion limit exceeded");

  // The brackets balance, so depth is the only reason to refuse this text. The error falls on the
  // 129th opening bracket.
  auto raw = json_from_text(std::string(300, '[') + std::string(300, ']'));
  ASSERT_FALSE(raw.has_value());
  EXPECT_EQ(raw.error(), "recursion limit exceeded at line 1 column 129");
}

TEST(RecordCodecTest, TextReaderFollowsTheJsonGrammar) {
  struct Row {
    std::string input;
    std::string result;  // compact form of the value, or the error
  };
  const Row rows[] = {
      {R"("caf\u00e9 \ud83d\ude00 \"q\" \/ \t")", "\"café 😀 \\\"q\\\" / \\t\""},
      {"\"\xC3\xA9\"", "\"é\""},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"1e-400", "0.0"},
      {" [ ] ", "[]"},
      {R"("\ud83d x")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ude00")", "invalid unicode code point at line 1 column 7"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":1}\n\n x", "trailing characters at line 3 column 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto value = json_from_text(row.input);
    EXPECT_EQ(value ? to_json_text(*value) : value.error().render(), row.result);
  }
}

TEST(RecordCodecTest, WritingNeverFailsAndEscapesWhatJsonRequires) {
  Single weird{"tab\t nul\x01 del\x7f bad\xFF end"};
  // The control byte becomes an escape, 0x7F passes unchanged, and the invalid 0xFF is replaced by
  // U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(to_json_text(weird), "{\"only\":\"tab\\t nul\\u0001 del\x7f bad\xEF\xBF\xBD end\"}");
  // dump() throws on invalid UTF-8 by default, so the replacement has to happen while the value is
  // built.
  EXPECT_EQ(to_json_value(weird).dump(), to_json_text(weird));
  // 25.0 keeps its fraction, so reading it back gives a floating-point number again.
  EXPECT_EQ(to_json_text(Json::parse(R"({"b":[],"a":{},"c":25.0,"d":0.5})")), R"({"a":{},"b":[],"c":25.0,"d":0.5})");
  EXPECT_EQ(to_indented_json_text(Json::array()), "[]");
}

}  // namespace
}  // namespace tessaline::utils::codec_test
