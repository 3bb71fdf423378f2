/*
 * Writes line protocol piece by piece, and cuts, checks and keys line protocol that already
 * exists. On the writing path LineBuilder takes a start, then tags, then fields, an optional
 * timestamp and a finish, checking each name and measuring each piece before appending it to one
 * output text. On the reading path line_protocol_line_end finds where a line stops, point_line
 * drops blanks and comments, and check_line walks measurement, tags, fields and time, each step
 * handing the next the position where it stopped. Number and time readers serve both imports and
 * checks: they test the grammar by hand first and leave conversion and overflow to from_chars.
 * Failures come back as Error values that carry a readable text and a key.
 */
#include "services/data_write/line_protocol.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "utils/rfc3339.hpp"

namespace tessaline::services::data_write {

using utils::Error;
using utils::Status;

namespace {

constexpr std::int64_t MIN_NS = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MAX_NS = std::numeric_limits<std::int64_t>::max();

// Nanoseconds in one unit, so 5 milliseconds become 5 * 1'000'000. The product can leave the
// 64-bit range, which is why both users multiply with an overflow check.
std::int64_t factor_of(Precision precision) {
  switch (precision) {
    case Precision::Seconds:
      return 1'000'000'000;
    case Precision::Milliseconds:
      return 1'000'000;
    case Precision::Microseconds:
      return 1'000;
    case Precision::Nanoseconds:
      break;
  }
  return 1;
}

// Plain comparison instead of std::isdigit, which depends on the locale and is undefined for a
// negative char, as the bytes of UTF-8 text can be.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

//! A text the input cannot be written as, with its key and the values it names.
Error invalid(std::string text, std::string key, std::initializer_list<std::string_view> args = {}) {
  // The views are copied into strings here, so the error stays valid after the input text is gone.
  return Error::invalid_input(std::move(text))
      .with_key(std::move(key), std::vector<std::string>(args.begin(), args.end()));
}

Error value_error(std::string_view value) {
  return invalid(fmt::format("字段值无效: {}", value), "lp_value_invalid", {value});
}

Error stamp_error(std::string_view stamp) {
  return invalid(fmt::format("时间戳无效: {}", stamp), "lp_time_invalid", {stamp});
}

Error range_error(std::string_view stamp) {
  return invalid(fmt::format("时间戳超出范围: {}", stamp), "time_out_of_range", {stamp});
}

//! Line protocol reads a backslash in a name literally, except before the characters it escapes, so
//! one there (or at the end, before the separator) cannot be written at all.
Status check_name(std::string_view text, std::string_view what) {
  if (text.find_first_of("\r\n") != std::string_view::npos)
    return std::unexpected(invalid(fmt::format("{}不能包含换行符: {}", what, text), "name_line_break", {text}));
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
    // The check has to come before escaping. For "a\,b" the writer would put its own backslash
    // before the comma and give "a\\,b"; a reader that steps over backslash pairs, as piece_end
    // does, then takes the comma for a separator. A backslash before any other character, as in
    // "a\b", is left alone.
    if (at + 1 == text.size() || text[at + 1] == ',' || text[at + 1] == '=' || text[at + 1] == ' ')
      return std::unexpected(invalid(fmt::format("{}中的反斜杠不能位于末尾或逗号、等号、空格之前: {}", what, text),
                                     "name_backslash", {text}));
  }
  return {};
}

void append_escaped(std::string& out, std::string_view text, std::string_view specials) {
  std::size_t from = 0;
  for (std::size_t at = text.find_first_of(specials); at != std::string_view::npos;
       at = text.find_first_of(specials, at + 1)) {
    out.append(text.substr(from, at - from));
    out.push_back('\\');
    out.push_back(text[at]);
    from = at + 1;
  }
  out.append(text.substr(from));
}

//! "YYYY-MM-DD" at the start of `text`.
bool read_date(std::string_view text, std::chrono::sys_days& day) {
  // The length is tested first, so the fixed positions below can be indexed. Longer text passes,
  // and the caller has to look at what follows the ten characters.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t index : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(text[index])) return false;
  int year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  unsigned month = (text[5] - '0') * 10 + (text[6] - '0');
  unsigned day_of_month = (text[8] - '0') * 10 + (text[9] - '0');
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day_of_month)};
  // Digits alone do not make a date: 2023-02-30 is refused here, whereas the conversion to
  // sys_days would roll it over to 2 March.
  if (!date.ok()) return false;
  day = std::chrono::sys_days(date);
  return true;
}

//! "HH:MM:SS" at the start of `text`, as seconds of the day.
bool read_time(std::string_view text, std::int64_t& seconds) {
  if (text.size() < 8 || text[2] != ':' || text[5] != ':') return false;
  for (std::size_t index : {0, 1, 3, 4, 6, 7})
    if (!is_digit(text[index])) return false;
  int hours = (text[0] - '0') * 10 + (text[1] - '0');
  int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  int secs = (text[6] - '0') * 10 + (text[7] - '0');
  // A second of 60 is let through for leap seconds. It is not clamped: 23:59:60 gives 86400, which
  // lands on midnight of the next day.
  if (hours > 23 || minutes > 59 || secs > 60) return false;
  seconds = hours * 3600 + minutes * 60 + secs;
  return true;
}

