#include "database/influxdb/flight_rows.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "database/influxdb/arrow_ipc.hpp"
#include "utils/logger.hpp"

namespace tessaline::database::influxdb {

// Rows of 3.x answers log as part of the 3.x driver.
constexpr std::string_view LOG_TARGET = "Tessaline::database::influxdb::v3_driver";

namespace {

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

// NaN and the infinities have no JSON number; null keeps them apart from a real 0.
void add_float_cell(Rows& rows, double value) {
  if (std::isfinite(value))
    rows.add_float(value);
  else
    rows.add_null();
}

//! Adds the cell of a non-null slot of a plain (not dictionary-encoded) array; false for a type
//! without a JSON form.
bool add_plain_cell(Rows& rows, ArrowCellKind kind, const arrow::ArrayData& array, std::int64_t index) {
  switch (kind) {
    case ArrowCellKind::Bool:
      rows.add_bool(array.bit(1, index));
      return true;
    case ArrowCellKind::Signed:
      rows.add_int(signed_value(array, index));
      return true;
    case ArrowCellKind::Unsigned:
      rows.add_uint(unsigned_value(array, index));
      return true;
    case ArrowCellKind::Float32:
      add_float_cell(rows, static_cast<double>(array.value<float>(1, index)));
      return true;
    case ArrowCellKind::Float64:
      add_float_cell(rows, array.value<double>(1, index));
      return true;
    case ArrowCellKind::Timestamp: {
      std::int64_t nanoseconds = 0;
      if (__builtin_mul_overflow(array.value<std::int64_t>(1, index), nanoseconds_per(array.type.unit), &nanoseconds))
        throw ConversionFailure{"Timestamp"};
      rows.add_int(nanoseconds);
      return true;
    }
    case ArrowCellKind::Utf8:
      rows.add_text(array.binary_value(index));
      return true;
    default:
      return false;
  }
}

std::string unsupported_cell(std::int64_t row) { return fmt::format("unsupported_type_{}", row); }

struct ColumnReader {
  const arrow::Field* field;
  const arrow::ArrayData* array;
  ArrowCellKind kind;
  ArrowCellKind value_kind;  // of a dictionary's values
  bool warned = false;

  void warn() {
    // One warning per column of a batch, not one per cell: a large column would flood the log.
    if (!warned) TESSALINE_LOG_WARN("不支持的 Arrow 数据类型: {}", arrow::type_name(*field));
    warned = true;
  }

  void add(Rows& rows, std::int64_t row) {
    if (array->is_null(row)) {
      rows.add_null();
      return;
    }
    switch (kind) {
      case ArrowCellKind::Signed:
        rows.add_int(signed_value(*array, row));
        return;
      case ArrowCellKind::Float64:
        add_float_cell(rows, array->value<double>(1, row));
        return;
      case ArrowCellKind::Dictionary: {
        std::int64_t position = 0;
        const auto* chunk = array->dictionary->locate(array->index_value(row), position);
        if (chunk == nullptr) throw ConversionFailure{"Dictionary"};
        if (chunk->is_null(position)) {
          rows.add_null();
          return;
        }
        if (!add_plain_cell(rows, value_kind, *chunk, position)) {
          warn();
          rows.add_text(unsupported_cell(row));
        }
        return;
      }
      case ArrowCellKind::Unsupported:
        warn();
        rows.add_text(unsupported_cell(row));
        return;
      default:
        add_plain_cell(rows, kind, *array, row);
        return;
    }
  }
};

}  // namespace

utils::Status append_batch(const arrow::RecordBatch& batch, FlightSqlResult& result) {
  const auto& fields = batch.schema->fields;
  if (result.columns.empty()) {
    for (const auto& field : fields) result.columns.push_back(field.name);
  }
  const auto first_row = result.rows.size();
  const auto length = batch.length;
  const auto width = batch.columns.size();
  std::vector<ColumnReader> readers;
  readers.reserve(width);
  for (std::size_t column = 0; column < width; ++column) {
    const auto& field = fields[column];
    readers.push_back(ColumnReader{.field = &field,
                                   .array = &batch.columns[column],
                                   .kind = cell_kind(field.type, field.dictionary.has_value()),
                                   .value_kind = cell_kind(field.type, false)});
  }
  result.rows.reserve(first_row + static_cast<std::size_t>(length),
                      result.rows.cell_count() + static_cast<std::size_t>(length) * width);
  try {
    for (std::int64_t row = 0; row < length; ++row) {
      for (auto& reader : readers) reader.add(result.rows, row);
      result.rows.end_row();
    }
  } catch (const ConversionFailure& failure) {
    result.rows.truncate(first_row);
    return std::unexpected(utils::Error("类型转换失败", utils::Error(std::string(failure.type))));
  }
  return {};
}

}  // namespace tessaline::database::influxdb
