/*
 * Decodes the binary column buffers of an IoTDB answer into rows of typed cells.
 * append_data_set_rows first settles the number of rows, then gives each column a ColumnCursor and
 * asks every cursor for one cell per row. Because null rows take no bytes in a value buffer, a
 * cursor's position depends on the rows before it, and rows must be read once each in ascending
 * order. Unreadable data becomes a null cell and does not stop the other columns. The functions at
 * the end read a single value or count entries straight from a buffer, without cursors.
 */
#include "database/iotdb/column_buffers.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "utils/utf8.hpp"

namespace tessaline::database::iotdb {
namespace {

// Longer entries are not text a listing or a grid can show; the single-value reader refuses them.
constexpr std::int64_t MAX_TEXT_ENTRY = 1 << 20;

// Copies the bytes because `at` may not be aligned for a direct read, then swaps them from the
// wire's big-endian order to that of a little-endian host: 00 00 01 00 reads as 256. The caller
// makes sure four bytes are there.
std::uint32_t read_u32(const char* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return __builtin_bswap32(value);
}
std::uint64_t read_u64(const char* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return __builtin_bswap64(value);
}

// The text is valid when its valid prefix reaches the end. Empty text is valid too.
bool valid_utf8(std::string_view text) { return utils::valid_utf8_prefix(text) == text.size(); }

//! A yyyymmdd date as "yyyy-mm-dd"; other numbers stay numbers.
void add_date(std::int32_t value, Rows& rows) {
  // Splits the digits by division: 20240307 gives year 2024, month 20240307 / 100 % 100 = 3 and
  // day 7, written as "2024-03-07".
  const int year = value / 10000, month = value / 100 % 100, day = value % 100;
  if (value > 0 && year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= 31)
    rows.add_text(fmt::format("{:04}-{:02}-{:02}", year, month, day));
  else
    rows.add_int(value);
}

//! NaN and the infinities as the server writes them: JSON has no number for them, and null would
//! read as a value that is not there.
std::string_view non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "Infinity" : "-Infinity";
}

// Floats arrive here already widened to double, so both real types share one rule for values that
// are not finite.
void add_real(double value, Rows& rows) {
  if (std::isfinite(value))
    rows.add_float(value);
  else
    rows.add_text(non_finite_text(value));
}

// Two hex digits per byte: the bytes 0A FF become "0x0aff" and an empty value becomes "0x". The
// unsigned loop variable keeps the shift from giving a negative index for bytes above 127.
void add_hex(std::string_view bytes, Rows& rows) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text = "0x";
  text.reserve(2 + bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text.push_back(DIGITS[byte >> 4]);
    text.push_back(DIGITS[byte & 15]);
  }
  rows.add_text(text);
}

//! One column's walk through its buffer: every non-null row takes the next value.
struct ColumnCursor {
  ColumnType type;
  std::string_view buffer;
  std::string_view bitmap;
  // Never goes past buffer.size(), which keeps the subtraction in take from wrapping round.
  std::size_t offset = 0;

  // Row 10 is looked up in byte 1 with mask 0x80 >> 2 = 0x20. Without a bitmap, or for a row
  // beyond its end, the row counts as having a value.
  bool has_value(std::size_t row) const {
    if (bitmap.empty() || row / 8 >= bitmap.size()) return true;
    return (static_cast<unsigned char>(bitmap[row / 8]) & (0x80u >> (row % 8))) != 0;
  }

  //! The next `width` bytes, or nullptr when the buffer ends first (the rest of the column is then null).
  const char* take(std::size_t width) {
    if (buffer.size() - offset < width) {
      // Moving to the end makes the following reads fail as well. Otherwise a shorter read could
      // pick up the leftover bytes as a value of its own.
      offset = buffer.size();
      return nullptr;
    }
    const char* at = buffer.data() + offset;
    offset += width;
    return at;
  }