// `seconds` may be negative or exceed a day once an offset is applied; the sum absorbs both. The
// fraction counts forward even before 1970: 1969-12-31 23:59:59.5 is day -1 and second 86399, so
// -1 s plus 500'000'000 ns gives -500'000'000.
std::optional<std::int64_t> to_nanoseconds(std::chrono::sys_days day, std::int64_t seconds, std::int64_t fraction_ns) {
  // A four-digit year can pass the 64-bit range (year 9999 is about 2.5e20 ns against a limit of
  // about 9.2e18), so the sum is made in 128 bits and compared before it is narrowed.
  __int128 total = static_cast<__int128>(day.time_since_epoch().count()) * 86'400 + seconds;
  total = total * 1'000'000'000 + fraction_ns;
  if (total < MIN_NS || total > MAX_NS) return std::nullopt;
  return static_cast<std::int64_t>(total);
}

// Keeps text that is no date apart from a real date that 64-bit nanoseconds cannot hold, because
// parse_import_timestamp reports the two with different errors.
enum class DateOutcome { NotDate, OutOfRange, Ok };

//! The date-time forms of an import time.
DateOutcome read_date_time(std::string_view text, std::int64_t& nanoseconds) {
  // Reads from left to right: the date, a separator, the time, a fraction, then an offset.
  // `nanoseconds` is written only when the outcome is Ok.
  std::chrono::sys_days day;
  if (!read_date(text, day)) return DateOutcome::NotDate;
  auto finish = [&](std::int64_t seconds, std::int64_t fraction, std::int64_t offset_seconds) {
    // Local time minus offset is UTC: 12:00:00+02:00 is 43200 - 7200 = 36000, or 10:00. With
    // 00:30:00+01:00 the result is -1800, which falls on the day before.
    auto value = to_nanoseconds(day, seconds - offset_seconds, fraction);
    if (!value) return DateOutcome::OutOfRange;
    nanoseconds = *value;
    return DateOutcome::Ok;
  };
  if (text.size() == 10) return finish(0, 0, 0);
  // Position 10 exists: read_date needs at least ten characters, and exactly ten has just
  // returned.
  const char separator = text[10];
  if (separator != 'T' && separator != 't' && separator != ' ') return DateOutcome::NotDate;
  std::int64_t seconds = 0;
  if (!read_time(text.substr(11), seconds)) return DateOutcome::NotDate;
  // 19 is ten characters of date, one separator and eight of time, and read_time has confirmed
  // that they are there.
  std::string_view rest = text.substr(19);
  std::int64_t fraction = 0;
  std::size_t digits = 0;
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    while (digits < rest.size() && is_digit(rest[digits])) ++digits;
    // A point must be followed by one to nine digits. Finer fractions are refused rather than
    // rounded, since the result holds whole nanoseconds.
    if (digits == 0 || digits > 9) return DateOutcome::NotDate;
    // Missing places are filled with zeros up to nine, so the digits become nanoseconds directly:
    // ".25" gives 250'000'000.
    for (std::size_t index = 0; index < 9; ++index) fraction = fraction * 10 + (index < digits ? rest[index] - '0' : 0);
    rest.remove_prefix(digits);
  }
  if (rest.empty()) {
    // Without an offset only the fixed patterns hold: a "T" or a blank, no fraction or three digits.
    if (separator == 't' || (digits != 0 && digits != 3)) return DateOutcome::NotDate;
    return finish(seconds, fraction, 0);
  }
  if (rest == "Z" || rest == "z") return finish(seconds, fraction, 0);
  // Only the six-character form "+hh:mm" or "-hh:mm" matches. "+0200" or anything trailing after
  // the offset ends as NotDate below.
  if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':' && is_digit(rest[1]) &&
      is_digit(rest[2]) && is_digit(rest[4]) && is_digit(rest[5])) {
    int hours = (rest[1] - '0') * 10 + (rest[2] - '0');
    int minutes = (rest[4] - '0') * 10 + (rest[5] - '0');
    if (hours > 23 || minutes > 59) return DateOutcome::NotDate;
    std::int64_t offset = (hours * 3600 + minutes * 60) * (rest[0] == '-' ? -1 : 1);
    return finish(seconds, fraction, offset);
  }
  return DateOutcome::NotDate;
}

//! The number part of a field value as the servers scan it: an optional minus, digits with at most
//! one point (digits on at least one side), an optional exponent.
bool is_float_literal(std::string_view text) {
  // Takes "5.", ".5" and "-1e3"; refuses ".", "1e" and "+5". The leading plus is the difference
  // from number_value, which accepts it.
  std::size_t at = 0;
  if (at < text.size() && text[at] == '-') ++at;
  std::size_t digits = 0;
  while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent = 0;
    while (at < text.size() && is_digit(text[at])) ++at, ++exponent;
    if (exponent == 0) return false;
  }
  // Anything left over makes the value invalid, so words such as "inf" and "nan", which from_chars
  // would read, never get to it.
  return at == text.size();
}

