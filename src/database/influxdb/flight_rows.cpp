#include "database/influxdb/flight_rows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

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

std::string unsupported_cell(std::int64_t row) { return fmt::format("unsupported_type_{}", row); }

//! The first cell of a column that could not be converted, and its type's text.
struct ColumnFailure {
  std::int64_t row = std::numeric_limits<std::int64_t>::max();
  std::string_view type;
};

//! Fills one column of a block of rows, a column at a time so that each type's loop runs on its own.
class ColumnFiller {
 public:
  ColumnFiller(const arrow::Field& field, const arrow::ArrayData& array, RowBlock& block, std::size_t column,
               Rows& rows)
      : field_(field), array_(array), block_(block), column_(column), rows_(rows) {}

  //! Fills rows [0, length); stops at the first cell that cannot be converted.
  std::optional<ColumnFailure> fill(std::int64_t length) {
    const auto kind = cell_kind(field_.type, field_.dictionary.has_value());
    switch (kind) {
      case ArrowCellKind::Signed:
        switch (array_.type.bit_width) {
          case 8:
            return each(length, [&](std::int64_t row) { set_int(row, array_.value<std::int8_t>(1, row)); });
          case 16:
            return each(length, [&](std::int64_t row) { set_int(row, array_.value<std::int16_t>(1, row)); });
          case 32:
            return each(length, [&](std::int64_t row) { set_int(row, array_.value<std::int32_t>(1, row)); });
          default:
            return each(length, [&](std::int64_t row) { set_int(row, array_.value<std::int64_t>(1, row)); });
        }
      case ArrowCellKind::Float64:
        return each(length, [&](std::int64_t row) { set_float(row, array_.value<double>(1, row)); });
      case ArrowCellKind::Timestamp: {
        const std::int64_t scale = nanoseconds_per(array_.type.unit);
        for (std::int64_t row = 0; row < length; ++row) {
          if (array_.is_null(row)) {
            block_.set_null(static_cast<std::size_t>(row), column_);
            continue;
          }
          std::int64_t nanoseconds = 0;
          if (__builtin_mul_overflow(array_.value<std::int64_t>(1, row), scale, &nanoseconds))
            return ColumnFailure{row, "Timestamp"};
          set_int(row, nanoseconds);
        }
        return std::nullopt;
      }
      case ArrowCellKind::Utf8:
        return each(length, [&](std::int64_t row) {
          block_.set_text(static_cast<std::size_t>(row), column_, array_.binary_value(row));
        });
      case ArrowCellKind::Dictionary:
        return fill_dictionary(length);
      case ArrowCellKind::Unsupported:
        return each(length, [&](std::int64_t row) {
          warn();
          block_.set_text(static_cast<std::size_t>(row), column_, unsupported_cell(row));
        });
      default:
        return each(length, [&](std::int64_t row) { set_plain(kind, array_, row, static_cast<std::size_t>(row)); });
    }
  }

 private:
  //! `set(row)` for each non-null slot, null cells for the others.
  template <class Set>
  std::optional<ColumnFailure> each(std::int64_t length, Set set) {
    if (array_.null_count == 0 || array_.type.id == arrow::TypeId::Null) {
      if (array_.type.id == arrow::TypeId::Null) {
        for (std::int64_t row = 0; row < length; ++row) block_.set_null(static_cast<std::size_t>(row), column_);
      } else {
        for (std::int64_t row = 0; row < length; ++row) set(row);
      }
      return std::nullopt;
    }
    for (std::int64_t row = 0; row < length; ++row) {
      if (array_.is_null(row))
        block_.set_null(static_cast<std::size_t>(row), column_);
      else
        set(row);
    }
    return std::nullopt;
  }

  void set_int(std::int64_t row, std::int64_t value) { block_.set_int(static_cast<std::size_t>(row), column_, value); }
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
        block_.set_int(row, column_, nanoseconds);
        return true;
      }
      case ArrowCellKind::Utf8:
        block_.set_text(row, column_, array.binary_value(index));
        return true;
      default:
        return false;
    }
  }

  std::optional<ColumnFailure> fill_dictionary(std::int64_t length) {
    const auto value_kind = cell_kind(field_.type, false);
    const auto& dictionary = *array_.dictionary;
    // Texts of a dictionary are stored once per batch and shared by their cells (unless the
    // dictionary is much larger than the batch).
    std::vector<std::optional<SharedText>> shared;
    const bool share = value_kind == ArrowCellKind::Utf8 && dictionary.length() <= std::max<std::int64_t>(length, 4096);
    if (share) shared.resize(static_cast<std::size_t>(dictionary.length()));
    for (std::int64_t row = 0; row < length; ++row) {
      const auto at = static_cast<std::size_t>(row);
      if (array_.is_null(row)) {
        block_.set_null(at, column_);
        continue;
      }
      const std::int64_t index = array_.index_value(row);
      std::int64_t position = 0;
      const auto* chunk = dictionary.locate(index, position);
      if (chunk == nullptr) return ColumnFailure{row, "Dictionary"};
      if (chunk->is_null(position)) {
        block_.set_null(at, column_);
        continue;
      }
      if (share) {
        auto& text = shared[static_cast<std::size_t>(index)];
        if (!text) text = rows_.share_text(chunk->binary_value(position));
        block_.set_shared_text(at, column_, *text);
        continue;
      }
      try {
        if (!set_plain(value_kind, *chunk, position, at)) {
          warn();
          block_.set_text(at, column_, unsupported_cell(row));
        }
      } catch (const ConversionFailure& failure) {
        return ColumnFailure{row, failure.type};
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
  Rows& rows_;
  bool warned_ = false;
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
  auto block = result.rows.add_rows(static_cast<std::size_t>(length), width);
  // Filled a column at a time; the failure reported is the first in row order, as a reader of
  // the rows one by one would meet it.
  std::optional<ColumnFailure> failure;
  for (std::size_t column = 0; column < width; ++column) {
    ColumnFiller filler(fields[column], batch.columns[column], block, column, result.rows);
    auto failed = filler.fill(failure ? failure->row + 1 : length);
    if (failed && (!failure || failed->row < failure->row)) failure = failed;
  }
  if (failure) {
    result.rows.truncate(first_row);
    return std::unexpected(utils::Error("类型转换失败", utils::Error(std::string(failure->type))));
  }
  return {};
}

}  // namespace tessaline::database::influxdb
