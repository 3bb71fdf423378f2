// SHOW MEASUREMENTS through the statement road (guard, client, statistics, history entry) against a
// real InfluxDB 1.x server, once with an empty history file and once with a full one (1,000 entries
// of about 10 kB statements): one after another, and 20 at a time. Prints the medians and their
// ratio; the history must not make a statement wait for its file. The two alternate in rounds.
//   ninja -C build query_history_bench && ./build/query_history_bench [statements]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "database/client.hpp"
#include "peers/influxdb1_peer.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/query/database_statement_client.hpp"
#include "services/query/query_execution.hpp"
#include "services/query/query_history.hpp"
#include "services/settings/settings_file.hpp"
#include "utils/config.hpp"
#include "utils/persistence.hpp"
#include "utils/rfc3339.hpp"

using namespace tessaline;
using Clock = std::chrono::steady_clock;

namespace {

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: for 8 ratios it is the fifth smallest. No values give 0.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds per statement, one entry for each run.
struct Samples {
  std::vector<double> sequential;
  std::vector<double> parallel;
};

// One round: `statements` one after another, then as many again in batches of 20 at a time.
void measure(const services::query::ClientLookup& lookup, services::query::QueryHistoryStorage& history,
             std::size_t statements, Samples& into) {
  // New for every call, so neither history is measured with statistics left by an earlier call.
  // The 20 threads share it, and they are joined before it goes out of scope.
  services::PerformanceStats stats;
  services::query::QueryRequest request{
      .connection_id = "bench", .database = "bench_history", .query = "SHOW MEASUREMENTS", .timeout = {}};
  // A failed statement is reported but its time still enters the samples, so output on stderr
  // means the medians include failures.
  auto one = [&] {
    auto start = Clock::now();
    auto result = services::query::run_query(request, {}, lookup, {.stats = stats, .history = history});
    if (!result) std::fprintf(stderr, "%s\n", result.error().render().c_str());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  for (std::size_t index = 0; index < statements; ++index) into.sequential.push_back(one());
  // Rounded down to whole batches: 45 statements give 40 slots. The full size is set before any
  // thread starts, so each thread writes its own element and the vector never reallocates under
  // them.
  std::vector<double> parallel(statements / 20 * 20);
  for (std::size_t round = 0; round < statements / 20; ++round) {
    std::vector<std::thread> threads;
    // The slot's index is copied into each thread, because the loop variable moves on while the
    // threads run.
    for (std::size_t slot = 0; slot < 20; ++slot)
      threads.emplace_back([&, index = round * 20 + slot] { parallel[index] = one(); });
    // Waiting for the whole batch keeps at most 20 statements in flight; the next batch starts
    // when the slowest one is done.
    for (auto& thread : threads) thread.join();
  }
  into.parallel.insert(into.parallel.end(), parallel.begin(), parallel.end());
}

// The spread of the rounds' ratios, lowest first: 0.98, 1.01 and 1.04 give [0.98-1.04].
std::string ratio_range(const std::vector<double>& ratios) {
  if (ratios.empty()) return "";
  auto [low, high] = std::ranges::minmax(ratios);
  return fmt::format("[{:.2f}-{:.2f}]", low, high);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t statements = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1600;
  const auto& peer = testing::influxdb1_peer(false);
  if (!peer) return std::fprintf(stderr, "no InfluxDB 1.x server (is /usr/bin/influxd installed?)\n"), 1;
  // The process id keeps two runs at the same time out of each other's folder.
  auto home = std::filesystem::temp_directory_path() / fmt::format("tessaline-history-bench-{}", ::getpid());
  // The variable has to be set before the persistence manager is created below, since the history
  // file is later looked up under this folder.
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  utils::ConnectionConfig config;
  config.id = "bench";
  config.host = "127.0.0.1";
  config.port = peer->port;
  config.timeout = 30;
  auto client = database::create_unified_client(config);
  if (!client) return std::fprintf(stderr, "%s\n", client.error().render().c_str()), 1;
  auto statement_client = services::query::make_statement_client(*client);
  // Ignores the id it is given and hands every request the same client, so both histories are
  // measured over one connection setup.
  services::query::ClientLookup lookup =
      [&](std::string_view) -> utils::Result<std::shared_ptr<const services::query::StatementClient>> {
    return statement_client;
  };
  (void)client->execute_query("CREATE DATABASE bench_history");

  auto persistence =
      std::make_shared<services::settings::PersistenceStorage>(utils::PersistenceManager::create().value());
  auto file = [&](const char* name) { return std::make_shared<services::query::StoreFile>(persistence, name); };

  // The two storages differ only in their file and in what is put into them.
  services::query::QueryHistoryStorage empty(file("empty_history.json"));
  services::query::QueryHistoryStorage full(file("full_history.json"));
  // 7 + 9,970 + 9 characters, so each statement is 9,986 bytes long.
  const std::string long_statement = "SELECT " + std::string(10'000 - 30, 'v') + " FROM cpu";
  // Each round starts from the same state: the statements it runs take the place of earlier entries.
  auto fill = [&] {
    for (std::size_t index = 0; index < services::query::MAX_QUERY_HISTORY; ++index)
      (void)full.push({.id = std::to_string(index),
                       .query = long_statement,
                       .database = "bench_history",
                       .connection_id = "bench",
                       .executed_at = utils::utc_now(),
                       .error = std::nullopt});
    // The file's size is read right after the first fill, so the entries have to be on disk by
    // then.
    full.flush();
    (void)empty.clear(std::nullopt);
    empty.flush();
  };
  fill();
  // Taken before any measuring, while the file holds just the long statements; the short ones that
  // are run later would make it smaller.
  const auto size = std::filesystem::file_size(home / "tessaline" / "full_history.json");

  // Both histories in alternating rounds, so that the load and the server's state are the same for each.
  Samples warm;
  // One pass over each history, 20 in sequence and one batch of 20, whose samples are thrown away
  // so that first-use costs stay out of the figures.
  measure(lookup, empty, 20, warm);
  measure(lookup, full, 20, warm);
  constexpr std::size_t ROUNDS = 8;
  // Whole batches per round, and at least one: 1,600 statements give 200 a round, 1,700 give 212
  // and so 200, and 100 give 12, which rounds to 0 and is raised to 20.
  const std::size_t per_round = std::max<std::size_t>(statements / ROUNDS / 20 * 20, 20);
  Samples without;
  Samples with;
  std::vector<double> sequential_ratios;
  std::vector<double> parallel_ratios;
  for (std::size_t round = 0; round < ROUNDS; ++round) {
    Samples empty_round;
    Samples full_round;
    // Refilling happens outside the timed calls, so its cost is in no sample.
    fill();
    // Swapping which history goes first keeps an advantage of the first or second place from
    // always falling to the same one.
    if (round % 2 == 0) {
      measure(lookup, empty, per_round, empty_round);
      measure(lookup, full, per_round, full_round);
    } else {
      measure(lookup, full, per_round, full_round);
      measure(lookup, empty, per_round, empty_round);
    }
    // Compares medians of the same round, so a slow spell of the machine that covers the round
    // weighs on both sides. A value above 1 means the full history was slower.
    sequential_ratios.push_back(median(full_round.sequential) / median(empty_round.sequential));
    parallel_ratios.push_back(median(full_round.parallel) / median(empty_round.parallel));
    // Samples of all rounds are pooled for the printed milliseconds only.
    without.sequential.insert(without.sequential.end(), empty_round.sequential.begin(), empty_round.sequential.end());
    without.parallel.insert(without.parallel.end(), empty_round.parallel.begin(), empty_round.parallel.end());
    with.sequential.insert(with.sequential.end(), full_round.sequential.begin(), full_round.sequential.end());
    with.parallel.insert(with.parallel.end(), full_round.parallel.begin(), full_round.parallel.end());
  }

  std::printf("statements: %zu rounds of %zu one after another and %zu in batches of 20, each history in turn\n",
              ROUNDS, per_round, per_round);
  std::printf("history file with 1000 entries: %.1f MB\n", static_cast<double>(size) / 1e6);
  // The ratio is the median of the per-round ratios, so it can differ from the quotient of the two
  // medians printed beside it.
  std::printf("one after another, median: empty history %.3f ms, full history %.3f ms, ratio %.2f %s\n",
              median(without.sequential), median(with.sequential), median(sequential_ratios),
              ratio_range(sequential_ratios).c_str());
  std::printf("20 in parallel, median:    empty history %.3f ms, full history %.3f ms, ratio %.2f %s\n",
              median(without.parallel), median(with.parallel), median(parallel_ratios),
              ratio_range(parallel_ratios).c_str());
  std::filesystem::remove_all(home);
  return 0;
}
