// Imports 1,000,000 rows (time, two tags, two float fields, an integer field) into a real InfluxDB
// 1.x server through the import_data command, as the page calls it (the file streamed, checked and
// typed, converted on several threads and written in gzip batches), once as CSV and once as line
// protocol, against the server's own CLI (`influx -import`) importing the same points as line
// protocol. Rounds alternate which of the two goes first, each on a fresh database. Prints the
// times, the ratio of the CLI's time to ours (above 1: we are faster), the peak memories, and
// whether the field types the server lists afterwards are the ones the CLI's import gives.
// Then the files a user may choose by mistake: a 2 GiB file without a line break, a 300 MB single
// line, a cell of 60 MiB; their time to refusal and the peak memory.
//   ninja -C build import_data_bench && ./build/import_data_bench [rows] [rounds]
#include <fcntl.h>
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
#include "services/connections/connection_service.hpp"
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

//! The field types the server lists, and the largest integer it stored (exact, read as an integer).
std::string stored_types(std::uint16_t port, const std::string& database) {
  auto fields = influxql(port, "SHOW FIELD KEYS FROM cpu", database)["results"][0]["series"][0]["values"];
  auto largest = influxql(port, "SELECT max(requests) FROM cpu", database)["results"][0]["series"][0]["values"];
  return fmt::format("{} max(requests)={}", fields.dump(), largest.is_array() ? largest[0][1].dump() : "none");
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, 0};
  int status = 0;
  long peak = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    peak = std::max(peak, peak_kib_of(pid));
    ::usleep(20'000);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, peak};
}

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  std::uint64_t points = 0;
  std::string types;
  bool ok = false;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 4;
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
  const auto cli_path = dir / "cpu-cli.lp";
  const std::string database = fmt::format("bench_import_{}", ::getpid());
  {
    std::ofstream csv(csv_path), lp(lp_path), cli(cli_path);
    csv << "time,host,region,usage,load,requests\n";
    cli << "# DML\n# CONTEXT-DATABASE: " << database << "\n";
    const std::int64_t start = 1'700'000'000;
    for (std::size_t index = 0; index < rows; ++index) {
      const auto time = start + static_cast<std::int64_t>(index);
      const auto host = index % 100;
      const auto region = index % 4;
      const double usage = static_cast<double>(index % 1000) / 10.0 + 0.5;
      const double load = static_cast<double>(index % 37) / 4.0 + 0.25;
      // Integers past 2^53 show whether they stay exact.
      const auto requests = 9'007'199'254'740'993LL + static_cast<std::int64_t>(index);
      csv << fmt::format("{},host{},region{},{},{},{}\n", time, host, region, usage, load, requests);
      const auto line = fmt::format("cpu,host=host{},region=region{} load={},requests={}i,usage={} {}\n", host, region,
                                    load, requests, usage, time);
      lp << line;
      cli << line;
    }
  }
  std::printf("rows: %zu, CSV %.1f MB, line protocol %.1f MB, server 127.0.0.1:%u, %d rounds\n", rows,
              std::filesystem::file_size(csv_path) / 1e6, std::filesystem::file_size(lp_path) / 1e6, peer->port,
              rounds);

  auto service = services::ConnectionService::create_at(dir / "connections.json", testing::test_cipher());
  auto grants = std::make_shared<services::FileGrants>();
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

  auto import = [&](const std::filesystem::path& path, const std::string& format, std::string* failure = nullptr) {
    grants->grant(path);
    fresh_database(peer->port, database);
    reset_peak();
    Run result;
    auto started = Clock::now();
    auto answer = ipc.call("import_data", {{"request",
                                            {{"connection_id", "bench"},
                                             {"database", database},
                                             {"measurement", "cpu"},
                                             {"field_mappings", json::array()},
                                             {"data", json::array()},
                                             {"options", json::object()},
                                             {"file_path", path.string()},
                                             {"file_format", format},
                                             {"precision", "s"}}}});
    result.seconds = seconds_since(started);
    result.peak_kib = static_cast<long>(status_kib("VmHWM:"));
    result.ok = answer.first;
    if (failure) *failure = answer.second;
    if (!answer.first && !failure) std::printf("import_data failed: %s\n", answer.second.c_str());
    return result;
  };
  auto ours = [&](const std::filesystem::path& path, const std::string& format) {
    auto result = import(path, format);
    result.points = count_points(peer->port, database);
    result.types = stored_types(peer->port, database);
    return result;
  };
  auto cli = [&] {
    fresh_database(peer->port, database);
    Run result;
    auto started = Clock::now();
    auto [code, kib] = run({"influx", "-host", "127.0.0.1", "-port", std::to_string(peer->port), "-import", "-path",
                            cli_path.string(), "-precision", "s"});
    result.seconds = seconds_since(started);
    result.peak_kib = kib;
    result.ok = code == 0;
    result.points = count_points(peer->port, database);
    result.types = stored_types(peer->port, database);
    return result;
  };

  struct Totals {
    double ours = 0, cli = 0;
    long ours_peak = 0, cli_peak = 0;
    bool types_match = true;
  };
  Totals csv_total, lp_total;
  for (int round = 0; round < rounds; ++round) {
    for (auto [format, path, totals] :
         {std::tuple{"csv", csv_path, &csv_total}, std::tuple{"line_protocol", lp_path, &lp_total}}) {
      // Even rounds: ours first; odd rounds: the CLI first.
      Run mine, theirs;
      if (round % 2 == 0) {
        mine = ours(path, format);
        theirs = cli();
      } else {
        theirs = cli();
        mine = ours(path, format);
      }
      const bool same = mine.types == theirs.types && mine.points == rows && theirs.points == rows;
      std::printf(
          "round %d %-13s %s first: import_data %.2f s (%.0f rows/s, peak RSS %.1f MB) | influx -import %.2f s "
          "(peak RSS %.1f MB) | ratio %.2f | %zu/%zu points | types %s\n",
          round + 1, format, round % 2 == 0 ? "ours" : "CLI ", mine.seconds, rows / mine.seconds,
          mine.peak_kib / 1024.0, theirs.seconds, theirs.peak_kib / 1024.0, theirs.seconds / mine.seconds,
          static_cast<std::size_t>(mine.points), static_cast<std::size_t>(theirs.points),
          same ? "the CLI's" : ("DIFFER: " + mine.types + " vs " + theirs.types).c_str());
      totals->ours += mine.seconds, totals->cli += theirs.seconds;
      totals->ours_peak = std::max(totals->ours_peak, mine.peak_kib);
      totals->cli_peak = std::max(totals->cli_peak, theirs.peak_kib);
      totals->types_match = totals->types_match && same;
    }
  }
  for (auto [format, totals] : {std::pair{"CSV", &csv_total}, std::pair{"line protocol", &lp_total}})
    std::printf(
        "%s: import_data %.2f s mean, influx -import %.2f s mean: %.2fx the CLI's speed; peak RSS %.1f MB vs %.1f "
        "MB; types %s\n",
        format, totals->ours / rounds, totals->cli / rounds, totals->cli / totals->ours, totals->ours_peak / 1024.0,
        totals->cli_peak / 1024.0, totals->types_match ? "as the CLI's, integers exact" : "NOT as the CLI's");

  // Files chosen by mistake: each is refused, in bounded memory.
  const auto no_break = dir / "no-break.lp";
  std::ofstream(no_break).close();
  std::filesystem::resize_file(no_break, std::uintmax_t{2} << 30);
  const auto one_line = dir / "one-line.csv";
  {
    std::ofstream out(one_line);
    out << "time,v\n1,";
    const std::string block(std::size_t{1} << 20, '7');
    for (int index = 0; index < 300; ++index) out << block;
  }
  const auto big_cell = dir / "big-cell.csv";
  {
    std::ofstream out(big_cell);
    out << "time,v,s\n1,1,\"" << std::string(std::size_t{60} << 20, 'x') << "\"\n2,2,y\n";
  }
  for (auto [name, path, format] :
       {std::tuple{"2 GiB without a line break", no_break, "line_protocol"},
        std::tuple{"300 MB single line", one_line, "csv"}, std::tuple{"60 MiB cell", big_cell, "csv"}}) {
    std::string failure;
    auto result = import(path, format, &failure);
    std::printf("%-27s %.2f s, peak RSS %.1f MB: %s\n", name, result.seconds, result.peak_kib / 1024.0,
                result.ok ? "imported" : failure.c_str());
  }

  influxql(peer->port, fmt::format("DROP DATABASE \"{}\"", database));
  std::filesystem::remove_all(dir);
  return 0;
}
