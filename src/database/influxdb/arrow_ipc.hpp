#pragma once
// A reader of Arrow IPC streams: the schema, record batches and dictionary batches of the Arrow
// columnar format, decoded into arrays that point into the received message bodies (no copy of
// the column data). Every offset and length that comes from the peer is checked against the body
// before it is used, so a malformed message is an error, never a read out of bounds.
#include <cstdint>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::database::influxdb::arrow_fb {
struct Schema;
struct DictionaryBatch;
struct RecordBatch;
}  // namespace tessaline::database::influxdb::arrow_fb

namespace tessaline::database::influxdb::arrow {

//! The type ids of the format, in the order of its type union.
enum class TypeId : std::uint8_t {
  Null = 1,
  Int,
  FloatingPoint,
  Binary,
  Utf8,
  Bool,
  Decimal,
  Date,
  Time,
  Timestamp,
  Interval,
  List,
  Struct,
  Union,
  FixedSizeBinary,
  FixedSizeList,
  Map,
  Duration,
  LargeBinary,
  LargeUtf8,
  LargeList,
  RunEndEncoded,
  BinaryView,
  Utf8View,
  ListView,
  LargeListView,
};

enum class TimeUnit : std::uint8_t { Second, Millisecond, Microsecond, Nanosecond };

struct DataType {
  TypeId id = TypeId::Null;
  //! Int, Time, Decimal: bits per value; FloatingPoint: 16, 32 or 64; Date: 32 (days) or 64 (ms).
  int bit_width = 0;
  bool is_signed = false;            //!< Int
  int precision = 0;                 //!< Decimal
  int scale = 0;                     //!< Decimal
  TimeUnit unit = TimeUnit::Second;  //!< Time, Timestamp, Duration
  int interval_unit = 0;             //!< Interval: 0 year-month, 1 day-time, 2 month-day-nano
  std::string timezone;              //!< Timestamp; empty when the values are zone-less
  int byte_width = 0;                //!< FixedSizeBinary; FixedSizeList: list size
  bool dense_union = false;
};

//! The integer type of a dictionary-encoded field's indices, and which dictionary it refers to.
struct DictionaryEncoding {
  std::int64_t id = 0;
  int index_bit_width = 32;
  bool index_signed = true;
};

struct Field {
  std::string name;
  bool nullable = true;
  DataType type;  //!< for a dictionary-encoded field, the type of the dictionary's values
  std::optional<DictionaryEncoding> dictionary;
  std::vector<Field> children;
};

struct Schema {
  std::vector<Field> fields;
};

//! A readable name of a field's type, for messages ("UInt64", "Timestamp(Microsecond, \"UTC\")",
//! "Dictionary(Int32, Utf8)").
std::string type_name(const Field& field);
std::string type_name(const DataType& type);

struct Dictionary;

//! One column (or child array) of a batch. The spans point into a message body that `owner` keeps
//! alive. For a dictionary-encoded column the type is the index type and `dictionary` holds the values.
struct ArrayData {
  DataType type;
  std::int64_t length = 0;
  std::int64_t null_count = 0;
  std::vector<std::span<const std::uint8_t>> buffers;
  std::vector<ArrayData> children;
  std::shared_ptr<const Dictionary> dictionary;
  std::shared_ptr<const std::string> owner;

