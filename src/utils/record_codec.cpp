/*
 * Walks a record's field table to move values between a JsonSource or JsonSink and a record in
 * memory. Reading peeks at the next value, matches an object by key and an array by position, and
 * turns anything else into a type error. The record travels as void*, so the codec must be the one
 * declared for its type; the table's functions cast it back. A failed read returns at once and
 * leaves the members already read changed. Enumerations use a table of their own, where a wire
 * name's index is the enumerator's value.
 */
#include <algorithm>

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/record_codec_internal.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::utils {

namespace {

using record_detail::failure;
using Kind = JsonSource::Kind;

ReadResult read_object(JsonSource& source, const RecordCodec& codec, void* record) {
  if (auto entered = source.enter_object(); !entered) return entered;
  auto fields = codec.fields();
  // One flag per table row, since the record itself cannot tell a missing key from one that held
  // the initial value.
  std::vector<bool> seen(fields.size(), false);
  for (;;) {
    auto key = source.next_key();
    if (!key) return std::unexpected(std::move(key).error());
    if (!*key) break;
    auto index = codec.find(**key);
    if (!index) {
      // The value of an unknown key must be consumed before the next key can be read. Such keys
      // are not marked as seen, so they may repeat.
      if (auto skipped = source.skip(); !skipped) return skipped;
      continue;
    }
    if (seen[*index]) return failure(source.at_position(fmt::format("duplicate field `{}`", **key)));
    seen[*index] = true;
    if (auto read = fields[*index].read(source, record); !read) return read;
  }
  if (auto left = source.leave_object(); !left) return left;
  // Missing keys are looked at only once the whole object has been read.
  for (std::size_t index = 0; index < fields.size(); ++index)
    if (!seen[index] && fields[index].presence == Presence::Required)
      return failure(source.at_position(fmt::format("missing field `{}`", fields[index].key)));
  return {};
}

ReadResult read_positional(JsonSource& source, const RecordCodec& codec, void* record) {
  if (auto entered = source.enter_array(); !entered) return entered;
  auto fields = codec.fields();
  for (std::size_t index = 0; index < fields.size(); ++index) {
    auto more = source.next_element();
    if (!more) return std::unexpected(std::move(more).error());
    if (*more) {
      if (auto read = fields[index].read(source, record); !read) return read;
      continue;
    }
    // The array ended: only defaulted positions may be left out.
    for (std::size_t missing = index; missing < fields.size(); ++missing) {
      // Optional fields are refused here too, though an object may omit them. The length named is
      // the position of the first such field, not the element count: with Required, Defaulted,
      // Required and one element, position 1 is passed over and the error says length 2.
      if (fields[missing].presence == Presence::Defaulted) continue;
      if (auto left = source.leave_array(); !left) return left;
      return failure(
          source.at_position(fmt::format("invalid length {}, expected {}", missing, codec.array_description())));
    }
    break;
  }
  // With the table used up, an element left over makes this fail, so a longer array is refused.
  return source.leave_array();
}

}  // namespace

RecordCodec::RecordCodec(std::string_view name, std::initializer_list<RecordField> fields)
    : name_(name),
      description_(fmt::format("struct {}", name)),
      array_description_(
          fmt::format("struct {} with {} element{}", name, fields.size(), fields.size() == 1 ? "" : "s")),
      fields_(fields) {}

std::optional<std::size_t> RecordCodec::find(std::string_view key) const {
  for (std::size_t index = 0; index < fields_.size(); ++index)
    if (fields_[index].key == key) return index;
  return std::nullopt;
}

// Keeps views, not copies, so the names must outlive the codec, as string literals do. Their order
// must follow the enumerators' values.
EnumCodec::EnumCodec(std::initializer_list<std::string_view> wire_names) : wire_names_(wire_names) {
  // Several members may share a wire name (written alike); the message lists each name once.
  std::vector<std::string_view> distinct;
  for (auto name : wire_names_)
    if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) distinct.push_back(name);
  switch (distinct.size()) {
    case 0:
      expected_ = "there are no variants";
      break;
    case 1:
      expected_ = fmt::format("`{}`", distinct[0]);
      break;
    case 2:
      expected_ = fmt::format("`{}` or `{}`", distinct[0], distinct[1]);
      break;
    default:
      expected_ = "one of ";
      for (std::size_t index = 0; index < distinct.size(); ++index)
        expected_ += fmt::format("{}`{}`", index == 0 ? "" : ", ", distinct[index]);
  }
}

std::optional<std::size_t> EnumCodec::find(std::string_view name) const {
  // For a shared wire name the lowest index answers, so reading gives the first of the members
  // written alike.
  for (std::size_t index = 0; index < wire_names_.size(); ++index)
    if (wire_names_[index] == name) return index;
  return std::nullopt;
}

std::string EnumCodec::unknown_variant(std::string_view name) const {
  return fmt::format("unknown variant `{}`, expected {}", name, expected_);
}

namespace record_detail {

ReadResult read_record(JsonSource& source, const RecordCodec& codec, void* record) {
  auto kind = source.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind == Kind::Object) return read_object(source, codec, record);
  if (*kind == Kind::Array) return read_positional(source, codec, record);
  auto found = source.scalar();
  if (!found) return std::unexpected(std::move(found).error());
  return failure(source.at_position(invalid_type(**found, codec.description())));
}

void write_record(JsonSink& sink, const RecordCodec& codec, const void* record) {
  sink.begin_object();
  for (const auto& field : codec.fields()) {
    // Tested before the key is written, so a field left out leaves no key without a value.
    if (field.omitted != nullptr && field.omitted(record)) continue;
    sink.key(field.key);
    field.write(sink, record);
  }
  sink.end_object();
}

const std::string& description(const RecordCodec& codec) { return codec.description(); }

std::string_view wire_name(const EnumCodec& codec, std::size_t index) { return codec.wire_name(index); }

// Accepts "x" or {"x": null} and gives the same index for both; the errors made here name no
// position.
Result<std::size_t> read_enum_value(const EnumCodec& codec, const Json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    auto index = codec.find(name);
    if (!index) return failure(codec.unknown_variant(name));
    return *index;
  }
  if (value.is_object()) {
    // Also keeps begin() below from being the end of an empty object.
    if (value.size() != 1) return failure(invalid_value(Json::object(), "map with a single key"));
    auto member = value.begin();
    auto index = codec.find(member.key());
    if (!index) return failure(codec.unknown_variant(member.key()));
    if (!member.value().is_null()) return failure(invalid_type(member.value(), "unit"));
    return *index;
  }
  return failure(invalid_type(value, "string or map"));
}

}  // namespace record_detail

}  // namespace tessaline::utils
