#pragma once
// The one line-protocol writer of the program: every name, tag value and string field of every
// write path is escaped here, every field value is written in the type chosen for it (integers
// with their "i", so that they stay exact), times are read one way, and lines that a user wrote
// are checked here as the servers read them.
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::services::data_write {

//! The unit of whole-number times.
enum class Precision { Nanoseconds, Microseconds, Milliseconds, Seconds };

//! The types of a field's values, as line protocol writes them and the servers name them.
enum class FieldKind : std::uint8_t { Float, Integer, Unsigned, Boolean, String };
//! "float", "integer", "unsigned", "boolean" or "string".
std::string_view field_kind_name(FieldKind kind);
//! The kind a server's schema names ("float", "integer", "unsigned", "boolean", "string"; IoTDB and
//! Flux names too); none for anything else.
std::optional<FieldKind> parse_field_kind(std::string_view name);

//! The longest line or cell an import reads; a longer one is refused before it is held whole.
inline constexpr std::size_t MAX_RECORD_BYTES = std::size_t{64} << 20;

//! "ns", "us", "ms" or "s" ("n" and "u" too); none for anything else.
std::optional<Precision> parse_precision(std::string_view text);
//! "ns", "us", "ms" or "s".
std::string_view precision_name(Precision precision);

//! The lines of a data text: cut at "\n", a "\r" before it dropped, no empty last line after a final
//! "\n"; blank lines inside are kept. Views into `text`.
std::vector<std::string_view> split_data_lines(std::string_view text);

//! The value of a decimal number (optional sign, digits with an optional point, optional exponent),
//! none when it is not one or not finite.
std::optional<double> number_value(std::string_view text);
//! Reads a decimal number (optional sign, digits with an optional point, optional exponent); the
//! text the writer gives it, or none when it is not one or not finite (inf, NaN, 1e999).
std::optional<std::string> number_text(std::string_view text);
//! The shortest decimal text that reads back as `value`, never in exponent form, no ".0" when whole.
std::string float_text(double value);
//! A whole number written as one: an optional sign and decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> integer_value(std::string_view text);
//! Decimal digits without a sign, within the unsigned 64-bit range.
std::optional<std::uint64_t> unsigned_value(std::string_view text);
//! A boolean in a spelling line protocol takes: t, T, true, True, TRUE and the same of false.
std::optional<bool> line_protocol_boolean(std::string_view text);

//! Where the line that starts at `from` ends (the position of its "\n", or the text's end), as the
//! servers find it: a line break inside a quoted string value belongs to the line. Npos when the
//! text may go on past `buffer` and the line has not ended in it. A character of `also_ends` outside
//! a string value ends it too (an INSERT command's ";").
std::size_t line_protocol_line_end(std::string_view buffer, std::size_t from, bool at_end,
                                   std::string_view also_ends = {});

//! A line that holds a point: neither blank nor a comment; without its leading blanks and its "\r".
std::optional<std::string_view> point_line(std::string_view line);
//! The points of a line-protocol text: its lines, as the servers cut them, that hold one.
std::uint64_t count_points(std::string_view text);

//! A key of each point of `text` that carries its own time, sorted: the same series (its tags in any
//! order) at the same time gives the same key. Two writes that share a key must reach the server in
//! their order, since the later point replaces the earlier one.
std::vector<std::uint64_t> timed_point_keys(std::string_view text);

//! One line of a user's line protocol, checked.
struct CheckedLine {
  struct Field {
    std::string key;  //!< unescaped
    FieldKind kind = FieldKind::Float;
    std::string_view value;  //!< as written
  };
  std::string measurement;  //!< unescaped
  std::vector<Field> fields;
};
//! Checks a line (not blank, not a comment) as the servers parse it, into `out`. Fails with the
//! reason: "缺少测量名", "至少需要测量名和字段", "标签无效: {}", "字段无效: {}", "字段值无效: {}", "字符串未闭合",
//! "时间戳无效: {}", "时间戳超出范围: {}". Unsigned values ("5u") only where the server takes them;
//! whole-number times in `unit`.
utils::Status check_line(std::string_view line, bool unsigned_values, Precision unit, CheckedLine& out);

//! Nanoseconds since the epoch of an import time: the empty text is now; a whole number is taken
//! in `unit`; otherwise an RFC 3339 date-time ("T", "t" or a blank between date and time, "Z" or an
//! offset), a date-time without offset read as UTC ("%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M:%S%.3f",
//! "%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M:%S%.3f", where "%.3f" is nothing or exactly three fraction
//! digits), or a date alone ("%Y-%m-%d", midnight UTC). Fails with
//! "无法解析时间戳: {}" or, for an instant before 1677-09-21 or after 2262-04-11, "时间戳超出范围: {}".
utils::Result<std::int64_t> parse_import_timestamp(std::string_view text, Precision unit);

//! Lines, built piece by piece straight into their text; every piece is checked and escaped as it
//! is added (in names a blank becomes "\ ", a comma "\,", an equals sign "\=" except in the
//! measurement; in string values a backslash "\\" and a double quote "\""). A name or tag value that
//! line protocol cannot carry (a line break; a backslash at its end or before a comma, an equals
//! sign or a blank) fails with a text naming it. Tags come before fields.
class LineBuilder {
 public:
  //! Lines are appended to `out` ("\n" between them), or to the builder's own text, one at a time.
  explicit LineBuilder(std::string* out = nullptr) : out_(out ? out : &own_) {}
  LineBuilder(const LineBuilder&) = delete;
  LineBuilder& operator=(const LineBuilder&) = delete;

  //! Starts a new line (the builder's own text: forgets the last one).
  utils::Status start(std::string_view measurement);
  //! An empty value adds nothing (line protocol has no empty tag values).
  utils::Status add_tag(std::string_view key, std::string_view value);
  //! `number` as `number_text` gives it.
  utils::Status add_number(std::string_view key, std::string_view number);
  utils::Status add_integer(std::string_view key, std::int64_t value);
  utils::Status add_unsigned(std::string_view key, std::uint64_t value);
  utils::Status add_boolean(std::string_view key, bool value);
  utils::Status add_string(std::string_view key, std::string_view value);
  void set_timestamp(std::int64_t nanoseconds) { timestamp_ = nanoseconds; }
  bool has_fields() const { return fields_ > 0; }
  bool has_timestamp() const { return timestamp_.has_value(); }
  //! Ends the line: its timestamp, if it has one.
  void finish();
  //! Takes back the line begun and not finished, as if it had not been started.
  void discard();
  //! The line last finished in the builder's own text.
  const std::string& line() const { return own_; }
  //! A line that would pass this many bytes fails with "写成行协议后超过 {} MiB".
  void limit_line_bytes(std::size_t bytes) { max_line_bytes_ = bytes; }

 private:
  utils::Status add_field_key(std::string_view key, std::size_t value_bytes);
  utils::Status room_for(std::size_t bytes) const;
  std::string own_;
  std::string* out_;
  std::size_t line_start_ = 0;
  bool open_ = false;  //!< a line is begun and not finished
  std::size_t fields_ = 0;
  std::optional<std::int64_t> timestamp_;
  std::size_t max_line_bytes_ = SIZE_MAX;
};

//! "无法解析时间戳: {text}".
utils::Error time_unreadable_error(std::string_view text);
//! "写成行协议后超过 {} MiB".
utils::Error line_bytes_error(std::size_t max_bytes);
//! "第 {line} 行格式错误：{reason}", the reason kept under it.
utils::Error malformed_line_error(std::uint64_t line, utils::Error reason);

}  // namespace tessaline::services::data_write