//! The kind of a field value that is not a string, or the reason it is none.
utils::Result<FieldKind> value_kind(std::string_view value, bool unsigned_values) {
  // Hides the function of the same name on purpose of brevity: inside value_kind every failure
  // names the whole value, its suffix included.
  auto invalid = [&] { return std::unexpected(value_error(value)); };
  if (line_protocol_boolean(value)) return FieldKind::Boolean;
  // The size test leaves a lone "i" to the float check, which refuses it, so substr below has at
  // least one character to hand over.
  if (value.size() > 1 && value.back() == 'i') {
    // integer_value accepts a leading plus, which is not allowed in a field value, so "+5i" has to
    // be turned away separately.
    if (!integer_value(value.substr(0, value.size() - 1)) || value[0] == '+') return invalid();
    return FieldKind::Integer;
  }
  // When unsigned values are not taken, "5u" fails here instead of being tried as another kind.
  if (value.size() > 1 && value.back() == 'u') {
    if (!unsigned_values || !unsigned_value(value.substr(0, value.size() - 1))) return invalid();
    return FieldKind::Unsigned;
  }
  if (!is_float_literal(value)) return invalid();
  // The grammar is already right at this point; the conversion is there to catch magnitudes a
  // double cannot hold, such as 1e999. The number itself is dropped, since only the kind is asked
  // for.
  double number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) return invalid();
  return FieldKind::Float;
}

//! A name as the servers read it: "\" before one of `escaped` stands for that character.
std::string unescaped(std::string_view text, std::string_view escaped) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 1 < text.size() && escaped.find(text[at + 1]) != std::string_view::npos) ++at;
    out.push_back(text[at]);
  }
  return out;
}

//! From `at`, the end of a piece: the first of `ends` not escaped by a backslash.
std::size_t piece_end(std::string_view line, std::size_t at, std::string_view ends) {
  // A backslash carries the scan over the next character whatever that is, so a separator behind
  // it does not end the piece.
  while (at < line.size() && std::find(ends.begin(), ends.end(), line[at]) == ends.end())
    at += line[at] == '\\' ? 2 : 1;
  // A backslash as the last character moves `at` one past the end; the clamp keeps the result
  // usable as a position and in substr.
  return std::min(at, line.size());
}

//! The bytes that can change where a line ends.
constexpr std::array<bool, 256> LINE_SCAN_STOPS = [] {
  // Built at compile time. The cast to unsigned char matters here and at each lookup, because a
  // byte above 127 may be a negative char and would index before the array.
  std::array<bool, 256> stops{};
  for (const char c : std::string_view("\\ =,\"\n")) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}();

}  // namespace

std::optional<Precision> parse_precision(std::string_view text) {
  // Spellings are matched exactly, so "MS" or "S" gives no precision.
  if (text == "ns" || text == "n") return Precision::Nanoseconds;
  if (text == "us" || text == "u") return Precision::Microseconds;
  if (text == "ms") return Precision::Milliseconds;
  if (text == "s") return Precision::Seconds;
  return std::nullopt;
}

std::string_view precision_name(Precision precision) {
  switch (precision) {
    case Precision::Seconds:
      return "s";
    case Precision::Milliseconds:
      return "ms";
    case Precision::Microseconds:
      return "us";
    case Precision::Nanoseconds:
      break;
  }
  return "ns";
}

// Cuts at every line break, even one inside a quoted string value; line_protocol_line_end is the
// scan that respects quotes.
std::vector<std::string_view> split_data_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(at, end - at);
    // A "\r" is dropped only as part of "\r\n". Without a final line break it stays: "a\r\nb\r"
    // gives "a" and "b\r".
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // After a final line break this equals the text's size, so the loop stops without adding an
    // empty line.
    at = end + 1;
  }
  return lines;
}

