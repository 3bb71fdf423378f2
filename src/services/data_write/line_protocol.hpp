#pragma once
// The one line-protocol writer of the program: every name, tag value and string field of every
// write path is escaped here, numbers are written one way (as floating-point values, so that
// commands and files never disagree on a field's type), and times are read one way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::services::data_write {

//! The unit of whole-number times.
enum class Precision { Nanoseconds, Microseconds, Milliseconds, Seconds };

//! "ns", "us", "ms" or "s" ("n" and "u" too); none for anything else.
std::optional<Precision> parse_precision(std::string_view text);
//! "ns", "us", "ms" or "s".
std::string_view precision_name(Precision precision);

//! The lines of a data text: cut at "\n", a "\r" before it dropped, no empty last line after a final
//! "\n"; blank lines inside are kept. Views into `text`.
std::vector<std::string_view> split_data_lines(std::string_view text);

//! Reads a decimal number (optional sign, digits with an optional point, optional exponent); the
//! text the writer gives it, or none when it is not one or not finite (inf, NaN, 1e999).
std::optional<std::string> number_text(std::string_view text);
//! The shortest decimal text that reads back as `value`, never in exponent form, no ".0" when whole.
std::string float_text(double value);

//! Nanoseconds since the epoch of an import time: the empty text is now; a whole number is taken
//! in `unit`; otherwise an RFC 3339 date-time ("T", "t" or a blank between date and time, "Z" or an
//! offset), a date-time without offset read as UTC ("%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M:%S%.3f",
//! "%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M:%S%.3f", where "%.3f" is nothing or exactly three fraction
//! digits), or a date alone ("%Y-%m-%d", midnight UTC). Fails with
//! "无法解析时间戳: {}" or, for an instant before 1677-09-21 or after 2262-04-11, "时间戳超出范围: {}".
utils::Result<std::int64_t> parse_import_timestamp(std::string_view text, Precision unit);

//! One line, built piece by piece; every piece is checked and escaped as it is added (in names a
//! blank becomes "\ ", a comma "\,", an equals sign "\=" except in the measurement; in string values
//! a backslash "\\" and a double quote "\""). A name or tag
//! value that line protocol cannot carry (a line break; a backslash at its end or before a comma,
//! an equals sign or a blank) fails with a text naming it.
class LineBuilder {
 public:
  //! Starts a new line (forgets the last one).
  utils::Status start(std::string_view measurement);
  //! An empty value adds nothing (line protocol has no empty tag values).
  utils::Status add_tag(std::string_view key, std::string_view value);
  //! `number` as `number_text` gives it.
  utils::Status add_number(std::string_view key, std::string_view number);
  utils::Status add_boolean(std::string_view key, bool value);
  utils::Status add_string(std::string_view key, std::string_view value);
  void set_timestamp(std::int64_t nanoseconds) { timestamp_ = nanoseconds; }
  bool has_fields() const { return !fields_.empty(); }
  //! Appends the line (without a line break) to `out`.
  void append_to(std::string& out) const;
  std::string line() const;

 private:
  utils::Status add_field_key(std::string_view key);
  std::string head_;
  std::string fields_;
  std::optional<std::int64_t> timestamp_;
};

}  // namespace tessaline::services::data_write
