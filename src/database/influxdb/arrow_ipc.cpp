/*
 * Turns an Arrow IPC stream into record batches whose buffers are views into shared message bodies
 * rather than copied values. read_stream cuts the bytes into messages with split_stream and feeds
 * them in order to a StreamDecoder, which verifies each header and then takes a schema, a
 * dictionary or a record batch. Later messages lean on the state earlier ones left: the schema
 * must come first, and a dictionary must precede the batches that use it. BatchReader walks one
 * batch along the schema, checking lengths, offsets and buffer bounds as it goes. Failures travel
 * back as error results.
 */
#include "database/influxdb/arrow_ipc.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "arrow_message_generated.h"

namespace tessaline::database::influxdb::arrow {

namespace fb = tessaline::database::influxdb::arrow_fb;

namespace {

// The decoder's texts read the same wherever they end up: plain errors of no kind's prefix.
using Failure = std::unexpected<utils::Error>;

// Deeper nesting than this is refused, so a hostile schema cannot exhaust the stack.
constexpr int MAX_NESTING = 64;

// A first word with this value is not a length; split_stream then reads the length from the next
// four bytes.
constexpr std::uint32_t CONTINUATION_MARKER = 0xFFFFFFFFu;

// Two overloads let one call form serve both fresh texts and errors handed up from a nested call,
// whatever value type the caller's Result has.
Failure fail(std::string text) { return std::unexpected(utils::Error(std::move(text))); }
Failure fail(utils::Error error) { return std::unexpected(std::move(error)); }

std::string_view unit_name(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Second:
      return "Second";
    case TimeUnit::Millisecond:
      return "Millisecond";
    case TimeUnit::Microsecond:
      return "Microsecond";
    case TimeUnit::Nanosecond:
      return "Nanosecond";
  }
  // Reached only when the enum holds a number outside its four names, which the switch cannot rule
  // out.
  return "Second";
}

// Width 16 without a sign gives "UInt16"; with a sign it gives "Int16".
std::string int_name(int bit_width, bool is_signed) { return fmt::format("{}Int{}", is_signed ? "" : "U", bit_width); }

// The number comes from the message and may match none of the known units, so falling out of the
// switch is an error rather than a default.
utils::Result<TimeUnit> time_unit(fb::TimeUnit unit) {
  switch (unit) {
    case fb::TimeUnit::Second:
      return TimeUnit::Second;
    case fb::TimeUnit::Millisecond:
      return TimeUnit::Millisecond;
    case fb::TimeUnit::Microsecond:
      return TimeUnit::Microsecond;
    case fb::TimeUnit::Nanosecond:
      return TimeUnit::Nanosecond;
  }
  return fail(fmt::format("invalid time unit {}", static_cast<int>(unit)));
}

bool valid_int_width(int bits) { return bits == 8 || bits == 16 || bits == 32 || bits == 64; }

//! The widths of the number types: integers, floating point and decimals.
utils::Status read_number_type(const fb::Field& field, DataType& type) {
  // Kinds that belong to another reader fall to the default and succeed untouched. That is what
  // lets read_type run all three readers on every field.
  switch (field.type_type()) {
    case fb::Type::Int: {
      auto* value = field.type_as_Int();
      if (value == nullptr || !valid_int_width(value->bit_width())) return fail("invalid integer type");
      type.bit_width = value->bit_width();
      type.is_signed = value->is_signed();
      return {};
    }
    case fb::Type::FloatingPoint: {
      auto* value = field.type_as_FloatingPoint();
      if (value == nullptr) return fail("invalid floating-point type");
      switch (value->precision()) {
        case fb::Precision::Half:
          type.bit_width = 16;
          return {};
        case fb::Precision::Single:
          type.bit_width = 32;
          return {};
        case fb::Precision::Double:
          type.bit_width = 64;
          return {};
        default:
          return fail("invalid floating-point precision");
      }
    }
    case fb::Type::Decimal: {
      auto* value = field.type_as_Decimal();
      if (value == nullptr) return fail("invalid decimal type");
      int bits = value->bit_width();
      if (bits != 32 && bits != 64 && bits != 128 && bits != 256) return fail("invalid decimal width");
      type.bit_width = bits;
      type.precision = value->precision();
      type.scale = value->scale();
      return {};
    }
    default:
      return {};
  }
}

//! The units and widths of the types of time: dates, times of day, instants, durations, intervals.
utils::Status read_time_type(const fb::Field& field, DataType& type) {
  switch (field.type_type()) {
    case fb::Type::Date: {
      auto* value = field.type_as_Date();
      // Days are stored in 32 bits. Another unit, or a missing type table, gives the 64-bit form.
      type.bit_width = (value != nullptr && value->unit() == fb::DateUnit::Day) ? 32 : 64;
      return {};
    }
    case fb::Type::Time: {
      auto* value = field.type_as_Time();
      if (value == nullptr) return fail("invalid time type");
      auto unit = time_unit(value->unit());
      if (!unit) return fail(std::move(unit).error());
      type.unit = *unit;
      type.bit_width = value->bit_width();
      // The width later sizes the value buffer in check_fixed, so only the two widths that the
      // layout knows may pass.
      if (type.bit_width != 32 && type.bit_width != 64) return fail("invalid time width");
      return {};
    }
    case fb::Type::Timestamp: {
      auto* value = field.type_as_Timestamp();
      if (value == nullptr) return fail("invalid timestamp type");
      auto unit = time_unit(value->unit());
      if (!unit) return fail(std::move(unit).error());
      type.unit = *unit;
      if (value->timezone() != nullptr) type.timezone = value->timezone()->str();
      type.bit_width = 64;
      return {};
    }
    case fb::Type::Duration: {
      auto* value = field.type_as_Duration();
      // A missing type table counts as milliseconds here, where the timestamp and time cases above
      // refuse it.
      auto unit = time_unit(value != nullptr ? value->unit() : fb::TimeUnit::Millisecond);
      if (!unit) return fail(std::move(unit).error());
      type.unit = *unit;
      type.bit_width = 64;
      return {};
    }
    case fb::Type::Interval: {
      auto* value = field.type_as_Interval();
      type.interval_unit = value != nullptr ? static_cast<int>(value->unit()) : 0;
      if (type.interval_unit < 0 || type.interval_unit > 2) return fail("invalid interval unit");
      // Unit 0 takes 32 bits, 1 takes 64 and 2 takes 128; the range check above leaves no other
      // value for the last branch.
      type.bit_width = type.interval_unit == 0 ? 32 : type.interval_unit == 1 ? 64 : 128;
      return {};
    }
    default:
      return {};
  }
}

//! The sizes and modes of the fixed-size and union layouts.
utils::Status read_layout_type(const fb::Field& field, DataType& type) {
  switch (field.type_type()) {
    case fb::Type::FixedSizeBinary: {
      auto* value = field.type_as_FixedSizeBinary();
      if (value == nullptr || value->byte_width() < 0) return fail("invalid fixed-size binary type");
      type.byte_width = value->byte_width();
      return {};
    }
    case fb::Type::FixedSizeList: {
      auto* value = field.type_as_FixedSizeList();
      if (value == nullptr || value->list_size() < 0) return fail("invalid fixed-size list type");
      // byte_width does double duty: for this type it holds the number of child elements per list,
      // not bytes. type_name prints it as such, and read_buffers must not use it to size a buffer
      // here.
      type.byte_width = value->list_size();
      return {};
    }
    case fb::Type::Union: {
      auto* value = field.type_as_Union();
      type.dense_union = value != nullptr && value->mode() == fb::UnionMode::Dense;
      return {};
    }
    default:
      return {};
  }
}

// Builds the type from the field's own table alone; children and dictionary encoding are added by
// read_field.
utils::Result<DataType> read_type(const fb::Field& field) {
  DataType type;
  auto kind = field.type_type();
  if (kind == fb::Type::NONE || static_cast<int>(kind) > static_cast<int>(fb::Type::MAX))
    return fail(fmt::format("field \"{}\" has an unknown type id {}", field.name() ? field.name()->str() : "",
                            static_cast<int>(kind)));
  // The cast carries the number over unchanged, so TypeId must keep the same numbering as
  // fb::Type. The range check above has to come first.
  type.id = static_cast<TypeId>(kind);
  // Each field kind is handled by at most one of the three readers, so their order does not
  // matter. A failure in one ends the read.
  for (auto* step : {read_number_type, read_time_type, read_layout_type})
    if (auto read = step(field, type); !read) return fail(std::move(read).error());
  return type;
}

// Copies a field and its children recursively, so the result holds no pointers into the metadata.
// Top-level fields start at depth 0, hence depth 64 still passes and 65 is refused.
utils::Result<Field> read_field(const fb::Field* source, int depth) {
  if (source == nullptr) return fail("schema holds an empty field");
  if (depth > MAX_NESTING) return fail("schema nests too deeply");
  Field field;
  if (source->name() != nullptr) field.name = source->name()->str();
  field.nullable = source->nullable();
  auto type = read_type(*source);
  if (!type) return fail(std::move(type).error());
  field.type = std::move(*type);
  // For a dictionary-encoded field, field.type stays the type of the values; the type of the
  // indices that batches carry is kept in the encoding. Without an index type in the message, the
  // defaults of DictionaryEncoding stand.
  if (auto* encoding = source->dictionary()) {
    DictionaryEncoding dictionary;
    dictionary.id = encoding->id();
    if (auto* index = encoding->index_type()) {
      dictionary.index_bit_width = index->bit_width();
      dictionary.index_signed = index->is_signed();
      if (!valid_int_width(dictionary.index_bit_width)) return fail("invalid dictionary index type");
    }
    field.dictionary = dictionary;
  }
  if (auto* children = source->children()) {
    for (auto* child : *children) {
      auto read = read_field(child, depth + 1);
      if (!read) return read;
      field.children.push_back(std::move(*read));
    }
  }
  return field;
}

// Maps each dictionary id to the field that describes its values, parents before children. When
// fields share an id, the last one visited wins. The map stores addresses, so the fields must
// neither move nor die while it is in use.
void collect_dictionary_fields(const Field& field, std::map<std::int64_t, const Field*>& out) {
  if (field.dictionary) out[field.dictionary->id] = &field;
  for (const auto& child : field.children) collect_dictionary_fields(child, out);
}

//! Element `index` of a flatbuffer vector of structs or scalars. The verifier checks such vectors
//! for 4-byte alignment only, so 8-byte members are copied out rather than read in place.
template <class T, class Vector>
T element(const Vector& vector, std::size_t index) {
  T value;
  std::memcpy(&value, vector.Data() + index * sizeof(T), sizeof(T));
  return value;
}

//! Runs `use` on metadata that lies at an 8-byte boundary, copying it there when it does not.
template <class Use>
auto with_aligned(std::string_view metadata, Use use) {
  // The copy lives only until this function returns, so the result of `use` must not point into
  // the metadata. split_stream returns a plain number from it.
  if (reinterpret_cast<std::uintptr_t>(metadata.data()) % 8 == 0) return use(metadata);
  std::string copy(metadata);
  return use(std::string_view(copy));
}

// One bit per element, rounded up to whole bytes: 8 elements need 1 byte, 9 need 2, and 0 need
// none.
std::size_t bitmap_bytes(std::int64_t length) { return static_cast<std::size_t>((length + 7) / 8); }

//! Walks the nodes and buffers of one record batch in the order the format lays them out.
class BatchReader {
 public:
  // The batch and the dictionary map are held by reference and must outlive the reader. The body
  // is shared, because the arrays keep it alive after the reader is gone.
  BatchReader(const fb::RecordBatch& batch, std::shared_ptr<const std::string> body, bool unions_have_validity,
              const std::map<std::int64_t, std::shared_ptr<const Dictionary>>& dictionaries, std::uint64_t max_length)
      : batch_(batch),
        body_(std::move(body)),
        unions_have_validity_(unions_have_validity),
        dictionaries_(dictionaries),
        max_length_(max_length) {}