std::optional<double> number_value(std::string_view text) {
  std::size_t at = 0;
  // The grammar is walked by hand before converting, which admits "+.5e3" (500) and keeps out
  // "inf", "nan" and text with anything trailing.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent_digits = 0;
    while (at < text.size() && is_digit(text[at])) ++at, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // from_chars takes no "+"; the rest of the grammar has been checked above.
  std::string_view digits_text = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  auto [end, error] = std::from_chars(digits_text.data(), digits_text.data() + digits_text.size(), value);
  // A value too large for a double, such as 1e999, passes the grammar and is refused here.
  if (error != std::errc() || end != digits_text.data() + digits_text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<std::string> number_text(std::string_view text) {
  auto value = number_value(text);
  if (!value) return std::nullopt;
  // Going through double gives one form for different spellings: "1.50" becomes "1.5" and "1e3"
  // becomes "1000". Digits beyond a double's precision are lost, so exact whole numbers belong in
  // integer_value.
  return float_text(*value);
}

std::string_view field_kind_name(FieldKind kind) {
  switch (kind) {
    case FieldKind::Integer:
      return "integer";
    case FieldKind::Unsigned:
      return "unsigned";
    case FieldKind::Boolean:
      return "boolean";
    case FieldKind::String:
      return "string";
    case FieldKind::Float:
      break;
  }
  return "float";
}

std::optional<FieldKind> parse_field_kind(std::string_view name) {
  std::string lowered(name);
  // Makes the comparison ignore case. tolower is undefined for negative values other than EOF,
  // hence the cast to unsigned char first.
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered == "float" || lowered == "double") return FieldKind::Float;
  if (lowered == "integer" || lowered == "int" || lowered == "long" || lowered == "int64" || lowered == "int32")
    return FieldKind::Integer;
  if (lowered == "unsigned" || lowered == "uint" || lowered == "unsignedlong") return FieldKind::Unsigned;
  if (lowered == "boolean" || lowered == "bool") return FieldKind::Boolean;
  if (lowered == "string" || lowered == "text") return FieldKind::String;
  return std::nullopt;
}

std::optional<std::int64_t> integer_value(std::string_view text) {
  // from_chars reads a minus but no plus, so one leading plus is taken off beforehand.
  std::string_view digits = !text.empty() && text.front() == '+' ? text.substr(1) : text;
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  for (std::size_t at = digits.front() == '-' ? 1 : 0; at < digits.size(); ++at)
    if (!is_digit(digits[at])) return std::nullopt;
  std::int64_t value = 0;
  // A lone "-" gets through the digit loop, which has nothing to look at, and fails here for want
  // of a digit. So does 9223372036854775808, one more than the type holds, while
  // -9223372036854775808 is still read.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> unsigned_value(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Refuses both signs, so "-5" cannot get as far as the conversion.
  for (char c : text)
    if (!is_digit(c)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> line_protocol_boolean(std::string_view text) {
  // Mixed spellings such as "tRUE" are not booleans; value_kind then tries them as numbers and
  // refuses them.
  if (text == "t" || text == "T" || text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "f" || text == "F" || text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

std::size_t line_protocol_line_end(std::string_view buffer, std::size_t from, bool at_end, std::string_view also_ends) {
  // The servers' own scan: once past the first blank, a quote after more "=" than "," opens or
  // closes a string value, and a line break inside one does not end the line.
  const bool* stops = LINE_SCAN_STOPS.data();
  // Left unset unless `also_ends` has characters; the usual call reads the shared table and skips
  // the copy.
  std::array<bool, 256> with_ends;
  if (!also_ends.empty()) {
    with_ends = LINE_SCAN_STOPS;
    for (const char c : also_ends) with_ends[static_cast<unsigned char>(c)] = true;
    stops = with_ends.data();
  }
  // All scan state is local. After npos the caller has to call again with the same start and a
  // longer buffer, because resuming in the middle would lose the quote and the counts.
  bool fields = false;
  bool quoted = false;
  std::size_t equals = 0;
  std::size_t commas = 0;
  std::size_t at = from;
  while (at < buffer.size()) {
    // Any other byte leaves the scan's state as it is.
    while (at < buffer.size() && !stops[static_cast<unsigned char>(buffer[at])]) ++at;
    if (at >= buffer.size()) break;
    const char c = buffer[at];
    if (c == '\\') {
      // With the backslash among the last two bytes, the byte it escapes or the one after that may
      // not have arrived yet, so the answer waits for more text.
      if (at + 2 >= buffer.size() && !at_end) return std::string_view::npos;
      // At the real end of the text a backslash this late escapes nothing for the scan: it falls
      // through as a plain byte, and a "\n" right after it still ends the line.
      if (at + 2 < buffer.size()) {
        at += 2;
        continue;
      }
    }
    if (c == ' ') fields = true;
    if (fields && !quoted && c == '=') {
      ++equals;
    } else if (fields && !quoted && c == ',') {
      // Each "=" of a field puts the count one ahead and the comma after the field evens it again.
      // In `m a="x,y",b=2` the first quote comes at 1 against 0 and opens a string, the comma
      // inside is not counted, and the next one makes it 1 to 1.
      ++commas;
    } else if (fields && c == '"' && equals > commas) {
      quoted = !quoted;
    } else if (!quoted && (c == '\n' || also_ends.find(c) != std::string_view::npos)) {
      return at;
    }
    ++at;
  }
  return at_end ? buffer.size() : std::string_view::npos;
}

std::optional<std::string_view> point_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The length 3 is given because the literal holds a NUL, which would otherwise cut the set short
  // and leave NULs unskipped.
  const auto start = line.find_first_not_of(std::string_view(" \t\0", 3));
  if (start == std::string_view::npos || line[start] == '#') return std::nullopt;
  return line.substr(start);
}

namespace {

//! Where the first `stop` outside a backslash escape is, from `from`, or npos.
std::size_t find_unescaped(std::string_view text, char stop, std::size_t from) {
  // Returns the position of the separator itself. A backslash skips the character behind it, so an
  // escaped blank or comma in a name is passed over.
  for (auto at = from; at < text.size(); ++at) {
    if (text[at] == '\\')
      ++at;
    else if (text[at] == stop)
      return at;
  }
  return std::string_view::npos;
}

// Each step can be undone (the multiplier is odd), so two different values stay different. It
// scatters the bits because timed_point_key adds its parts up, and plain hashes would be weaker
// under addition.
std::uint64_t mixed(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  return value;
}

//! The key of a point line's series and time, or nothing when the server gives it its time.
std::optional<std::uint64_t> timed_point_key(std::string_view line) {
  // For `m,a=1 f=2 100` the series is "m,a=1", the rest is " f=2 100", and the word after its last
  // blank, "100", is the time.
  const auto series_end = find_unescaped(line, ' ', 0);
  if (series_end == std::string_view::npos) return std::nullopt;
  auto rest = line.substr(series_end);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  const auto last_space = rest.find_last_of(' ');
  // If the last blank is the one right behind the series, only fields follow and the point has no
  // time of its own.
  if (last_space == std::string_view::npos || last_space == 0) return std::nullopt;
  const auto time = rest.substr(last_space + 1);
  // A last word with any other character belongs to the fields, such as the end of a string value
  // holding a blank, which closes with a quote.
  if (time.empty() || time.find_first_not_of("-0123456789") != std::string_view::npos) return std::nullopt;
  const std::hash<std::string_view> hash;
  const auto series = line.substr(0, series_end);
  auto comma = find_unescaped(series, ',', 0);
  // The different addends keep the roles apart, so the same text as measurement, time or tag does
  // not contribute the same amount. Unsigned arithmetic wraps, which is fine for a key.
  std::uint64_t key = mixed(hash(series.substr(0, comma)) + 1) * 31 + mixed(hash(time) + 2);
  // The tags count in any order, as the server sorts them.
  while (comma != std::string_view::npos) {
    const auto next = find_unescaped(series, ',', comma + 1);
    // Adding, unlike chaining, gives "a=1,b=2" and "b=2,a=1" the same key. For the last tag `next`
    // is npos and is passed on as the length, which takes the rest.
    key += mixed(hash(series.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1)) + 3);
    comma = next;
  }
  return key;
}

}  // namespace

std::vector<std::uint64_t> timed_point_keys(std::string_view text) {
  std::vector<std::uint64_t> keys;
  for (std::size_t at = 0; at < text.size();) {
    // With `at_end` true the result is a position or the text's size, never npos, so `at` moves
    // forward each round and the loop ends.
    const auto end = line_protocol_line_end(text, at, true);
    if (const auto line = point_line(text.substr(at, end - at)))
      if (const auto key = timed_point_key(*line)) keys.push_back(*key);
    at = end + 1;
  }
  // Sorting lets two lists be searched for a common key in one joint pass. Repeated keys are kept,
  // one for each point.
  std::ranges::sort(keys);
  return keys;
}

std::uint64_t count_points(std::string_view text) {
  std::uint64_t points = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = line_protocol_line_end(text, at, true);
    // Counts without checking: a malformed line that is neither blank nor a comment is counted as
    // well.
    if (point_line(text.substr(at, end - at))) ++points;
    at = end + 1;
  }
  return points;
}

namespace {

// The servers skip blanks, tabs and NULs before a line's measurement and before its fields.
bool lp_blank(char c) { return c == ' ' || c == '\t' || c == '\0'; }

//! The tags from `at` (at a comma, or past the measurement): where they end.
utils::Result<std::size_t> check_tags(std::string_view line, std::size_t at) {
  // Keys seen so far, as written and still escaped. They are compared one by one, and a repeated
  // key makes the line invalid.
  std::vector<std::string_view> tag_keys;
  while (at < line.size() && line[at] == ',') {
    const std::size_t start = ++at;
    const std::size_t key_end = piece_end(line, at, ",= ");
    // Without an "=" there is no value to scan, so the tag ends with its key and the error can
    // still name it.
    const std::size_t value_end =
        key_end < line.size() && line[key_end] == '=' ? piece_end(line, key_end + 1, ",= ") : key_end;
    auto tag = line.substr(start, value_end - start);
    // Refuses an empty key (",=1"), a key without "=" (",a f=1"), an empty value (",a= f=1") and a
    // second bare "=" (",a=b=c"). The length is compared before line[key_end] is read.
    if (key_end == start || key_end >= line.size() || line[key_end] != '=' || value_end == key_end + 1 ||
        (value_end < line.size() && line[value_end] == '='))
      return std::unexpected(invalid(fmt::format("标签无效: {}", tag), "lp_tag_invalid", {tag}));
    auto key = line.substr(start, key_end - start);
    if (std::find(tag_keys.begin(), tag_keys.end(), key) != tag_keys.end())
      return std::unexpected(invalid(fmt::format("标签无效: {}", tag), "lp_tag_invalid", {tag}));
    tag_keys.push_back(key);
    at = value_end;
  }
  // Either the end of the line or the position of the blank after the series; check_line relies on
  // that to tell a missing field.
  return at;
}

//! One field from `at` into `field`: where it ends.
utils::Result<std::size_t> check_field(std::string_view line, std::size_t at, bool unsigned_values,
                                       CheckedLine::Field& field) {
  const std::size_t start = at;
  const std::size_t key_end = piece_end(line, at, ",= ");
  if (key_end == start || key_end >= line.size() || line[key_end] != '=') {
    // Searches again without "=" among the ends, so that the error for "=5" names "=5" instead of
    // an empty text.
    auto end = piece_end(line, start, ", ");
    const auto text = line.substr(start, end - start);
    return std::unexpected(invalid(fmt::format("字段无效: {}", text), "lp_field_invalid", {text}));
  }
  // Float is only a placeholder until the value is read. The key is an unescaped copy, whereas the
  // value will be a view into `line`.
  field = CheckedLine::Field{unescaped(line.substr(start, key_end - start), ",= "), FieldKind::Float, {}};
  at = key_end + 1;
  if (at < line.size() && line[at] == '"') {
    std::size_t close = at + 1;
    while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
    // Covers both a missing quote and a trailing backslash, which takes `close` one past the end.
    if (close >= line.size()) return std::unexpected(invalid("字符串未闭合", "lp_open_string"));
    field.kind = FieldKind::String;
    // Both quotes and all escapes stay in the value.
    field.value = line.substr(at, close + 1 - at);
    at = close + 1;
    // Only a comma, a blank or the line's end may follow the closing quote. For `f="a"b` the error
    // names `"a"b`, the whole text up to the next separator.
    if (at < line.size() && line[at] != ',' && line[at] != ' ')
      return std::unexpected(value_error(line.substr(key_end + 1, piece_end(line, at, ", ") - key_end - 1)));
    return at;
  }
  // "=" does not end a value, so "f=1=2" gives the value "1=2", which value_kind refuses as a
  // number.
  const std::size_t value_end = piece_end(line, at, ", ");
  field.value = line.substr(at, value_end - at);
  // The server's words for it: "missing field value".
  if (field.value.empty()) {
    const auto key = line.substr(start, key_end - start);
    return std::unexpected(invalid(fmt::format("字段缺少值: {}", key), "lp_value_missing", {key}));
  }
  TESSALINE_ASSIGN_OR_RETURN(field.kind, value_kind(field.value, unsigned_values));
  return value_end;
}

//! The time from `at` to the line's end, if any.
Status check_stamp(std::string_view line, std::size_t at, Precision unit) {
  while (at < line.size() && lp_blank(line[at])) ++at;
  // A time is optional, and trailing blanks alone do not count as one.
  if (at >= line.size()) return {};
  std::size_t end = at;
  while (end < line.size() && line[end] != ' ') ++end;
  auto stamp = line.substr(at, end - at);
  // Only blanks may follow the time; with a further word the error shows everything from the time
  // onward.
  for (std::size_t rest = end; rest < line.size(); ++rest)
    if (line[rest] != ' ') return std::unexpected(stamp_error(line.substr(at)));
  // integer_value would take "+5", which is not a valid time here, so the plus is ruled out first.
  auto value = stamp.front() == '+' ? std::nullopt : integer_value(stamp);
  if (!value) return std::unexpected(stamp_error(stamp));
  // The servers keep one nanosecond clear of each end of the 64-bit range.
  std::int64_t nanoseconds = 0;
  // The range is tested after scaling to nanoseconds: in seconds 9223372036 fits, while 9223372037
  // overflows the product. MIN_NS + 2 and MAX_NS - 1 are the outermost times accepted.
  if (__builtin_mul_overflow(*value, factor_of(unit), &nanoseconds) || nanoseconds > MAX_NS - 1 ||
      nanoseconds < MIN_NS + 2)
    return std::unexpected(range_error(stamp));
  return {};
}

}  // namespace

Status check_line(std::string_view line, bool unsigned_values, Precision unit, CheckedLine& out) {
  // `out` can be reused from line to line. After a failure it holds what was read before the
  // error, and its field values are views, so `line` has to outlive them.
  out.measurement.clear();
  out.fields.clear();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t at = 0;
  while (at < line.size() && lp_blank(line[at])) ++at;
  // An equals sign is ordinary in a measurement, so it is neither an end here nor an escape in the
  // call below.
  const std::size_t measurement_end = piece_end(line, at, ", ");
  if (measurement_end == at) return std::unexpected(invalid("缺少测量名", "lp_no_measurement"));
  out.measurement = unescaped(line.substr(at, measurement_end - at), ", ");
  TESSALINE_ASSIGN_OR_RETURN(at, check_tags(line, measurement_end));
  if (at >= line.size() || line[at] != ' ') return std::unexpected(invalid("至少需要测量名和字段", "lp_no_field"));
  while (at < line.size() && lp_blank(line[at])) ++at;
  if (at >= line.size()) return std::unexpected(invalid("至少需要测量名和字段", "lp_no_field"));
  while (true) {
    CheckedLine::Field field;
    TESSALINE_ASSIGN_OR_RETURN(at, check_field(line, at, unsigned_values, field));
    out.fields.push_back(std::move(field));
    if (at < line.size() && line[at] == ',') {
      ++at;
      // Catches "f=1," and "f=1, g=2": a field has to follow its comma directly.
      if (at >= line.size() || line[at] == ' ') return std::unexpected(invalid("逗号后缺少字段", "lp_field_missing"));
      continue;
    }
    break;
  }
  // check_field stops at a comma, a blank or the end, and commas have been used up by the loop, so
  // this begins at a blank or the end.
  return check_stamp(line, at, unit);
}

std::string float_text(double value) {
  // Negative zero compares equal to zero too, so it is written without its sign.
  if (value == 0) return "0";
  char shortest[64];
  auto [end, error] = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::general);
  std::string_view text(shortest, end - shortest);
  if (text.find('e') == std::string_view::npos) return std::string(text);
  // The shortest digits, placed without an exponent.
  auto [sci_end, sci_error] = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
  // The second conversion has reused the buffer, so `text` no longer shows the first result and
  // must not be read from here on.
  std::string_view sci(shortest, sci_end - shortest);
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  auto e = sci.find('e');
  // stoi reads the signed, zero-padded form, such as "+06" or "-07".
  int exponent = std::stoi(std::string(sci.substr(e + 1)));
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  std::string out = negative ? "-" : "";
  // Three places for the point. 1.5e-07 has digits "15" and point -6, giving "0." plus six zeros
  // plus "15"; 1e+21 has point 22, giving "1" and 21 zeros; 1.2345675e+06 has point 7, giving
  // "1234567.5".
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, point);
    out += '.';
    out += digits.substr(point);
  }
  return out;
}

