/*
 * Puts a JSON value into words and builds the two decoding error messages from them. Scalars are
 * named with their content, while arrays, objects and binary values are named by kind alone, which
 * keeps a message short however large the value is.
 */
#include "utils/json_decode.hpp"

#include <fmt/format.h>

namespace tessaline::utils {

namespace {

std::string format_float(double number) {
  // The reader prints whole floats with ".0" so that 8086.0 is told apart from 8086.
  auto text = Json(number).dump();
  // Text with a point or an exponent already reads as a float. The digit test leaves out NaN and
  // infinity, which the library dumps as "null" and which must not become "null.0".
  if (text.find_first_of(".eE") == std::string::npos && text.find_first_of("0123456789") != std::string::npos)
    text += ".0";
  return text;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    // Unsigned and signed values are read separately: 18446744073709551615 fetched as `int64_t`
    // would print as -1.
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case Json::value_t::string:
      // `dump` keeps the quotes and escapes, so the string "5" cannot be mistaken for the integer
      // 5.
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unknown";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(found), expected);
}

}  // namespace tessaline::utils
