#pragma once
// A loopback TCP listener that speaks no protocol: it takes every connection and then stays silent,
// closes at once, or sends fixed bytes. For probes that must not mistake "something listens" for a
// server of a kind.
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "support/loopback_acceptor.hpp"

namespace tessaline::testing {

class BareTcpListener {
 public:
  enum class Mode { Silent, CloseAtOnce, Greet };

  explicit BareTcpListener(Mode mode = Mode::Silent, std::string greeting = {})
      : mode_(mode), greeting_(std::move(greeting)) {}

  std::uint16_t port() const { return acceptor_.port(); }
  int accepted() const { return accepted_; }
  //! Everything the clients sent, connection after connection.
  std::string received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve(int client) {
    ++accepted_;
    if (mode_ == Mode::CloseAtOnce) return;
    if (mode_ == Mode::Greet) ::send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
    char buffer[4096];
    for (;;) {
      auto got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  Mode mode_;
  std::string greeting_;
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::string received_;
  // Last, so that its connections end before the state they use.
  LoopbackAcceptor acceptor_{[this](int client) { serve(client); }};
};

}  // namespace tessaline::testing
