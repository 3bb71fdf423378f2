// A 3.x answer's Flight stream through to rows: the Arrow IPC stream decoded, then every batch
// turned into typed rows; a cell that cannot be represented fails its batch with a text. The text
// a batch writes of itself from its columns is refused alike and is the text of its rows.
#include <cstdint>
#include <string>
#include <vector>

#include "database/influxdb/arrow_ipc.hpp"
#include "database/influxdb/flight_rows.hpp"
#include "database/model/json_writer.hpp"
#include "fuzz_input.hpp"

namespace influxdb = tessaline::database::influxdb;

namespace {

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const auto& piece : pieces) text += piece;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A small value limit keeps the harness's memory within libFuzzer's.
  auto batches = influxdb::arrow::read_stream(tessaline::fuzz::as_text(data, size), 1 << 20);
  if (!batches) return 0;
  influxdb::FlightSqlResult result;
  for (const auto& batch : *batches) {
    const auto before = result.rows.size();
    auto appended = influxdb::append_batch(batch, result);
    auto text = influxdb::batch_text(influxdb::arrow::RecordBatch(batch));
    tessaline::fuzz::require(text.has_value() == appended.has_value(), "the text is refused as the rows are");
    if (!appended) {
      tessaline::fuzz::require(!appended.error().render().empty(), "a refused batch says why");
      tessaline::fuzz::require(result.rows.size() == before, "a refused batch leaves no rows behind");
      tessaline::fuzz::require(text.error().render() == appended.error().render(), "the same refusal");
      continue;
    }
    tessaline::fuzz::require(result.rows.size() == before + static_cast<std::size_t>(batch.length),
                             "one row per batch row");
    tessaline::fuzz::require((*text)->size() == static_cast<std::size_t>(batch.length), "one text row per batch row");
    // Small pieces, so that rows are cut across several.
    std::vector<std::string> written;
    (*text)->write(written, 256);
    influxdb::FlightSqlResult own;
    (void)influxdb::append_batch(batch, own);
    std::vector<std::string> expected;
    tessaline::database::append_json_row_pieces(expected, own.rows, 256);
    tessaline::fuzz::require(joined(written) == joined(expected), "the text of the batch's rows");
  }
  return 0;
}
