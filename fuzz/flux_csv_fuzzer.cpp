// The annotated CSV of Flux answers: any text reads as some tables, never out of bounds, and the
// same when it arrives in pieces.
#include "database/influxdb/flux_csv.hpp"
#include "fuzz_input.hpp"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tables = tessaline::database::influxdb::read_flux_csv(tessaline::fuzz::as_text(data, size));
  std::uint64_t rows = 0;
  for (const auto& table : tables.tables) rows += table.values.size();
  tessaline::fuzz::require(rows == tables.row_count, "the row count is the tables' rows");
  // Fed in pieces cut by the input's own bytes, the answer reads the same.
  const auto text = tessaline::fuzz::as_text(data, size);
  tessaline::database::influxdb::FluxCsvReader reader;
  for (std::size_t position = 0; position < text.size();) {
    std::size_t piece = 1 + static_cast<unsigned char>(text[position]) % 37;
    reader.feed(text.substr(position, piece));
    position += piece;
  }
  auto fed = reader.finish();
  tessaline::fuzz::require(fed.row_count == tables.row_count && fed.tables.size() == tables.tables.size(),
                           "pieces read as the whole");
  for (std::size_t table = 0; table < fed.tables.size(); ++table)
    tessaline::fuzz::require(fed.tables[table].columns == tables.tables[table].columns &&
                                 fed.tables[table].values == tables.tables[table].values,
                             "pieces read as the whole");
  // An export's sink hears every table in order, each at least once and numbered from 0, and its
  // pieces hold every row of each.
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
  tessaline::database::influxdb::FluxCsvReader exported;
  exported.drain_into(&sink);
  for (std::size_t position = 0; position < text.size();) {
    std::size_t piece = 1 + static_cast<unsigned char>(text[position]) % 29;
    exported.feed(text.substr(position, piece));
    position += piece;
  }
  auto drained = exported.finish();
  std::vector<std::uint64_t> expected;
  for (const auto& table : tables.tables) expected.push_back(table.values.size());
  tessaline::fuzz::require(in_order, "an export's tables come in order");
  tessaline::fuzz::require(handed == expected, "an export takes every row of every table");
  for (const auto& table : drained.tables)
    tessaline::fuzz::require(table.values.empty(), "an export's rows are not kept");
  return 0;
}
