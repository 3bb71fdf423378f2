// The JSON answers of InfluxQL queries, whole, chunked, chunked as they arrive in pieces, and each
// document read as it arrives as a large one is.
#include <string>
#include <vector>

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
  auto pieces = reader.finish();
  // The same bytes read as one large document each, their rows cut out in small batches and their
  // texts decoded where they stand, give the very answer (or fail too, the same way where the
  // answer is readable JSON).
  std::size_t batch = 1 + (body.empty() ? 0 : static_cast<unsigned char>(body.back()) % 97);
  influxdb::InfluxqlChunkReader large({.whole_document_bytes = 0, .row_batch_bytes = batch, .in_place_text_bytes = 0});
  position = 0;
  while (position < body.size()) {
    std::size_t piece = 1 + static_cast<unsigned char>(body[position]) % 53;
    large.feed(std::string_view(body).substr(position, piece));
    position += piece;
  }
  auto cut = large.finish();
  tessaline::fuzz::require(cut.has_value() == pieces.has_value(), "a large document reads as a held one");
  if (cut && pieces) {
    tessaline::fuzz::require(cut->results == pieces->results, "a large document gives the same series");
    tessaline::fuzz::require(cut->row_count == pieces->row_count, "a large document gives the same row count");
  } else if (!cut && !pieces) {
    tessaline::fuzz::require(cut.error().kind() == pieces.error().kind(), "a large document fails the same way");
  }
  // An export's sink hears every series in order, each at least once and numbered from 0, and its
  // pieces hold every row of each; nothing stays in the answer.
  std::vector<std::uint64_t> handed;
  bool in_order = true;
  const auto sink =
      tessaline::database::FirstSeriesSink::numbered([&](const tessaline::database::Series& piece, std::size_t series) {
        if (series + 1 == handed.size()) {
          handed.back() += piece.values.size();
        } else if (series == handed.size()) {
          handed.push_back(piece.values.size());
        } else {
          in_order = false;
        }
        return true;
      });
  influxdb::InfluxqlChunkReader exported;
  exported.drain_into(&sink);
  position = 0;
  while (position < body.size()) {
    std::size_t piece = 1 + static_cast<unsigned char>(body[position]) % 43;
    exported.feed(std::string_view(body).substr(position, piece));
    position += piece;
  }
  auto drained = exported.finish();
  tessaline::fuzz::require(drained.has_value() == pieces.has_value(), "an export reads as a held answer");
  if (drained && pieces) {
    std::vector<std::uint64_t> rows;
    for (const auto& item : pieces->results)
      if (item.series)
        for (const auto& series : *item.series) rows.push_back(series.values.size());
    tessaline::fuzz::require(in_order, "an export's series come in order");
    tessaline::fuzz::require(handed == rows, "an export takes every row of every series");
    for (const auto& item : drained->results)
      if (item.series)
        for (const auto& series : *item.series)
          tessaline::fuzz::require(series.values.empty(), "an export's rows are not kept");
  }
  if (whole) {
    std::uint64_t rows = 0;
    for (const auto& item : whole->results)
      if (item.series)
        for (const auto& series : *item.series) rows += series.values.size();
    tessaline::fuzz::require(rows == whole->row_count, "the row count is the series' rows");
  }
  return 0;
}
