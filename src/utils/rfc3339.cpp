/*
 * Converts between nanosecond UTC instants and RFC 3339 text in both directions. Reading moves a
 * cursor left to right, collects the fields, checks date and time ranges at the end and subtracts
 * the offset to reach epoch nanoseconds. Writing goes the other way in integer arithmetic into a
 * caller's buffer, and the string formatters are built on that one writer. JSON decoding adds a
 * type check in front of the same reader.
 */
#include "utils/rfc3339.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/json_decode.hpp"

namespace tessaline::utils {

namespace {

// Views of string literals, so an error stays valid after the parser and its reader are gone.
constexpr std::string_view PREMATURE_END = "premature end of input";
constexpr std::string_view INVALID_CHARACTERS = "input contains invalid characters";
constexpr std::string_view OUT_OF_RANGE = "input is out of range";
constexpr std::string_view TRAILING_INPUT = "trailing input";

// A forward-only cursor over borrowed text, which must outlive it. The first failed step ends the
// parse, so no step rewinds.
class TimeTextReader {
 public:
  explicit TimeTextReader(std::string_view text) : text_(text) {}

  //! Exactly `count` digits.
  std::expected<int, std::string_view> digits(int count) {
    int value = 0;
    for (int index = 0; index < count; ++index) {
      // The end is tested before the character: for four digits, "20" gives the premature end and
      // "20a4" the invalid character.
      if (at_end()) return std::unexpected(PREMATURE_END);
      char c = text_[position_];
      if (c < '0' || c > '9') return std::unexpected(INVALID_CHARACTERS);
      value = value * 10 + (c - '0');
      ++position_;
    }
    return value;
  }

  // Takes one character out of the set, not the whole sequence: "Tt " accepts "T", "t" or a space.
  std::expected<void, std::string_view> literal(std::string_view accepted) {
    if (at_end()) return std::unexpected(PREMATURE_END);
    if (accepted.find(text_[position_]) == std::string_view::npos) return std::unexpected(INVALID_CHARACTERS);
    ++position_;
    return {};
  }

  bool at_end() const { return position_ >= text_.size(); }
  // Reads without a bounds check, so `at_end` must be ruled out first.
  char peek() const { return text_[position_]; }
  void advance() { ++position_; }
  bool digit_follows() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// Faults of form win over most faults of range: "2024-13-01T00:00:00Zx" reports trailing input,
// not the month 13.
std::expected<UtcTime, std::string_view> parse(std::string_view text) {
  using namespace std::chrono;
  TimeTextReader reader(text);
  auto year = reader.digits(4);
  if (!year) return std::unexpected(year.error());
  if (auto dash = reader.literal("-"); !dash) return std::unexpected(dash.error());
  auto month = reader.digits(2);
  if (!month) return std::unexpected(month.error());
  if (auto dash = reader.literal("-"); !dash) return std::unexpected(dash.error());
  auto day = reader.digits(2);
  if (!day) return std::unexpected(day.error());
  if (auto separator = reader.literal("Tt "); !separator) return std::unexpected(separator.error());
  auto hour = reader.digits(2);
  if (!hour) return std::unexpected(hour.error());
  if (auto colon = reader.literal(":"); !colon) return std::unexpected(colon.error());
  auto minute = reader.digits(2);
  if (!minute) return std::unexpected(minute.error());
  if (auto colon = reader.literal(":"); !colon) return std::unexpected(colon.error());
  auto second = reader.digits(2);
  if (!second) return std::unexpected(second.error());

  std::int64_t nanoseconds = 0;
  if (!reader.at_end() && reader.peek() == '.') {
    reader.advance();
    // A dot needs at least one digit: "05.Z" holds an invalid character, "05." ends too early.
    if (!reader.digit_follows()) return std::unexpected(reader.at_end() ? PREMATURE_END : INVALID_CHARACTERS);
    // Weight of the first fraction digit, so short fractions need no padding: ".123" adds
    // 100'000'000, 20'000'000 and 3'000'000.
    std::int64_t scale = 100'000'000;
    while (reader.digit_follows()) {
      // Digits past the ninth are below a nanosecond and are dropped.
      nanoseconds += (reader.peek() - '0') * scale;
      // The ninth division leaves 0, so further digits are still consumed and checked but add
      // nothing.
      scale /= 10;
      reader.advance();
    }
  }

  int offset_minutes = 0;
  // The offset is mandatory; a text that stops after the seconds is not taken as UTC.
  if (reader.at_end()) return std::unexpected(PREMATURE_END);
  char zone = reader.peek();
  if (zone == 'Z' || zone == 'z') {
    reader.advance();
  } else if (zone == '+' || zone == '-') {
    reader.advance();
    auto offset_hour = reader.digits(2);
    if (!offset_hour) return std::unexpected(offset_hour.error());
    if (auto colon = reader.literal(":"); !colon) return std::unexpected(colon.error());
    auto offset_minute = reader.digits(2);
    if (!offset_minute) return std::unexpected(offset_minute.error());
    if (*offset_hour > 23 || *offset_minute > 59) return std::unexpected(OUT_OF_RANGE);
    // The sign covers the hours and minutes together: "+05:30" gives 330, "-08:00" gives -480.
    offset_minutes = (*offset_hour * 60 + *offset_minute) * (zone == '-' ? -1 : 1);
  } else {
    return std::unexpected(INVALID_CHARACTERS);
  }
  if (!reader.at_end()) return std::unexpected(TRAILING_INPUT);

  year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                      std::chrono::day(static_cast<unsigned>(*day))};
  // `ok` knows the month lengths and leap years: 2023-02-29 is refused, 2024-02-29 passes. A leap
  // second written ":60" is refused too.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::unexpected(OUT_OF_RANGE);

