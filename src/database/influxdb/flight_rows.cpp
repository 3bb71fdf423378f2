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
#include "database/influxdb/flight_cells.hpp"
#include "database/model/json_writer.hpp"
#include "utils/logger.hpp"
#include "utils/rfc3339.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::database::influxdb {

namespace {

using namespace flight_cells;

std::string unsupported_cell(std::int64_t row) { return fmt::format("unsupported_type_{}", row); }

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

}  // namespace tessaline::database::influxdb
