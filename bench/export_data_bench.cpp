// Exports 1,000,000 rows x 5 columns (time, two tags, two fields) of a real InfluxDB 1.x server,
// every series of a GROUP BY over both tags (100 series), through export_query_data to CSV, against
// the server's CLI (`influx -format csv -execute ... > file`) on the same statement, and to XLSX,
// against openpyxl's write-only mode on the same rows; in paired rounds that alternate which of
// the two goes first. Prints the times, the ratios and the peak memories, and checks that every
// row was written.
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
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb1_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/file_grants.hpp"
#include "services/settings/app_settings.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "ipc/command.hpp"
#include "support/fake_shell.hpp"
#include "support/test_cipher.hpp"
#include "utils/http_client.hpp"

// Handed to posix_spawnp, so the child programs inherit this process's environment, PATH included.
extern char** environ;

using namespace tessaline;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The key carries its colon, as in "VmHWM:", and has to start the line. strtoul skips the blanks
// after it and stops at the unit: "VmHWM:   204800 kB" gives 204800. A key that no line starts
// with gives 0.
std::size_t status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::strtoul(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}
// Writing 5 to clear_refs makes Linux set VmHWM back to the current resident size. Without it each
// export would report the highest peak of the process so far. The temporary stream is flushed and
// closed at the end of the statement, so the reset is in force on return.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Posts one statement as a form to the server's /query. A request that fails gives a null JSON
// value, and a body that doesn't parse gives a discarded one instead of an exception.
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
  // These pointers lead into the strings of args, which is taken by value and so outlives the
  // spawn. The list has to end in a null pointer.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Looks the program up in PATH without a shell, so the arguments need no quoting. A failed start
  // gives -1.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {-1, 0};
  int status = 0;
  long peak = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // VmHWM is itself a high-water mark, so sampling misses only growth after the last reading.
    // The maximum keeps that reading when the ended child's status gives 0. The pause below means
    // an exit can be noticed some 20 ms late, which the callers' timings include.
    peak = std::max(peak, peak_kib_of(pid));
    ::usleep(20'000);
  }
  // A program ended by a signal has no exit status and gives -1, like one that didn't start.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, peak};
}

//! Answers a call into a promise.
class Waiter final : public ipc::Responder {
 public:
  // A promise takes one value, so a call may be answered once, by either method; a second answer
  // would throw.
  void resolve(std::string text) override { answer_.set_value({true, std::move(text)}); }
  void reject(std::string text) override { answer_.set_value({false, std::move(text)}); }
  // May be called once per object, because a promise gives out its future a single time.
  std::future<std::pair<bool, std::string>> future() { return answer_.get_future(); }

 private:
  std::promise<std::pair<bool, std::string>> answer_;
};

// The dispatcher is built from the runtime, the shell and the state, so it has to be declared
// after them; it is then also destroyed before them.
struct Commands {
  app::TaskRuntime runtime{4, 1};
  testing::FakeShell shell;
  ipc::StateRegistry state;
  app::Dispatcher dispatcher{app::command_table(), ipc::CommandEnv{state, shell}, runtime};

