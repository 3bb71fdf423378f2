/*
 * Checks reading and writing of RFC 3339 times held as UTC nanosecond counts. Most cases parse a
 * text and format the result, while others format instants directly or decode a JSON value.
 */
#include "utils/rfc3339.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaline::utils {
namespace {

TEST(Rfc3339Test, ReadsAnyOffsetAndWritesUtcWithTheFewestFractionDigits) {
  struct Row {
    std::string input;
    std::string result;  // written form, or the parser's message
  };
  // Offsets are subtracted, so 00:30 on 1 March 2024 at +01:00 is 23:30 on 29 February. Fractions
  // are written with 0, 3, 6 or 9 digits: .5 becomes .500 and .0015 becomes .001500. A tenth digit
  // is dropped.
  const Row rows[] = {
      {"2024-05-01T10:00:00+08:00", "2024-05-01T02:00:00Z"},
      {"2024-05-01T02:00:00.5Z", "2024-05-01T02:00:00.500Z"},
      {"2024-05-01T08:30:00.0015Z", "2024-05-01T08:30:00.001500Z"},
      {"2024-05-01T02:00:00.1234567Z", "2024-05-01T02:00:00.123456700Z"},
      {"2024-05-01T02:00:00.000000000Z", "2024-05-01T02:00:00Z"},
      {"2024-05-01T02:00:00.1234567891Z", "2024-05-01T02:00:00.123456789Z"},
      {"2024-05-01t02:00:00z", "2024-05-01T02:00:00Z"},
      {"2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00Z"},
      {"1969-12-31T23:59:59.999-00:30", "1970-01-01T00:29:59.999Z"},
      {"2024-05-01T02:00:00", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"yesterday", "input contains invalid characters"},
      {"2024-05-01T02:00:00+0800", "input contains invalid characters"},
      {"2024-05-01T02:00:00Z ", "trailing input"},
      {"2023-02-29T00:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T02:00:00+24:00", "input is out of range"},
      {"9999-12-31T23:59:59Z", "input is out of range"},
      // The first and last instants the reader takes: the first day's start lies before the
      // nanosecond range, which writing must not step through.
      {"1677-09-21T00:12:45Z", "1677-09-21T00:12:45Z"},
      {"1677-09-21T00:12:45.000000001Z", "1677-09-21T00:12:45.000000001Z"},
      {"1677-09-21T00:12:44Z", "input is out of range"},
      {"2262-04-11T23:47:15.999999999Z", "2262-04-11T23:47:15.999999999Z"},
      {"2262-04-11T23:47:16Z", "input is out of range"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto time = parse_rfc3339(row.input);
    EXPECT_EQ(time ? format_rfc3339(*time) : time.error().render(), row.result);
  }
}

TEST(Rfc3339Test, WritesEveryInstantOfTheRange) {
  // The type's two extremes lie just outside what the reader accepts, so they can only be tested
  // by formatting them directly.
  EXPECT_EQ(format_rfc3339(UtcTime::min()), "1677-09-21T00:12:43.145224192Z");
  EXPECT_EQ(format_rfc3339(UtcTime::max()), "2262-04-11T23:47:16.854775807Z");
  // One nanosecond before 1970 belongs to the previous second; rounding toward zero would leave a
  // negative fraction.
  EXPECT_EQ(format_rfc3339(UtcTime(std::chrono::nanoseconds(-1))), "1969-12-31T23:59:59.999999999Z");
}

TEST(Rfc3339Test, DecodesOnlyStrings) {
  // A number is refused rather than taken as a count of seconds or nanoseconds.
  auto decoded = Decoder<UtcTime>::decode(Json(5));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), "invalid type: integer `5`, expected an RFC 3339 formatted date and time string");
}

}  // namespace
}  // namespace tessaline::utils
