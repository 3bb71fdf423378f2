// A 3.x answer's Arrow batches written as the rows' JSON text, a row at a time from the columns,
// without the cells being stored first.
#include "database/influxdb/flight_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "database/influxdb/arrow_ipc.hpp"
#include "database/influxdb/flight_cells.hpp"
#include "database/model/json_writer.hpp"
#include "utils/logger.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::database::influxdb {
namespace {

using namespace flight_cells;

// ---- rows written from the columns -------------------------------------------------------------

//! How a column's cells are written, the width and signedness settled once per batch.
enum class CellWriter : std::uint8_t {
  // Chosen from the array's own type being Null, ahead of anything the field says.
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
  // A dictionary column whose values are texts, each turned into JSON once for the batch; a cell
  // is then a copy picked by index.
  SharedText,
  // The remaining dictionary columns, whose value is looked up and written anew for each cell.
  Dictionary,
  Unsupported
};

// The kind comes from the field and the width from the array. `shared` matters just for dictionary
// columns: it says that `shared_texts` gave a non-empty list, so the caller has to build that list
// before asking for the writer.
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

// Writes up to TIME_BOUND characters with no check of its own; `nanoseconds` must already be
// scaled from the column's unit, with the overflow ruled out beforehand.
char* quoted_time(char* at, std::int64_t nanoseconds) {
  *at++ = '"';
  at = time_text(at, nanoseconds);
  *at++ = '"';
  return at;
}
// "\"unsupported_type_\"" and the digits of a row number.
constexpr std::size_t UNSUPPORTED_BOUND = 19 + 20;

// Returns the position after the copied text, so that writes can be chained. Nothing is checked
// here: the room has to come from the bounds worked out before the row is written.
char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

//! One batch's rows, written a row at a time from its columns, each column's way of writing and
//! room settled before the first row.
class BatchText final : public RowText {
 public:
  // Takes the batch over, then picks each column's writer and the most characters a cell of it can
  // take. Columns with a common limit for all their cells add it to `fixed_bound_`; the others go
  // into `variable_` and are measured row by row in `row_bound`. Each Column points into
  // `batch_.columns`, so the columns must stay where they are for the life of the object.
  explicit BatchText(arrow::RecordBatch&& batch) : batch_(std::move(batch)) {
    const auto& fields = batch_.schema->fields;
    // Each row is written with a comma before it, so its frame is `,[` and `]` plus the commas
    // between cells. Four columns need 3 + 3 characters and are given 7.
    fixed_bound_ = 3 + batch_.columns.size();  // brackets, commas
    for (std::size_t index = 0; index < batch_.columns.size(); ++index) {
      const auto& array = batch_.columns[index];
      Column column{.array = &array};
      // The dictionary is left aside on purpose: this is the kind of the values behind the
      // indices, which `write_dictionary_cell` and `row_bound` switch on.
      column.value_kind = cell_kind(fields[index].type, false);
      // Must come before `cell_writer`, which chooses between SharedText and Dictionary by whether
      // this list is empty.
      column.texts = shared_texts(fields[index], array);
      column.writer = cell_writer(fields[index], array, !column.texts.empty());
      column.scale = nanoseconds_per(array.type.unit);
      // Both halves matter: `null_at` reads buffer 0 without looking whether it exists, so a
      // column counts as nullable only with nulls reported and a bitmap present.
      column.nullable = array.null_count != 0 && !array.buffers.empty() && !array.buffers[0].empty();
      // Stays in force for the writers that fall to the default case: numbers, truth values and
      // the all-null column.
      std::size_t bound = json_cells::NUMBER_BOUND;
      switch (column.writer) {
        case CellWriter::Utf8:
          if (const auto longest = short_plain_length(array)) {
            column.writer = CellWriter::ShortUtf8;
            // A null can be longer than the longest text: with texts of one character the quoted
            // form takes 3, but `null` takes 4.
            bound = std::max(NULL_TEXT.size(), 2 + *longest);
            break;
          }
          variable_.push_back(index);
          // Adds nothing to the fixed part, since `row_bound` adds this column's share for each
          // row.
          bound = 0;
          break;
        case CellWriter::Dictionary:
          variable_.push_back(index);
          bound = 0;
          break;
        case CellWriter::SharedText:
          // Starts at the length of `null` because a null index writes that even when all the
          // dictionary's texts are shorter.
          bound = NULL_TEXT.size();
          for (const auto& text : column.texts) bound = std::max(bound, text.size());
          if (bound <= SLOT) {
            // Each text in a slot of its own, so that a cell is one copy of a whole slot.
            column.cells.resize(column.texts.size() * SLOT);
            for (std::size_t text = 0; text < column.texts.size(); ++text) {
              put(column.cells.data() + text * SLOT, column.texts[text]);
              // One byte is enough for a length, as this branch is reached with texts of at most
              // 32 characters.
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
      // Utf8 and Dictionary have to be named, because their bound of 0 would pass the size test. A
      // SharedText column with a text over 32 characters fails that test and is copied cell by
      // cell in `write_cell`.
      column.slotted = column.writer != CellWriter::Utf8 && column.writer != CellWriter::Dictionary &&
                       column.writer != CellWriter::Unsupported && bound <= SLOT;
      if (column.slotted) ++slotted_;
      columns_.push_back(std::move(column));
    }
  }

  std::size_t size() const override { return static_cast<std::size_t>(batch_.length); }

  // Cuts the rows into pieces of about `room` characters. Each pass picks as many rows as surely
  // fit by their upper bounds, writes them, and then measures again from the real size, since rows
  // usually come out shorter than their bound. The working buffers are local, so the object itself
  // stays unchanged.
  void write(std::vector<std::string>& pieces, std::size_t room) const override {
    const std::int64_t count = batch_.length;
    Scratch scratch;
    // One block of 256 slots of 32 characters, 8192 in all, for each slotted column, reused for
    // every group of rows.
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
          // With 1032 characters free and a row bound of 100, (1032 - 32) / 100 gives 10 rows. The
          // divisor is at least 3, and the test against SLACK keeps the unsigned subtraction from
          // wrapping.
          const std::size_t fit = free > SLACK ? (free - SLACK) / fixed_bound_ : 0;
          end = row + std::min(count - row, static_cast<std::int64_t>(fit));
          bound = static_cast<std::size_t>(end - row) * fixed_bound_;
        }
        while (end < count && !variable_.empty()) {
          // Row bounds differ when a variable column exists, so rows are added one at a time until
          // the next one, with the slack, would pass the capacity.
          const std::size_t next = row_bound(end);
          if (piece.size() + bound + next + SLACK > piece.capacity()) break;
          bound += next;
          ++end;
        }
        // Not one more row is sure to fit, or no rows are left; either way this piece is closed.
        if (end == row) break;
        write_rows(piece, row, end, bound, scratch);
        row = end;
      }
      // A single row whose bound exceeds `room` gets a piece of its own, grown to hold it. Without
      // this step the outer loop would make no progress on such a row. Any written row leaves at
      // least `,[]`, so an empty piece means that nothing was written.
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
  // Rows are handled in groups of this many, which caps the scratch memory whatever the length of
  // the batch.
  static constexpr std::int64_t SLOT_ROWS = 256;
  // A slot copy writes 32 characters even for a cell of one, so the last cell of a piece can spill
  // up to a slot past its end.
  static constexpr std::size_t SLACK = SLOT;

  // Buffers handed down through one call of `write`, so that they are allocated once and not for
  // each group of rows.
  struct Scratch {
    std::string text;  // one text needing escapes
    std::vector<char> cells;
    std::vector<std::uint8_t> lengths;
  };

  // What the constructor settled about one column; the row loops read it and do not change it.
  struct Column {
    const arrow::ArrayData* array = nullptr;
    bool slotted = false;  // written ahead, in slots
    CellWriter writer = CellWriter::Unsupported;
    ArrowCellKind value_kind = ArrowCellKind::Unsupported;
    bool nullable = false;
    // Nanoseconds in one unit of the array's type; used by the Timestamp writer.
    std::int64_t scale = 1;
    std::vector<std::string> texts = {};  // a dictionary's values as JSON texts, by index
    std::string cells = {};               // the same texts, each in a slot, when they fit one
    // Runs parallel to `texts`: entry i is the length of the text in slot i of `cells`, and both
    // stay empty when a text is too long for a slot.
    std::vector<std::uint8_t> cell_lengths = {};
  };

  //! The longest text of a text column whose texts fit a slot with their quotes and need no
  //! escapes; nothing otherwise.
  std::optional<std::size_t> short_plain_length(const arrow::ArrayData& array) const {
    // Works from the offsets in buffer 1, where row r's text runs from offset r to offset r + 1; n
    // rows therefore have n + 1 offsets.
    const std::int64_t length = batch_.length;
    // Without rows or a data buffer there is nothing to measure, and the column stays with the
    // Utf8 writer.
    if (length == 0 || array.buffers.size() < 3) return std::nullopt;
    std::int32_t longest = 0;
    for (std::int64_t row = 0; row < length; ++row)
      longest = std::max(longest, array.value<std::int32_t>(1, row + 1) - array.value<std::int32_t>(1, row));
    // The quotes count: a longest text of 30 characters just fills a slot, one of 31 sends the
    // whole column back to the Utf8 writer.
    if (2 + static_cast<std::size_t>(longest) > SLOT) return std::nullopt;
    const auto first = array.value<std::int32_t>(1, 0);
    const auto last = array.value<std::int32_t>(1, length);
    // The texts lie end to end, so one look at the characters from the first offset to the last
    // covers all rows at once. A single character needing an escape rules out the fast way for the
    // column.
    if (!json_cells::plain(
            {reinterpret_cast<const char*>(array.buffers[2].data()) + first, static_cast<std::size_t>(last - first)}))
      return std::nullopt;
    return static_cast<std::size_t>(longest);
  }

  //! The texts of a dictionary's values written once for the batch ("null" for a null value);
  //! nothing when they are not texts or the dictionary is much larger than the batch.
  std::vector<std::string> shared_texts(const arrow::Field& field, const arrow::ArrayData& array) const {
    // An empty result is the signal for per-cell writing; a dictionary without values gives the
    // same answer.
    std::vector<std::string> texts;
    if (!field.dictionary || !array.dictionary || cell_kind(field.type, false) != ArrowCellKind::Utf8) return texts;
    const auto& dictionary = *array.dictionary;
    const std::int64_t size = dictionary.length();
    // Writing out every value pays off only if enough cells use them. A batch of 100 rows accepts
    // up to 4096 values, and one of 10,000 rows up to 10,000.
    if (size == 0 || size > std::max<std::int64_t>(batch_.length, 4096)) return texts;
    texts.reserve(static_cast<std::size_t>(size));
    // The chunks are walked in order into one flat list, so a cell's index can be used directly
    // without finding its chunk.
    for (const auto& chunk : dictionary.chunks)
      for (std::int64_t position = 0; position < chunk.length; ++position) {
        if (chunk.is_null(position)) {
          // Null values keep their place in the list, otherwise all later indices would point at
          // the wrong text.
          texts.emplace_back(NULL_TEXT);
          continue;
        }
        std::string text;
        append_json_string(text, chunk.binary_value(position));
        texts.push_back(std::move(text));
      }
    return texts;
  }

  // An upper limit for one row's text, not its exact length: the fixed part plus each variable
  // column's share. `write_rows` relies on it for its room, so a new way of writing a variable
  // column needs its limit here too.
  std::size_t row_bound(std::int64_t row) const {
    std::size_t bound = fixed_bound_;
    for (std::size_t index : variable_) {
      const auto& column = columns_[index];
      const auto& array = *column.array;
      if (column.writer == CellWriter::Utf8) {
        // The offsets give the unescaped length and `text_bound` turns it into the room needed;
        // the maximum covers a null row, whose text is usually empty.
        bound +=
            std::max(NULL_TEXT.size(), json_cells::text_bound(static_cast<std::size_t>(
                                           array.value<std::int32_t>(1, row + 1) - array.value<std::int32_t>(1, row))));
        continue;
      }
      std::int64_t position = 0;
      // A null row's index is not looked up, as its stored value need not mean anything.
      const auto* chunk = array.is_null(row) ? nullptr : array.dictionary->locate(array.index_value(row), position);
      if (chunk == nullptr || chunk->is_null(position)) {
        bound += NULL_TEXT.size();
      } else if (column.value_kind == ArrowCellKind::Utf8) {
        bound += json_cells::text_bound(chunk->binary_value(position).size());
      } else {
        // Values other than texts share one limit, the larger of a number's and that of the
        // `unsupported_type_` text.
        bound += std::max(json_cells::NUMBER_BOUND, UNSUPPORTED_BOUND);
      }
    }
    return bound;
  }

  // Appends rows [begin, end) to the piece. `bound` must be at least the sum of their row bounds,
  // because nothing below checks the room. In each group the slotted columns are filled first,
  // column by column, and then the rows are put together from the slots and the remaining cells.
  void write_rows(std::string& piece, std::int64_t begin, std::int64_t end, std::size_t bound, Scratch& scratch) const {
    const std::size_t start = piece.size();
    // Asks for the upper limit plus the slack without filling it first; the count returned at the
    // end becomes the real size, which drops the unused tail.
    piece.resize_and_overwrite(start + bound + SLACK, [&](char* data, std::size_t) {
      char* at = data + start;
      for (std::int64_t first = begin; first < end; first += SLOT_ROWS) {
        // The last group may be shorter than 256; the slots past `rows` then hold old cells that
        // are not read.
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
          // Slots lie column after column, 256 apart, so a row's cell in the next slotted column
          // is found by adding SLOT_ROWS. Row 5 of a group has slot 5 in the first slotted column
          // and slot 261 in the second, which starts at byte 8352.
          std::size_t slot = static_cast<std::size_t>(offset);
          for (std::size_t index = 0; index < columns_.size(); ++index) {
            if (index > 0) *at++ = ',';
            const auto& column = columns_[index];
            if (!column.slotted) {
              at = write_cell(at, column, first + offset, scratch.text);
              continue;
            }
            // Copies the whole slot but advances by the cell's real length, so the next character
            // written covers the surplus. A copy of fixed size avoids a length-dependent one for
            // each cell.
            std::memcpy(at, scratch.cells.data() + slot * SLOT, SLOT);
            at += scratch.lengths[slot];
            // Moves on for slotted columns alone; the `continue` above leaves it untouched,
            // matching `slot_column` in the filling loop.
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
      // Nulls are settled here for all writers, so the `write` callbacks see rows with a value and
      // need no test of their own.
      char* end = column.nullable && null_at(*column.array, row) ? put(cell, NULL_TEXT) : write(cell, row);
      // Fits a byte because a slotted column's cells are at most 32 characters long.
      lengths[offset] = static_cast<std::uint8_t>(end - cell);
    }
  }

  // The switch is made once per column and group, so the common types run a loop with a fixed
  // reader; the less common ones go through `write_cell`, which switches again for each cell.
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
        // The end of the buffer decides how far a fixed-size copy may read, which can be past the
        // end of the row's own text.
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
          // Placed after the copy because a full copy of 30 characters may have put part of the
          // next text here. The opening quote and those 30 end at character 31, inside the slot.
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
        // Indices of 32 bits are read directly. Going through a signed read and a cast to unsigned
        // gives the right index for both signednesses, since `check_column` has already refused
        // negative ones.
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

  // The bitmap holds one bit per row, lowest bit first, and a set bit means a value is present.
  // Row 10 is bit 2 of byte 1. Call it only for a column marked nullable.
  static bool null_at(const arrow::ArrayData& array, std::int64_t row) {
    return (array.buffers[0][static_cast<std::size_t>(row >> 3)] & (1u << (row & 7))) == 0;
  }

  // Writes one cell for a column that is not slotted, and for the slotted types without a loop of
  // their own in `fill_slots`. The null test is made first, because the value stored under a null
  // row is not to be used.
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
        // `scratch` serves texts that need escapes; it is shared by all cells, so its content does
        // not outlast the call.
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

  // The text carries the row's number within the batch: row 12 gives `"unsupported_type_12"`. The
  // longest case is what UNSUPPORTED_BOUND allows for.
  static char* unsupported(char* at, std::int64_t row) {
    at = put(at, "\"unsupported_type_");
    at = json_cells::write_int(at, row);
    *at++ = '"';
    return at;
  }

  static char* write_dictionary_cell(char* at, const Column& column, std::int64_t row, std::string& scratch) {
    std::int64_t position = 0;
    // `locate` gives the chunk and sets `position` to the place within it, so the reads below use
    // `position` and not the row.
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
        // The unit is taken from the chunk that holds the value; the column's `scale` comes from
        // the index array's type and does not apply here.
        return quoted_time(at, values.value<std::int64_t>(1, position) * nanoseconds_per(values.type.unit));
      case ArrowCellKind::Utf8:
        return json_cells::write_text(at, values.binary_value(position), scratch);
      default:
        // Numbered by the row, not by the place in the dictionary, so equal indices in different
        // rows give different texts.
        return unsupported(at, row);
    }
  }

  // Owns the buffers that the columns' `array` pointers lead to.
  arrow::RecordBatch batch_;
  std::vector<Column> columns_;
  // The most characters a row can take apart from its variable columns; with none of those, the
  // limit for any row.
  std::size_t fixed_bound_ = 0;
  std::vector<std::size_t> variable_;  // columns whose room depends on the row
  // Sizes the scratch buffers in `write`.
  std::size_t slotted_ = 0;
};

//! A column's first cell that `append_batch` would refuse, with the same warning logged for a
//! column of a type without a JSON form.
std::optional<ColumnFailure> check_column(const arrow::Field& field, const arrow::ArrayData& array, std::size_t column,
                                          std::int64_t length) {
  // The type text is a literal at each call, so the view kept in the failure stays valid after the
  // check.
  auto failure = [&](std::int64_t row, std::string_view type) { return ColumnFailure{row, column, type}; };
  const auto kind = cell_kind(field.type, field.dictionary.has_value());
  // The same test as in BatchText's constructor; the two have to agree on which rows are null, or
  // a value could be written that was not checked.
  const bool nullable = array.null_count != 0 && !array.buffers.empty() && !array.buffers[0].empty();
  auto present = [&](std::int64_t row) {
    return !nullable || (array.buffers[0][static_cast<std::size_t>(row >> 3)] & (1u << (row & 7))) != 0;
  };
  if (array.type.id == arrow::TypeId::Null) return std::nullopt;
  if (kind == ArrowCellKind::Timestamp) {
    const std::int64_t scale = nanoseconds_per(array.type.unit);
    // Nanoseconds are multiplied by 1 and cannot overflow, so the column need not be read.
    if (scale == 1) return std::nullopt;
    std::int64_t scaled = 0;
    // In seconds the largest value that fits is 9,223,372,036; one more overflows 64 bits when
    // multiplied by 1,000,000,000. Null rows are passed over, as their stored value is not
    // written.
    for (std::int64_t row = 0; row < length; ++row)
      if (present(row) && __builtin_mul_overflow(array.value<std::int64_t>(1, row), scale, &scaled))
        return failure(row, "Timestamp");
    return std::nullopt;
  }
  if (kind == ArrowCellKind::Unsupported) {
    // Such a column does not fail the statement. The warning comes once, at the first row with a
    // value, and a column of nulls logs nothing.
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
  // Timestamps need their scaling checked and unsupported values their warning, so both take the
  // general loop below even with a single chunk.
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
  // The general loop looks at each value behind an index. A null value in the dictionary is
  // written as `null`, so it neither fails nor counts towards the warning.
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

}  // namespace

// The one way to a BatchText: all columns are checked first, because the writers multiply times
// and follow indices without testing them again. On a failure the batch is left unmoved.
utils::Result<std::shared_ptr<const RowText>> batch_text(arrow::RecordBatch&& batch) {
  std::optional<ColumnFailure> failure;
  const auto& fields = batch.schema->fields;
  // Later columns are still checked after a failure, since they may fail at an earlier row. If
  // column 0 fails at row 7 and column 2 at row 3, the error names column 2's type.
  for (std::size_t column = 0; column < batch.columns.size(); ++column)
    keep_first(failure, check_column(fields[column], batch.columns[column], column, batch.length));
  if (failure) return conversion_failure(failure->type);
  return std::make_shared<const BatchText>(std::move(batch));
}

}  // namespace tessaline::database::influxdb
