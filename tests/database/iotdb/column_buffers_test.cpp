/*
 * Checks how the raw column buffers of an IoTDB answer become JSON cells and rows. Small helpers
 * build the big-endian buffers byte by byte. The first test gives them to the readers of single
 * values and to the row estimate; the others pass whole data sets to append_data_set_rows, with a
 * ColumnLayout saying which type and buffer a column has and ColumnBuffers holding the times,
 * values and null bitmaps. A row limit goes in with each data set, and the rows are collected in a
 * Rows object that is compared as JSON.
 */
#include "database/iotdb/column_buffers.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::database::iotdb {
namespace {

using nlohmann::json;

// Shifting from the highest byte down gives big-endian order on any machine: 1048577 becomes 00 10
// 00 01.
std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}
std::string be64(std::uint64_t value) {
  return be32(static_cast<std::uint32_t>(value >> 32)) + be32(static_cast<std::uint32_t>(value));
}
// A text travels as its length in four bytes and then its bytes, so "de" is 00 00 00 02 followed
// by the two letters.
std::string text_entry(std::string_view text) {
  return be32(static_cast<std::uint32_t>(text.size())) + std::string(text);
}

TEST(IotdbColumnBuffers, SingleValueReaders) {
  // The four letters at the end are too short for a third 8-byte time and are left out.
  EXPECT_EQ(parse_iotdb_timestamps(be64(1) + be64(static_cast<std::uint64_t>(-2)) + "abcd"),
            (std::vector<std::int64_t>{1, -2}));
  struct Case {
    const char* name;
    std::string buffer;
    std::size_t row;
    json expected;
  };
  // The limit for one entry is 2^20 = 1048576 bytes: that length is still read, one more gives
  // null. A text without a length in front, such as "abc", is the answer for whatever row is
  // asked.
  const Case texts[] = {
      {"one entry", text_entry("2.0.4"), 0, "2.0.4"},
      {"second entry", text_entry("abc") + text_entry("de"), 1, "de"},
      {"past the entries", text_entry("abc") + text_entry("de"), 2, nullptr},
      {"plain text is every row", "abc", 5, "abc"},
      {"plain text up to a zero", std::string("ab\0cd", 5), 0, "ab"},
      {"entry longer than the limit", be32(1048577) + std::string(1048577, 'x'), 0, nullptr},
      {"entry at the limit", be32(1048576) + std::string(1048576, 'x'), 0, std::string(1048576, 'x')},
      {"negative length", std::string("\xff\xff\xff\xff", 4), 0, nullptr},
      {"empty", "", 0, nullptr},
  };
  for (const auto& row : texts) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_iotdb_text_value(row.buffer, row.row), row.expected);
  }
  // 3f c0 00 00 is 1.5 as a big-endian float. Row 1 would start at byte 4, past the end, and is
  // null; NaN has no JSON number and becomes text.
  EXPECT_EQ(decode_iotdb_float_value(std::string("\x3f\xc0\x00\x00", 4), 0), json(1.5));
  EXPECT_EQ(decode_iotdb_float_value(std::string("\x3f\xc0\x00\x00", 4), 1), json(nullptr));
  EXPECT_EQ(decode_iotdb_float_value(std::string("\x7f\xc0\x00\x00", 4), 0), json("NaN"));
  // The float nearest to 1.1 is widened to a double as it is, not rounded back to 1.1.
  EXPECT_EQ(decode_iotdb_float_value(std::string("\x3f\x8c\xcc\xcd", 4), 0).get<double>(), 1.100000023841858);

  struct Estimate {
    const char* type;
    std::string buffer;
    std::size_t rows;
  };
  // Fixed widths divide the size and drop the remainder: 20 bytes of INT64 are 2 rows. Texts are
  // counted by walking their lengths, and a last entry that is cut off still counts, so a length
  // of 5 with two letters is 1 row.
  const Estimate estimates[] = {
      {"INT64", std::string(20, '\0'), 2},
      {"int32", std::string(12, '\0'), 3},
      {"DATE", std::string(12, '\0'), 0},
      {"TEXT", be32(5) + "ab", 1},
      {"TEXT", "abc", 0},
      {"TEXT", text_entry("a") + text_entry("bc"), 2},
      {"TEXT", be32(static_cast<std::uint32_t>(-4)) + "abcd", 0},  // would never move on
  };
  for (const auto& row : estimates) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(estimate_iotdb_row_count(row.buffer, row.type), row.rows);
  }
}

// The value buffers and bitmaps are listed by column. With with_time set, the expected rows start
// with a time cell.
struct DataSetCase {
  const char* name;
  std::vector<ColumnType> types;
  bool with_time;
  std::string time;
  std::vector<std::string> values;
  std::vector<std::string> bitmaps;
  std::vector<Row> rows;
};

