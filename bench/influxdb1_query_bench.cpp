// Reads 1,000,000 points from a real InfluxDB 1.x server through the 1.x HTTP client into the answer
// text, and times curl fetching the same answer's raw JSON (plain, not chunked) from the same server
// in the same run; prints the ratio and the peak memory against the raw JSON's size.
//   ninja -C build influxdb1_query_bench && ./build/influxdb1_query_bench [points]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "database/influxdb/v1_driver.hpp"
#include "database/influxdb/v1_http_client.hpp"
#include "database/model/query_result.hpp"
#include "peers/influxdb1_peer.hpp"
#include "utils/http_client.hpp"

using namespace tessaline;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::size_t status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::strtoul(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}
std::size_t resident_bytes() { return status_kib("VmRSS:") * 1024; }
std::size_t peak_bytes() { return status_kib("VmHWM:") * 1024; }
//! Starts the peak resident size afresh (Linux: "5" into clear_refs).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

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
  auto driver = database::influxdb::make_v1_driver(config);
  if (!driver) return std::fprintf(stderr, "%s\n", driver.error().render().c_str()), 1;
  const std::string db = "bench";
  (void)(*driver)->drop_database(db);
  if (auto created = (*driver)->create_database(db); !created)
    return std::fprintf(stderr, "%s\n", created.error().render().c_str()), 1;

  auto write_start = Clock::now();
  constexpr std::size_t BATCH = 20'000;
  for (std::size_t first = 0; first < points; first += BATCH) {
    std::string lines;
    for (std::size_t index = first; index < std::min(points, first + BATCH); ++index)
      lines += fmt::format("cpu,host=h{} usage={},count={}i {}\n", index % 10, (index % 1000) / 7.0, index,
                           1'600'000'000'000'000'000ull + index * 1'000'000ull);
    if (auto written = (*driver)->write(lines, {db, std::nullopt}); !written)
      return std::fprintf(stderr, "%s\n", written.error().render().c_str()), 1;
  }
  std::printf("wrote %zu points in %.2f s\n", points, seconds_since(write_start));

  const std::string statement = "SELECT * FROM cpu";
  auto client = database::influxdb::InfluxDB1Client::create(config);
  if (!client) return std::fprintf(stderr, "%s\n", client.error().render().c_str()), 1;
  double best_client = 1e9, best_curl = 1e9;
  std::size_t rows = 0, answer_bytes = 0, raw_bytes = 0, peak_growth = 0;
  for (int round = 0; round < 3; ++round) {
    std::string command = fmt::format(
        "curl -s -o /tmp/influxdb1_bench_raw.json -G --data-urlencode 'q={}' --data-urlencode 'db={}' "
        "http://127.0.0.1:{}/query",
        statement, db, peer->port);
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return std::fprintf(stderr, "curl failed\n"), 1;
    best_curl = std::min(best_curl, seconds_since(start));
    raw_bytes = std::filesystem::file_size("/tmp/influxdb1_bench_raw.json");

    const std::size_t resident_before = resident_bytes();
    reset_peak();
    start = Clock::now();
    std::string answer;
    {
      auto result = (*client)->execute_query(statement, db);
      if (!result) return std::fprintf(stderr, "%s\n", result.error().render().c_str()), 1;
      answer = database::query_result_to_json(*result);
      rows = *result->row_count;
    }
    best_client = std::min(best_client, seconds_since(start));
    answer_bytes = answer.size();
    peak_growth = std::max(peak_growth, peak_bytes() - resident_before);
  }
  std::filesystem::remove("/tmp/influxdb1_bench_raw.json");
  std::printf("rows: %zu, raw JSON %.1f MB, answer text %.1f MB\n", rows, raw_bytes / 1e6, answer_bytes / 1e6);
  std::printf("1.x client to answer text: %.3f s (best of 3)\n", best_client);
  std::printf("curl raw JSON (plain):     %.3f s (best of 3)\n", best_curl);
  std::printf("ratio client/curl:         %.2f (goal <= 0.9)\n", best_client / best_curl);
  std::printf("peak memory growth:        %.1f MB = %.2f x raw JSON (goal <= 2)\n", peak_growth / 1e6,
              static_cast<double>(peak_growth) / static_cast<double>(raw_bytes));
  (void)(*driver)->drop_database(db);
  return 0;
}
