#pragma once
// Declaring a record's field table. Include this in the .cpp file that defines the table, never in
// a header:
//
//   TESSALINE_RECORD(ProxyConfig) {
//     static const RecordCodec codec("ProxyConfig", {
//         field<&ProxyConfig::enabled>("enabled"),
//         field<&ProxyConfig::username>("username"),                       // std::optional: optional
//         field<&ProxyConfig::port, Presence::Defaulted>("port"),           // member initializer is the default
//     });
//     return codec;
//   }
//
// Presence on reading an object:
//   Required  - the key must be there; null is refused unless the member is a std::optional.
//   Optional  - (std::optional members) a missing key or null means absent.
//   Defaulted - a missing key keeps the member's initial value, the default. On a std::optional
//               member null means absent, so a defaulted optional text is missing -> default,
//               null -> absent; on any other member null is refused.
// In the array form positions are read in declaration order; a short array may leave out only
// trailing Defaulted fields. Keys not in the table are skipped on reading.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utils/error.hpp"
#include "utils/json_decode.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::utils {

using ReadResult = Status;

//! Where values are read from: JSON text (errors then carry their position) or a parsed value.
//! A read that fails leaves the source unusable; the error text is final.
class JsonSource {
 public:
  enum class Kind { Null, Scalar, Array, Object };

  virtual ~JsonSource() = default;
  //! Kind of the next value, consuming nothing (in text, a character that starts no value fails).
  virtual Result<Kind> peek() = 0;
  //! The next value when it is a scalar, consumed; an array or object is returned as an empty one,
  //! unconsumed, so that a type error can describe it. Valid until the next call.
  virtual Result<const Json*> scalar() = 0;
  //! Any value, whole.
  virtual Result<Json> value() = 0;
  virtual ReadResult skip() = 0;

  virtual ReadResult enter_object() = 0;
  //! The next key, or nullopt at the end of the object. Valid until the next call.
  virtual Result<std::optional<std::string_view>> next_key() = 0;
  virtual ReadResult leave_object() = 0;

  virtual ReadResult enter_array() = 0;
  //! Whether another element follows.
  virtual Result<bool> next_element() = 0;
  //! Ends an array; fails when elements are left (records read only their own positions).
  virtual ReadResult leave_array() = 0;

  //! Index of the wire string of an enumeration value (a string, or a one-key object with null).
  virtual Result<std::size_t> read_enum(const EnumCodec& codec) = 0;

  //! The failure `message` as reported from the current place: with " at line {} column {}" for
  //! text; keyed with the message (and the line and column) for the page.
  virtual Error at_position(std::string message) = 0;
  //! A decoder's error (a text of its own, without causes) as reported from the current place.
  Error positioned(const Error& error) { return at_position(error.message()); }
};

//! Where values are written: text (compact or indented) or a JSON value.
class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  virtual void floating(double value) = 0;
  virtual void string(std::string_view value) = 0;
  virtual void value(const Json& value) = 0;
  virtual void begin_object() = 0;
  virtual void key(std::string_view key) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
};

enum class Presence { Required, Optional, Defaulted };
//! Whether a field is left out when written (most records write every key).
enum class Omit { Never, WhenAbsent, WhenEmpty };

struct RecordField {
  std::string_view key;
  Presence presence;
  ReadResult (*read)(JsonSource& source, void* record);
  void (*write)(JsonSink& sink, const void* record);
  bool (*omitted)(const void* record);  //!< nullptr: always written
};

class RecordCodec {
 public:
  RecordCodec(std::string_view name, std::initializer_list<RecordField> fields);
  //! The flat form of a field table: `RecordCodec codec{"Name", field<&R::a>("a"), ...};`.
  template <std::same_as<RecordField>... Fields>
  explicit RecordCodec(std::string_view name, Fields... fields) : RecordCodec(name, {fields...}) {}

  std::string_view name() const { return name_; }
  //! "struct {name}"
  const std::string& description() const { return description_; }
  //! "struct {name} with {n} elements"
  const std::string& array_description() const { return array_description_; }
  std::span<const RecordField> fields() const { return fields_; }
  std::optional<std::size_t> find(std::string_view key) const;

