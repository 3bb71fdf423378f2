#pragma once
// Records with a fixed JSON form. A record is declared once, as a field table (record_fields.hpp);
// reading it from JSON text or from a parsed value, and writing it compact, indented or as a JSON
// value, all follow from that table. Reading fails with the reader's texts ("missing field `id`",
// "duplicate field `id`", "invalid type: null, expected u64", "invalid length 5, expected struct
// ConnectionConfig with 21 elements", "unknown variant `x`, expected one of ..."), followed by
// " at line {} column {}" when the input was text.
//
// This header is light on purpose (it is included wherever a record is named): it needs only the
// forward declaration of the JSON value.
#include <concepts>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "utils/error.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::utils {

class RecordCodec;
class EnumCodec;

//! Declares the field table of a record type, beside the type and in its namespace:
//! `TESSALINE_RECORD(ProxyConfig);`. The .cpp file defines it: `TESSALINE_RECORD(ProxyConfig) {...}`.
#define TESSALINE_RECORD(Type) const ::tessaline::utils::RecordCodec& tessaline_record_codec(const Type*)
//! The same for an enumeration read and written as its wire strings.
#define TESSALINE_ENUM(Type) const ::tessaline::utils::EnumCodec& tessaline_enum_codec(const Type*)

template <class T>
concept Record = requires(const T* record) {
  { tessaline_record_codec(record) } -> std::same_as<const RecordCodec&>;
};

template <class T>
concept CodedEnum = std::is_enum_v<T> && requires(const T* value) {
  { tessaline_enum_codec(value) } -> std::same_as<const EnumCodec&>;
};

template <Record R>
const RecordCodec& record_codec_of() {
  return tessaline_record_codec(static_cast<const R*>(nullptr));
}
template <CodedEnum E>
const EnumCodec& enum_codec_of() {
  return tessaline_enum_codec(static_cast<const E*>(nullptr));
}

namespace record_detail {
std::string write_text(const RecordCodec& codec, const void* record, bool indented);
Json write_value(const RecordCodec& codec, const void* record);
Status read_text(const RecordCodec& codec, std::string_view text, void* record);
Status read_value(const RecordCodec& codec, const Json& value, void* record);
//! "struct ConnectionConfig"
const std::string& description(const RecordCodec& codec);
std::string_view wire_name(const EnumCodec& codec, std::size_t index);
Result<std::size_t> read_enum_value(const EnumCodec& codec, const Json& value);
}  // namespace record_detail

//! Compact text (no white space), keys in declaration order.
template <Record R>
std::string to_json_text(const R& record) {
  return record_detail::write_text(record_codec_of<R>(), &record, false);
}

//! Indented text: one member per line, two spaces per level, ": " after keys, no final newline.
template <Record R>
std::string to_indented_json_text(const R& record) {
  return record_detail::write_text(record_codec_of<R>(), &record, true);
}

//! The record as a JSON value, whose objects keep their keys in byte order. (The second parameter
//! only defers the need for the complete JSON type to the caller.)
template <Record R, class J = Json>
J to_json_value(const R& record) {
  return record_detail::write_value(record_codec_of<R>(), &record);
}

//! Reads one record from the whole text (white space may surround it).
template <Record R>
Result<R> from_json_text(std::string_view text) {
  R record{};
  if (auto read = record_detail::read_text(record_codec_of<R>(), text, &record); !read)
    return std::unexpected(std::move(read).error());
  return record;
}

//! Reads one record from a parsed value; its texts are copied out.
template <Record R>
Result<R> from_json_value(const Json& value) {
  R record{};
  if (auto read = record_detail::read_value(record_codec_of<R>(), value, &record); !read)
    return std::unexpected(std::move(read).error());
  return record;
}

template <CodedEnum E>
std::string_view wire_name(E value) {
  return record_detail::wire_name(enum_codec_of<E>(), static_cast<std::size_t>(value));
}

//! Any JSON value in the two text forms of records.
std::string to_json_text(const Json& value);
std::string to_indented_json_text(const Json& value);
//! Parses JSON text with the record reader's syntax rules and messages; of keys given twice the
//! last one is kept.
Result<Json> json_from_text(std::string_view text);

// Records and enumerations are command arguments like any other decoded type.
template <class R>
struct Decoder<R, std::enable_if_t<Record<R>>> {
  static const std::string& expecting() { return record_detail::description(record_codec_of<R>()); }
  static Result<R> decode(const Json& value) { return from_json_value<R>(value); }
};

template <class E>
struct Decoder<E, std::enable_if_t<CodedEnum<E>>> {
  static constexpr std::string_view expecting() { return "string or map"; }
  static Result<E> decode(const Json& value) {
    auto index = record_detail::read_enum_value(enum_codec_of<E>(), value);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<E>(*index);
  }
};

}  // namespace tessaline::utils