  // Consumes one node for the field, then its buffers, then its children depth first, which is the
  // order the batch stores them in. Fields must therefore be read once each and in schema order.
  // ignore_dictionary is set when the batch holds the dictionary's own values: the field is then
  // read by its value type instead of as indices.
  utils::Result<ArrayData> read(const Field& field, bool ignore_dictionary, int depth) {
    if (depth > MAX_NESTING) return fail("batch nests too deeply");
    auto* nodes = batch_.nodes();
    if (nodes == nullptr || node_index_ >= nodes->size())
      return fail("record batch has fewer field nodes than the schema");
    auto node = element<fb::FieldNode>(*nodes, node_index_++);
    ArrayData array;
    // The buffers are spans into the body, so the array shares its ownership to keep them valid.
    array.owner = body_;
    array.length = node.length();
    array.null_count = node.null_count();
    if (array.length < 0 || array.null_count < 0 || array.null_count > array.length)
      return fail(fmt::format("field \"{}\" has an invalid length or null count", field.name));
    // Arrays without buffers (Null, and nested ones) are not bounded by the body.
    if (static_cast<std::uint64_t>(array.length) > max_length_)
      return fail(fmt::format("the result holds more than the limit of {} values", max_length_));

    bool encoded = field.dictionary.has_value() && !ignore_dictionary;
    if (encoded) {
      // An encoded column carries only indices, so the array's type becomes the index integer.
      // read_buffers goes by that type and takes just a bitmap and a value buffer, without
      // descending into the field's children.
      array.type.id = TypeId::Int;
      array.type.bit_width = field.dictionary->index_bit_width;
      array.type.is_signed = field.dictionary->index_signed;
      auto found = dictionaries_.find(field.dictionary->id);
      if (found == dictionaries_.end())
        return fail(fmt::format("dictionary {} of field \"{}\" was not sent before its batch", field.dictionary->id,
                                field.name));
      // The array keeps the dictionary as it stands now. A later dictionary message puts a new
      // object in the map and leaves this one unchanged.
      array.dictionary = found->second;
    } else {
      array.type = field.type;
    }
    if (auto checked = read_buffers(field, array, depth); !checked) return fail(std::move(checked).error());
    return array;
  }