utils::Result<std::int64_t> parse_import_timestamp(std::string_view text, Precision unit) {
  if (text.empty()) return utils::utc_now().time_since_epoch().count();
  std::size_t at = (text.front() == '+' || text.front() == '-') ? 1 : 0;
  // A lone sign has no digits, so it is not whole and ends as unreadable text. Digits alone are
  // always a number: "2024" in seconds is 2024 s after the epoch, not a year.
  bool whole = at < text.size();
  for (std::size_t index = at; index < text.size() && whole; ++index) whole = is_digit(text[index]);
  if (whole) {
    std::int64_t number = 0;
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    std::int64_t scaled = 0;
    // Too many digits and a product beyond 64 bits are the same failure to the user, a time out of
    // range.
    if (error != std::errc() || end != digits.data() + digits.size() ||
        __builtin_mul_overflow(number, factor_of(unit), &scaled))
      return std::unexpected(range_error(text));
    return scaled;
  }
  std::int64_t nanoseconds = 0;
  switch (read_date_time(text, nanoseconds)) {
    case DateOutcome::Ok:
      return nanoseconds;
    case DateOutcome::OutOfRange:
      return std::unexpected(range_error(text));
    case DateOutcome::NotDate:
      break;
  }
  return std::unexpected(time_unreadable_error(text));
}