  //! A null slot; arrays of type Null are null everywhere.
  bool is_null(std::int64_t index) const {
    if (type.id == TypeId::Null) return true;
    if (null_count == 0 || buffers.empty() || buffers[0].empty()) return false;
    return (buffers[0][static_cast<std::size_t>(index >> 3)] & (1u << (index & 7))) == 0;
  }
  //! Value `index` of a fixed-width buffer (the checks at decoding guarantee it is in bounds).
  template <class T>
  T value(std::size_t buffer_index, std::int64_t index) const {
    T result;
    std::memcpy(&result, buffers[buffer_index].data() + static_cast<std::size_t>(index) * sizeof(T), sizeof(T));
    return result;
  }
  bool bit(std::size_t buffer_index, std::int64_t index) const {
    return (buffers[buffer_index][static_cast<std::size_t>(index >> 3)] & (1u << (index & 7))) != 0;
  }
  //! The bytes of value `index` of a Utf8 or Binary array (offsets checked at decoding).
  std::string_view binary_value(std::int64_t index) const {
    auto start = value<std::int32_t>(1, index);
    auto end = value<std::int32_t>(1, index + 1);
    return {reinterpret_cast<const char*>(buffers[2].data()) + start, static_cast<std::size_t>(end - start)};
  }
  std::string_view large_binary_value(std::int64_t index) const {
    auto start = value<std::int64_t>(1, index);
    auto end = value<std::int64_t>(1, index + 1);
    return {reinterpret_cast<const char*>(buffers[2].data()) + start, static_cast<std::size_t>(end - start)};
  }
  //! A dictionary index as a signed 64-bit number (unsigned 64-bit indices above 2^63 read as negative).
  std::int64_t index_value(std::int64_t index) const;
};

//! The values of one dictionary: its first batch and any delta batches appended to it.
struct Dictionary {
  std::vector<ArrayData> chunks;
  std::int64_t length() const;
  //! The chunk and the position in it of value `index`; nullptr when the index is out of range.
  const ArrayData* locate(std::int64_t index, std::int64_t& position_in_chunk) const;
};

struct RecordBatch {
  std::shared_ptr<const Schema> schema;
  std::int64_t length = 0;
  std::vector<ArrayData> columns;
};

//! Reads the messages of one stream in order. The first must be the schema; dictionary batches
//! come before the record batches that use them.
class StreamDecoder {
 public:
  //! The most values (rows times columns, a row of no columns counting as one) that the record
  //! batches of one stream may hold together unless the caller sets another limit.
  static constexpr std::uint64_t DEFAULT_MAX_VALUES = std::uint64_t{1} << 25;

  explicit StreamDecoder(std::uint64_t max_values = DEFAULT_MAX_VALUES) : max_values_(max_values) {}

  //! Decodes one message from its metadata (a flatbuffer Message) and its body. Answers the record
  //! batch when the message is one, nothing for a schema or dictionary message, or the error.
  utils::Result<std::optional<RecordBatch>> decode(std::string_view metadata, std::shared_ptr<const std::string> body);
  const std::shared_ptr<const Schema>& schema() const { return schema_; }

 private:
  utils::Status take_schema(const arrow_fb::Schema* source);
  utils::Status take_dictionary(const arrow_fb::DictionaryBatch* source, std::shared_ptr<const std::string> body,
                                bool unions_have_validity);
  utils::Result<RecordBatch> take_record_batch(const arrow_fb::RecordBatch* source,
                                               std::shared_ptr<const std::string> body, bool unions_have_validity);

  std::shared_ptr<const Schema> schema_;
  std::map<std::int64_t, const Field*> dictionary_fields_;
  std::map<std::int64_t, std::shared_ptr<const Dictionary>> dictionaries_;
  std::uint64_t max_values_;
  std::uint64_t values_ = 0;
};

//! One message of a stream: its flatbuffer metadata and its body, both inside the stream's bytes.
struct EncapsulatedMessage {
  std::string_view metadata;
  std::string_view body;
};

//! Splits the bytes of an IPC stream into its messages, up to the end-of-stream marker or the end.
utils::Result<std::vector<EncapsulatedMessage>> split_stream(std::string_view bytes);

//! Splits the bytes of an IPC stream (each message framed by an optional 0xFFFFFFFF continuation
//! marker, a 32-bit little-endian metadata length, the metadata and the body) and decodes them all.
utils::Result<std::vector<RecordBatch>> read_stream(std::string_view bytes,
                                                    std::uint64_t max_values = StreamDecoder::DEFAULT_MAX_VALUES);

}  // namespace tessaline::database::influxdb::arrow