 private:
  std::string name_;
  std::string description_;
  std::string array_description_;
  std::vector<RecordField> fields_;
};

//! Wire strings of an enumeration whose values are 0 .. n-1 in declaration order.
class EnumCodec {
 public:
  EnumCodec(std::initializer_list<std::string_view> wire_names);

  std::string_view wire_name(std::size_t index) const { return wire_names_.at(index); }
  std::optional<std::size_t> find(std::string_view name) const;
  //! "unknown variant `{}`, expected one of `a`, `b`, `c`"
  std::string unknown_variant(std::string_view name) const;

 private:
  std::vector<std::string_view> wire_names_;
  std::string expected_;
};

namespace record_detail {
ReadResult read_record(JsonSource& source, const RecordCodec& codec, void* record);
//! Reads the whole text with `read` (white space may surround the value).
ReadResult read_text_with(std::string_view text, ReadResult (*read)(JsonSource&, void*), void* out);
void write_record(JsonSink& sink, const RecordCodec& codec, const void* record);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class M>
struct member_pointer;
template <class R, class T>
struct member_pointer<T R::*> {
  using record = R;
  using type = T;
};

template <class>
inline constexpr bool unsupported_type = false;
}  // namespace record_detail

//! How a member type is read and written. Scalars go through Decoder<T>, so their texts are the
//! same as those of command arguments.
template <class T, class Enable = void>
struct FieldCodec {
  static ReadResult read(JsonSource& source, T& out) {
    auto found = source.scalar();
    if (!found) return std::unexpected(std::move(found).error());
    auto decoded = Decoder<T>::decode(**found);
    if (!decoded) return std::unexpected(source.positioned(decoded.error()));
    out = std::move(*decoded);
    return {};
  }
  static void write(JsonSink& sink, const T& value) {
    if constexpr (std::is_same_v<T, bool>)
      sink.boolean(value);
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
      sink.integer(value);
    else if constexpr (std::is_integral_v<T>)
      sink.unsigned_integer(value);
    else if constexpr (std::is_floating_point_v<T>)
      sink.floating(value);
    else if constexpr (std::is_same_v<T, std::string>)
      sink.string(value);
    else if constexpr (std::is_same_v<T, UtcTime>)
      sink.string(format_rfc3339(value));
    else
      static_assert(record_detail::unsupported_type<T>, "no JSON form for this member type");
  }
};

template <>
struct FieldCodec<Json> {
  static ReadResult read(JsonSource& source, Json& out) {
    auto value = source.value();
    if (!value) return std::unexpected(std::move(value).error());
    out = std::move(*value);
    return {};
  }
  static void write(JsonSink& sink, const Json& value) { sink.value(value); }
};

template <class T>
struct FieldCodec<std::optional<T>> {
  static ReadResult read(JsonSource& source, std::optional<T>& out) {
    auto kind = source.peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    if (*kind == JsonSource::Kind::Null) {
      if (auto null = source.scalar(); !null) return std::unexpected(std::move(null).error());
      out.reset();
      return {};
    }
    out.emplace();
    return FieldCodec<T>::read(source, *out);
  }
  static void write(JsonSink& sink, const std::optional<T>& value) {
    if (value)
      FieldCodec<T>::write(sink, *value);
    else
      sink.null();
  }
};

namespace record_detail {
//! The type error for a value that is not the container expected (consumes a scalar for its position).
inline ReadResult wrong_container(JsonSource& source, std::string_view expected) {
  auto found = source.scalar();
  if (!found) return std::unexpected(std::move(found).error());
  return std::unexpected(source.at_position(invalid_type(**found, expected)));
}
}  // namespace record_detail

template <class T>
struct FieldCodec<std::vector<T>> {
  static ReadResult read(JsonSource& source, std::vector<T>& out) {
    auto kind = source.peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    if (*kind != JsonSource::Kind::Array) return record_detail::wrong_container(source, "a sequence");
    if (auto entered = source.enter_array(); !entered) return entered;
    out.clear();
    for (;;) {
      auto more = source.next_element();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) break;
      if (auto item = FieldCodec<T>::read(source, out.emplace_back()); !item) return item;
    }
    return source.leave_array();
  }
  static void write(JsonSink& sink, const std::vector<T>& values) {
    sink.begin_array();
    for (const auto& value : values) FieldCodec<T>::write(sink, value);
    sink.end_array();
  }
};

