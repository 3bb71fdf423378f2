#include "database/influxdb/flight_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "database/influxdb/arrow_ipc.hpp"
#include "database/model/json_writer.hpp"
#include "utils/logger.hpp"
#include "utils/rfc3339.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::database::influxdb {

// Rows of 3.x answers log as part of the 3.x driver.
constexpr std::string_view LOG_TARGET = "Tessaline::database::influxdb::v3_driver";

namespace {

//! A timestamp as the RFC 3339 text the other generations' answers carry, nanoseconds kept.
char* time_text(char* at, std::int64_t nanoseconds) {
  return utils::write_rfc3339(at, utils::UtcTime(std::chrono::nanoseconds(nanoseconds)));
}

//! A value the output cannot hold (a timestamp beyond the nanosecond range, a dictionary index
//! outside its dictionary) fails the whole statement with the type's conversion text.
struct ConversionFailure {
  std::string_view type;
};

std::int64_t nanoseconds_per(arrow::TimeUnit unit) {
  switch (unit) {
    case arrow::TimeUnit::Second:
      return 1'000'000'000;
    case arrow::TimeUnit::Millisecond:
      return 1'000'000;
    case arrow::TimeUnit::Microsecond:
      return 1'000;
    case arrow::TimeUnit::Nanosecond:
      return 1;
  }
  return 1;
}

enum class ArrowCellKind { Bool, Signed, Unsigned, Float32, Float64, Timestamp, Utf8, Dictionary, Unsupported };

ArrowCellKind cell_kind(const arrow::DataType& type, bool dictionary_encoded) {
  if (dictionary_encoded) return ArrowCellKind::Dictionary;
  switch (type.id) {
    case arrow::TypeId::Bool:
      return ArrowCellKind::Bool;
    case arrow::TypeId::Int:
      return type.is_signed ? ArrowCellKind::Signed : ArrowCellKind::Unsigned;
    case arrow::TypeId::FloatingPoint:
      return type.bit_width == 32   ? ArrowCellKind::Float32
             : type.bit_width == 64 ? ArrowCellKind::Float64
                                    : ArrowCellKind::Unsupported;
    case arrow::TypeId::Timestamp:
      return ArrowCellKind::Timestamp;
    case arrow::TypeId::Utf8:
      return ArrowCellKind::Utf8;
    default:
      return ArrowCellKind::Unsupported;
  }
}

std::int64_t signed_value(const arrow::ArrayData& array, std::int64_t index) {
  switch (array.type.bit_width) {
    case 8:
      return array.value<std::int8_t>(1, index);
    case 16:
      return array.value<std::int16_t>(1, index);
    case 32:
      return array.value<std::int32_t>(1, index);
    default:
      return array.value<std::int64_t>(1, index);
  }
}

std::uint64_t unsigned_value(const arrow::ArrayData& array, std::int64_t index) {
  switch (array.type.bit_width) {
    case 8:
      return array.value<std::uint8_t>(1, index);
    case 16:
      return array.value<std::uint16_t>(1, index);
    case 32:
      return array.value<std::uint32_t>(1, index);
    default:
      return array.value<std::uint64_t>(1, index);
  }
}

std::string unsupported_cell(std::int64_t row) { return fmt::format("unsupported_type_{}", row); }

//! The first cell of a column that could not be converted, and its type's text.
struct ColumnFailure {
  std::int64_t row = 0;
  std::size_t column = 0;
  std::string_view type;
};

//! The failure a reader of the cells one by one, row after row, would meet first.
void keep_first(std::optional<ColumnFailure>& first, const std::optional<ColumnFailure>& other) {
  if (other && (!first || std::pair(other->row, other->column) < std::pair(first->row, first->column))) first = other;
}

//! Whether filling the column adds nothing to the store's texts (so that several threads may
//! fill parts of it at once): numbers, times, and dictionaries whose texts are stored up front.
bool fills_without_texts(ArrowCellKind kind, ArrowCellKind value_kind, bool texts_shared) {
  switch (kind) {
    case ArrowCellKind::Bool:
    case ArrowCellKind::Signed:
    case ArrowCellKind::Unsigned:
    case ArrowCellKind::Float32:
    case ArrowCellKind::Float64:
      return true;
    case ArrowCellKind::Dictionary:
      return value_kind == ArrowCellKind::Utf8
                 ? texts_shared
                 : value_kind != ArrowCellKind::Unsupported && value_kind != ArrowCellKind::Dictionary;
    default:
      return false;
  }
}

//! Fills one column of a block of rows, a column at a time so that each type's loop runs on its own.
class ColumnFiller {
 public:
  //! `shared` holds the stored texts of a dictionary's values, by index, or is empty.
  ColumnFiller(const arrow::Field& field, const arrow::ArrayData& array, RowBlock& block, std::size_t column,
               const std::vector<SharedText>& shared)
      : field_(field), array_(array), block_(block), column_(column), shared_(shared) {}

