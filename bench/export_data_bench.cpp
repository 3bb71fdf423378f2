// Exports 1,000,000 rows x 5 columns (time, two tags, two fields) of a real InfluxDB 1.x server
// through export_query_data to CSV, against the server's CLI (`influx -format csv -execute ... >
// file`), and to XLSX, against openpyxl's write-only mode on the same rows, in paired runs; prints
// the times and peak memories.
//   ninja -C build export_data_bench && ./build/export_data_bench [rows] [pairs]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb1_peer.hpp"
#include "services/connection_service.hpp"
#include "services/file_grants.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "ipc/command.hpp"
#include "support/fake_shell.hpp"
#include "support/test_cipher.hpp"
#include "utils/http_client.hpp"

extern char** environ;

using namespace tessaline;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::size_t status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::strtoul(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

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

//! Answers a call into a promise.
class Waiter final : public ipc::Responder {
 public:
  void resolve(std::string text) override { answer_.set_value({true, std::move(text)}); }
  void reject(std::string text) override { answer_.set_value({false, std::move(text)}); }
  std::future<std::pair<bool, std::string>> future() { return answer_.get_future(); }

 private:
  std::promise<std::pair<bool, std::string>> answer_;
};

struct Commands {
  app::TaskRuntime runtime{4, 1};
  testing::FakeShell shell;
  ipc::StateRegistry state;
  app::Dispatcher dispatcher{app::command_table(), ipc::CommandEnv{state, shell}, runtime};

  std::pair<bool, std::string> call(std::string name, json args) {
    auto waiter = std::make_shared<Waiter>();
    auto answer = waiter->future();
    ipc::Call call;
    call.command = std::move(name);
    call.args = std::move(args);
    call.responder = waiter;
    dispatcher.submit(std::move(call));
    return answer.get();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 3;
  auto peer = testing::influxdb1_peer(false);
  if (!peer) {
    std::fprintf(stderr, "no InfluxDB 1.x server (influxd) could be started\n");
    return 1;
  }
  char folder[] = "/tmp/tessaline-export-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::filesystem::path dir(folder);
  const std::string database = fmt::format("bench_export_{}", ::getpid());
  const auto lp_path = dir / "cpu.lp";
  {
    std::ofstream lp(lp_path);
    lp << "# DDL\nCREATE DATABASE " << database << "\n# DML\n# CONTEXT-DATABASE: " << database << "\n";
    for (std::size_t index = 0; index < rows; ++index)
      lp << fmt::format("cpu,host=host{},region=region{} load={},usage={} {}\n", index % 100, index % 4,
                        static_cast<double>(index % 37) / 4.0, static_cast<double>(index % 1000) / 10.0,
                        1'700'000'000 + static_cast<std::int64_t>(index));
  }
  run({"influx", "-host", "127.0.0.1", "-port", std::to_string(peer->port), "-import", "-path", lp_path.string(),
       "-precision", "s"});
  std::printf("rows: %zu x 5 columns, server 127.0.0.1:%u\n", rows, peer->port);

  auto service = services::ConnectionService::create_at(dir / "connections.json", testing::test_cipher());
  auto grants = std::make_shared<services::FileGrants>();
  const auto csv_path = dir / "ours.csv", xlsx_path = dir / "ours.xlsx", cli_path = dir / "cli.csv",
             py_path = dir / "openpyxl.xlsx";
  grants->grant(csv_path);
  grants->grant(xlsx_path);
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
  const std::string query = "SELECT * FROM cpu";
  auto ours = [&](const char* format, const std::filesystem::path& path) {
    reset_peak();
    auto started = Clock::now();
    auto answer = ipc.call("export_query_data", {{"request",
                                                  {{"connection_id", "bench"},
                                                   {"database", database},
                                                   {"query", query},
                                                   {"format", format},
                                                   {"file_path", path.string()}}}});
    const double took = seconds_since(started);
    if (!answer.first || !json::parse(answer.second)["success"].get<bool>())
      std::printf("export_query_data %s failed: %s\n", format, answer.second.c_str());
    return std::pair{took, static_cast<long>(status_kib("VmHWM:"))};
  };
  // openpyxl's write-only mode on the same rows, read from the CSV beforehand and not timed.
  const auto script = dir / "openpyxl_write.py";
  std::ofstream(script) << R"PY(import csv, sys, time, openpyxl
rows = list(csv.reader(open(sys.argv[1], newline="")))
start = time.monotonic()
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("Sheet1")
for row in rows:
    sheet.append(row)
book.save(sys.argv[2])
print(f"{time.monotonic() - start:.3f}")
)PY";

  double totals[4] = {0, 0, 0, 0};
  long peaks[4] = {0, 0, 0, 0};
  for (int pair = 0; pair < pairs; ++pair) {
    auto [csv_s, csv_kib] = ours("Csv", csv_path);
    auto started = Clock::now();
    auto [code, cli_kib] =
        run({"bash", "-c",
             fmt::format("exec influx -host 127.0.0.1 -port {} -database {} -format csv -execute '{}' > '{}'",
                         peer->port, database, query, cli_path.string())});
    const double cli_s = seconds_since(started);
    auto [xlsx_s, xlsx_kib] = ours("Excel", xlsx_path);
    started = Clock::now();
    auto [py_code, py_kib] = run({"/usr/bin/python3", script.string(), csv_path.string(), py_path.string()});
    const double py_s = seconds_since(started);
    std::printf(
        "pair %d: CSV export_query_data %.2f s (peak RSS %.1f MB, %.1f MB file) | influx -format csv %.2f s (exit %d, "
        "peak RSS %.1f MB, %.1f MB file)\n"
        "        XLSX export_query_data %.2f s (peak RSS %.1f MB, %.1f MB file) | openpyxl write-only %.2f s with its "
        "start-up (exit %d, peak RSS %.1f MB)\n",
        pair + 1, csv_s, csv_kib / 1024.0, std::filesystem::file_size(csv_path) / 1e6, cli_s, code, cli_kib / 1024.0,
        std::filesystem::file_size(cli_path) / 1e6, xlsx_s, xlsx_kib / 1024.0,
        std::filesystem::file_size(xlsx_path) / 1e6, py_s, py_code, py_kib / 1024.0);
    const double times[4] = {csv_s, cli_s, xlsx_s, py_s};
    const long kib[4] = {csv_kib, cli_kib, xlsx_kib, py_kib};
    for (int i = 0; i < 4; ++i) totals[i] += times[i], peaks[i] = std::max(peaks[i], kib[i]);
  }
  std::printf(
      "mean: CSV %.2f s vs influx CLI %.2f s (ratio %.2f); XLSX %.2f s vs openpyxl %.2f s (%.1fx faster); "
      "peak RSS: ours %.1f MB (CSV) / %.1f MB (XLSX), CLI %.1f MB, openpyxl %.1f MB\n",
      totals[0] / pairs, totals[1] / pairs, totals[0] / totals[1], totals[2] / pairs, totals[3] / pairs,
      totals[3] / totals[2], peaks[0] / 1024.0, peaks[2] / 1024.0, peaks[1] / 1024.0, peaks[3] / 1024.0);
  influxql(peer->port, fmt::format("DROP DATABASE \"{}\"", database));
  std::filesystem::remove_all(dir);
  return 0;
}