Status LineBuilder::room_for(std::size_t bytes) const {
  // Counts everything since line_start_, which includes the line break before the line. The
  // callers ask before they append, so a piece that is refused leaves nothing half written.
  if (out_->size() - line_start_ + bytes > max_line_bytes_) return std::unexpected(line_bytes_error(max_line_bytes_));
  return {};
}

Status LineBuilder::start(std::string_view measurement) {
  if (out_ == &own_) own_.clear();
  // Taken before the separating line break is written, so discard removes that too. It and open_
  // are set ahead of the checks, which makes discard valid after a failed start.
  line_start_ = out_->size();
  open_ = true;
  fields_ = 0;
  timestamp_.reset();
  if (measurement.empty()) return std::unexpected(invalid("测量名不能为空", "measurement_empty"));
  if (auto checked = check_name(measurement, "测量名"); !checked) return checked;
  // The servers skip a tab or a NUL at the start of a line and take a line that starts with "#"
  // for a comment: such a measurement would land under another name or not at all.
  if (measurement.front() == '\t' || measurement.front() == '\0' || measurement.front() == '#')
    return std::unexpected(invalid(fmt::format("测量名不能以制表符、空字符或 # 开头: {}", measurement),
                                   "measurement_start", {measurement}));
  TESSALINE_RETURN_IF_ERROR(room_for(measurement.size() + 1));
  // The separator goes in front of a line, not behind it, so the text never ends in an empty line
  // and the first line gets none.
  if (line_start_ > 0) out_->push_back('\n');
  append_escaped(*out_, measurement, ", ");
  return {};
}