  //! Fills rows [begin, end); stops at the first cell that cannot be converted.
  std::optional<ColumnFailure> fill(std::int64_t begin, std::int64_t end) {
    const auto kind = cell_kind(field_.type, field_.dictionary.has_value());
    switch (kind) {
      case ArrowCellKind::Signed:
        switch (array_.type.bit_width) {
          case 8:
            return each(begin, end, [&](std::int64_t row) { set_int(row, array_.value<std::int8_t>(1, row)); });
          case 16:
            return each(begin, end, [&](std::int64_t row) { set_int(row, array_.value<std::int16_t>(1, row)); });
          case 32:
            return each(begin, end, [&](std::int64_t row) { set_int(row, array_.value<std::int32_t>(1, row)); });
          default:
            return each(begin, end, [&](std::int64_t row) { set_int(row, array_.value<std::int64_t>(1, row)); });
        }
      case ArrowCellKind::Float64:
        return each(begin, end, [&](std::int64_t row) { set_float(row, array_.value<double>(1, row)); });
      case ArrowCellKind::Timestamp: {
        const std::int64_t scale = nanoseconds_per(array_.type.unit);
        for (std::int64_t row = begin; row < end; ++row) {
          if (array_.is_null(row)) {
            block_.set_null(static_cast<std::size_t>(row), column_);
            continue;
          }
          std::int64_t nanoseconds = 0;
          if (__builtin_mul_overflow(array_.value<std::int64_t>(1, row), scale, &nanoseconds))
            return failure(row, "Timestamp");
          set_time(row, nanoseconds);
        }
        return std::nullopt;
      }
      case ArrowCellKind::Utf8:
        return each(begin, end, [&](std::int64_t row) {
          block_.set_text(static_cast<std::size_t>(row), column_, array_.binary_value(row));
        });
      case ArrowCellKind::Dictionary:
        return fill_dictionary(begin, end);
      case ArrowCellKind::Unsupported:
        return each(begin, end, [&](std::int64_t row) {
          warn();
          block_.set_text(static_cast<std::size_t>(row), column_, unsupported_cell(row));
        });
      default:
        return each(begin, end, [&](std::int64_t row) { set_plain(kind, array_, row, static_cast<std::size_t>(row)); });
    }
  }

 private:
  std::optional<ColumnFailure> failure(std::int64_t row, std::string_view type) const {
    return ColumnFailure{row, column_, type};
  }

  //! `set(row)` for each non-null slot, null cells for the others.
  template <class Set>
  std::optional<ColumnFailure> each(std::int64_t begin, std::int64_t end, Set set) {
    if (array_.type.id == arrow::TypeId::Null) {
      for (std::int64_t row = begin; row < end; ++row) block_.set_null(static_cast<std::size_t>(row), column_);
    } else if (array_.null_count == 0) {
      for (std::int64_t row = begin; row < end; ++row) set(row);
    } else {
      for (std::int64_t row = begin; row < end; ++row) {
        if (array_.is_null(row))
          block_.set_null(static_cast<std::size_t>(row), column_);
        else
          set(row);
      }
    }
    return std::nullopt;
  }

  void set_int(std::int64_t row, std::int64_t value) { block_.set_int(static_cast<std::size_t>(row), column_, value); }
  void set_time(std::int64_t row, std::int64_t nanoseconds) {
    char text[utils::RFC3339_BOUND];
    block_.set_text(static_cast<std::size_t>(row), column_, {text, time_text(text, nanoseconds)});
  }
  // NaN and the infinities have no JSON number; null keeps them apart from a real 0.
  void set_float(std::int64_t row, double value) {
    if (std::isfinite(value))
      block_.set_float(static_cast<std::size_t>(row), column_, value);
    else
      block_.set_null(static_cast<std::size_t>(row), column_);
  }

  //! The cell of non-null slot `index` of a plain array at block row `row`; false for a type
  //! without a JSON form. A timestamp beyond the nanosecond range fails.
  bool set_plain(ArrowCellKind kind, const arrow::ArrayData& array, std::int64_t index, std::size_t row) {
    switch (kind) {
      case ArrowCellKind::Bool:
        block_.set_bool(row, column_, array.bit(1, index));
        return true;
      case ArrowCellKind::Signed:
        block_.set_int(row, column_, signed_value(array, index));
        return true;
      case ArrowCellKind::Unsigned:
        block_.set_uint(row, column_, unsigned_value(array, index));
        return true;
      case ArrowCellKind::Float32:
        set_float(static_cast<std::int64_t>(row), static_cast<double>(array.value<float>(1, index)));
        return true;
      case ArrowCellKind::Float64:
        set_float(static_cast<std::int64_t>(row), array.value<double>(1, index));
        return true;
      case ArrowCellKind::Timestamp: {
        std::int64_t nanoseconds = 0;
        if (__builtin_mul_overflow(array.value<std::int64_t>(1, index), nanoseconds_per(array.type.unit), &nanoseconds))
          throw ConversionFailure{"Timestamp"};
        char text[utils::RFC3339_BOUND];
        block_.set_text(row, column_, {text, time_text(text, nanoseconds)});
        return true;
      }
      case ArrowCellKind::Utf8:
        block_.set_text(row, column_, array.binary_value(index));
        return true;
      default:
        return false;
    }
  }

