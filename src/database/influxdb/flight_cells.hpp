// What the two readers of a 3.x answer's Arrow batches share: the kind of each column's cells,
// its values read at their width, times as RFC 3339 texts, and the failure of a value the output
// cannot hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "database/influxdb/arrow_ipc.hpp"
#include "utils/error.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::database::influxdb {

namespace flight_cells {

// Rows of 3.x answers log as part of the 3.x driver.
inline constexpr std::string_view LOG_TARGET = "Tessaline::database::influxdb::v3_driver";

//! A timestamp as the RFC 3339 text the other generations' answers carry, nanoseconds kept.
inline char* time_text(char* at, std::int64_t nanoseconds) {
  return utils::write_rfc3339(at, utils::UtcTime(std::chrono::nanoseconds(nanoseconds)));
}

//! A value the output cannot hold (a timestamp beyond the nanosecond range, a dictionary index
//! outside its dictionary) fails the whole statement with the type's conversion text.
struct ConversionFailure {
  std::string_view type;
};

inline std::int64_t nanoseconds_per(arrow::TimeUnit unit) {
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

inline ArrowCellKind cell_kind(const arrow::DataType& type, bool dictionary_encoded) {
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

inline std::int64_t signed_value(const arrow::ArrayData& array, std::int64_t index) {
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

inline std::uint64_t unsigned_value(const arrow::ArrayData& array, std::int64_t index) {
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

//! The first cell of a column that could not be converted, and its type's text.
struct ColumnFailure {
  std::int64_t row = 0;
  std::size_t column = 0;
  std::string_view type;
};

//! The failure a reader of the cells one by one, row after row, would meet first.
inline void keep_first(std::optional<ColumnFailure>& first, const std::optional<ColumnFailure>& other) {
  if (other && (!first || std::pair(other->row, other->column) < std::pair(first->row, first->column))) first = other;
}

inline std::unexpected<utils::Error> conversion_failure(std::string_view type) {
  return std::unexpected(utils::Error::wrap("类型转换失败", utils::Error(std::string(type), utils::ErrorKind::Query))
                             .with_key("type_conversion_failed"));
}

}  // namespace flight_cells
}  // namespace tessaline::database::influxdb