Status LineBuilder::add_tag(std::string_view key, std::string_view value) {
  // Success, and decided before the key is looked at, so an empty key with an empty value is no
  // error.
  if (value.empty()) return {};
  if (key.empty()) return std::unexpected(invalid("标签名不能为空", "tag_key_empty"));
  if (auto checked = check_name(key, "标签名"); !checked) return checked;
  if (auto checked = check_name(value, "标签值"); !checked) return checked;
  // The 2 stands for the comma and the equals sign. Nothing here stops a tag after a field, but it
  // would then be read as a field, so the caller has to keep the order.
  TESSALINE_RETURN_IF_ERROR(room_for(key.size() + value.size() + 2));
  out_->push_back(',');
  append_escaped(*out_, key, ",= ");
  out_->push_back('=');
  append_escaped(*out_, value, ",= ");
  return {};
}

// Leaves the line ending in "=", so the caller must append the value at once. `value_bytes` is the
// room for that value, reserved here so that nothing can fail between key and value.
Status LineBuilder::add_field_key(std::string_view key, std::size_t value_bytes) {
  if (key.empty()) return std::unexpected(invalid("字段名不能为空", "field_key_empty"));
  if (auto checked = check_name(key, "字段名"); !checked) return checked;
  // The servers skip tabs and NULs before the fields, which would take them off the first key.
  if (key.front() == '\t' || key.front() == '\0')
    return std::unexpected(invalid(fmt::format("字段名不能以制表符或空字符开头: {}", key), "field_key_start", {key}));
  TESSALINE_RETURN_IF_ERROR(room_for(key.size() + value_bytes + 2));
  // The first field is set off from the series by a blank, later ones by a comma.
  out_->push_back(fields_++ == 0 ? ' ' : ',');
  append_escaped(*out_, key, ",= ");
  out_->push_back('=');
  return {};
}