  std::optional<ColumnFailure> fill_dictionary(std::int64_t begin, std::int64_t end) {
    const auto value_kind = cell_kind(field_.type, false);
    const auto& dictionary = *array_.dictionary;
    for (std::int64_t row = begin; row < end; ++row) {
      const auto at = static_cast<std::size_t>(row);
      if (array_.is_null(row)) {
        block_.set_null(at, column_);
        continue;
      }
      const std::int64_t index = array_.index_value(row);
      std::int64_t position = 0;
      const auto* chunk = dictionary.locate(index, position);
      if (chunk == nullptr) return failure(row, "Dictionary");
      if (chunk->is_null(position)) {
        block_.set_null(at, column_);
        continue;
      }
      if (!shared_.empty()) {
        block_.set_shared_text(at, column_, shared_[static_cast<std::size_t>(index)]);
        continue;
      }
      try {
        if (!set_plain(value_kind, *chunk, position, at)) {
          warn();
          block_.set_text(at, column_, unsupported_cell(row));
        }
      } catch (const ConversionFailure& failed) {
        return failure(row, failed.type);
      }
    }
    return std::nullopt;
  }

  void warn() {
    // One warning per column of a batch, not one per cell: a large column would flood the log.
    if (!warned_) TESSALINE_LOG_WARN("不支持的 Arrow 数据类型: {}", arrow::type_name(field_));
    warned_ = true;
  }

  const arrow::Field& field_;
  const arrow::ArrayData& array_;
  RowBlock& block_;
  std::size_t column_;
  const std::vector<SharedText>& shared_;
  bool warned_ = false;
};

//! The texts of a dictionary's values stored once for a batch, by index (nulls left empty);
//! nothing when the dictionary holds no texts or is much larger than the batch.
std::vector<SharedText> share_dictionary(const arrow::Field& field, const arrow::ArrayData& array, std::int64_t length,
                                         Rows& rows) {
  std::vector<SharedText> shared;
  if (!field.dictionary || !array.dictionary || cell_kind(field.type, false) != ArrowCellKind::Utf8) return shared;
  const auto& dictionary = *array.dictionary;
  const std::int64_t size = dictionary.length();
  if (size == 0 || size > std::max<std::int64_t>(length, 4096)) return shared;
  shared.resize(static_cast<std::size_t>(size));
  std::int64_t index = 0;
  for (const auto& chunk : dictionary.chunks)
    for (std::int64_t position = 0; position < chunk.length; ++position, ++index)
      if (!chunk.is_null(position))
        shared[static_cast<std::size_t>(index)] = rows.share_text(chunk.binary_value(position));
  return shared;
}

std::unexpected<utils::Error> conversion_failure(std::string_view type) {
  return std::unexpected(utils::Error::wrap("类型转换失败", utils::Error(std::string(type), utils::ErrorKind::Query))
                             .with_key("type_conversion_failed"));
}

// ---- rows written from the columns -------------------------------------------------------------

//! How a column's cells are written, the width and signedness settled once per batch.
enum class CellWriter : std::uint8_t {
  AllNull,
  Bool,
  I8,
  I16,
  I32,
  I64,
  U8,
  U16,
  U32,
  U64,
  F32,
  F64,
  Timestamp,
  Utf8,
  ShortUtf8,  // texts short enough for a slot, none needing escapes
  SharedText,
  Dictionary,
  Unsupported
};

CellWriter cell_writer(const arrow::Field& field, const arrow::ArrayData& array, bool shared) {
  if (array.type.id == arrow::TypeId::Null) return CellWriter::AllNull;
  switch (cell_kind(field.type, field.dictionary.has_value())) {
    case ArrowCellKind::Bool:
      return CellWriter::Bool;
    case ArrowCellKind::Signed:
      return array.type.bit_width == 8    ? CellWriter::I8
             : array.type.bit_width == 16 ? CellWriter::I16
             : array.type.bit_width == 32 ? CellWriter::I32
                                          : CellWriter::I64;
    case ArrowCellKind::Unsigned:
      return array.type.bit_width == 8    ? CellWriter::U8
             : array.type.bit_width == 16 ? CellWriter::U16
             : array.type.bit_width == 32 ? CellWriter::U32
                                          : CellWriter::U64;
    case ArrowCellKind::Float32:
      return CellWriter::F32;
    case ArrowCellKind::Float64:
      return CellWriter::F64;
    case ArrowCellKind::Timestamp:
      return CellWriter::Timestamp;
    case ArrowCellKind::Utf8:
      return CellWriter::Utf8;
    case ArrowCellKind::Dictionary:
      return shared ? CellWriter::SharedText : CellWriter::Dictionary;
    case ArrowCellKind::Unsupported:
      return CellWriter::Unsupported;
  }
  return CellWriter::Unsupported;
}

constexpr std::string_view NULL_TEXT = "null";
// A time's text with its quotes.
constexpr std::size_t TIME_BOUND = utils::RFC3339_BOUND + 2;

char* quoted_time(char* at, std::int64_t nanoseconds) {
  *at++ = '"';
  at = time_text(at, nanoseconds);
  *at++ = '"';
  return at;
}
// "\"unsupported_type_\"" and the digits of a row number.
constexpr std::size_t UNSUPPORTED_BOUND = 19 + 20;

char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

//! One batch's rows, written a row at a time from its columns, each column's way of writing and
//! room settled before the first row.
class BatchText final : public RowText {
 public:
  explicit BatchText(arrow::RecordBatch&& batch) : batch_(std::move(batch)) {
    const auto& fields = batch_.schema->fields;
    fixed_bound_ = 3 + batch_.columns.size();  // brackets, commas
    for (std::size_t index = 0; index < batch_.columns.size(); ++index) {
      const auto& array = batch_.columns[index];
      Column column{.array = &array};
      column.value_kind = cell_kind(fields[index].type, false);
      column.texts = shared_texts(fields[index], array);
      column.writer = cell_writer(fields[index], array, !column.texts.empty());
      column.scale = nanoseconds_per(array.type.unit);
      column.nullable = array.null_count != 0 && !array.buffers.empty() && !array.buffers[0].empty();
      std::size_t bound = json_cells::NUMBER_BOUND;
      switch (column.writer) {
        case CellWriter::Utf8:
          if (const auto longest = short_plain_length(array)) {
            column.writer = CellWriter::ShortUtf8;
            bound = std::max(NULL_TEXT.size(), 2 + *longest);
            break;
          }
          variable_.push_back(index);
          bound = 0;
          break;
        case CellWriter::Dictionary:
          variable_.push_back(index);
          bound = 0;
          break;
        case CellWriter::SharedText:
          bound = NULL_TEXT.size();
          for (const auto& text : column.texts) bound = std::max(bound, text.size());
          if (bound <= SLOT) {
            // Each text in a slot of its own, so that a cell is one copy of a whole slot.
            column.cells.resize(column.texts.size() * SLOT);
            for (std::size_t text = 0; text < column.texts.size(); ++text) {
              put(column.cells.data() + text * SLOT, column.texts[text]);
              column.cell_lengths.push_back(static_cast<std::uint8_t>(column.texts[text].size()));
            }
          }
          break;
        case CellWriter::Unsupported:
          bound = UNSUPPORTED_BOUND;
          break;
        case CellWriter::Timestamp:
          bound = TIME_BOUND;
          break;
        default:
          break;
      }
      fixed_bound_ += bound;
      column.slotted = column.writer != CellWriter::Utf8 && column.writer != CellWriter::Dictionary &&
                       column.writer != CellWriter::Unsupported && bound <= SLOT;
      if (column.slotted) ++slotted_;
      columns_.push_back(std::move(column));
    }
  }