  bool all_nodes_used() const { return batch_.nodes() == nullptr || node_index_ == batch_.nodes()->size(); }

 private:
  // Hands out the next buffer of the batch as a view of the body and moves the cursor on. The
  // order of calls decides which field gets which buffer.
  utils::Result<std::span<const std::uint8_t>> take_buffer() {
    auto* buffers = batch_.buffers();
    if (buffers == nullptr || buffer_index_ >= buffers->size())
      return fail("record batch has fewer buffers than its fields need");
    auto buffer = element<fb::Buffer>(*buffers, buffer_index_++);
    auto offset = buffer.offset();
    auto length = buffer.length();
    auto size = static_cast<std::int64_t>(body_->size());
    // Comparing with size - offset avoids a sum that could overflow. With a body of 100 bytes,
    // offset 90 and length 20 fail because 20 is greater than 10.
    if (offset < 0 || length < 0 || offset > size || length > size - offset)
      return fail("a buffer lies outside the message body");
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body_->data()) + offset,
                                         static_cast<std::size_t>(length));
  }

  // Appends in batch order, so positions in array.buffers are fixed by the layout. The checks
  // below rely on this when they address a buffer by number.
  utils::Status take(ArrayData& array, int count) {
    for (int index = 0; index < count; ++index) {
      auto buffer = take_buffer();
      if (!buffer) return fail(std::move(buffer).error());
      array.buffers.push_back(*buffer);
    }
    return {};
  }

  // A column without nulls may leave its bitmap empty. With any nulls, 10 elements need a bitmap
  // of at least 2 bytes.
  utils::Status check_validity(const Field& field, const ArrayData& array) {
    if (array.null_count > 0 && array.buffers[0].size() < bitmap_bytes(array.length))
      return fail(fmt::format("field \"{}\" has a validity bitmap shorter than its length", field.name));
    return {};
  }

  // Requires room for length values of bit_width bits, rounded up to bytes. The product is formed
  // in 128 bits so that it cannot wrap. Ten booleans of 1 bit need 2 bytes; three values of 128
  // bits need 48.
  utils::Status check_fixed(const Field& field, const ArrayData& array, std::size_t buffer, std::uint64_t bit_width) {
    auto bits = static_cast<unsigned __int128>(array.length) * bit_width;
    if (array.buffers[buffer].size() < static_cast<std::size_t>((bits + 7) / 8))
      return fail(fmt::format("field \"{}\" has a value buffer shorter than its length", field.name));
    return {};
  }

  // Checks offsets in buffer 1, where n elements need n + 1 entries: element i spans from entry i
  // to entry i + 1. They must start at zero or above and never decrease, though the first need not
  // be zero. has_data is false for lists, whose elements live in a child array and which have no
  // buffer 2.
  template <class Offset>
  utils::Status check_offsets(const Field& field, const ArrayData& array, bool has_data) {
    const auto& offsets = array.buffers[1];
    // An empty column may omit the offsets altogether, even the single entry that n + 1 would ask
    // for.
    if (array.length == 0 && offsets.empty()) return {};
    auto needed = static_cast<unsigned __int128>(array.length + 1) * sizeof(Offset);
    if (offsets.size() < needed)
      return fail(fmt::format("field \"{}\" has an offset buffer shorter than its length", field.name));
    Offset previous = array.value<Offset>(1, 0);
    if (previous < 0) return fail(fmt::format("field \"{}\" has a negative offset", field.name));
    for (std::int64_t index = 1; index <= array.length; ++index) {
      Offset current = array.value<Offset>(1, index);
      if (current < previous) return fail(fmt::format("field \"{}\" has decreasing offsets", field.name));
      previous = current;
    }
    // After the loop, previous is the last offset and, as offsets never decrease, the largest.
    // Bounding it bounds them all, and the negative check above makes the cast exact.
    if (has_data && static_cast<std::uint64_t>(previous) > array.buffers[2].size())
      return fail(fmt::format("field \"{}\" has offsets beyond its data", field.name));
    return {};
  }

  // Children pass false for ignore_dictionary, so a dictionary-encoded child is read as indices
  // even inside a dictionary's own values.
  utils::Status read_children(const Field& field, ArrayData& array, int depth) {
    for (const auto& child : field.children) {
      auto child_array = read(child, false, depth + 1);
      if (!child_array) return fail(std::move(child_array).error());
      array.children.push_back(std::move(*child_array));
    }
    return {};
  }

  //! Takes `count` buffers, the validity bitmap first, and checks the bitmap against the length.
  utils::Status take_with_validity(const Field& field, ArrayData& array, int count) {
    if (auto ok = take(array, count); !ok) return ok;
    return check_validity(field, array);
  }

  //! A view layout: its views, then as many data buffers as the batch counts for it.
  utils::Status read_view_buffers(const Field& field, ArrayData& array) {
    auto ok = utils::Status{};
    if (ok = take_with_validity(field, array, 2); !ok) return ok;
    // Each view takes 128 bits, so 3 elements need 48 bytes in buffer 1.
    if (ok = check_fixed(field, array, 1, 128); !ok) return ok;
    auto* counts = batch_.variadic_buffer_counts();
    if (counts == nullptr || variadic_index_ >= counts->size())
      return fail(fmt::format("field \"{}\" has no count of its data buffers", field.name));
    // The counts have a cursor of their own, advanced once per view column. Skipping a column
    // would hand its count to the next one.
    auto count = element<std::int64_t>(*counts, variadic_index_++);
    if (count < 0 || count > std::numeric_limits<int>::max()) return fail("invalid count of data buffers");
    return take(array, static_cast<int>(count));
  }

  // Buffers are the type ids, one byte per element, followed in the dense form by 32-bit offsets.
  // With a validity bitmap in front, each moves up one position.
  utils::Status read_union_buffers(const Field& field, ArrayData& array, int depth) {
    auto ok = utils::Status{};
    // Unions lost their validity bitmap in metadata version 5.
    if (unions_have_validity_) {
      if (ok = take_with_validity(field, array, 1); !ok) return ok;
    } else {
      // Without a bitmap there is nothing to tell which elements are null, so the count from the
      // node is dropped.
      array.null_count = 0;
    }
    const bool dense = array.type.dense_union;
    // Index of the type id buffer: 1 behind a bitmap, otherwise 0. The dense offsets follow at
    // types + 1.
    const std::size_t types = unions_have_validity_ ? 1 : 0;
    if (ok = take(array, dense ? 2 : 1); !ok) return ok;
    if (ok = check_fixed(field, array, types, 8); !ok) return ok;
    if (dense) {
      if (ok = check_fixed(field, array, types + 1, 32); !ok) return ok;
    }
    return read_children(field, array, depth);
  }

  // Decides by array.type, not field.type, since the two differ for dictionary-encoded columns.
  // Each case must take exactly the buffers its layout has: one too many or too few would shift
  // the buffers of every later field.
  utils::Status read_buffers(const Field& field, ArrayData& array, int depth) {
    const auto& type = array.type;
    auto ok = utils::Status{};
    switch (type.id) {
      case TypeId::Null:
        return {};
      case TypeId::Bool:
        if (ok = take_with_validity(field, array, 2); !ok) return ok;
        return check_fixed(field, array, 1, 1);
      case TypeId::Int:
      case TypeId::FloatingPoint:
      case TypeId::Decimal:
      case TypeId::Date:
      case TypeId::Time:
      case TypeId::Timestamp:
      case TypeId::Duration:
      case TypeId::Interval:
      case TypeId::FixedSizeBinary:
        if (ok = take_with_validity(field, array, 2); !ok) return ok;
        // byte_width counts bytes and check_fixed wants bits, so a width of 5 is passed as 40.
        return check_fixed(field, array, 1,
                           type.id == TypeId::FixedSizeBinary ? static_cast<std::uint64_t>(type.byte_width) * 8
                                                              : static_cast<std::uint64_t>(type.bit_width));
      case TypeId::Binary:
      case TypeId::Utf8:
        // The three buffers are the bitmap, the offsets and the bytes, which check_offsets expects
        // at positions 0, 1 and 2.
        if (ok = take_with_validity(field, array, 3); !ok) return ok;
        return check_offsets<std::int32_t>(field, array, true);
      case TypeId::LargeBinary:
      case TypeId::LargeUtf8:
        if (ok = take_with_validity(field, array, 3); !ok) return ok;
        return check_offsets<std::int64_t>(field, array, true);
      case TypeId::BinaryView:
      case TypeId::Utf8View:
        return read_view_buffers(field, array);
      case TypeId::List:
      case TypeId::Map:
        if (ok = take_with_validity(field, array, 2); !ok) return ok;
        if (ok = check_offsets<std::int32_t>(field, array, false); !ok) return ok;
        return read_children(field, array, depth);
      case TypeId::LargeList:
        if (ok = take_with_validity(field, array, 2); !ok) return ok;
        if (ok = check_offsets<std::int64_t>(field, array, false); !ok) return ok;
        return read_children(field, array, depth);
      case TypeId::ListView:
      case TypeId::LargeListView:
        if (ok = take_with_validity(field, array, 3); !ok) return ok;
        return read_children(field, array, depth);
      case TypeId::FixedSizeList:
      case TypeId::Struct:
        if (ok = take_with_validity(field, array, 1); !ok) return ok;
        return read_children(field, array, depth);
      case TypeId::Union:
        return read_union_buffers(field, array, depth);
      // This layout has no buffers of its own, not even a bitmap; everything it holds lies in its
      // children.
      case TypeId::RunEndEncoded:
        return read_children(field, array, depth);
    }
    return fail(fmt::format("field \"{}\" has an unknown type", field.name));
  }

  const fb::RecordBatch& batch_;
  std::shared_ptr<const std::string> body_;
  bool unions_have_validity_;
  const std::map<std::int64_t, std::shared_ptr<const Dictionary>>& dictionaries_;
  std::uint64_t max_length_;
  // These three cursors run across all calls to read on one reader, so a new batch needs a new
  // reader.
  std::size_t node_index_ = 0;
  std::size_t buffer_index_ = 0;
  std::size_t variadic_index_ = 0;
};

}  // namespace