Status LineBuilder::add_number(std::string_view key, std::string_view number) {
  TESSALINE_RETURN_IF_ERROR(add_field_key(key, number.size()));
  // Written as given, without a check and without a suffix, which makes it a float to the reader.
  out_->append(number);
  return {};
}

Status LineBuilder::add_integer(std::string_view key, std::int64_t value) {
  // The longest case is "-9223372036854775808", 20 characters, plus the "i".
  TESSALINE_RETURN_IF_ERROR(add_field_key(key, 21));
  fmt::format_to(std::back_inserter(*out_), "{}i", value);
  return {};
}

Status LineBuilder::add_unsigned(std::string_view key, std::uint64_t value) {
  // 20 digits for 18446744073709551615, plus the "u".
  TESSALINE_RETURN_IF_ERROR(add_field_key(key, 21));
  fmt::format_to(std::back_inserter(*out_), "{}u", value);
  return {};
}

Status LineBuilder::add_boolean(std::string_view key, bool value) {
  TESSALINE_RETURN_IF_ERROR(add_field_key(key, 5));
  out_->append(value ? "true" : "false");
  return {};
}

Status LineBuilder::add_string(std::string_view key, std::string_view value) {
  TESSALINE_RETURN_IF_ERROR(add_field_key(key, value.size() + 2));
  out_->push_back('"');
  // Line breaks, commas and blanks go in as they are, since the quotes protect them; only a quote
  // or a backslash could disturb the string's end.
  append_escaped(*out_, value, "\\\"");
  out_->push_back('"');
  return {};
}

void LineBuilder::finish() {
  // The number is written in nanoseconds, so the write has to declare that unit. Whether the line
  // has a field is not checked here; has_fields tells the caller.
  if (timestamp_) fmt::format_to(std::back_inserter(*out_), " {}", *timestamp_);
  open_ = false;
}

void LineBuilder::discard() {
  // Cuts the text back to where start found it. After finish the text is left alone, so a finished
  // line cannot be lost by a late call.
  if (open_) out_->resize(line_start_);
  open_ = false;
  fields_ = 0;
}

Error time_unreadable_error(std::string_view text) {
  return Error::invalid_input(fmt::format("无法解析时间戳: {}", text)).with_key("time_unreadable", {std::string(text)});
}

Error line_bytes_error(std::size_t max_bytes) {
  // The shift by 20 turns bytes into whole MiB, rounding down: 67108864 gives 64.
  return Error::invalid_input(fmt::format("写成行协议后超过 {} MiB", max_bytes >> 20))
      .with_key("line_too_large", {std::to_string(max_bytes >> 20)});
}

Error malformed_line_error(std::uint64_t line, Error reason) {
  // The full-width colon is the sentence's own: the reason stands inside it and travels under it.
  auto text = fmt::format("第 {} 行格式错误：{}", line, reason.render());
  // `reason` is moved from here, so it had to be rendered into the text beforehand.
  return Error(std::move(text), std::move(reason)).quiet_causes().with_key("line_malformed", {std::to_string(line)});
}

}  // namespace tessaline::services::data_write
