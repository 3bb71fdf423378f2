// The memory a large answer costs: a loopback peer (a child process, so that its copy of the answer
// does not count) sends an InfluxQL JSON answer of the given size, with a length or chunked, and the
// program's HTTP client and answer reader take it; prints the peak resident growth of each step as a
// multiple of the answer's size.
//   ninja -C build large_answer && ./build/large_answer [MiB]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "database/influxdb/influxql_answer.hpp"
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
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string answer_of(std::size_t bytes) {
  std::string text =
      R"({"results":[{"statement_id":0,"series":[{"name":"cpu","columns":["time","host","usage"],"values":[)";
  for (std::size_t row = 0; text.size() < bytes; ++row) {
    if (row > 0) text += ',';
    text += fmt::format(R"([{},"h{}",{}.5])", 1'600'000'000'000'000'000ull + row, row % 10, row % 1000);
  }
  text += "]}]}]}";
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
  const std::string body = answer_of(bytes);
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
    const bool chunked = request.find("GET /chunked") == 0;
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
  auto client = utils::HttpClient::build({.timeout = std::chrono::minutes(10)});
  if (!client) return std::fprintf(stderr, "%s\n", client.error().render().c_str()), 1;
  std::printf("answer of %zu MiB; peak resident growth as a multiple of its size:\n", mib);
  for (const char* path : {"/length", "/chunked"}) {
    std::size_t before = resident_bytes();
    reset_peak();
    utils::HttpRequest request;
    request.url = fmt::format("http://127.0.0.1:{}{}", port, path);
    auto response = client->send(request);
    if (!response) return std::fprintf(stderr, "%s\n", response.error().render().c_str()), 1;
    const double size = static_cast<double>(response->body.size());
    const double received = static_cast<double>(peak_bytes() - before) / size;
    auto answer = database::influxdb::read_influxql_answer(response->body);
    if (!answer) return std::fprintf(stderr, "%s\n", answer.error().render().c_str()), 1;
    const double read = static_cast<double>(peak_bytes() - before) / size;
    std::printf("  %-9s received %.2fx, received and read %.2fx (%zu rows)\n", path + 1, received, read,
                static_cast<std::size_t>(answer->row_count));
  }
  ::kill(peer, SIGTERM);
  ::waitpid(peer, nullptr, 0);
  return 0;
}
