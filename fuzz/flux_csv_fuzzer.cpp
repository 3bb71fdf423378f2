// The annotated CSV of Flux answers: any text reads as some tables, never out of bounds.
#include "database/influxdb/flux_csv.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tables = tessaline::database::influxdb::read_flux_csv(tessaline::fuzz::as_text(data, size));
  std::uint64_t rows = 0;
  for (const auto& table : tables.tables) rows += table.values.size();
  tessaline::fuzz::require(rows == tables.row_count, "the row count is the tables' rows");
  return 0;
}
