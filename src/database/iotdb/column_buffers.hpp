#pragma once
// The column buffers of an IoTDB query answer turned into rows. The server sends one time buffer
// (8-byte big-endian timestamps) and, per column, a buffer holding only that column's non-null
// values, with a bitmap (one bit per row, most significant bit first, set = a value) telling which
// rows have one. Nothing here fails: what cannot be read becomes a null cell.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/model/rows.hpp"

namespace tessaline::database::iotdb {

//! The server's data types, by their wire names.
enum class ColumnType : std::uint8_t { Boolean, Int32, Int64, Float, Double, Text, String, Blob, Date, Timestamp };

//! The type of a data-type name (compared without case), if it is one.
std::optional<ColumnType> known_column_type(std::string_view name);
//! The same, with unknown names read as text.
ColumnType column_type(std::string_view name);

//! How the columns of an answer map onto its buffers.
struct ColumnLayout {
  std::vector<ColumnType> types;          //!< one per column
  std::vector<std::size_t> buffer_index;  //!< the value buffer of each column
  bool with_time = false;                 //!< a time cell opens every row
};

//! One answer's buffers, viewed in place.
struct ColumnBuffers {
  std::string_view time;
  std::span<const std::string> values;
  std::span<const std::string> bitmaps;
};

//! Rows in `buffers`: one per timestamp, or, without timestamps, the rows of the first column.
std::size_t data_set_row_count(const ColumnLayout& layout, const ColumnBuffers& buffers);

//! Appends at most `max_rows` rows of `buffers` to `rows`; answers how many were appended.
std::size_t append_data_set_rows(const ColumnLayout& layout, const ColumnBuffers& buffers, std::size_t max_rows,
                                 Rows& rows);

// Single-value readers of the same buffers, for callers that look at one cell.

//! The 8-byte big-endian timestamps; a trailing group of fewer than 8 bytes is ignored.
std::vector<std::int64_t> parse_iotdb_timestamps(std::string_view buffer);
//! Text entry `row` of a length-prefixed buffer (each entry a 4-byte big-endian length and that many
//! UTF-8 bytes), or null; a buffer that is valid text without a leading zero byte is one text for
//! every row.
nlohmann::json decode_iotdb_text_value(std::string_view buffer, std::size_t row);
//! The 4-byte big-endian float of `row`, widened; null when short or not finite.
nlohmann::json decode_iotdb_float_value(std::string_view buffer, std::size_t row);
//! Rows a value buffer of that type holds; 0 for types without a known width.
std::size_t estimate_iotdb_row_count(std::string_view buffer, std::string_view data_type);

}  // namespace tessaline::database::iotdb
