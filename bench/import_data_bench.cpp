// Imports a CSV file of 1,000,000 rows (5 columns: time, two tags, two fields) into a real InfluxDB
// 1.x server through the import_data command (the page's call: the file streamed, checked, converted
// and written in gzip batches), and imports the same points as line protocol with the server's own
// CLI (`influx -import`), in paired runs on the same server; prints both times and peak memories.
//   ninja -C build import_data_bench && ./build/import_data_bench [rows] [pairs]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_commands.hpp"
#include "peers/influxdb1_peer.hpp"
#include "services/connection_service.hpp"
#include "services/file_grants.hpp"
#include "support/test_cipher.hpp"
#include "utils/http_client.hpp"

extern char** environ;

using namespace tessaline;
using bench::Clock;
using bench::Commands;
using bench::reset_peak;
using bench::seconds_since;
using bench::status_kib;
using nlohmann::json;

namespace {

json influxql(std::uint16_t port, const std::string& statement, const std::string& database = "") {
  auto http = utils::HttpClient::build({}).value();
  std::string body = "q=" + utils::percent_encode(statement);
  if (!database.empty()) body += "&db=" + utils::percent_encode(database);
  utils::HttpRequest request{.method = utils::HttpMethod::Post, .url = fmt::format("http://127.0.0.1:{}/query", port)};
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = body;
  auto response = http.send(request);
  return response ? json::parse(response->body, nullptr, false) : json();
}

std::uint64_t count_points(std::uint16_t port, const std::string& database) {
  auto answer = influxql(port, "SELECT count(usage) FROM cpu", database);
  auto values = answer["results"][0]["series"][0]["values"];
  return values.is_array() ? values[0][1].get<std::uint64_t>() : 0;
}

void fresh_database(std::uint16_t port, const std::string& database) {
  influxql(port, fmt::format("DROP DATABASE \"{}\"", database));
  influxql(port, fmt::format("CREATE DATABASE \"{}\"", database));
}

//! The peak resident memory of a running process, in KiB (0 once it is gone).
long peak_kib_of(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

//! Runs a program and gives its exit status and peak resident memory in KiB, read from /proc while
//! it runs (a spawned child's own accounting starts from its parent's).
std::pair<int, long> run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {-1, 0};
  int status = 0;
  long peak = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    peak = std::max(peak, peak_kib_of(pid));
    ::usleep(20'000);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, peak};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 3;
  auto peer = testing::influxdb1_peer(false);
  if (!peer) {
    std::fprintf(stderr, "no InfluxDB 1.x server (influxd) could be started\n");
    return 1;
  }
  char folder[] = "/tmp/tessaline-import-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::filesystem::path dir(folder);
  const auto csv_path = dir / "cpu.csv";
  const auto lp_path = dir / "cpu.lp";
  const std::string database = fmt::format("bench_import_{}", ::getpid());
  {
    std::ofstream csv(csv_path), lp(lp_path);
    csv << "time,host,region,usage,load\n";
    lp << "# DML\n# CONTEXT-DATABASE: " << database << "\n";
    const std::int64_t start = 1'700'000'000;
    for (std::size_t index = 0; index < rows; ++index) {
      const auto time = start + static_cast<std::int64_t>(index);
      const auto host = index % 100;
      const auto region = index % 4;
      const double usage = static_cast<double>(index % 1000) / 10.0;
      const double load = static_cast<double>(index % 37) / 4.0;
      csv << fmt::format("{},host{},region{},{},{}\n", time, host, region, usage, load);
      lp << fmt::format("cpu,host=host{},region=region{} load={},usage={} {}\n", host, region, load, usage, time);
    }
  }
  const auto csv_bytes = std::filesystem::file_size(csv_path);
  std::printf("rows: %zu, CSV %.1f MB, line protocol %.1f MB, server 127.0.0.1:%u\n", rows, csv_bytes / 1e6,
              std::filesystem::file_size(lp_path) / 1e6, peer->port);

  auto service = services::ConnectionService::create_at(dir / "connections.json", testing::test_cipher());
  auto grants = std::make_shared<services::FileGrants>();
  grants->grant(csv_path);
  Commands ipc;
  ipc.state.manage(service);
  ipc.state.manage(grants);
  utils::ConnectionConfig config;
  config.id = "bench";
  config.name = "bench";
  config.host = "127.0.0.1";
  config.port = peer->port;
  config.version = "1.x";
  config.timeout = 600;
  if (!service->create_connection(config)) return 1;
  if (!ipc.call("connect_to_database", {{"connectionId", "bench"}}).first) return 1;

  double ours_total = 0, cli_total = 0;
  long ours_peak = 0, cli_peak = 0;
  for (int pair = 0; pair < pairs; ++pair) {
    fresh_database(peer->port, database);
    reset_peak();
    const auto before = status_kib("VmRSS:");
    auto started = Clock::now();
    auto answer = ipc.call("import_data", {{"request",
                                            {{"connection_id", "bench"},
                                             {"database", database},
                                             {"measurement", "cpu"},
                                             {"field_mappings", json::array()},
                                             {"data", json::array()},
                                             {"options", json::object()},
                                             {"file_path", csv_path.string()},
                                             {"file_format", "csv"},
                                             {"precision", "s"}}}});
    const double ours = seconds_since(started);
    const long peak = static_cast<long>(status_kib("VmHWM:"));
    const auto ours_count = count_points(peer->port, database);
    if (!answer.first) std::printf("import_data failed: %s\n", answer.second.c_str());

    fresh_database(peer->port, database);
    started = Clock::now();
    auto [code, cli_kib] = run({"influx", "-host", "127.0.0.1", "-port", std::to_string(peer->port), "-import", "-path",
                                lp_path.string(), "-precision", "s"});
    const double cli = seconds_since(started);
    const auto cli_count = count_points(peer->port, database);
    std::printf(
        "pair %d: import_data %.2f s (%.0f rows/s, %zu points, peak RSS %.1f MB, %.1f MB above the idle process) | "
        "influx -import %.2f s (%.0f rows/s, %zu points, exit %d, peak RSS %.1f MB)\n",
        pair + 1, ours, rows / ours, static_cast<std::size_t>(ours_count), peak / 1024.0, (peak - before) / 1024.0, cli,
        rows / cli, static_cast<std::size_t>(cli_count), code, cli_kib / 1024.0);
    ours_total += ours, cli_total += cli;
    ours_peak = std::max(ours_peak, peak), cli_peak = std::max(cli_peak, cli_kib);
  }
  std::printf("mean: import_data %.2f s, influx -import %.2f s (ratio %.2f); peak RSS %.1f MB vs %.1f MB\n",
              ours_total / pairs, cli_total / pairs, (ours_total / pairs) / (cli_total / pairs), ours_peak / 1024.0,
              cli_peak / 1024.0);
  influxql(peer->port, fmt::format("DROP DATABASE \"{}\"", database));
  std::filesystem::remove_all(dir);
  return 0;
}