  // Turns an asynchronous command into a blocking one: the waiter is handed over with the call,
  // and get() waits without a limit until it is resolved (true and the answer) or rejected (false
  // and the error).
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
  // A writable array, because mkdtemp replaces the X's in place.
  char folder[] = "/tmp/tessaline-export-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::filesystem::path dir(folder);
  // The process id keeps the databases of runs on one server apart.
  const std::string database = fmt::format("bench_export_{}", ::getpid());
  const auto lp_path = dir / "cpu.lp";
  {
    // The block closes the stream, so the file is complete on disk before the import reads it.
    std::ofstream lp(lp_path);
    lp << "# DDL\nCREATE DATABASE " << database << "\n# DML\n# CONTEXT-DATABASE: " << database << "\n";
    // As 4 divides 100, a host always falls in the same region: rows 5 and 105 are both host5,
    // region1. That gives 100 series, not 400. Each row has its own second, so no point overwrites
    // another.
    for (std::size_t index = 0; index < rows; ++index)
      lp << fmt::format("cpu,host=host{},region=region{} load={},usage={} {}\n", index % 100, index % 4,
                        static_cast<double>(index % 37) / 4.0, static_cast<double>(index % 1000) / 10.0,
                        1'700'000'000 + static_cast<std::int64_t>(index));
  }
  // The precision has to match the timestamps above, which are whole seconds.
  run({"influx", "-host", "127.0.0.1", "-port", std::to_string(peer->port), "-import", "-path", lp_path.string(),
       "-precision", "s"});
  std::printf("rows: %zu x 5 columns, server 127.0.0.1:%u\n", rows, peer->port);

  auto service = services::ConnectionService::create_at(dir / "connections.json", testing::test_cipher());
  auto grants = std::make_shared<services::FileGrants>();
  const auto csv_path = dir / "ours.csv", xlsx_path = dir / "ours.xlsx", cli_path = dir / "cli.csv",
             py_path = dir / "openpyxl.xlsx";
  // Only the files that export_query_data writes are granted; the other two are written by
  // separate programs.
  grants->grant(csv_path);
  grants->grant(xlsx_path);
  Commands ipc;
  ipc.state.manage(service);
  ipc.state.manage(grants);
  ipc.state.manage(std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings()));
  utils::ConnectionConfig config;
  config.id = "bench";
  config.name = "bench";
  config.host = "127.0.0.1";
  config.port = peer->port;
  config.version = "1.x";
  config.timeout = 600;
  if (!service->create_connection(config)) return 1;
  if (!ipc.call("connect_to_database", {{"connectionId", "bench"}}).first) return 1;
  // The whole measurement as one series, and every series of it (one per host and its region, their
  // tags columns of the file).
  const std::string statements[] = {"SELECT * FROM cpu", "SELECT * FROM cpu GROUP BY *"};
  std::uint64_t written_rows = 0;
  // Gives the seconds and this process's peak in KiB, which includes what the benchmark already
  // held before the export. A failure or a wrong row count is printed and the rounds go on.
  auto ours = [&](const std::string& query, const char* format, const std::filesystem::path& path) {
    reset_peak();
    auto started = Clock::now();
    auto answer = ipc.call("export_query_data", {{"request",
                                                  {{"connection_id", "bench"},
                                                   {"database", database},
                                                   {"query", query},
                                                   {"format", format},
                                                   {"file_path", path.string()}}}});
    // Taken before the answer is parsed, so that the checks don't count.
    const double took = seconds_since(started);
    auto parsed = json::parse(answer.second, nullptr, false);
    written_rows = 0;
    // A resolved call can still report success as false. The order matters: the field is read only
    // once the answer is known to be an object.
    if (!answer.first || !parsed.is_object() || !parsed["success"].get<bool>())
      std::printf("export_query_data %s failed: %s\n", format, answer.second.c_str());
    else
      written_rows = parsed["row_count"].get<std::uint64_t>();
    if (written_rows != rows)
      std::printf("export_query_data %s wrote %llu rows of %zu\n", format,
                  static_cast<unsigned long long>(written_rows), rows);
    return std::pair{took, static_cast<long>(status_kib("VmHWM:"))};
  };
  // The shell is there for the redirection, and exec replaces it with influx, so the process whose
  // memory run() samples is the CLI itself. The query stands in single quotes and must not contain
  // any.
  auto cli = [&](const std::string& query) {
    auto started = Clock::now();
    auto [code, kib] =
        run({"bash", "-c",
             fmt::format("exec influx -host 127.0.0.1 -port {} -database {} -format csv -execute '{}' > '{}'",
                         peer->port, database, query, cli_path.string())});
    if (code != 0) std::printf("influx exited with %d\n", code);
    return std::pair{seconds_since(started), kib};
  };
  // The server alone, answering the statement as export_query_data asks it (chunked), its answer
  // thrown away: the time no client of this statement goes below.
  auto server = [&](const std::string& query) {
    auto started = Clock::now();
    run({"curl", "-s", "-G", "-o", "/dev/null", "--data-urlencode", "db=" + database, "--data-urlencode", "q=" + query,
         "--data-urlencode", "chunked=true", "--data-urlencode", "chunk_size=10000",
         fmt::format("http://127.0.0.1:{}/query", peer->port)});
    return seconds_since(started);
  };
  // openpyxl's write-only mode on the same rows, read from our CSV beforehand and not timed.
  const auto script = dir / "openpyxl_write.py";
  std::ofstream(script) << R"PY(import csv, sys, time, openpyxl
rows = list(csv.reader(open(sys.argv[1], newline="")))
start = time.monotonic()
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("Sheet1")
for row in rows:
    sheet.append(row)
book.save(sys.argv[2])
)PY";
  // Times the whole process: interpreter start, reading the CSV and writing the workbook. The CSV
  // has to exist already.
  auto openpyxl = [&] {
    auto started = Clock::now();
    auto [code, kib] = run({"/usr/bin/python3", script.string(), csv_path.string(), py_path.string()});
    if (code != 0) std::printf("openpyxl exited with %d\n", code);
    return std::pair{seconds_since(started), kib};
  };

  // The seconds are summed over the pairs and divided at the end; the KiB figures are the largest
  // seen.
  struct Figures {
    double ours = 0, theirs = 0, server = 0;
    long ours_kib = 0, theirs_kib = 0;
  };
  Figures csv[2], xlsx;
  for (int pair = 0; pair < pairs; ++pair) {
    // Alternating which goes first, so that neither always meets a warm or a cold server.
    const bool ours_first = pair % 2 == 0;
    // Both statements write the same CSV path. The grouped one runs last, so its rows are what
    // openpyxl reads afterwards.
    for (int statement = 0; statement < 2; ++statement) {
      const auto& query = statements[statement];
      std::pair<double, long> mine, theirs;
      if (ours_first) mine = ours(query, "Csv", csv_path);
      theirs = cli(query);
      if (!ours_first) mine = ours(query, "Csv", csv_path);
      const double alone = server(query);
      auto& figures = csv[statement];
      figures.ours += mine.first, figures.theirs += theirs.first, figures.server += alone;
      figures.ours_kib = std::max(figures.ours_kib, mine.second);
      figures.theirs_kib = std::max(figures.theirs_kib, theirs.second);
      // The ratio is their time over ours: 6 s against 2 s prints 3.00x, and above 1 means
      // export_query_data was faster.
      std::printf(
          "pair %d (%s first) %s: CSV export_query_data %.2f s (peak RSS %.1f MB, %.1f MB file) | influx -format csv "
          "%.2f s (peak RSS %.1f MB, %.1f MB file) -> %.2fx; the server alone %.2f s\n",
          pair + 1, ours_first ? "ours" : "theirs", query.c_str(), mine.first, mine.second / 1024.0,
          std::filesystem::file_size(csv_path) / 1e6, theirs.first, theirs.second / 1024.0,
          std::filesystem::file_size(cli_path) / 1e6, theirs.first / mine.first, alone);
    }
    // The workbook of every series; openpyxl writes the rows of our CSV of them.
    std::pair<double, long> mine, theirs;
    // Either order works, since openpyxl reads the CSV left by the loop above and not this
    // workbook.
    if (ours_first) mine = ours(statements[1], "Excel", xlsx_path);
    theirs = openpyxl();
    if (!ours_first) mine = ours(statements[1], "Excel", xlsx_path);
    xlsx.ours += mine.first, xlsx.theirs += theirs.first;
    xlsx.ours_kib = std::max(xlsx.ours_kib, mine.second);
    xlsx.theirs_kib = std::max(xlsx.theirs_kib, theirs.second);
    std::printf(
        "pair %d (%s first) %s: XLSX export_query_data %.2f s (peak RSS %.1f MB, %.1f MB file) | openpyxl write-only "
        "%.2f s with its start-up (peak RSS %.1f MB) -> %.2fx\n",
        pair + 1, ours_first ? "ours" : "theirs", statements[1].c_str(), mine.first, mine.second / 1024.0,
        std::filesystem::file_size(xlsx_path) / 1e6, theirs.first, theirs.second / 1024.0, theirs.first / mine.first);
    // Shows each pair as it ends even when the output goes to a pipe or a file.
    std::fflush(stdout);
  }
  // The ratio can use the sums, as the number of pairs cancels out: sums of 18 s and 6 s over 3
  // pairs are means of 6 s and 2 s, 3.00x both ways.
  for (int statement = 0; statement < 2; ++statement)
    std::printf(
        "mean %s: CSV %.2f s vs influx CLI %.2f s (%.2fx faster), the server alone %.2f s; peak RSS ours %.1f MB, "
        "CLI %.1f MB\n",
        statements[statement].c_str(), csv[statement].ours / pairs, csv[statement].theirs / pairs,
        csv[statement].theirs / csv[statement].ours, csv[statement].server / pairs, csv[statement].ours_kib / 1024.0,
        csv[statement].theirs_kib / 1024.0);
  std::printf("mean %s: XLSX %.2f s vs openpyxl %.2f s (%.2fx faster); peak RSS ours %.1f MB, openpyxl %.1f MB\n",
              statements[1].c_str(), xlsx.ours / pairs, xlsx.theirs / pairs, xlsx.theirs / xlsx.ours,
              xlsx.ours_kib / 1024.0, xlsx.theirs_kib / 1024.0);
  influxql(peer->port, fmt::format("DROP DATABASE \"{}\"", database));
  std::filesystem::remove_all(dir);
  return 0;
}
