// Reads 1,000,000 points from a real InfluxDB 1.x server through the 1.x driver into a QueryResult,
// and times curl fetching the same answer's raw JSON from the same server in the same run.
//   ninja -C build influxdb1_query_bench && ./build/influxdb1_query_bench [points]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "database/influxdb/v1_driver.hpp"
#include "peers/influxdb1_peer.hpp"
#include "utils/http_client.hpp"

using namespace tessaline;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::size_t points = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
  const auto& peer = testing::influxdb1_peer(false);
  if (!peer) {
    std::fprintf(stderr, "no InfluxDB 1.x server (is /usr/bin/influxd installed?)\n");
    return 1;
  }
  database::ConnectionConfig config;
  config.host = "127.0.0.1";
  config.port = peer->port;
  config.timeout = 600;
  auto driver = database::influxdb::InfluxDBV1Driver::create(config);
  if (!driver) return std::fprintf(stderr, "%s\n", driver.error().c_str()), 1;
  const std::string db = "bench";
  (void)(*driver)->drop_database(db);
  if (auto created = (*driver)->create_database(db); !created)
    return std::fprintf(stderr, "%s\n", created.error().c_str()), 1;

  auto write_start = Clock::now();
  constexpr std::size_t BATCH = 20'000;
  for (std::size_t first = 0; first < points; first += BATCH) {
    std::string lines;
    for (std::size_t index = first; index < std::min(points, first + BATCH); ++index)
      lines += fmt::format("cpu,host=h{} usage={},count={}i {}\n", index % 10, (index % 1000) / 7.0, index,
                           1'600'000'000'000'000'000ull + index * 1'000'000ull);
    if (auto written = (*driver)->write(lines, {db, std::nullopt}); !written)
      return std::fprintf(stderr, "%s\n", written.error().c_str()), 1;
  }
  std::printf("wrote %zu points in %.2f s\n", points, seconds_since(write_start));

  const std::string statement = "SELECT * FROM cpu";
  double best_driver = 1e9, best_curl = 1e9;
  std::uint64_t rows = 0;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    auto result = (*driver)->query({std::nullopt, statement, db, database::influxdb::QueryLanguage::InfluxQL});
    if (!result) return std::fprintf(stderr, "%s\n", result.error().c_str()), 1;
    database::QueryResult query_result;
    query_result.results = std::move(result->results);
    query_result.row_count = result->row_count;
    query_result.execution_time = result->execution_time_ms;
    best_driver = std::min(best_driver, seconds_since(start));
    rows = *query_result.row_count;

    std::string command = fmt::format(
        "curl -s -o /dev/null -G --data-urlencode 'q={}' --data-urlencode 'db={}' "
        "http://127.0.0.1:{}/query",
        statement, db, peer->port);
    start = Clock::now();
    if (std::system(command.c_str()) != 0) return std::fprintf(stderr, "curl failed\n"), 1;
    best_curl = std::min(best_curl, seconds_since(start));
  }
  std::printf("rows: %llu\n", static_cast<unsigned long long>(rows));
  std::printf("driver to QueryResult: %.3f s (best of 3)\n", best_driver);
  std::printf("curl raw JSON:         %.3f s (best of 3)\n", best_curl);
  std::printf("ratio driver/curl:     %.2f\n", best_driver / best_curl);
  (void)(*driver)->drop_database(db);
  return 0;
}
