#include "utils/rfc3339.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/json_decode.hpp"

namespace tessaline::utils {

namespace {

constexpr std::string_view PREMATURE_END = "premature end of input";
constexpr std::string_view INVALID_CHARACTERS = "input contains invalid characters";
constexpr std::string_view OUT_OF_RANGE = "input is out of range";
constexpr std::string_view TRAILING_INPUT = "trailing input";

class TimeTextReader {
 public:
  explicit TimeTextReader(std::string_view text) : text_(text) {}

  //! Exactly `count` digits.
  std::expected<int, std::string_view> digits(int count) {
    int value = 0;
    for (int index = 0; index < count; ++index) {
      if (at_end()) return std::unexpected(PREMATURE_END);
      char c = text_[position_];
      if (c < '0' || c > '9') return std::unexpected(INVALID_CHARACTERS);
      value = value * 10 + (c - '0');
      ++position_;
    }
    return value;
  }

  std::expected<void, std::string_view> literal(std::string_view accepted) {
    if (at_end()) return std::unexpected(PREMATURE_END);
    if (accepted.find(text_[position_]) == std::string_view::npos) return std::unexpected(INVALID_CHARACTERS);
    ++position_;
    return {};
  }

  bool at_end() const { return position_ >= text_.size(); }
  char peek() const { return text_[position_]; }
  void advance() { ++position_; }
  bool digit_follows() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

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
    if (!reader.digit_follows()) return std::unexpected(reader.at_end() ? PREMATURE_END : INVALID_CHARACTERS);
    std::int64_t scale = 100'000'000;
    while (reader.digit_follows()) {
      // Digits past the ninth are below a nanosecond and are dropped.
      nanoseconds += (reader.peek() - '0') * scale;
      scale /= 10;
      reader.advance();
    }
  }

  int offset_minutes = 0;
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
    offset_minutes = (*offset_hour * 60 + *offset_minute) * (zone == '-' ? -1 : 1);
  } else {
    return std::unexpected(INVALID_CHARACTERS);
  }
  if (!reader.at_end()) return std::unexpected(TRAILING_INPUT);

  year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                      std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::unexpected(OUT_OF_RANGE);

  std::int64_t epoch_seconds =
      sys_days(date).time_since_epoch().count() * 86'400 + *hour * 3'600 + *minute * 60 + *second - offset_minutes * 60;
  constexpr std::int64_t LIMIT = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (epoch_seconds > LIMIT || epoch_seconds < -LIMIT) return std::unexpected(OUT_OF_RANGE);
  return UtcTime(std::chrono::nanoseconds(epoch_seconds * 1'000'000'000 + nanoseconds));
}

}  // namespace

UtcTime utc_now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

std::string format_rfc3339_offset(UtcTime time) {
  auto text = format_rfc3339(time);
  if (text.ends_with('Z')) text.replace(text.size() - 1, 1, "+00:00");
  return text;
}

std::string format_rfc3339(UtcTime time) {
  using namespace std::chrono;
  // Whole seconds and days are split off in integers: the start of the day of the earliest
  // instants (1677-09-21) lies outside the nanosecond range, so <chrono>'s own floor would overflow.
  const std::int64_t count = time.time_since_epoch().count();
  std::int64_t epoch_seconds = count / 1'000'000'000;
  std::int64_t fraction = count % 1'000'000'000;
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --epoch_seconds;
  }
  std::int64_t day_number = epoch_seconds / 86'400;
  std::int64_t second_of_day = epoch_seconds % 86'400;
  if (second_of_day < 0) {
    second_of_day += 86'400;
    --day_number;
  }
  year_month_day date{sys_days(days(day_number))};
  auto text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), second_of_day / 3'600,
                          second_of_day / 60 % 60, second_of_day % 60);
  if (fraction == 0) {
  } else if (fraction % 1'000'000 == 0) {
    text += fmt::format(".{:03}", fraction / 1'000'000);
  } else if (fraction % 1'000 == 0) {
    text += fmt::format(".{:06}", fraction / 1'000);
  } else {
    text += fmt::format(".{:09}", fraction);
  }
  text += 'Z';
  return text;
}

Result<UtcTime> parse_rfc3339(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return std::unexpected(Error::invalid_input(std::string(parsed.error())));
  return *parsed;
}

Result<UtcTime> Decoder<UtcTime>::decode(const Json& value) {
  if (!value.is_string()) return std::unexpected(Error::invalid_input(invalid_type(value, expecting())));
  return parse_rfc3339(value.get_ref<const std::string&>());
}

}  // namespace tessaline::utils