// Names the type alone. A list's element type and a dictionary need the whole field and are added
// by the overload below.
std::string type_name(const DataType& type) {
  switch (type.id) {
    case TypeId::Null:
      return "Null";
    case TypeId::Int:
      return int_name(type.bit_width, type.is_signed);
    case TypeId::FloatingPoint:
      return fmt::format("Float{}", type.bit_width);
    case TypeId::Binary:
      return "Binary";
    case TypeId::Utf8:
      return "Utf8";
    case TypeId::Bool:
      return "Boolean";
    case TypeId::Decimal:
      return fmt::format("Decimal{}({}, {})", type.bit_width, type.precision, type.scale);
    case TypeId::Date:
      return type.bit_width == 32 ? "Date32" : "Date64";
    case TypeId::Time:
      return fmt::format("Time{}({})", type.bit_width, unit_name(type.unit));
    case TypeId::Timestamp:
      // An empty timezone stands for none: nanoseconds without a zone give "Timestamp(Nanosecond,
      // None)", with a zone the name appears in quotes.
      if (type.timezone.empty()) return fmt::format("Timestamp({}, None)", unit_name(type.unit));
      return fmt::format("Timestamp({}, \"{}\")", unit_name(type.unit), type.timezone);
    case TypeId::Interval:
      return fmt::format("Interval({})", type.interval_unit == 0   ? "YearMonth"
                                         : type.interval_unit == 1 ? "DayTime"
                                                                   : "MonthDayNano");
    case TypeId::List:
      return "List";
    case TypeId::Struct:
      return "Struct";
    case TypeId::Union:
      return type.dense_union ? "Union(Dense)" : "Union(Sparse)";
    case TypeId::FixedSizeBinary:
      return fmt::format("FixedSizeBinary({})", type.byte_width);
    case TypeId::FixedSizeList:
      return fmt::format("FixedSizeList({})", type.byte_width);
    case TypeId::Map:
      return "Map";
    case TypeId::Duration:
      return fmt::format("Duration({})", unit_name(type.unit));
    case TypeId::LargeBinary:
      return "LargeBinary";
    case TypeId::LargeUtf8:
      return "LargeUtf8";
    case TypeId::LargeList:
      return "LargeList";
    case TypeId::RunEndEncoded:
      return "RunEndEncoded";
    case TypeId::BinaryView:
      return "BinaryView";
    case TypeId::Utf8View:
      return "Utf8View";
    case TypeId::ListView:
      return "ListView";
    case TypeId::LargeListView:
      return "LargeListView";
  }
  return "Unknown";
}

