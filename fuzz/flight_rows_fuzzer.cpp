// A 3.x answer's Flight stream through to rows: the Arrow IPC stream decoded, then every batch
// turned into typed rows; a cell that cannot be represented fails its batch with a text.
#include <cstdint>

#include "database/influxdb/arrow_ipc.hpp"
#include "database/influxdb/flight_rows.hpp"
#include "fuzz_input.hpp"

namespace influxdb = tessaline::database::influxdb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A small value limit keeps the harness's memory within libFuzzer's.
  auto batches = influxdb::arrow::read_stream(tessaline::fuzz::as_text(data, size), 1 << 20);
  if (!batches) return 0;
  influxdb::FlightSqlResult result;
  for (const auto& batch : *batches) {
    const auto before = result.rows.size();
    auto appended = influxdb::append_batch(batch, result);
    if (!appended) {
      tessaline::fuzz::require(!appended.error().render().empty(), "a refused batch says why");
      tessaline::fuzz::require(result.rows.size() == before, "a refused batch leaves no rows behind");
      continue;
    }
    tessaline::fuzz::require(result.rows.size() == before + static_cast<std::size_t>(batch.length),
                             "one row per batch row");
  }
  return 0;
}