  std::size_t size() const override { return static_cast<std::size_t>(batch_.length); }

  void write(std::vector<std::string>& pieces, std::size_t room) const override {
    const std::int64_t count = batch_.length;
    Scratch scratch;
    scratch.cells.resize(slotted_ * SLOT_ROWS * SLOT);
    scratch.lengths.resize(slotted_ * SLOT_ROWS);
    std::int64_t row = 0;
    while (row < count) {
      std::string piece;
      piece.reserve(room);
      // Rows whose longest text fits what is left, as the rows held as cells are cut into pieces.
      for (;;) {
        std::int64_t end = row;
        std::size_t bound = 0;
        if (variable_.empty()) {
          // Every row has the same room.
          const std::size_t free = piece.capacity() - piece.size();
          const std::size_t fit = free > SLACK ? (free - SLACK) / fixed_bound_ : 0;
          end = row + std::min(count - row, static_cast<std::int64_t>(fit));
          bound = static_cast<std::size_t>(end - row) * fixed_bound_;
        }
        while (end < count && !variable_.empty()) {
          const std::size_t next = row_bound(end);
          if (piece.size() + bound + next + SLACK > piece.capacity()) break;
          bound += next;
          ++end;
        }
        if (end == row) break;
        write_rows(piece, row, end, bound, scratch);
        row = end;
      }
      if (piece.empty()) {
        const std::size_t bound = row_bound(row);
        piece.reserve(bound + SLACK);
        write_rows(piece, row, row + 1, bound, scratch);
        ++row;
      }
      pieces.push_back(std::move(piece));
    }
  }

 private:
  // Cells of numbers, truth values and short texts are written ahead a column at a time, each in a
  // slot of its own, then copied into the rows a whole slot at a time (the room a piece keeps
  // free past its rows takes the last copy's overrun).
  static constexpr std::size_t SLOT = 32;
  static constexpr std::int64_t SLOT_ROWS = 256;
  static constexpr std::size_t SLACK = SLOT;

  struct Scratch {
    std::string text;  // one text needing escapes
    std::vector<char> cells;
    std::vector<std::uint8_t> lengths;
  };

