#pragma once
// Instants in UTC and their RFC 3339 texts: written with "Z" and the fewest of 0, 3, 6 or 9
// fraction digits that hold the instant exactly; read with any offset and converted to UTC.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "utils/error.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::utils {

//! Nanoseconds since the epoch; covers the years 1678 to 2261.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

//! The system clock's time now.
UtcTime utc_now();

std::string format_rfc3339(UtcTime time);
//! The most characters `write_rfc3339` writes.
inline constexpr std::size_t RFC3339_BOUND = 30;
//! Writes the text of `format_rfc3339` at `at` (room for RFC3339_BOUND characters) and answers its end.
char* write_rfc3339(char* at, UtcTime time);
//! "2024-01-02T03:04:05.123+00:00": as `format_rfc3339`, with the offset written "+00:00".
std::string format_rfc3339_offset(UtcTime time);
//! Fails with the parser's message ("input contains invalid characters", "input is out of range", ...).
Result<UtcTime> parse_rfc3339(std::string_view text);

template <>
struct Decoder<UtcTime> {
  static constexpr std::string_view expecting() { return "an RFC 3339 formatted date and time string"; }
  static Result<UtcTime> decode(const Json& value);
};

}  // namespace tessaline::utils
