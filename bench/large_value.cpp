// The memory one large value costs: a loopback peer (a child process, so that its copy does not
// count) answers an InfluxQL query with one row whose string value is the given size, as a 1.x
// server sends it (chunked documents, a document a line). The value is read as the drivers read
// it, then taken through execute_query answered whole and answered in pieces as a streaming
// transport takes it; the same value in a 2.x Flux answer (annotated CSV) is read as the driver
// reads it (its text held here does not count). Prints the peak resident growth of each step as a
// multiple of the value's size.
//   ninja -C build large_value && ./build/large_value [MiB]
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench_commands.hpp"
#include "database/influxdb/flight_sql_client.hpp"
#include "database/influxdb/flux_csv.hpp"
#include "database/influxdb/influxql_answer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/query/query_history.hpp"
#include "services/settings/app_settings.hpp"
#include "support/peer_process.hpp"
#include "support/source_dir.hpp"
#include "support/test_cipher.hpp"
#include "utils/free_memory.hpp"
#include "utils/http_client.hpp"

using namespace tessaline;

namespace {

std::size_t resident_bytes() { return bench::status_kib("VmRSS:") * 1024; }
std::size_t peak_bytes() { return bench::status_kib("VmHWM:") * 1024; }
//! Hands what earlier steps freed back first, so that a step's growth is its own.
void reset_peak() {
  ::malloc_trim(0);
  bench::reset_peak();
}

//! Serves the answer with one value of `bytes` to every query, from a child process.
pid_t serve(std::uint16_t& port, std::size_t bytes) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 4);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  pid_t child = ::fork();
  if (child != 0) {
    ::close(listener);
    return child;
  }
  std::string body =
      R"({"results":[{"statement_id":0,"series":[{"name":"m","columns":["time","v"],"values":[[1600000000000000000,")";
  body.append(bytes, 'x');
  body += "\"]]}]}]}\n";
  for (;;) {
    int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) std::_Exit(0);
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      auto got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    if (line.find(" /ping") != std::string::npos || line.find("SELECT") == std::string::npos) {
      const std::string_view small =
          line.find(" /ping") != std::string::npos
              ? "HTTP/1.1 204 No Content\r\nX-Influxdb-Version: 1.8.10\r\nConnection: close\r\n\r\n"
              : "HTTP/1.1 200 OK\r\nContent-Length: 32\r\nConnection: close\r\n\r\n"
                R"({"results":[{"statement_id":0}]})";
      ::send(client, small.data(), small.size(), MSG_NOSIGNAL);
      ::close(client);
      continue;
    }
    const std::string_view head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    for (std::size_t at = 0; at < body.size(); at += 1 << 20) {
      std::size_t piece = std::min<std::size_t>(1 << 20, body.size() - at);
      auto size_line = fmt::format("{:x}\r\n", piece);
      ::send(client, size_line.data(), size_line.size(), MSG_NOSIGNAL);
      ::send(client, body.data() + at, piece, MSG_NOSIGNAL);
      ::send(client, "\r\n", 2, MSG_NOSIGNAL);
    }
    ::send(client, "0\r\n\r\n", 5, MSG_NOSIGNAL);
    ::close(client);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // As the program sets its allocator up.
  utils::tune_allocator();
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
  const std::size_t bytes = mib << 20;
  const double size = static_cast<double>(bytes);
  std::uint16_t port = 0;
  pid_t peer = serve(port, bytes);
  struct Stop {
    pid_t child;
    ~Stop() {
      ::kill(child, SIGTERM);
      ::waitpid(child, nullptr, 0);
    }
  } stop{peer};
  std::printf("one string value of %zu MiB in a 1.x answer; peak resident growth as a multiple of its size:\n", mib);
  {
    auto client = utils::HttpClient::build({.timeout = std::chrono::minutes(10)});
    if (!client) return std::fprintf(stderr, "%s\n", client.error().render().c_str()), 1;
    reset_peak();
    const std::size_t before = resident_bytes();
    database::influxdb::InfluxqlChunkReader reader;
    utils::HttpRequest request;
    request.url = fmt::format("http://127.0.0.1:{}/query?q=SELECT", port);
    request.sink = [&](std::string_view piece) -> utils::Status {
      reader.feed(piece);
      return {};
    };
    auto started = bench::Clock::now();
    if (auto response = client->send(request); !response)
      return std::fprintf(stderr, "%s\n", response.error().render().c_str()), 1;
    auto answer = reader.finish();
    std::printf("  %-34s %.2fx in %.1f s (%s)\n", "read as the drivers read it", (peak_bytes() - before) / size,
                bench::seconds_since(started), answer ? "read" : answer.error().render().c_str());
  }

  {
    // The same value in the annotated CSV of a 2.x Flux answer, fed as the HTTP client hands it on.
    std::string csv =
        "#datatype,string,long,dateTime:RFC3339,string\n#group,false,false,false,false\n#default,_result,,,\n"
        ",result,table,_time,_value\n,,0,2020-01-01T00:00:00Z,\"";
    csv.append(bytes, 'x');
    csv += "\"\n";
    reset_peak();
    const std::size_t before = resident_bytes();
    auto started = bench::Clock::now();
    database::influxdb::FluxCsvReader reader;
    for (std::size_t at = 0; at < csv.size(); at += 256 * 1024)
      reader.feed(std::string_view(csv).substr(at, 256 * 1024));
    auto tables = reader.finish();
    std::printf("  %-34s %.2fx in %.1f s (%llu row)\n", "2.x Flux CSV read as it arrives",
                (peak_bytes() - before) / size, bench::seconds_since(started),
                static_cast<unsigned long long>(tables.row_count));
  }

  {
    // The same value in a 3.x Flight SQL answer (the pyarrow test server, a process of its own).
    testing::PeerProcess flight({testing::peer_python(),
                                 std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/flight_sql_server.py", "--record",
                                 "/dev/null"});
    auto client = database::influxdb::FlightSqlClient::connect(
        {fmt::format("http://127.0.0.1:{}", flight.port()), std::chrono::seconds(600)});
    if (!client) return std::fprintf(stderr, "%s\n", client.error().render().c_str()), 1;
    const auto statement = fmt::format("long_value:{}", bytes);
    for (bool streamed : {false, true}) {
      reset_peak();
      const std::size_t before = resident_bytes();
      auto started = bench::Clock::now();
      std::size_t cells = 0;
      const database::influxdb::FlightBatchSink sink = [&](database::influxdb::FlightSqlResult& piece) {
        cells += piece.rows.cell_count();
        piece.rows = database::Rows();
        return true;
      };
      auto result = (*client)->execute(statement, "db", streamed ? &sink : nullptr);
      if (result) cells += result->rows.cell_count();
      std::printf("  %-34s %.2fx in %.1f s (%s)\n",
                  streamed ? "3.x Flight SQL rows handed on" : "3.x Flight SQL rows kept",
                  (peak_bytes() - before) / size, bench::seconds_since(started),
                  result ? fmt::format("{} cell", cells).c_str() : result.error().render().c_str());
    }
  }

  char folder[] = "/tmp/tessaline-large-value-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  ::setenv("HOME", folder, 1);
  ::setenv("XDG_DATA_HOME", folder, 1);
  ::setenv("XDG_CONFIG_HOME", folder, 1);
  {
    auto service = services::ConnectionService::create_at(std::filesystem::path(folder) / "connections.json",
                                                          testing::test_cipher());
    bench::Commands ipc;
    ipc.state.manage(service);
    ipc.state.manage(std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings()));
    ipc.state.manage(std::make_shared<services::PerformanceStats>());
    ipc.state.manage(std::make_shared<services::query::QueryHistoryStorage>());
    utils::ConnectionConfig saved;
    saved.id = "bench";
    saved.name = "bench";
    saved.host = "127.0.0.1";
    saved.port = port;
    saved.version = "1.x";
    saved.timeout = 600;
    if (!service->create_connection(saved)) return 1;
    if (auto connected = ipc.call("connect_to_database", {{"connectionId", "bench"}}); !connected.first)
      return std::fprintf(stderr, "%s\n", connected.second.c_str()), 1;
    const nlohmann::json request = {
        {"request", {{"connectionId", "bench"}, {"database", "db"}, {"query", "SELECT * FROM m"}}}};
    {
      reset_peak();
      const std::size_t before = resident_bytes();
      auto started = bench::Clock::now();
      auto whole = ipc.call("execute_query", request);
      const double growth = (peak_bytes() - before) / size;
      std::printf("  %-34s %.2fx in %.1f s (%s, answer %.2fx)\n", "execute_query answered whole", growth,
                  bench::seconds_since(started), whole.first ? "answered" : whole.second.substr(0, 200).c_str(),
                  whole.second.size() / size);
    }
    {
      reset_peak();
      const std::size_t before = resident_bytes();
      auto started = bench::Clock::now();
      auto streamed = ipc.call_streamed("execute_query", request);
      const double growth = (peak_bytes() - before) / size;
      std::printf("  %-34s %.2fx in %.1f s (%s, %zu pieces, answer %.2fx)\n", "execute_query answered in pieces",
                  growth, bench::seconds_since(started),
                  streamed.ok ? "answered" : streamed.last.substr(0, 200).c_str(), streamed.pieces,
                  streamed.bytes / size);
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}