  struct Column {
    const arrow::ArrayData* array = nullptr;
    bool slotted = false;  // written ahead, in slots
    CellWriter writer = CellWriter::Unsupported;
    ArrowCellKind value_kind = ArrowCellKind::Unsupported;
    bool nullable = false;
    std::int64_t scale = 1;
    std::vector<std::string> texts = {};  // a dictionary's values as JSON texts, by index
    std::string cells = {};               // the same texts, each in a slot, when they fit one
    std::vector<std::uint8_t> cell_lengths = {};
  };

  //! The longest text of a text column whose texts fit a slot with their quotes and need no
  //! escapes; nothing otherwise.
  std::optional<std::size_t> short_plain_length(const arrow::ArrayData& array) const {
    const std::int64_t length = batch_.length;
    if (length == 0 || array.buffers.size() < 3) return std::nullopt;
    std::int32_t longest = 0;
    for (std::int64_t row = 0; row < length; ++row)
      longest = std::max(longest, array.value<std::int32_t>(1, row + 1) - array.value<std::int32_t>(1, row));
    if (2 + static_cast<std::size_t>(longest) > SLOT) return std::nullopt;
    const auto first = array.value<std::int32_t>(1, 0);
    const auto last = array.value<std::int32_t>(1, length);
    if (!json_cells::plain(
            {reinterpret_cast<const char*>(array.buffers[2].data()) + first, static_cast<std::size_t>(last - first)}))
      return std::nullopt;
    return static_cast<std::size_t>(longest);
  }

  //! The texts of a dictionary's values written once for the batch ("null" for a null value);
  //! nothing when they are not texts or the dictionary is much larger than the batch.
  std::vector<std::string> shared_texts(const arrow::Field& field, const arrow::ArrayData& array) const {
    std::vector<std::string> texts;
    if (!field.dictionary || !array.dictionary || cell_kind(field.type, false) != ArrowCellKind::Utf8) return texts;
    const auto& dictionary = *array.dictionary;
    const std::int64_t size = dictionary.length();
    if (size == 0 || size > std::max<std::int64_t>(batch_.length, 4096)) return texts;
    texts.reserve(static_cast<std::size_t>(size));
    for (const auto& chunk : dictionary.chunks)
      for (std::int64_t position = 0; position < chunk.length; ++position) {
        if (chunk.is_null(position)) {
          texts.emplace_back(NULL_TEXT);
          continue;
        }
        std::string text;
        append_json_string(text, chunk.binary_value(position));
        texts.push_back(std::move(text));
      }
    return texts;
  }

  std::size_t row_bound(std::int64_t row) const {
    std::size_t bound = fixed_bound_;
    for (std::size_t index : variable_) {
      const auto& column = columns_[index];
      const auto& array = *column.array;
      if (column.writer == CellWriter::Utf8) {
        bound +=
            std::max(NULL_TEXT.size(), json_cells::text_bound(static_cast<std::size_t>(
                                           array.value<std::int32_t>(1, row + 1) - array.value<std::int32_t>(1, row))));
        continue;
      }
      std::int64_t position = 0;
      const auto* chunk = array.is_null(row) ? nullptr : array.dictionary->locate(array.index_value(row), position);
      if (chunk == nullptr || chunk->is_null(position)) {
        bound += NULL_TEXT.size();
      } else if (column.value_kind == ArrowCellKind::Utf8) {
        bound += json_cells::text_bound(chunk->binary_value(position).size());
      } else {
        bound += std::max(json_cells::NUMBER_BOUND, UNSUPPORTED_BOUND);
      }
    }
    return bound;
  }

  void write_rows(std::string& piece, std::int64_t begin, std::int64_t end, std::size_t bound, Scratch& scratch) const {
    const std::size_t start = piece.size();
    piece.resize_and_overwrite(start + bound + SLACK, [&](char* data, std::size_t) {
      char* at = data + start;
      for (std::int64_t first = begin; first < end; first += SLOT_ROWS) {
        const std::int64_t rows = std::min(SLOT_ROWS, end - first);
        std::size_t slot_column = 0;
        for (const auto& column : columns_)
          if (column.slotted) {
            fill_slots(column, first, rows, scratch.cells.data() + slot_column * SLOT_ROWS * SLOT,
                       scratch.lengths.data() + slot_column * SLOT_ROWS, scratch.text);
            ++slot_column;
          }
        for (std::int64_t offset = 0; offset < rows; ++offset) {
          *at++ = ',';
          *at++ = '[';
          std::size_t slot = static_cast<std::size_t>(offset);
          for (std::size_t index = 0; index < columns_.size(); ++index) {
            if (index > 0) *at++ = ',';
            const auto& column = columns_[index];
            if (!column.slotted) {
              at = write_cell(at, column, first + offset, scratch.text);
              continue;
            }
            std::memcpy(at, scratch.cells.data() + slot * SLOT, SLOT);
            at += scratch.lengths[slot];
            slot += SLOT_ROWS;
          }
          *at++ = ']';
        }
      }
      return static_cast<std::size_t>(at - data);
    });
  }