// Adds to the plain name what only the field knows. A list of 64-bit floats becomes
// "List(Float64)", nested lists recurse, and a string column with signed 32-bit dictionary indices
// becomes "Dictionary(Int32, Utf8)". A list without children keeps its plain name.
std::string type_name(const Field& field) {
  auto name = type_name(field.type);
  switch (field.type.id) {
    case TypeId::List:
    case TypeId::LargeList:
    case TypeId::ListView:
    case TypeId::LargeListView:
    case TypeId::FixedSizeList:
      if (!field.children.empty()) name = fmt::format("{}({})", name, type_name(field.children.front()));
      break;
    default:
      break;
  }
  if (field.dictionary)
    return fmt::format("Dictionary({}, {})",
                       int_name(field.dictionary->index_bit_width, field.dictionary->index_signed), name);
  return name;
}

// Widens an integer of the array's width to 64 bits, honouring its sign: the byte 200 reads as 200
// unsigned and as -56 signed. The index is not checked here, so callers must keep it within the
// array's length.
std::int64_t ArrayData::index_value(std::int64_t index) const {
  switch (type.bit_width) {
    case 8:
      return type.is_signed ? value<std::int8_t>(1, index) : value<std::uint8_t>(1, index);
    case 16:
      return type.is_signed ? value<std::int16_t>(1, index) : value<std::uint16_t>(1, index);
    case 32:
      // The cast keeps both branches from meeting in uint32, where a signed -1 would turn into
      // 4294967295. The narrower cases promote to int and need no cast.
      return type.is_signed ? value<std::int32_t>(1, index) : static_cast<std::int64_t>(value<std::uint32_t>(1, index));
    default:
      // Unsigned 64-bit values above the signed maximum come out negative, which
      // Dictionary::locate answers with null.
      return value<std::int64_t>(1, index);
  }
}

