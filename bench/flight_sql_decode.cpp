// Decoding a 1,000,000-row, 5-column Arrow stream (timestamp, dictionary tag, float, integer,
// text) served by the pyarrow Flight SQL test server into a QueryResult and its answer text, through
// the 3.x driver.
// Prints rows per second for each of three runs after a warm-up, then pyarrow's read_all() of the
// same stream from the same server (best of three) and the ratio of the best times.
// Run: ninja -C build flight_sql_decode && build/flight_sql_decode
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "database/influxdb/v3_driver.hpp"
#include "database/model/query_result.hpp"
#include "support/peer_process.hpp"

using namespace tessaline;
using namespace tessaline::database;

int main() {
  testing::PeerProcess server({testing::peer_python(),
                               std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/flight_sql_server.py", "--record",
                               "/dev/null"});
  ConnectionConfig config;
  config.host = "127.0.0.1";
  config.port = server.port();
  config.timeout = 120;
  config.v2_config = InfluxDBV2Config{"", "", "bench", false};
  auto driver = influxdb::make_v3_driver(config);
  if (!driver) {
    std::fprintf(stderr, "%s\n", driver.error().render().c_str());
    return 1;
  }
  double best = 1e9;
  for (int run = 0; run < 4; ++run) {
    auto started = std::chrono::steady_clock::now();
    auto answer = (*driver)->query({std::nullopt, "bench", std::nullopt, influxdb::QueryLanguage::SQL});
    if (!answer) {
      std::fprintf(stderr, "%s\n", answer.error().render().c_str());
      return 1;
    }
    const double query_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    QueryResult result = query_result_from_items(std::move(answer->results), answer->execution_time_ms.value_or(0));
    const std::string text = query_result_to_json(result);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (run == 0) {
      std::printf("warm-up (server builds its table): %llu rows in %.2f s\n",
                  static_cast<unsigned long long>(*result.row_count), seconds);
      continue;
    }
    best = std::min(best, seconds);
    std::printf("run %d: %llu rows x 5 columns into %.1f MB of answer text in %.3f s = %.0f rows/s (query %.3f s)\n",
                run, static_cast<unsigned long long>(*result.row_count), text.size() / 1e6, seconds,
                static_cast<double>(*result.row_count) / seconds, query_seconds);
  }
  const std::string command = "'" + testing::peer_python() + "' '" + TESSALINE_SOURCE_DIR +
                              "/bench/flight_read_all.py' " + std::to_string(server.port());
  unsigned long long rows = 0;
  double reference = 0;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    const int read = std::fscanf(pipe, "%llu %lf", &rows, &reference);
    ::pclose(pipe);
    if (read == 2 && reference > 0) {
      std::printf("pyarrow read_all(): %llu rows in %.3f s (best of 3)\n", rows, reference);
      std::printf("speed against pyarrow: %.2fx (goal >= 0.5x)\n", reference / best);
      return 0;
    }
  }
  std::fprintf(stderr, "the pyarrow reference did not run: %s\n", command.c_str());
  return 1;
}