  //! Cells [first, first + rows) of a column, each in its slot, with their lengths.
  template <class Write>
  static void fill(const Column& column, std::int64_t first, std::int64_t rows, char* cells, std::uint8_t* lengths,
                   Write write) {
    for (std::int64_t offset = 0; offset < rows; ++offset) {
      char* cell = cells + static_cast<std::size_t>(offset) * SLOT;
      const std::int64_t row = first + offset;
      char* end = column.nullable && null_at(*column.array, row) ? put(cell, NULL_TEXT) : write(cell, row);
      lengths[offset] = static_cast<std::uint8_t>(end - cell);
    }
  }

  static void fill_slots(const Column& column, std::int64_t first, std::int64_t rows, char* cells,
                         std::uint8_t* lengths, std::string& scratch) {
    const auto& array = *column.array;
    switch (column.writer) {
      case CellWriter::I32:
        return fill(column, first, rows, cells, lengths, [&](char* at, std::int64_t row) {
          return json_cells::write_int(at, array.value<std::int32_t>(1, row));
        });
      case CellWriter::I64:
        return fill(column, first, rows, cells, lengths, [&](char* at, std::int64_t row) {
          return json_cells::write_int(at, array.value<std::int64_t>(1, row));
        });
      case CellWriter::U64:
        return fill(column, first, rows, cells, lengths, [&](char* at, std::int64_t row) {
          return json_cells::write_uint(at, array.value<std::uint64_t>(1, row));
        });
      case CellWriter::F64:
        return fill(column, first, rows, cells, lengths, [&](char* at, std::int64_t row) {
          return json_cells::write_double(at, array.value<double>(1, row));
        });
      case CellWriter::Timestamp: {
        const std::int64_t scale = column.scale;
        return fill(column, first, rows, cells, lengths, [&](char* at, std::int64_t row) {
          return quoted_time(at, array.value<std::int64_t>(1, row) * scale);
        });
      }
      case CellWriter::ShortUtf8: {
        const char* data = reinterpret_cast<const char*>(array.buffers[2].data());
        const char* data_end = data + array.buffers[2].size();
        return fill(column, first, rows, cells, lengths, [&](char* at, std::int64_t row) {
          const auto start = array.value<std::int32_t>(1, row);
          const auto size = static_cast<std::size_t>(array.value<std::int32_t>(1, row + 1) - start);
          *at = '"';
          // A whole slot's worth where the data reaches that far: one copy of fixed size.
          if (static_cast<std::size_t>(data_end - (data + start)) >= SLOT - 2)
            std::memcpy(at + 1, data + start, SLOT - 2);
          else
            std::memcpy(at + 1, data + start, size);
          at[1 + size] = '"';
          return at + 2 + size;
        });
      }
      case CellWriter::SharedText: {
        if (column.cells.empty())
          return fill(column, first, rows, cells, lengths, [&](char* at, std::int64_t row) {
            return put(at, column.texts[static_cast<std::size_t>(array.index_value(row))]);
          });
        const char* texts = column.cells.data();
        const std::uint8_t* text_lengths = column.cell_lengths.data();
        auto write = [&](char* at, std::size_t index) {
          std::memcpy(at, texts + index * SLOT, SLOT);
          return at + text_lengths[index];
        };
        if (array.type.bit_width == 32)
          return fill(column, first, rows, cells, lengths, [&](char* at, std::int64_t row) {
            return write(at, static_cast<std::uint32_t>(array.value<std::int32_t>(1, row)));
          });
        return fill(column, first, rows, cells, lengths, [&](char* at, std::int64_t row) {
          return write(at, static_cast<std::size_t>(array.index_value(row)));
        });
      }
      default:
        return fill(column, first, rows, cells, lengths,
                    [&](char* at, std::int64_t row) { return write_cell(at, column, row, scratch); });
    }
  }

  static bool null_at(const arrow::ArrayData& array, std::int64_t row) {
    return (array.buffers[0][static_cast<std::size_t>(row >> 3)] & (1u << (row & 7))) == 0;
  }

  static char* write_cell(char* at, const Column& column, std::int64_t row, std::string& scratch) {
    const auto& array = *column.array;
    if (column.nullable && null_at(array, row)) return put(at, NULL_TEXT);
    switch (column.writer) {
      case CellWriter::AllNull:
        return put(at, NULL_TEXT);
      case CellWriter::Bool:
        return put(at, array.bit(1, row) ? std::string_view("true") : std::string_view("false"));
      case CellWriter::I8:
        return json_cells::write_int(at, array.value<std::int8_t>(1, row));
      case CellWriter::I16:
        return json_cells::write_int(at, array.value<std::int16_t>(1, row));
      case CellWriter::I32:
        return json_cells::write_int(at, array.value<std::int32_t>(1, row));
      case CellWriter::I64:
        return json_cells::write_int(at, array.value<std::int64_t>(1, row));
      case CellWriter::U8:
        return json_cells::write_uint(at, array.value<std::uint8_t>(1, row));
      case CellWriter::U16:
        return json_cells::write_uint(at, array.value<std::uint16_t>(1, row));
      case CellWriter::U32:
        return json_cells::write_uint(at, array.value<std::uint32_t>(1, row));
      case CellWriter::U64:
        return json_cells::write_uint(at, array.value<std::uint64_t>(1, row));
      case CellWriter::F32:
        return json_cells::write_double(at, static_cast<double>(array.value<float>(1, row)));
      case CellWriter::F64:
        return json_cells::write_double(at, array.value<double>(1, row));
      case CellWriter::Timestamp:
        // Checked to fit before any row is written.
        return quoted_time(at, array.value<std::int64_t>(1, row) * column.scale);
      case CellWriter::Utf8:
      case CellWriter::ShortUtf8:
        return json_cells::write_text(at, array.binary_value(row), scratch);
      case CellWriter::SharedText:
        return put(at, column.texts[static_cast<std::size_t>(array.index_value(row))]);
      case CellWriter::Dictionary:
        return write_dictionary_cell(at, column, row, scratch);
      case CellWriter::Unsupported:
        return unsupported(at, row);
    }
    return at;
  }