std::int64_t Dictionary::length() const {
  std::int64_t total = 0;
  for (const auto& chunk : chunks) total += chunk.length;
  return total;
}

// Treats the chunks as one run of values. With chunks of 3 and 2 values, index 4 becomes 4 - 3 = 1
// in the second chunk. An index outside the run gives null and leaves position_in_chunk untouched.
// The pointer is good only as long as this dictionary is.
const ArrayData* Dictionary::locate(std::int64_t index, std::int64_t& position_in_chunk) const {
  if (index < 0) return nullptr;
  for (const auto& chunk : chunks) {
    if (index < chunk.length) {
      position_in_chunk = index;
      return &chunk;
    }
    index -= chunk.length;
  }
  return nullptr;
}

// Handles one message. A schema or dictionary changes only the decoder's state and returns an
// empty optional; a record batch returns its data. The metadata need only live through the call,
// while the body is shared with the arrays read from it.
utils::Result<std::optional<RecordBatch>> StreamDecoder::decode(std::string_view metadata,
                                                                std::shared_ptr<const std::string> body) {
  // The flatbuffer reader needs aligned data; a header that arrives unaligned is copied once.
  std::string aligned_copy;
  if (reinterpret_cast<std::uintptr_t>(metadata.data()) % 8 != 0) {
    aligned_copy.assign(metadata);
    metadata = aligned_copy;
  }
  flatbuffers::Verifier verifier(reinterpret_cast<const std::uint8_t*>(metadata.data()), metadata.size());
  // Must pass before any field of the message is read, since the accessors follow offsets stored
  // in the bytes.
  if (!fb::VerifyMessageBuffer(verifier)) return fail("invalid Arrow IPC message header");
  const auto* message = fb::GetMessage(metadata.data());
  // The enum counts from 0 for V1, hence the + 1 in the text.
  if (message->version() < fb::MetadataVersion::V4)
    return fail(fmt::format("unsupported Arrow IPC metadata version V{}", static_cast<int>(message->version()) + 1));
  // Messages without a body may pass null; an empty string lets the size checks here and in
  // BatchReader work unchanged.
  if (!body) body = std::make_shared<const std::string>();
  if (message->body_length() < 0 || static_cast<std::uint64_t>(message->body_length()) > body->size())
    return fail("Arrow IPC message body is shorter than its header says");
  bool unions_have_validity = message->version() < fb::MetadataVersion::V5;

  switch (message->header_type()) {
    case fb::MessageHeader::Schema:
      if (auto taken = take_schema(message->header_as_Schema()); !taken) return fail(std::move(taken).error());
      return std::optional<RecordBatch>{};
    case fb::MessageHeader::DictionaryBatch:
      if (auto taken = take_dictionary(message->header_as_DictionaryBatch(), std::move(body), unions_have_validity);
          !taken)
        return fail(std::move(taken).error());
      return std::optional<RecordBatch>{};
    case fb::MessageHeader::RecordBatch: {
      auto batch = take_record_batch(message->header_as_RecordBatch(), std::move(body), unions_have_validity);
      if (!batch) return fail(std::move(batch).error());
      return std::optional<RecordBatch>{std::move(*batch)};
    }
    default:
      return fail("unsupported Arrow IPC message type");
  }
}