TEST(IotdbColumnBuffers, DataSetsBecomeRows) {
  const std::string two_times = be64(100) + be64(200);
  const std::string three_times = be64(1) + be64(2) + be64(3);
  // A bitmap has one bit per row, highest bit first: \xa0 is 1010 0000, so of three rows the first
  // and third have a value and the second is null. That is how 7 and 9 land in rows 1 and 3.
  const DataSetCase cases[] = {
      {"values with their times",
       {ColumnType::Int32},
       true,
       two_times,
       {be32(1) + be32(0xffffffff)},
       {"\xc0"},
       {{100, 1}, {200, -1}}},
      // Only non-null values travel: a clear bit is null and takes no value.
      {"a null in the middle",
       {ColumnType::Int32},
       true,
       three_times,
       {be32(7) + be32(9)},
       {"\xa0"},
       {{1, 7}, {2, nullptr}, {3, 9}}},
      {"text with a null first",
       {ColumnType::Text, ColumnType::Boolean},
       false,
       three_times,
       {text_entry("b") + text_entry("c"), std::string("\x01\x00", 2)},
       {"\x60", "\xa0"},
       {{nullptr, true}, {"b", nullptr}, {"c", false}}},
      {"no bitmap means every row has a value", {ColumnType::Int64}, false, be64(0), {be64(42)}, {}, {{42}}},
      {"no times: rows of the first column", {ColumnType::Int64}, false, "", {be64(5)}, {}, {{5}}},
      {"times without the time column",
       {ColumnType::Int32},
       true,
       "",
       {be32(1) + be32(2)},
       {},
       {{nullptr, 1}, {nullptr, 2}}},
      {"NaN as the server writes it, and a short buffer is null",
       {ColumnType::Double, ColumnType::Boolean},
       false,
       two_times,
       {std::string("\x7f\xf8\0\0\0\0\0\0", 8) + be64(0x3ff0000000000000ull), "\x01"},
       {},
       {{"NaN", true}, {1.0, nullptr}}},
      {"the infinities as the server writes them",
       {ColumnType::Double, ColumnType::Float},
       false,
       two_times,
       {be64(0x7ff0000000000000ull) + be64(0xfff0000000000000ull), std::string("\xff\x80\0\0\x7f\x80\0\0", 8)},
       {},
       {{"Infinity", "-Infinity"}, {"-Infinity", "Infinity"}}},
      {"the newer types by their widths",
       {ColumnType::Date, ColumnType::Timestamp, ColumnType::Blob, ColumnType::String},
       false,
       be64(0),
       {be32(20240115), be64(1700000000000), text_entry("\x01\xab"), text_entry("s")},
       {},
       {{"2024-01-15", 1700000000000, "0x01ab", "s"}}},
      {"invalid UTF-8 text is null", {ColumnType::Text}, false, be64(0), {text_entry("\xff")}, {}, {{nullptr}}},
      {"a length past the buffer is null",
       {ColumnType::Text},
       false,
       be64(0) + be64(0),
       {be32(100) + "ab"},
       {},
       {{nullptr}, {nullptr}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ColumnLayout layout{.types = row.types, .with_time = row.with_time};
    // Column n reads buffer n here; the next test lets two columns share one.
    for (std::size_t column = 0; column < row.types.size(); ++column) layout.buffer_index.push_back(column);
    ColumnBuffers buffers{.time = row.time, .values = row.values, .bitmaps = row.bitmaps};
    Rows rows;
    // No case has more than three rows, so the limit of 1000 does not cut any of them.
    EXPECT_EQ(append_data_set_rows(layout, buffers, 1000, rows), row.rows.size());
    EXPECT_EQ(rows.to_json(), row.rows);
  }
}

TEST(IotdbColumnBuffers, DuplicateColumnsShareABufferAndTheLimitCuts) {
  // SELECT s1, s1: two columns read the same buffer, each from its start.
  const std::string time = be64(1) + be64(2) + be64(3);
  const std::vector<std::string> values{be32(10) + be32(20) + be32(30)};
  // The read position belongs to the column, not to the buffer. With one shared position the first
  // row would come out as 10 and 20.
  ColumnLayout layout{.types = {ColumnType::Int32, ColumnType::Int32}, .buffer_index = {0, 0}};
  Rows rows;
  // The limit of 2 drops the third row, and the returned count is that of the rows added, not of
  // the rows in the data set.
  EXPECT_EQ(append_data_set_rows(layout, {.time = time, .values = values}, 2, rows), 2u);
  EXPECT_EQ(rows.to_json(), (std::vector<Row>{{10, 10}, {20, 20}}));
}

}  // namespace
}  // namespace tessaline::database::iotdb
