/*
 * Converts JSON by choosing a `Decoder` specialization from the C++ type at compile time. `decode`
 * checks the kind of the value before reading it and returns either the result or an invalid-input
 * error, whose text names what `expecting` gives. The optional, vector and map decoders hand their
 * contents to the decoder of the inner type, so nested types work by recursion. The first inner
 * error ends the whole decoding and is passed up unchanged, without the index or key where it
 * occurred.
 */
#pragma once
// Decoding of JSON values into C++ values with the reader's error texts
// ("invalid type: {}, expected {}", "invalid value: {}, expected {}"). Command arguments and
// records share these rules, so the texts are the same everywhere.
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/error.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::utils {

//! What the reader says it found: "integer `5`", "string \"x\"", "null", "map", ...
std::string describe_json_value(const Json& value);

// For a value of the wrong JSON kind, such as a string where a number is wanted.
std::string invalid_type(const Json& found, std::string_view expected);
// For the right kind with a value out of range: 300 for a `uint8_t` gives "invalid value: integer
// `300`, expected u8".
std::string invalid_value(const Json& found, std::string_view expected);

// Takes the value as it is, null included, and cannot fail; with no expectation to report, it has
// no `expecting`.
template <>
struct Decoder<Json> {
  static Result<Json> decode(const Json& value) { return value; }
};

template <>
struct Decoder<std::string> {
  static constexpr std::string_view expecting() { return "a string"; }
  static Result<std::string> decode(const Json& value) {
    // Nothing is converted: the number 5 is refused, not turned into "5".
    if (!value.is_string()) return std::unexpected(Error::invalid_input(invalid_type(value, expecting())));
    return value.get<std::string>();
  }
};

template <>
struct Decoder<bool> {
  static constexpr std::string_view expecting() { return "a boolean"; }
  static Result<bool> decode(const Json& value) {
    // Only true and false pass; 0, 1 and "true" are refused.
    if (!value.is_boolean()) return std::unexpected(Error::invalid_input(invalid_type(value, expecting())));
    return value.get<bool>();
  }
};

// The type is matched exactly at compile time, and whatever matches no test falls through to
// "i64".
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else
    return "i64";
}

// C++ counts `bool` as integral, so it is excluded here and left to its own decoder.
template <class T>
struct Decoder<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr std::string_view expecting() { return integer_name<T>(); }
  static Result<T> decode(const Json& value) {
    // This test has to come first: the library's `is_number_integer` is also true for unsigned
    // values, and one above the `int64_t` maximum would be misread in the branch below.
    if (value.is_number_unsigned()) {
      auto number = value.get<std::uint64_t>();
      // The maximum of `T` is never negative, so widening it to 64 bits loses nothing. For
      // `int8_t`, 127 passes and 200 is refused.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(Error::invalid_input(invalid_value(value, expecting())));
      return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
      auto number = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        // The sign is tested before the cast: -1 would become 18446744073709551615, which is not
        // above the `uint64_t` maximum and would be accepted.
        if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max())
          return std::unexpected(Error::invalid_input(invalid_value(value, expecting())));
        return static_cast<T>(number);
      } else {
        // Both limits are inclusive: for `int8_t`, -128 passes and -129 is refused.
        if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
          return std::unexpected(Error::invalid_input(invalid_value(value, expecting())));
        return static_cast<T>(number);
      }
    }
    // Floats end here even when whole, so 5.0 is an invalid type for an integer.
    return std::unexpected(Error::invalid_input(invalid_type(value, expecting())));
  }
};

template <class T>
struct Decoder<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr std::string_view expecting() { return std::is_same_v<T, float> ? "f32" : "f64"; }
  static Result<T> decode(const Json& value) {
    // Integers are accepted too: 5 decodes to 5.0.
    if (!value.is_number()) return std::unexpected(Error::invalid_input(invalid_type(value, expecting())));
    return value.get<T>();
  }
};

template <class T>
struct Decoder<std::optional<T>> {
  // Errors name the inner type alone and do not mention that null would do.
  static constexpr std::string_view expecting() { return Decoder<T>::expecting(); }
  static Result<std::optional<T>> decode(const Json& value) {
    // Null is handled before the inner decoder, which would refuse it for a type such as
    // `std::string`.
    if (value.is_null()) return std::optional<T>{};
    auto inner = Decoder<T>::decode(value);
    if (!inner) return std::unexpected(std::move(inner).error());
    return std::optional<T>{std::move(*inner)};
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static constexpr std::string_view expecting() { return "a sequence"; }
  static Result<std::vector<T>> decode(const Json& value) {
    if (!value.is_array()) return std::unexpected(Error::invalid_input(invalid_type(value, expecting())));
    std::vector<T> items;
    items.reserve(value.size());
    // Order is kept. A null element is refused unless `T` itself accepts null, and a failure drops
    // the items decoded so far.
    for (const auto& element : value) {
      auto item = Decoder<T>::decode(element);
      if (!item) return std::unexpected(std::move(item).error());
      items.push_back(std::move(*item));
    }
    return items;
  }
};

template <class T>
struct Decoder<std::map<std::string, T>> {
  static constexpr std::string_view expecting() { return "a map"; }
  static Result<std::map<std::string, T>> decode(const Json& value) {
    if (!value.is_object()) return std::unexpected(Error::invalid_input(invalid_type(value, expecting())));
    std::map<std::string, T> items;
    // The keys of a JSON object are already unique, so `emplace` has no duplicate to ignore.
    for (const auto& [key, element] : value.items()) {
      auto item = Decoder<T>::decode(element);
      if (!item) return std::unexpected(std::move(item).error());
      items.emplace(key, std::move(*item));
    }
    return items;
  }
};

}  // namespace tessaline::utils