  // Adds exactly one cell on every path, which keeps the columns of a row lined up. A null row
  // returns before anything is taken, so the next value stays in place for the next row with a
  // value.
  void append(std::size_t row, Rows& rows) {
    if (!has_value(row)) {
      rows.add_null();
      return;
    }
    switch (type) {
      case ColumnType::Boolean:
        if (const char* at = take(1)) return rows.add_bool(*at != 0);
        break;
      case ColumnType::Int32:
        if (const char* at = take(4)) return rows.add_int(static_cast<std::int32_t>(read_u32(at)));
        break;
      case ColumnType::Date:
        if (const char* at = take(4)) return add_date(static_cast<std::int32_t>(read_u32(at)), rows);
        break;
      case ColumnType::Int64:
      case ColumnType::Timestamp:
        if (const char* at = take(8)) return rows.add_int(static_cast<std::int64_t>(read_u64(at)));
        break;
      case ColumnType::Float:
        if (const char* at = take(4)) return add_real(std::bit_cast<float>(read_u32(at)), rows);
        break;
      case ColumnType::Double:
        if (const char* at = take(8)) return add_real(std::bit_cast<double>(read_u64(at)), rows);
        break;
      case ColumnType::Text:
      case ColumnType::String:
      case ColumnType::Blob:
        if (const char* at = take(4)) {
          const auto length = static_cast<std::int32_t>(read_u32(at));
          // A negative length leaves no way to find the next entry, so the cursor jumps to the end
          // and the rest of the column turns null.
          const char* bytes = length >= 0 ? take(static_cast<std::size_t>(length)) : (offset = buffer.size(), nullptr);
          if (bytes) {
            std::string_view value(bytes, static_cast<std::size_t>(length));
            if (type == ColumnType::Blob) return add_hex(value, rows);
            // Text that is not valid UTF-8 becomes null, but its bytes are already taken, so the
            // following rows still read correctly.
            if (valid_utf8(value)) return rows.add_text(value);
          }
        }
        break;
    }
    // Reached when the buffer ran out, a length was negative or text was not valid.
    rows.add_null();
  }
};

}  // namespace

// Raises just the ASCII letters of `name`, so "int32" matches "INT32" whatever the locale. The
// names compared with it below must therefore be in capitals.
std::optional<ColumnType> known_column_type(std::string_view name) {
  auto is = [&](std::string_view wanted) {
    if (name.size() != wanted.size()) return false;
    for (std::size_t index = 0; index < name.size(); ++index) {
      char c = name[index];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != wanted[index]) return false;
    }
    return true;
  };
  if (is("BOOLEAN")) return ColumnType::Boolean;
  if (is("INT32")) return ColumnType::Int32;
  if (is("INT64")) return ColumnType::Int64;
  if (is("FLOAT")) return ColumnType::Float;
  if (is("DOUBLE")) return ColumnType::Double;
  if (is("STRING")) return ColumnType::String;
  if (is("BLOB")) return ColumnType::Blob;
  if (is("DATE")) return ColumnType::Date;
  if (is("TIMESTAMP")) return ColumnType::Timestamp;
  if (is("TEXT")) return ColumnType::Text;
  return std::nullopt;
}

ColumnType column_type(std::string_view name) { return known_column_type(name).value_or(ColumnType::Text); }

std::size_t data_set_row_count(const ColumnLayout& layout, const ColumnBuffers& buffers) {
  // Timestamps decide the count when there is at least one: 24 bytes mean 3 rows, whatever the
  // columns hold.
  if (buffers.time.size() >= 8) return buffers.time.size() / 8;
  if (layout.types.empty() || layout.buffer_index.empty() || layout.buffer_index[0] >= buffers.values.size()) return 0;
  const std::string_view first = buffers.values[layout.buffer_index[0]];
  switch (layout.types[0]) {
    case ColumnType::Boolean:
      return first.size();
    case ColumnType::Int32:
    case ColumnType::Date:
    case ColumnType::Float:
      return first.size() / 4;
    case ColumnType::Int64:
    case ColumnType::Timestamp:
    case ColumnType::Double:
      return first.size() / 8;
    default:
      // Text, strings and blobs share the length-prefixed form, so all three are counted as
      // "TEXT". Passing a blob's own type name would count 0.
      return estimate_iotdb_row_count(first, "TEXT");
  }
}

// Rows go behind those already in `rows`. The cursors view the buffers without copying, so the
// buffers must outlive the call.
std::size_t append_data_set_rows(const ColumnLayout& layout, const ColumnBuffers& buffers, std::size_t max_rows,
                                 Rows& rows) {
  const std::size_t row_count = std::min(data_set_row_count(layout, buffers), max_rows);
  const std::size_t timestamps = buffers.time.size() / 8;
  std::vector<ColumnCursor> cursors;
  cursors.reserve(layout.types.size());
  for (std::size_t column = 0; column < layout.types.size(); ++column) {
    // A column without an entry in buffer_index uses the buffer at its own position. If that
    // buffer does not exist, the cursor keeps an empty view and its cells come out null.
    const std::size_t buffer = column < layout.buffer_index.size() ? layout.buffer_index[column] : column;
    ColumnCursor cursor{.type = layout.types[column]};
    if (buffer < buffers.values.size()) cursor.buffer = buffers.values[buffer];
    if (buffer < buffers.bitmaps.size()) cursor.bitmap = buffers.bitmaps[buffer];
    cursors.push_back(cursor);
  }
  rows.reserve(rows.size() + row_count, rows.cell_count() + row_count * (cursors.size() + (layout.with_time ? 1 : 0)));
  for (std::size_t row = 0; row < row_count; ++row) {
    if (layout.with_time) {
      // Timestamps can be fewer than the rows when the count came from the first column; such rows
      // open with a null, so the cells after it keep their places.
      if (row < timestamps)
        rows.add_int(static_cast<std::int64_t>(read_u64(buffers.time.data() + row * 8)));
      else
        rows.add_null();
    }
    for (auto& cursor : cursors) cursor.append(row, rows);
    rows.end_row();
  }
  return row_count;
}

