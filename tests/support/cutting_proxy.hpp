#pragma once
// A loopback relay to a real server that, once, passes a request on and then breaks the connection
// off at the first bytes of its answer: the server did what it was asked, the client never hears so.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "support/loopback_acceptor.hpp"

namespace tessaline::testing {

class CuttingProxy {
 public:
  //! Relays to the server at `port`; the `nth` request that begins with `request_start` reaches the
  //! server, and the connection is broken off at the first bytes of the server's answer.
  CuttingProxy(std::uint16_t port, std::string request_start, int nth)
      : server_port_(port), request_start_(std::move(request_start)), nth_(nth) {}

  std::uint16_t port() const { return acceptor_.port(); }
  bool cut() const { return cut_; }
  int seen() const { return seen_; }

 private:
  void serve(int client) {
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server_port_);
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(upstream);
      return;
    }
    bool cutting = false;
    char buffer[65536];
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      ::poll(fds, 2, 1000);
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        auto got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        const std::string_view piece(buffer, static_cast<std::size_t>(got));
        // A request's first line opens the first piece of it the client sends.
        if (!cutting && piece.starts_with(request_start_) && ++seen_ == nth_) cutting = true;
        ::send(upstream, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        auto got = ::recv(upstream, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        const std::string_view piece(buffer, static_cast<std::size_t>(got));
        if (cutting && !piece.starts_with("HTTP/1.1 100")) {
          // The server has answered, so it has acted. The first bytes of its answer go back, then
          // the connection is reset (a client sends a request again on a connection that closed
          // before saying anything).
          constexpr std::string_view BEGUN = "HTTP/1.1 204 No Content\r\nX-Cut: ";
          ::send(client, BEGUN.data(), BEGUN.size(), MSG_NOSIGNAL);
          // Read by the client before the reset, which would take them back.
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          linger reset{1, 0};
          ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          cut_ = true;
          break;
        }
        ::send(client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
      }
    }
    ::close(upstream);
  }

  std::uint16_t server_port_;
  std::string request_start_;
  int nth_;
  std::atomic<int> seen_{0};
  std::atomic<bool> cut_{false};
  // Last, so that its connections end before the state they use.
  LoopbackAcceptor acceptor_{[this](int client) { serve(client); }};
};

}  // namespace tessaline::testing