  static char* unsupported(char* at, std::int64_t row) {
    at = put(at, "\"unsupported_type_");
    at = json_cells::write_int(at, row);
    *at++ = '"';
    return at;
  }

  static char* write_dictionary_cell(char* at, const Column& column, std::int64_t row, std::string& scratch) {
    std::int64_t position = 0;
    const auto* chunk = column.array->dictionary->locate(column.array->index_value(row), position);
    // Indices outside the dictionary are refused before any row is written.
    if (chunk == nullptr || chunk->is_null(position)) return put(at, NULL_TEXT);
    const auto& values = *chunk;
    switch (column.value_kind) {
      case ArrowCellKind::Bool:
        return put(at, values.bit(1, position) ? std::string_view("true") : std::string_view("false"));
      case ArrowCellKind::Signed:
        return json_cells::write_int(at, signed_value(values, position));
      case ArrowCellKind::Unsigned:
        return json_cells::write_uint(at, unsigned_value(values, position));
      case ArrowCellKind::Float32:
        return json_cells::write_double(at, static_cast<double>(values.value<float>(1, position)));
      case ArrowCellKind::Float64:
        return json_cells::write_double(at, values.value<double>(1, position));
      case ArrowCellKind::Timestamp:
        return quoted_time(at, values.value<std::int64_t>(1, position) * nanoseconds_per(values.type.unit));
      case ArrowCellKind::Utf8:
        return json_cells::write_text(at, values.binary_value(position), scratch);
      default:
        return unsupported(at, row);
    }
  }

  arrow::RecordBatch batch_;
  std::vector<Column> columns_;
  std::size_t fixed_bound_ = 0;
  std::vector<std::size_t> variable_;  // columns whose room depends on the row
  std::size_t slotted_ = 0;
};

//! A column's first cell that `append_batch` would refuse, with the same warning logged for a
//! column of a type without a JSON form.
std::optional<ColumnFailure> check_column(const arrow::Field& field, const arrow::ArrayData& array, std::size_t column,
                                          std::int64_t length) {
  auto failure = [&](std::int64_t row, std::string_view type) { return ColumnFailure{row, column, type}; };
  const auto kind = cell_kind(field.type, field.dictionary.has_value());
  const bool nullable = array.null_count != 0 && !array.buffers.empty() && !array.buffers[0].empty();
  auto present = [&](std::int64_t row) {
    return !nullable || (array.buffers[0][static_cast<std::size_t>(row >> 3)] & (1u << (row & 7))) != 0;
  };
  if (array.type.id == arrow::TypeId::Null) return std::nullopt;
  if (kind == ArrowCellKind::Timestamp) {
    const std::int64_t scale = nanoseconds_per(array.type.unit);
    if (scale == 1) return std::nullopt;
    std::int64_t scaled = 0;
    for (std::int64_t row = 0; row < length; ++row)
      if (present(row) && __builtin_mul_overflow(array.value<std::int64_t>(1, row), scale, &scaled))
        return failure(row, "Timestamp");
    return std::nullopt;
  }
  if (kind == ArrowCellKind::Unsupported) {
    for (std::int64_t row = 0; row < length; ++row)
      if (present(row)) {
        TESSALINE_LOG_WARN("不支持的 Arrow 数据类型: {}", arrow::type_name(field));
        break;
      }
    return std::nullopt;
  }
  if (kind != ArrowCellKind::Dictionary) return std::nullopt;
  const auto value_kind = cell_kind(field.type, false);
  const auto& dictionary = *array.dictionary;
  if (dictionary.chunks.size() == 1 && value_kind != ArrowCellKind::Timestamp &&
      value_kind != ArrowCellKind::Unsupported) {
    // One chunk of plain values: only the indices' range can fail.
    const std::int64_t size = dictionary.chunks.front().length;
    if (array.type.bit_width == 32 && array.type.is_signed && !nullable) {
      // The usual indices, read as they are stored.
      for (std::int64_t row = 0; row < length; ++row) {
        const std::int64_t index = array.value<std::int32_t>(1, row);
        if (index < 0 || index >= size) return failure(row, "Dictionary");
      }
      return std::nullopt;
    }
    for (std::int64_t row = 0; row < length; ++row)
      if (present(row)) {
        const std::int64_t index = array.index_value(row);
        if (index < 0 || index >= size) return failure(row, "Dictionary");
      }
    return std::nullopt;
  }
  bool warned = false;
  for (std::int64_t row = 0; row < length; ++row) {
    if (!present(row)) continue;
    std::int64_t position = 0;
    const auto* chunk = dictionary.locate(array.index_value(row), position);
    if (chunk == nullptr) return failure(row, "Dictionary");
    if (chunk->is_null(position)) continue;
    std::int64_t scaled = 0;
    if (value_kind == ArrowCellKind::Timestamp &&
        __builtin_mul_overflow(chunk->value<std::int64_t>(1, position), nanoseconds_per(chunk->type.unit), &scaled))
      return failure(row, "Timestamp");
    if (value_kind == ArrowCellKind::Unsupported && !warned) {
      TESSALINE_LOG_WARN("不支持的 Arrow 数据类型: {}", arrow::type_name(field));
      warned = true;
    }
  }
  return std::nullopt;
}

// Batches this long are filled by several threads, each a part of the rows.
constexpr std::int64_t ROWS_PER_PART = 16'384;
constexpr std::int64_t MAX_PARTS = 4;

}  // namespace

