// SHOW MEASUREMENTS through the statement road (guard, client, statistics, history entry) against a
// real InfluxDB 1.x server, once with an empty history file and once with a full one (1,000 entries
// of about 10 kB statements): one after another, and 20 at a time. Prints the medians and their
// ratio; the history must not make a statement wait for its file.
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
#include "services/performance_stats.hpp"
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

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Figures {
  double sequential_ms;
  double parallel_ms;
};

Figures measure(const services::query::ClientLookup& lookup, services::query::QueryHistoryStorage& history,
                std::size_t statements) {
  services::PerformanceStats stats;
  services::query::QueryRequest request{
      .connection_id = "bench", .database = "bench_history", .query = "SHOW MEASUREMENTS", .timeout = {}};
  auto one = [&] {
    auto start = Clock::now();
    auto result = services::query::run_query(request, {}, lookup, {.stats = stats, .history = history});
    if (!result) std::fprintf(stderr, "%s\n", result.error().render().c_str());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  for (int warm = 0; warm < 20; ++warm) one();
  std::vector<double> sequential;
  for (std::size_t index = 0; index < statements; ++index) sequential.push_back(one());
  std::vector<double> parallel(statements);
  for (std::size_t round = 0; round < statements / 20; ++round) {
    std::vector<std::thread> threads;
    for (std::size_t slot = 0; slot < 20; ++slot)
      threads.emplace_back([&, index = round * 20 + slot] { parallel[index] = one(); });
    for (auto& thread : threads) thread.join();
  }
  parallel.resize(statements / 20 * 20);
  return {median(sequential), median(parallel)};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t statements = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 400;
  const auto& peer = testing::influxdb1_peer(false);
  if (!peer) return std::fprintf(stderr, "no InfluxDB 1.x server (is /usr/bin/influxd installed?)\n"), 1;
  auto home = std::filesystem::temp_directory_path() / fmt::format("tessaline-history-bench-{}", ::getpid());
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
  services::query::ClientLookup lookup =
      [&](std::string_view) -> utils::Result<std::shared_ptr<const services::query::StatementClient>> {
    return statement_client;
  };
  (void)client->execute_query("CREATE DATABASE bench_history");

  auto persistence =
      std::make_shared<services::settings::PersistenceStorage>(utils::PersistenceManager::create().value());
  auto file = [&](const char* name) { return std::make_shared<services::query::StoreFile>(persistence, name); };

  services::query::QueryHistoryStorage empty(file("empty_history.json"));
  auto without = measure(lookup, empty, statements);

  services::query::QueryHistoryStorage full(file("full_history.json"));
  const std::string long_statement = "SELECT " + std::string(10'000 - 30, 'v') + " FROM cpu";
  for (std::size_t index = 0; index < services::query::MAX_QUERY_HISTORY; ++index)
    (void)full.push({.id = std::to_string(index),
                     .query = long_statement,
                     .database = "bench_history",
                     .connection_id = "bench",
                     .executed_at = utils::utc_now(),
                     .error = std::nullopt});
  full.flush();
  auto with = measure(lookup, full, statements);
  auto size = std::filesystem::file_size(home / "tessaline" / "full_history.json");

  std::printf("statements: %zu one after another, %zu in rounds of 20\n", statements, statements / 20 * 20);
  std::printf("history file with 1000 entries: %.1f MB\n", static_cast<double>(size) / 1e6);
  std::printf("one after another, median: empty history %.3f ms, full history %.3f ms, ratio %.2f\n",
              without.sequential_ms, with.sequential_ms, with.sequential_ms / without.sequential_ms);
  std::printf("20 in parallel, median:    empty history %.3f ms, full history %.3f ms, ratio %.2f\n",
              without.parallel_ms, with.parallel_ms, with.parallel_ms / without.parallel_ms);
  std::filesystem::remove_all(home);
  return 0;
}