// Builds the whole schema before touching the decoder, so a bad schema message leaves the earlier
// state in place. A good one replaces the schema and discards all dictionaries.
utils::Status StreamDecoder::take_schema(const fb::Schema* source) {
  if (source == nullptr) return fail("Arrow IPC schema message without its header");
  if (source->endianness() != fb::Endianness::Little) return fail("big-endian Arrow data is not supported");
  auto schema = std::make_shared<Schema>();
  if (auto* fields = source->fields()) {
    for (auto* field : *fields) {
      auto read = read_field(field, 0);
      if (!read) return fail(std::move(read).error());
      schema->fields.push_back(std::move(*read));
    }
  }
  // The old entries point into the old schema, so they go before that schema is released.
  dictionary_fields_.clear();
  dictionaries_.clear();
  for (const auto& field : schema->fields) collect_dictionary_fields(field, dictionary_fields_);
  // Only the shared pointer moves; the fields stay where they are, and the addresses just
  // collected remain valid.
  schema_ = std::move(schema);
  return {};
}

utils::Status StreamDecoder::take_dictionary(const fb::DictionaryBatch* source, std::shared_ptr<const std::string> body,
                                             bool unions_have_validity) {
  if (!schema_) return fail("dictionary batch before the schema");
  if (source == nullptr) return fail("Arrow IPC dictionary batch without its header");
  auto found = dictionary_fields_.find(source->id());
  if (found == dictionary_fields_.end()) return fail(fmt::format("dictionary {} is not in the schema", source->id()));
  const auto* data = source->data();
  if (data == nullptr) return fail("dictionary batch without data");
  if (data->compression() != nullptr) return fail("compressed Arrow IPC bodies are not supported");
  // The reader sees the dictionaries received so far, so a dictionary whose values contain another
  // encoded field needs that other one sent first.
  BatchReader reader(*data, std::move(body), unions_have_validity, dictionaries_, max_values_);
  auto values = reader.read(*found->second, true, 0);
  if (!values) return fail(std::move(values).error());
  auto dictionary = std::make_shared<Dictionary>();
  auto existing = dictionaries_.find(source->id());
  // A delta starts from a copy of the existing chunks and appends to it; otherwise the new values
  // stand alone. Building a new object either way keeps batches that already share the old
  // dictionary as they were.
  if (source->is_delta() && existing != dictionaries_.end()) *dictionary = *existing->second;
  dictionary->chunks.push_back(std::move(*values));
  dictionaries_[source->id()] = std::move(dictionary);
  return {};
}