utils::Status append_batch(const arrow::RecordBatch& batch, FlightSqlResult& result) {
  const auto& fields = batch.schema->fields;
  if (result.columns.empty()) {
    for (const auto& field : fields) result.columns.push_back(field.name);
  }
  const auto first_row = result.rows.size();
  const auto length = batch.length;
  const auto width = batch.columns.size();
  auto block = result.rows.add_rows(static_cast<std::size_t>(length), width);
  std::vector<std::vector<SharedText>> shared(width);
  std::vector<std::size_t> by_parts;  // columns filled a part of the rows per thread
  std::vector<std::size_t> whole;     // columns that add texts, filled on this thread alone
  for (std::size_t column = 0; column < width; ++column) {
    const auto& field = fields[column];
    shared[column] = share_dictionary(field, batch.columns[column], length, result.rows);
    const auto kind = cell_kind(field.type, field.dictionary.has_value());
    if (fills_without_texts(kind, cell_kind(field.type, false), !shared[column].empty()))
      by_parts.push_back(column);
    else
      whole.push_back(column);
  }
  const auto parts = by_parts.empty() ? 1
                                      : std::min<std::int64_t>({MAX_PARTS, length / ROWS_PER_PART,
                                                                std::max(1u, std::thread::hardware_concurrency())});
  auto part_begin = [&](std::int64_t part) { return length * part / std::max<std::int64_t>(parts, 1); };
  auto fill_part = [&](std::int64_t part, std::optional<ColumnFailure>& failure) {
    for (std::size_t column : by_parts) {
      ColumnFiller filler(fields[column], batch.columns[column], block, column, shared[column]);
      keep_first(failure, filler.fill(part_begin(part), part_begin(part + 1)));
    }
  };
  // Filled a column at a time; the failure reported is the first in row order, as a reader of
  // the rows one by one would meet it.
  std::optional<ColumnFailure> failure;
  std::vector<std::optional<ColumnFailure>> part_failures(static_cast<std::size_t>(std::max<std::int64_t>(parts, 1)));
  std::vector<std::thread> helpers;
  for (std::int64_t part = 1; part < parts; ++part) {
    try {
      helpers.emplace_back([&, part] {
        utils::install_thread_signal_stack();
        fill_part(part, part_failures[static_cast<std::size_t>(part)]);
      });
    } catch (const std::system_error&) {
      fill_part(part, part_failures[static_cast<std::size_t>(part)]);
    }
  }
  std::exception_ptr thrown;
  try {
    for (std::size_t column : whole) {
      ColumnFiller filler(fields[column], batch.columns[column], block, column, shared[column]);
      keep_first(failure, filler.fill(0, length));
    }
    if (parts <= 1) {
      for (std::size_t column : by_parts) {
        ColumnFiller filler(fields[column], batch.columns[column], block, column, shared[column]);
        keep_first(failure, filler.fill(0, length));
      }
    } else {
      fill_part(0, part_failures[0]);
    }
  } catch (...) {
    thrown = std::current_exception();
  }
  for (auto& helper : helpers) helper.join();
  if (thrown) {
    result.rows.truncate(first_row);
    std::rethrow_exception(thrown);
  }
  for (const auto& part_failure : part_failures) keep_first(failure, part_failure);
  if (failure) {
    result.rows.truncate(first_row);
    return conversion_failure(failure->type);
  }
  return {};
}

utils::Result<std::shared_ptr<const RowText>> batch_text(arrow::RecordBatch&& batch) {
  std::optional<ColumnFailure> failure;
  const auto& fields = batch.schema->fields;
  for (std::size_t column = 0; column < batch.columns.size(); ++column)
    keep_first(failure, check_column(fields[column], batch.columns[column], column, batch.length));
  if (failure) return conversion_failure(failure->type);
  return std::make_shared<const BatchText>(std::move(batch));
}

}  // namespace tessaline::database::influxdb
