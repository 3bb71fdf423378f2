#pragma once
// A loopback HTTP/1.1 server for tests of peers that cannot be had for real (InfluxDB 2.x and 3.x
// answers, a proxy in front of a server, a server that never answers). It records every request and
// answers with what the test's handler returns; every answer closes its connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_acceptor.hpp"

namespace tessaline::testing {

struct StubRequest {
  std::string method;
  std::string target;                          //!< as sent: a path, or an absolute URL when we are asked as a proxy
  std::map<std::string, std::string> headers;  //!< names lower-cased
  std::string body;

  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

struct StubResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool never_answer = false;  //!< keep the connection open and say nothing
  bool chunked = false;       //!< send the body chunked, without a length
  bool cut_short = false;     //!< chunked: close the connection before the body's last chunk
  //! Send the head (with the whole body's length) and this many bytes of the body, then nothing
  //! more until the client closes.
  std::optional<std::size_t> stall_after = std::nullopt;
  bool reset = false;  //!< answer nothing and reset the connection
};

class StubHttpServer {
 public:
  using Handler = std::function<StubResponse(const StubRequest&)>;

  explicit StubHttpServer(Handler handler) : handler_(std::move(handler)) {}

  StubHttpServer(const StubHttpServer&) = delete;
  StubHttpServer& operator=(const StubHttpServer&) = delete;

  std::uint16_t port() const { return acceptor_.port(); }

  std::vector<StubRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  //! The targets of the recorded requests, in order.
  std::vector<std::string> targets() const {
    std::vector<std::string> result;
    for (const auto& request : requests()) result.push_back(request.target);
    return result;
  }

 private:
  static std::optional<StubRequest> read_request(int client) {
    std::string data;
    char buffer[8192];
    std::size_t header_end = std::string::npos;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
      auto got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    StubRequest request;
    std::string head = data.substr(0, header_end);
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    auto first_space = request_line.find(' ');
    auto second_space = request_line.find(' ', first_space + 1);
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    std::size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
    while (position < head.size()) {
      auto next = head.find("\r\n", position);
      if (next == std::string::npos) next = head.size();
      std::string line = head.substr(position, next - position);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[name] = value;
      }
      position = next + 2;
    }
    std::string rest = data.substr(header_end + 4);
    auto more = [&] {
      auto got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      rest.append(buffer, static_cast<std::size_t>(got));
      return true;
    };
    if (request.header("transfer-encoding") == "chunked") {
      // size line, data, CRLF ... until the zero-size chunk and its closing blank line
      while (true) {
        std::size_t line_end;
        while ((line_end = rest.find("\r\n")) == std::string::npos)
          if (!more()) return request;
        std::size_t size = std::stoul(rest.substr(0, line_end), nullptr, 16);
        while (rest.size() < line_end + 2 + size + 2)
          if (!more()) return request;
        request.body += rest.substr(line_end + 2, size);
        rest.erase(0, line_end + 2 + size + 2);
        if (size == 0) return request;
      }
    }
    std::size_t wanted = request.headers.contains("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    while (rest.size() < wanted && more()) {
    }
    request.body = std::move(rest);
    return request;
  }

  void serve(int client) {
    auto request = read_request(client);
    if (request) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
      }
      StubResponse response = handler_(*request);
      if (response.reset) {
        linger abort{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      } else if (response.never_answer) {
        char sink[256];
        while (::recv(client, sink, sizeof sink, 0) > 0) {
        }
      } else {
        std::string text = "HTTP/1.1 " + std::to_string(response.status) + " Stub\r\n";
        for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
        if (response.chunked) {
          text += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
          for (std::size_t at = 0; at < response.body.size(); at += 4096) {
            auto piece = response.body.substr(at, 4096);
            text += fmt_hex(piece.size()) + "\r\n" + piece + "\r\n";
          }
          if (!response.cut_short) text += "0\r\n\r\n";
        } else {
          text += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
          // A HEAD answer says the length but sends no body.
          if (request->method != "HEAD")
            text += response.stall_after ? response.body.substr(0, *response.stall_after) : response.body;
        }
        ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
        if (response.stall_after) {
          char sink[256];
          while (::recv(client, sink, sizeof sink, 0) > 0) {
          }
        }
      }
    }
  }

  static std::string fmt_hex(std::size_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
  }

  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<StubRequest> requests_;
  // Last, so that its connections end before the state they use.
  LoopbackAcceptor acceptor_{[this](int client) { serve(client); }};
};

//! A loopback socket bound to a port the system chose, and that port.
inline std::pair<int, std::uint16_t> bound_loopback_socket() {
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  return {holder, ntohs(address.sin_port)};
}

//! A loopback port on which nothing listens.
inline std::uint16_t closed_loopback_port() {
  // Bound and never listening for the whole run: connecting is refused, and no server started
  // meanwhile can be given the port, as it could be if it were released at once.
  static const std::uint16_t port = bound_loopback_socket().second;
  return port;
}

//! A loopback port free just now (bound and released), for a server that takes its port as given.
inline std::uint16_t free_loopback_port() {
  auto [holder, port] = bound_loopback_socket();
  ::close(holder);
  return port;
}

}  // namespace tessaline::testing
