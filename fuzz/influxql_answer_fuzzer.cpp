// The JSON answers of InfluxQL queries, whole, chunked, and chunked as they arrive in pieces.
#include <string>

#include "database/influxdb/influxql_answer.hpp"
#include "fuzz_input.hpp"

namespace influxdb = tessaline::database::influxdb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(tessaline::fuzz::as_text(data, size));
  (void)influxdb::read_influxql_answer(body);
  auto whole = influxdb::read_influxql_chunked_answer(body);
  influxdb::InfluxqlChunkReader reader;
  // Pieces of varying size, cut by the input's own bytes.
  std::size_t position = 0;
  while (position < body.size()) {
    std::size_t piece = 1 + static_cast<unsigned char>(body[position]) % 61;
    reader.feed(std::string_view(body).substr(position, piece));
    position += piece;
  }
  (void)reader.finish();
  if (whole) {
    std::uint64_t rows = 0;
    for (const auto& item : whole->results)
      if (item.series)
        for (const auto& series : *item.series) rows += series.values.size();
    tessaline::fuzz::require(rows == whole->row_count, "the row count is the series' rows");
  }
  return 0;
}
