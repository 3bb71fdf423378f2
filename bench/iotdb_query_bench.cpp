// Reads 1,000,000 rows x 3 columns from the real IoTDB server into a QueryResult through the IoTDB
// client, and the same query through the official Python client (apache-iotdb, in the peers' venv)
// into a list, in the same run; prints rows/s of each and the ratio.
//   ninja -C build iotdb_query_bench && ./build/iotdb_query_bench [rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "database/iotdb/iotdb_official_client.hpp"
#include "peers/iotdb_peer.hpp"
#include "utils/config.hpp"
#include "support/source_dir.hpp"

using namespace tessaline;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Returns only what the command writes to stdout. The exit status is dropped and a failed popen
// gives an empty string, so callers judge success by the text.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
  const auto& peer = testing::iotdb_peer();
  if (!peer) return std::fprintf(stderr, "no IoTDB server (tests/peers/iotdb.sh install)\n"), 1;
  utils::ConnectionConfig config;
  config.db_type = utils::DbType::IoTDb;
  config.host = "127.0.0.1";
  config.port = peer->port;
  config.username = peer->username;
  config.password = peer->password;
  config.query_timeout = 600;
  auto client = database::make_iotdb_official_client(config, {});
  // The delete that follows clears what a run that returned early left behind. Its result is
  // ignored because on a fresh server there is nothing to delete.
  const std::string database = "root.bench", device = database + ".d1";
  (void)client->execute_query("DELETE DATABASE " + database);
  // The database comes first, then its three series; the first refusal ends the run.
  for (const auto& statement : {"CREATE DATABASE " + database, "CREATE TIMESERIES " + device + ".a WITH DATATYPE=INT64",
                                "CREATE TIMESERIES " + device + ".b WITH DATATYPE=DOUBLE",
                                "CREATE TIMESERIES " + device + ".c WITH DATATYPE=TEXT"})
    if (auto done = client->execute_query(statement); !done)
      return std::fprintf(stderr, "%s\n", done.error().render().c_str()), 1;
  // This time covers building the INSERT texts and the final FLUSH too, and stays out of the read
  // figures.
  auto write_start = Clock::now();
  constexpr std::size_t BATCH = 10'000;
  // With 25,000 rows the batches start at 0, 10,000 and 20,000, and std::min cuts the last to
  // 5,000.
  for (std::size_t first = 0; first < rows; first += BATCH) {
    std::string insert = fmt::format("INSERT INTO {}(timestamp, a, b, c) VALUES", device);
    // Timestamps start at 1 and are distinct, so no row overwrites another. Row 1001 becomes
    // (1002, 1001, 125.125, 'v1'), with a comma before it unless it opens its batch.
    for (std::size_t row = first; row < std::min(rows, first + BATCH); ++row)
      insert += fmt::format("{}({}, {}, {}, 'v{}')", row > first ? "," : "", row + 1, row, row / 8.0, row % 1000);
    if (auto done = client->execute_query(insert); !done)
      return std::fprintf(stderr, "%s\n", done.error().render().c_str()), 1;
  }
  (void)client->execute_query("FLUSH");
  std::printf("wrote %zu rows in %.2f s\n", rows, seconds_since(write_start));

  const std::string statement = fmt::format("SELECT a, b, c FROM {}", device);
  // Only the script's last output line is kept, as the interpreter to run; its newline is cut
  // where the command is built.
  const std::string python =
      run(fmt::format("bash '{}/tests/peers/setup_peer_venv.sh' | tail -1", TESSALINE_SOURCE_DIR));
  // Starts above any real run, so the first round replaces it.
  double best_ours = 1e9, best_python = 1e9;
  std::size_t ours_rows = 0, python_rows = 0;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    auto result = client->execute_query(statement);
    const double took = seconds_since(start);
    if (!result) return std::fprintf(stderr, "%s\n", result.error().render().c_str()), 1;
    // A result without a count becomes 0, which fails the row check at the end.
    ours_rows = result->row_count.value_or(0);
    best_ours = std::min(best_ours, took);

    // If the setup printed nothing, npos + 1 wraps to 0 and the interpreter name is empty; the
    // command then yields no figures and the sscanf check stops the run.
    auto answer = run(fmt::format("'{}' '{}/bench/iotdb_query_python.py' {} '{}' '{}' '{}'",
                                  python.substr(0, python.find_last_not_of('\n') + 1), TESSALINE_SOURCE_DIR, peer->port,
                                  peer->username, peer->password, statement));
    // The script reports its own seconds, so the time spent in run() is not what counts.
    double seconds = 0;
    if (std::sscanf(answer.c_str(), "%zu %lf", &python_rows, &seconds) != 2)
      return std::fprintf(stderr, "the Python client failed: %s\n", answer.c_str()), 1;
    best_python = std::min(best_python, seconds);
  }
  (void)client->execute_query("DELETE DATABASE " + database);
  // Best round of three on each side: 1,000,000 rows in 0.5 s is 2,000,000 rows/s, and against
  // 80,000 rows/s the ratio is 25x.
  const double ours_rate = ours_rows / best_ours, python_rate = python_rows / best_python;
  std::printf("IoTDB client: %zu rows in %.3f s = %.0f rows/s\n", ours_rows, best_ours, ours_rate);
  std::printf("Python client: %zu rows in %.3f s = %.0f rows/s\n", python_rows, best_python, python_rate);
  std::printf("ratio: %.2fx (goal >= 20x)\n", ours_rate / python_rate);
  // The exit code checks that both clients read every row written in their last round; the speed
  // goal is only printed.
  return ours_rows == rows && python_rows == rows ? 0 : 1;
}
