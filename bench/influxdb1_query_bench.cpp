// Reads 1,000,000 points from a real InfluxDB 1.x server through the execute_query command (the
// dispatcher, the connection's client and the answer text sent on in pieces as the shells take it,
// without the transport's own sending), and times curl fetching the same answer's raw JSON (plain, not chunked) from
// the same server in the same run; prints the ratio and the peak memory against the raw JSON's size.
//   ninja -C build influxdb1_query_bench && ./build/influxdb1_query_bench [points]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench_commands.hpp"
#include "database/influxdb/v1_driver.hpp"
#include "peers/influxdb1_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/query/query_history.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/settings_file.hpp"
#include "support/test_cipher.hpp"
#include "utils/persistence.hpp"

using namespace tessaline;
using bench::Clock;
using bench::seconds_since;

namespace {

// status_kib gives kibibytes, so the product is bytes and can be set against file sizes and answer
// lengths.
std::size_t resident_bytes() { return bench::status_kib("VmRSS:") * 1024; }
// The highest resident size since the last reset_peak, so it speaks for one round only when the
// reset comes right before the measured work.
std::size_t peak_bytes() { return bench::status_kib("VmHWM:") * 1024; }

}  // namespace

// The points go in through a driver used directly, while the measured reads go through a saved
// connection to the same server, so the set-up does not pass through the command being timed.
int main(int argc, char** argv) {
  // Text that is not a number parses as 0, and then no batch is written.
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
  // The drop just above clears points left by an earlier run, which SELECT * would otherwise
  // return too. Its result is ignored, but a failed create ends the run.
  if (auto created = (*driver)->create_database(db); !created)
    return std::fprintf(stderr, "%s\n", created.error().render().c_str()), 1;

  auto write_start = Clock::now();
  constexpr std::size_t BATCH = 20'000;
  // Each pass sends one batch as a single body. The std::min below cuts the last one short: with
  // 50,000 points the third batch covers 40,000 to 49,999.
  for (std::size_t first = 0; first < points; first += BATCH) {
    std::string lines;
    // Times step by 1,000,000, so no two points share one; InfluxDB overwrites a point of the same
    // series and time, which would lower the row count. Index 1 becomes host h1, usage 1/7.0,
    // count 1i, time 1600000000001000000. Dividing by 7 gives most values long fractions to print
    // and parse.
    for (std::size_t index = first; index < std::min(points, first + BATCH); ++index)
      lines += fmt::format("cpu,host=h{} usage={},count={}i {}\n", index % 10, (index % 1000) / 7.0, index,
                           1'600'000'000'000'000'000ull + index * 1'000'000ull);
    if (auto written = (*driver)->write(lines, {db, std::nullopt}); !written)
      return std::fprintf(stderr, "%s\n", written.error().render().c_str()), 1;
  }
  std::printf("wrote %zu points in %.2f s\n", points, seconds_since(write_start));

  const std::string statement = "SELECT * FROM cpu";
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/tessaline-query-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  auto service = services::ConnectionService::create_at(std::filesystem::path(folder) / "connections.json",
                                                        testing::test_cipher());
  // The history the command keeps goes into the bench's own folder, not the user's.
  ::setenv("HOME", folder, 1);
  ::setenv("XDG_DATA_HOME", folder, 1);
  ::setenv("XDG_CONFIG_HOME", folder, 1);
  // Must stay below the setenv calls, which have to be in force before storage is created.
  auto persistence =
      std::make_shared<services::settings::PersistenceStorage>(utils::PersistenceManager::create().value());
  bench::Commands ipc;
  // All four states are registered before the first ipc.call.
  ipc.state.manage(service);
  ipc.state.manage(std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings()));
  ipc.state.manage(std::make_shared<services::PerformanceStats>());
  ipc.state.manage(std::make_shared<services::query::QueryHistoryStorage>(
      std::make_shared<services::query::StoreFile>(persistence, std::string(services::query::QUERY_HISTORY_FILE))));
  utils::ConnectionConfig saved;
  // The same id is passed as connectionId in both commands below.
  saved.id = "bench";
  saved.name = "bench";
  saved.host = "127.0.0.1";
  saved.port = peer->port;
  saved.version = "1.x";
  saved.timeout = 600;
  if (!service->create_connection(saved)) return 1;
  if (auto connected = ipc.call("connect_to_database", {{"connectionId", "bench"}}); !connected.first)
    return std::fprintf(stderr, "%s\n", connected.second.c_str()), 1;
  // Times keep their minimum over the rounds, so they start far above any real one; peak_growth
  // keeps its maximum, the worst round.
  double best_client = 1e9, best_curl = 1e9;
  std::size_t rows = 0, answer_bytes = 0, raw_bytes = 0, peak_growth = 0, pieces = 0;
  for (int round = 0; round < 3; ++round) {
    // The statement and database name sit inside single quotes for the shell, so neither may
    // contain one. -G sends the encoded pairs in the URL of a GET.
    std::string command = fmt::format(
        "curl -s -o /tmp/influxdb1_bench_raw.json -G --data-urlencode 'q={}' --data-urlencode 'db={}' "
        "http://127.0.0.1:{}/query",
        statement, db, peer->port);
    // This time includes starting the shell and curl and writing the body to disk.
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return std::fprintf(stderr, "curl failed\n"), 1;
    best_curl = std::min(best_curl, seconds_since(start));
    raw_bytes = std::filesystem::file_size("/tmp/influxdb1_bench_raw.json");

    // The baseline is read before the peak is reset, so the growth below leaves out memory already
    // held from the set-up and earlier rounds.
    const std::size_t resident_before = resident_bytes();
    bench::reset_peak();
    start = Clock::now();
    // As the shells take it: in pieces sent on as they are written.
    auto answered = ipc.call_streamed(
        "execute_query", {{"request", {{"connectionId", "bench"}, {"database", db}, {"query", statement}}}});
    if (!answered.ok) return std::fprintf(stderr, "%s\n", answered.last.c_str()), 1;
    best_client = std::min(best_client, seconds_since(start));
    answer_bytes = answered.bytes;
    pieces = answered.pieces;
    peak_growth = std::max(peak_growth, peak_bytes() - resident_before);
    // The count from the answer's last piece, which ends it.
    if (auto at = answered.last.find("\"rowCount\":"); at != std::string::npos)
      rows = std::strtoull(answered.last.c_str() + at + 11, nullptr, 10);
  }
  std::filesystem::remove("/tmp/influxdb1_bench_raw.json");
  std::printf("rows: %zu, raw JSON %.1f MB, answer text %.1f MB in %zu pieces\n", rows, raw_bytes / 1e6,
              answer_bytes / 1e6, pieces + 1);
  std::printf("answer text / raw JSON:       %.3f (goal <= 1.05)\n",
              static_cast<double>(answer_bytes) / static_cast<double>(raw_bytes));
  std::printf("execute_query to answer text: %.3f s (best of 3)\n", best_client);
  std::printf("curl raw JSON (plain):        %.3f s (best of 3)\n", best_curl);
  // Time over time, so below 1 the command is faster: 0.45 s against 0.50 s gives 0.90.
  std::printf("ratio command/curl:           %.2f (goal <= 0.9)\n", best_client / best_curl);
  std::printf("peak memory growth:           %.1f MB = %.2f x raw JSON (goal <= 2)\n", peak_growth / 1e6,
              static_cast<double>(peak_growth) / static_cast<double>(raw_bytes));
  (void)(*driver)->drop_database(db);
  std::filesystem::remove_all(folder);
  return 0;
}