  // UTC is the local reading minus its offset: "2024-01-02T03:04:05+01:00" is 1'704'164'645 -
  // 3'600 = 1'704'161'045, or 02:04:05Z.
  std::int64_t epoch_seconds =
      sys_days(date).time_since_epoch().count() * 86'400 + *hour * 3'600 + *minute * 60 + *second - offset_minutes * 60;
  // One second short of the type's range, so the multiplication and up to 999'999'999 added
  // nanoseconds cannot overflow.
  constexpr std::int64_t LIMIT = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (epoch_seconds > LIMIT || epoch_seconds < -LIMIT) return std::unexpected(OUT_OF_RANGE);
  return UtcTime(std::chrono::nanoseconds(epoch_seconds * 1'000'000'000 + nanoseconds));
}

}  // namespace

UtcTime utc_now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

std::string format_rfc3339_offset(UtcTime time) {
  auto text = format_rfc3339(time);
  // The writer puts the "Z" last, so swapping the final character is enough.
  if (text.ends_with('Z')) text.replace(text.size() - 1, 1, "+00:00");
  return text;
}

namespace {

// `value` must be below 100, or the first character is no digit.
char* two_digits(char* at, unsigned value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
  return at + 2;
}

// Fills from the right and pads with zeros: 120 in six places is "000120". Digits beyond `count`
// are dropped.
char* digits_of(char* at, std::uint32_t value, int count) {
  for (int index = count - 1; index >= 0; --index) {
    at[index] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + count;
}

}  // namespace

// Writes no terminating null, so the returned end is the only mark of the length. The longest text
// is 19 characters up to the seconds, a dot, nine digits and "Z", 30 in all.
char* write_rfc3339(char* at, UtcTime time) {
  // Whole seconds and days are split off in integers: the start of the day of the earliest
  // instants (1677-09-21) lies outside the nanosecond range, so <chrono>'s own floor would overflow.
  const std::int64_t count = time.time_since_epoch().count();
  std::int64_t epoch_seconds = count / 1'000'000'000;
  std::int64_t fraction = count % 1'000'000'000;
  // Division truncates toward zero, so instants before 1970 need a borrow: a count of -1 becomes
  // second -1 with fraction 999'999'999.
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --epoch_seconds;
  }
  std::int64_t day_number = epoch_seconds / 86'400;
  std::int64_t second_of_day = epoch_seconds % 86'400;
  // The same borrow for days: second -1 becomes day -1, second 86'399, which prints as
  // 1969-12-31T23:59:59.
  if (second_of_day < 0) {
    second_of_day += 86'400;
    --day_number;
  }
  // Days to the civil date (proleptic Gregorian), in integers.
  const std::int64_t shifted = day_number + 719'468;
  // The shift counts days from 0000-03-01, which puts a leap day at the end of its year. An era is
  // 400 years or 146'097 days; the subtraction makes the division round down for negative values.
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
  const auto day_of_era = static_cast<std::uint32_t>(shifted - era * 146'097);
  // Takes the leap days out before dividing by 365. The last term keeps the era's final day,
  // 146'096, in year 399 instead of 400.
  const std::uint32_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, and five of them from there hold 153 days. For 2024-02-29 the
  // day of the year is 365, giving index 11, day 29 and month 2.
  const std::uint32_t month_index = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const unsigned month = month_index < 10 ? month_index + 3 : month_index - 9;
  // January and February belong to the March-based year before, hence the added one.
  const auto year = static_cast<std::uint32_t>(static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2));
  at = digits_of(at, year, 4);
  *at++ = '-';
  at = two_digits(at, month);
  *at++ = '-';
  at = two_digits(at, day);
  *at++ = 'T';
  at = two_digits(at, static_cast<unsigned>(second_of_day / 3'600));
  *at++ = ':';
  at = two_digits(at, static_cast<unsigned>(second_of_day / 60 % 60));
  *at++ = ':';
  at = two_digits(at, static_cast<unsigned>(second_of_day % 60));
  const auto nanos = static_cast<std::uint32_t>(fraction);
  // Picks the shortest exact form: 500'000'000 writes ".500", 120'000 writes ".000120", and zero
  // writes no dot.
  if (nanos != 0) {
    *at++ = '.';
    if (nanos % 1'000'000 == 0)
      at = digits_of(at, nanos / 1'000'000, 3);
    else if (nanos % 1'000 == 0)
      at = digits_of(at, nanos / 1'000, 6);
    else
      at = digits_of(at, nanos, 9);
  }
  *at++ = 'Z';
  return at;
}

std::string format_rfc3339(UtcTime time) {
  char text[RFC3339_BOUND];
  return std::string(text, write_rfc3339(text, time));
}

Result<UtcTime> parse_rfc3339(std::string_view text) {
  auto parsed = parse(text);
  // Copies the message into an owned string for the error.
  if (!parsed) return std::unexpected(Error::invalid_input(std::string(parsed.error())));
  return *parsed;
}

Result<UtcTime> Decoder<UtcTime>::decode(const Json& value) {
  // A JSON number is refused here, not read as epoch seconds.
  if (!value.is_string()) return std::unexpected(Error::invalid_input(invalid_type(value, expecting())));
  return parse_rfc3339(value.get_ref<const std::string&>());
}

}  // namespace tessaline::utils