std::vector<std::int64_t> parse_iotdb_timestamps(std::string_view buffer) {
  std::vector<std::int64_t> timestamps(buffer.size() / 8);
  for (std::size_t index = 0; index < timestamps.size(); ++index)
    timestamps[index] = static_cast<std::int64_t>(read_u64(buffer.data() + index * 8));
  return timestamps;
}

nlohmann::json decode_iotdb_text_value(std::string_view buffer, std::size_t row) {
  if (buffer.empty()) return nullptr;
  // Plain text is tried first. A length prefix below 2^24 starts with a zero byte, so a zero at
  // position 0 leads on to the prefixed walk, while a later zero ends the plain text there.
  if (valid_utf8(buffer)) {
    const auto zero = buffer.find('\0');
    if (zero == std::string_view::npos) return std::string(buffer);
    if (zero > 0) return std::string(buffer.substr(0, zero));
  }
  const auto limit = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), MAX_TEXT_ENTRY);
  std::size_t offset = 0;
  // Walks over the entries before `row`. For 00 00 00 02 68 69, row 0 gives "hi"; row 1 finds no
  // bytes left at offset 6 and gives null. Each step moves at least four bytes, so the loop ends.
  for (std::size_t entry = 0;; ++entry) {
    if (buffer.size() - offset < 4) return nullptr;
    const std::int64_t length = static_cast<std::int32_t>(read_u32(buffer.data() + offset));
    if (length < 0 || length > limit) return nullptr;
    if (entry == row) {
      if (offset + 4 + static_cast<std::size_t>(length) > buffer.size()) return nullptr;
      auto text = buffer.substr(offset + 4, static_cast<std::size_t>(length));
      if (!valid_utf8(text)) return nullptr;
      return std::string(text);
    }
    offset += 4 + static_cast<std::size_t>(length);
    // Stops before the next pass, where subtracting an offset beyond the end would wrap to a huge
    // number.
    if (offset > buffer.size()) return nullptr;
  }
}

nlohmann::json decode_iotdb_float_value(std::string_view buffer, std::size_t row) {
  // The division drops a partial value at the end: 10 bytes hold rows 0 and 1.
  if (row >= buffer.size() / 4) return nullptr;
  const double value = std::bit_cast<float>(read_u32(buffer.data() + row * 4));
  if (!std::isfinite(value)) return std::string(non_finite_text(value));
  return value;
}

std::size_t estimate_iotdb_row_count(std::string_view buffer, std::string_view data_type) {
  // An unknown name is treated as a blob here and counts 0, unlike column_type, which reads it as
  // text.
  switch (known_column_type(data_type).value_or(ColumnType::Blob)) {
    case ColumnType::Int32:
    case ColumnType::Float:
      return buffer.size() / 4;
    case ColumnType::Int64:
    case ColumnType::Double:
      return buffer.size() / 8;
    case ColumnType::Boolean:
      return buffer.size();
    case ColumnType::Text:
    case ColumnType::String: {
      std::size_t count = 0, offset = 0;
      while (buffer.size() - offset >= 4) {
        const std::int64_t length = static_cast<std::int32_t>(read_u32(buffer.data() + offset));
        if (length < 0) break;  // a negative length would walk backwards for ever
        // Counts an entry once its length is readable, even if its bytes are cut short; append
        // then gives that row a null cell.
        ++count;
        const std::size_t next = offset + 4 + static_cast<std::size_t>(length);
        // Leaves when fewer than four bytes follow, so `offset` stays inside the buffer and the
        // subtraction in the loop condition cannot wrap.
        if (next >= buffer.size() || next + 4 > buffer.size()) break;
        offset = next;
      }
      return count;
    }
    default:
      return 0;
  }
}

}  // namespace tessaline::database::iotdb
