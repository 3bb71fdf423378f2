// The memory a large answer costs: a loopback peer (a child process, so that its copy of the answer
// does not count) sends an InfluxQL JSON answer of the given size as one document with a length, as
// one document chunked, or as the server's chunked documents (a document of 10,000 rows a line, as
// the drivers ask for), and the program's HTTP client and answer reader take it the way the drivers
// do (and, for comparison, with every document held whole); then the answer text of execute_query
// is written from the rows, or, as execute_query runs, while the rows arrive and sent on in pieces.
// Prints the peak resident growth of each step as a multiple of the answer's size.
//   ninja -C build large_answer && ./build/large_answer [MiB]
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "bench_commands.hpp"
#include "database/influxdb/influxql_answer.hpp"
#include "database/model/query_result.hpp"
#include "services/connections/connection_service.hpp"
#include "services/query/database_statement_client.hpp"
#include "services/query/query_execution.hpp"
#include "services/settings/app_settings.hpp"
#include "support/test_cipher.hpp"
#include "utils/http_client.hpp"

using namespace tessaline;

namespace {

std::size_t status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::strtoul(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}
std::size_t resident_bytes() { return status_kib("VmRSS:") * 1024; }
std::size_t peak_bytes() { return status_kib("VmHWM:") * 1024; }
//! Hands what earlier steps freed back first, so that a step's growth is its own.
void reset_peak() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

constexpr std::string_view DOCUMENT_HEAD =
    R"({"results":[{"statement_id":0,"series":[{"name":"cpu","columns":["time","host","usage"],"values":[)";

//! One document, or (`rows_per_document` > 0) one document of that many rows a line, the series
//! marked partial in every document but the last.
std::string answer_of(std::size_t bytes, std::size_t rows_per_document = 0) {
  std::string text(DOCUMENT_HEAD);
  for (std::size_t row = 0; text.size() < bytes; ++row) {
    if (row > 0 && rows_per_document != 0 && row % rows_per_document == 0) {
      text += R"(],"partial":true}],"partial":true}]})";
      text += '\n';
      text += DOCUMENT_HEAD;
    } else if (row > 0) {
      text += ',';
    }
    text += fmt::format(R"([{},"h{}",{}.5])", 1'600'000'000'000'000'000ull + row, row % 10, row % 1000);
  }
  text += "]}]}]}";
  if (rows_per_document != 0) text += '\n';
  return text;
}

//! Serves `bytes` of answer to every connection, with a length or chunked, from a child process.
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
  const std::string whole = answer_of(bytes);
  const std::string documents = answer_of(bytes, 10'000);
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
    // A connection's statements (the batch command's) name what they want: "FROM documents" the
    // server's chunked documents, any other SELECT one document with a length.
    const bool query = line.find(" /query?") != std::string::npos;
    if (line.find(" /ping") != std::string::npos || (query && line.find("SELECT") == std::string::npos)) {
      const std::string_view small =
          line.find(" /ping") != std::string::npos
              ? "HTTP/1.1 204 No Content\r\nX-Influxdb-Version: 1.8.10\r\nConnection: close\r\n\r\n"
              : "HTTP/1.1 200 OK\r\nContent-Length: 32\r\nConnection: close\r\n\r\n"
                R"({"results":[{"statement_id":0}]})";
      ::send(client, small.data(), small.size(), MSG_NOSIGNAL);
      ::close(client);
      continue;
    }
    const bool in_documents =
        line.starts_with("GET /documents") || (query && line.find("documents") != std::string::npos);
    const bool chunked = in_documents || line.starts_with("GET /chunked");
    const std::string& body = in_documents ? documents : whole;
    std::string head =
        chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                : fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", body.size());
    ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    for (std::size_t at = 0; at < body.size(); at += 1 << 20) {
      std::size_t piece = std::min<std::size_t>(1 << 20, body.size() - at);
      if (chunked) {
        auto size_line = fmt::format("{:x}\r\n", piece);
        ::send(client, size_line.data(), size_line.size(), MSG_NOSIGNAL);
      }
      ::send(client, body.data() + at, piece, MSG_NOSIGNAL);
      if (chunked) ::send(client, "\r\n", 2, MSG_NOSIGNAL);
    }
    if (chunked) ::send(client, "0\r\n\r\n", 5, MSG_NOSIGNAL);
    ::close(client);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  const std::size_t bytes = mib << 20;
  std::uint16_t port = 0;
  pid_t peer = serve(port, bytes);
  // The peer ends with the bench, whichever way it ends.
  struct Stop {
    pid_t child;
    ~Stop() {
      ::kill(child, SIGTERM);
      ::waitpid(child, nullptr, 0);
    }
  } stop{peer};
  auto client = utils::HttpClient::build({.timeout = std::chrono::minutes(10)});
  if (!client) return std::fprintf(stderr, "%s\n", client.error().render().c_str()), 1;
  std::printf("answer of %zu MiB; peak resident growth as a multiple of its size:\n", mib);
  struct Reading {
    const char* path;
    const char* label;
    database::influxdb::InfluxqlReadLimits limits;
  };
  // The drivers' reader, and the same reader holding every document whole (as it did before a
  // document too large to hold was read as it arrives).
  const database::influxdb::InfluxqlReadLimits held{.whole_document_bytes = std::numeric_limits<std::size_t>::max()};
  const Reading readings[] = {
      {"/length", "length", {}},
      {"/chunked", "chunked", {}},
      {"/documents", "documents", {}},
      {"/length", "length held", held},
      {"/documents", "documents held", held},
  };
  for (const auto& reading : readings) {
    reset_peak();
    std::size_t before = resident_bytes();
    utils::HttpRequest request;
    request.url = fmt::format("http://127.0.0.1:{}{}", port, reading.path);
    // The drivers' path: each document read as it arrives, the body never held.
    database::influxdb::InfluxqlChunkReader reader(reading.limits);
    std::size_t received_bytes = 0;
    request.sink = [&](std::string_view piece) -> utils::Status {
      received_bytes += piece.size();
      reader.feed(piece);
      return {};
    };
    const auto started = std::chrono::steady_clock::now();
    auto response = client->send(request);
    if (!response) return std::fprintf(stderr, "%s\n", response.error().render().c_str()), 1;
    const double size = static_cast<double>(received_bytes);
    auto answer = reader.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!answer) return std::fprintf(stderr, "%s\n", answer.error().render().c_str()), 1;
    const double read = static_cast<double>(peak_bytes() - before) / size;
    // As execute_query answers when it cannot stream: the rows written into the answer text.
    database::QueryResult result;
    result.results = std::move(answer->results);
    result.row_count = answer->row_count;
    result.data = database::ResultData::of_series();
    std::string text = database::query_answer_to_json(result);
    const double written = static_cast<double>(peak_bytes() - before) / size;
    std::printf("  %-15s read %.2fx in %.1f s, and written %.2fx (%zu rows, text %.2fx)\n", reading.label, read,
                seconds, written, static_cast<std::size_t>(answer->row_count), static_cast<double>(text.size()) / size);
  }
  for (const char* path : {"/documents", "/length"}) {
    // execute_query as it runs: the rows written into the answer as they arrive and sent on in
    // pieces (here dropped, as a transport that has sent them).
    reset_peak();
    std::size_t before = resident_bytes();
    std::size_t sent = 0;
    database::StreamedAnswer answer([&](std::string piece) {
      sent += piece.size();
      return true;
    });
    const database::FirstSeriesSink sink([&](const database::Series& piece) { return answer.add(piece); },
                                         database::FirstSeriesSink::Use::Answer);
    database::influxdb::InfluxqlChunkReader reader;
    reader.drain_into(&sink);
    std::size_t received_bytes = 0;
    utils::HttpRequest request;
    request.url = fmt::format("http://127.0.0.1:{}{}", port, path);
    request.sink = [&](std::string_view piece) -> utils::Status {
      received_bytes += piece.size();
      reader.feed(piece);
      return {};
    };
    auto response = client->send(request);
    if (!response) return std::fprintf(stderr, "%s\n", response.error().render().c_str()), 1;
    auto read = reader.finish();
    if (!read) return std::fprintf(stderr, "%s\n", read.error().render().c_str()), 1;
    database::QueryResult result;
    result.results = std::move(read->results);
    result.row_count = read->row_count;
    result.data = database::ResultData::of_series();
    sent += answer.finish(result).size();
    const double size = static_cast<double>(received_bytes);
    std::printf("  %-15s streamed into the answer %.2fx (text %.2fx), as execute_query sends it\n", path + 1,
                static_cast<double>(peak_bytes() - before) / size, static_cast<double>(sent) / size);
  }
  {
    // execute_batch_queries on a connection to the peer, one statement of the whole answer, as
    // the dispatcher runs it: answered whole, and as a transport that streams takes it; beside it
    // the batch's results all kept, then written (as the command did before).
    char folder[] = "/tmp/tessaline-large-answer-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    ::setenv("HOME", folder, 1);
    ::setenv("XDG_DATA_HOME", folder, 1);
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    auto service = services::ConnectionService::create_at(std::filesystem::path(folder) / "connections.json",
                                                          testing::test_cipher());
    bench::Commands ipc;
    ipc.state.manage(service);
    ipc.state.manage(std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings()));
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
    auto request_of = [](const char* table) {
      return nlohmann::json{
          {"request",
           {{"connectionId", "bench"}, {"database", "db"}, {"queries", {fmt::format("SELECT * FROM {}", table)}}}}};
    };
    for (const char* table : {"documents", "plain"}) {
      reset_peak();
      std::size_t before = resident_bytes();
      auto whole = ipc.call("execute_batch_queries", request_of(table));
      if (!whole.first) return std::fprintf(stderr, "%s\n", whole.second.c_str()), 1;
      const double whole_growth = static_cast<double>(peak_bytes() - before);
      const std::size_t text_bytes = whole.second.size();
      whole = {};
      reset_peak();
      before = resident_bytes();
      auto streamed = ipc.call_streamed("execute_batch_queries", request_of(table));
      if (!streamed.ok) return std::fprintf(stderr, "%s\n", streamed.last.c_str()), 1;
      const double streamed_growth = static_cast<double>(peak_bytes() - before);
      reset_peak();
      before = resident_bytes();
      {
        auto client = services::query::make_statement_client(service->manager().get_connection("bench").value());
        auto results = services::query::run_batch(
            request_of(table)["request"],
            services::query::statement_switches(services::settings::default_app_settings()),
            [&](std::string_view) -> utils::Result<std::shared_ptr<const services::query::StatementClient>> {
              return client;
            });
        if (!results) return std::fprintf(stderr, "%s\n", results.error().render().c_str()), 1;
        std::string text = "[";
        for (const auto& result : *results) database::write_query_answer(result, text);
        text.push_back(']');
      }
      const double kept_growth = static_cast<double>(peak_bytes() - before);
      // The answer's size, its text (as long as the body, give or take a percent).
      const double answer = static_cast<double>(text_bytes);
      std::printf("  batch %-9s answered whole %.2fx, streamed %.2fx (%zu pieces); results kept, then written %.2fx\n",
                  table, whole_growth / answer, streamed_growth / answer, streamed.pieces, kept_growth / answer);
    }
    std::filesystem::remove_all(folder);
  }
  return 0;
}