// Reads one column per schema field, all through a single reader so that its cursors carry on from
// column to column.
utils::Result<RecordBatch> StreamDecoder::take_record_batch(const fb::RecordBatch* source,
                                                            std::shared_ptr<const std::string> body,
                                                            bool unions_have_validity) {
  if (!schema_) return fail("record batch before the schema");
  if (source == nullptr) return fail("Arrow IPC record batch without its header");
  if (source->compression() != nullptr) return fail("compressed Arrow IPC bodies are not supported");
  RecordBatch batch;
  batch.schema = schema_;
  batch.length = source->length();
  if (batch.length < 0) return fail("record batch has a negative length");
  // Columns of type Null have no buffers, so the body alone does not bound the row count.
  const auto width = std::max<std::uint64_t>(schema_->fields.size(), 1);
  // Rows that still fit, counting each top-level column as one value per row. With a limit of 100,
  // 40 values used and 3 columns, (100 - 40) / 3 allows 20 rows. Taking the minimum keeps the
  // subtraction from wrapping below zero.
  const auto limit = (max_values_ - std::min(values_, max_values_)) / width;
  if (static_cast<std::uint64_t>(batch.length) > limit)
    return fail(fmt::format("the result holds more than the limit of {} values", max_values_));
  BatchReader reader(*source, std::move(body), unions_have_validity, dictionaries_, max_values_);
  batch.columns.reserve(schema_->fields.size());
  for (const auto& field : schema_->fields) {
    auto column = reader.read(field, false, 0);
    if (!column) return fail(std::move(column).error());
    // A longer column is accepted, so the batch's length, not the column's, gives the number of
    // rows.
    if (column->length < batch.length)
      return fail(fmt::format("column \"{}\" is shorter than its record batch", field.name));
    batch.columns.push_back(std::move(*column));
  }
  // Counted only once every column has been read; a failed batch uses up none of the limit.
  values_ += static_cast<std::uint64_t>(batch.length) * width;
  return batch;
}

// Returns views into `bytes`, which must outlive the messages. Each round reads a length, the
// metadata and then the body, whose size is known only from the metadata. Empty input gives an
// empty list.
utils::Result<std::vector<EncapsulatedMessage>> split_stream(std::string_view bytes) {
  std::vector<EncapsulatedMessage> messages;
  std::size_t position = 0;
  auto read_u32 = [&](std::uint32_t& value) {
    // position never passes the end, so the subtraction cannot wrap; the same holds for the checks
    // below.
    if (bytes.size() - position < 4) return false;
    std::memcpy(&value, bytes.data() + position, 4);
    position += 4;
    return true;
  };
  while (position < bytes.size()) {
    std::uint32_t length = 0;
    if (!read_u32(length)) return fail("truncated Arrow IPC stream");
    // With the marker the length is in the second word; without it, the first word already was the
    // length.
    if (length == CONTINUATION_MARKER && !read_u32(length)) return fail("truncated Arrow IPC stream");
    if (length == 0) break;  // end-of-stream marker
    if (length > bytes.size() - position) return fail("truncated Arrow IPC stream");
    auto metadata = bytes.substr(position, length);
    position += length;
    auto body_length = with_aligned(metadata, [](std::string_view aligned) -> std::int64_t {
      flatbuffers::Verifier verifier(reinterpret_cast<const std::uint8_t*>(aligned.data()), aligned.size());
      // Minus one serves as the sign of a failed check, so it is tested below before other
      // negative lengths.
      if (!fb::VerifyMessageBuffer(verifier)) return -1;
      return fb::GetMessage(aligned.data())->body_length();
    });
    if (body_length == -1) return fail("invalid Arrow IPC message header");
    if (body_length < 0 || static_cast<std::uint64_t>(body_length) > bytes.size() - position)
      return fail("truncated Arrow IPC stream");
    messages.push_back({metadata, bytes.substr(position, static_cast<std::size_t>(body_length))});
    position += static_cast<std::size_t>(body_length);
  }
  return messages;
}

// Framing is checked for the whole input first, so a truncated end fails the call before any batch
// is decoded. Any later error also drops the batches read so far.
utils::Result<std::vector<RecordBatch>> read_stream(std::string_view bytes, std::uint64_t max_values) {
  auto messages = split_stream(bytes);
  if (!messages) return fail(std::move(messages).error());
  std::vector<RecordBatch> batches;
  StreamDecoder decoder(max_values);
  for (const auto& message : *messages) {
    // Each body is copied into a string of its own, so the batches stay valid after `bytes` is
    // gone.
    auto decoded = decoder.decode(message.metadata, std::make_shared<const std::string>(message.body));
    if (!decoded) return fail(std::move(decoded).error());
    // Schema and dictionary messages give an empty optional and add nothing to the result.
    if (*decoded) batches.push_back(std::move(**decoded));
  }
  return batches;
}

}  // namespace tessaline::database::influxdb::arrow
