// The Arrow IPC stream reader of 3.x answers: decoding must fail with a text or give arrays whose
// every value the accessors can read (the decoder promises the bounds the readers rely on).
#include <string>

#include "database/influxdb/arrow_ipc.hpp"
#include "fuzz_input.hpp"

namespace arrow = tessaline::database::influxdb::arrow;

namespace {

// Reads through the accessors alone, row by row, then goes down into the children. Nothing is
// compared with an expected value: a wrong bound shows itself as a bad read while this walks.
void touch(const arrow::ArrayData& array) {
  using arrow::TypeId;
  // Every value read lands here, so that no read is optimised away.
  volatile std::uint64_t sink = 0;
  // The sum may wrap, as only the act of reading counts; negative values convert to unsigned by
  // wrapping too.
  auto add = [&](auto value) { sink = sink + static_cast<std::uint64_t>(value); };
  for (std::int64_t row = 0; row < array.length; ++row) {
    // A null row is not skipped: its slot is read below as well, so offsets and values under nulls
    // must also lie in bounds.
    add((array.is_null(row) ? 1 : 0));
    // Such a row holds an index instead of a value, so the switch on the type is passed over. An
    // index that no chunk holds comes back as null and is accepted.
    if (array.dictionary) {
      std::int64_t position = 0;
      if (const auto* chunk = array.dictionary->locate(array.index_value(row), position); chunk != nullptr)
        add(chunk->length);
      continue;
    }
    switch (array.type.id) {
      case TypeId::Int:
      case TypeId::FloatingPoint:
      case TypeId::Date:
      case TypeId::Time:
      case TypeId::Timestamp:
      case TypeId::Duration:
        // Floating-point values are read as integers of the same width, since only the bytes
        // matter. Any width other than 8, 16 or 32 is read as 64 bits.
        switch (array.type.bit_width) {
          case 8:
            add(array.value<std::int8_t>(1, row));
            break;
          case 16:
            add(array.value<std::int16_t>(1, row));
            break;
          case 32:
            add(array.value<std::int32_t>(1, row));
            break;
          default:
            add(array.value<std::int64_t>(1, row));
            break;
        }
        break;
      case TypeId::Bool:
        add((array.bit(1, row) ? 1 : 0));
        break;
      case TypeId::Utf8:
      case TypeId::Binary: {
        auto value = array.binary_value(row);
        // The first and last byte test both ends of the range without a full scan. An empty value
        // has neither, and front() on it would be undefined.
        if (!value.empty()) add(value.front() + value.back());
        break;
      }
      case TypeId::LargeUtf8:
      case TypeId::LargeBinary: {
        auto value = array.large_binary_value(row);
        if (!value.empty()) add(value.front() + value.back());
        break;
      }
      default:
        break;
    }
  }
  // A child is walked over its own length, which need not equal its parent's.
  for (const auto& child : array.children) touch(child);
}

// Walks the dictionaries' chunks apart from the rows, so values that no index points at are read
// too, and once per array instead of once per row.
void touch_dictionary_values(const arrow::ArrayData& array) {
  if (array.dictionary)
    for (const auto& chunk : array.dictionary->chunks) touch(chunk);
  for (const auto& child : array.children) touch_dictionary_values(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A small value limit keeps the harness's memory within libFuzzer's.
  auto batches = arrow::read_stream(tessaline::fuzz::as_text(data, size), 1 << 20);
  // A refusal is a normal outcome for random bytes; only one without a text ends the run.
  if (!batches) {
    tessaline::fuzz::require(!batches.error().render().empty(), "a refused stream says why");
    return 0;
  }
  for (const auto& batch : *batches) {
    tessaline::fuzz::require(batch.columns.size() == batch.schema->fields.size(), "one column per field");
    for (const auto& column : batch.columns) {
      // A column may be longer than its batch but not shorter, and touch() reads the column's full
      // length.
      tessaline::fuzz::require(column.length >= batch.length, "columns cover their batch");
      touch(column);
      touch_dictionary_values(column);
      (void)arrow::type_name(column.type);
    }
    for (const auto& field : batch.schema->fields) (void)arrow::type_name(field);
  }
  return 0;
}