template <class T>
struct FieldCodec<std::map<std::string, T>> {
  static ReadResult read(JsonSource& source, std::map<std::string, T>& out) {
    auto kind = source.peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    if (*kind != JsonSource::Kind::Object) return record_detail::wrong_container(source, "a map");
    if (auto entered = source.enter_object(); !entered) return entered;
    out.clear();
    for (;;) {
      auto key = source.next_key();
      if (!key) return std::unexpected(std::move(key).error());
      if (!*key) break;
      std::string name(**key);
      T item{};
      if (auto read = FieldCodec<T>::read(source, item); !read) return read;
      out.insert_or_assign(std::move(name), std::move(item));  // a key given twice: the last wins
    }
    return source.leave_object();
  }
  static void write(JsonSink& sink, const std::map<std::string, T>& values) {
    sink.begin_object();
    for (const auto& [key, value] : values) {
      sink.key(key);
      FieldCodec<T>::write(sink, value);
    }
    sink.end_object();
  }
};

template <class R>
struct FieldCodec<R, std::enable_if_t<Record<R>>> {
  static ReadResult read(JsonSource& source, R& out) {
    return record_detail::read_record(source, record_codec_of<R>(), &out);
  }
  static void write(JsonSink& sink, const R& value) { record_detail::write_record(sink, record_codec_of<R>(), &value); }
};

template <class E>
struct FieldCodec<E, std::enable_if_t<CodedEnum<E>>> {
  static ReadResult read(JsonSource& source, E& out) {
    auto index = source.read_enum(enum_codec_of<E>());
    if (!index) return std::unexpected(std::move(index).error());
    out = static_cast<E>(*index);
    return {};
  }
  static void write(JsonSink& sink, E value) { sink.string(wire_name(value)); }
};

template <auto Member>
constexpr Presence default_presence() {
  using T = typename record_detail::member_pointer<decltype(Member)>::type;
  return record_detail::is_optional<T>::value ? Presence::Optional : Presence::Required;
}

//! One row of a field table: the member, its JSON key, how it may be missing, when it is left out.
template <auto Member, Presence P = default_presence<Member>(), Omit O = Omit::Never>
RecordField field(std::string_view key) {
  using R = typename record_detail::member_pointer<decltype(Member)>::record;
  using T = typename record_detail::member_pointer<decltype(Member)>::type;
  static_assert(P != Presence::Optional || record_detail::is_optional<T>::value,
                "an optional field is a std::optional member");
  static_assert(P != Presence::Required || !record_detail::is_optional<T>::value,
                "a std::optional member is optional or defaulted");
  static_assert(O != Omit::WhenAbsent || record_detail::is_optional<T>::value,
                "only a std::optional member can be absent");
  RecordField entry{
      key,
      P,
      [](JsonSource& source, void* record) { return FieldCodec<T>::read(source, static_cast<R*>(record)->*Member); },
      [](JsonSink& sink, const void* record) { FieldCodec<T>::write(sink, static_cast<const R*>(record)->*Member); },
      nullptr,
  };
  if constexpr (O == Omit::WhenAbsent) {
    entry.omitted = [](const void* record) { return !(static_cast<const R*>(record)->*Member).has_value(); };
  } else if constexpr (O == Omit::WhenEmpty) {
    entry.omitted = [](const void* record) { return (static_cast<const R*>(record)->*Member).empty(); };
  }
  return entry;
}

//! Reads any member type from the whole text, such as a list of records, with the record
//! reader's rules and messages.
template <class T>
Result<T> from_json_text_as(std::string_view text) {
  T out{};
  auto read = record_detail::read_text_with(
      text, [](JsonSource& source, void* target) { return FieldCodec<T>::read(source, *static_cast<T*>(target)); },
      &out);
  if (!read) return std::unexpected(std::move(read).error());
  return out;
}

}  // namespace tessaline::utils
