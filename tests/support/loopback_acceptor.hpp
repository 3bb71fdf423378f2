/*
 * Accepts connections on one thread and gives each its own worker, which runs the callback and
 * then closes the socket. The mutex guards the open sockets and the workers, which the accepting
 * thread, the workers and the destructor share.
 */
#pragma once
// A loopback TCP acceptor for test servers: a free port, one thread per connection running the
// server's `serve`, and a tear-down that unblocks and joins them all. The connection is closed
// when `serve` returns.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaline::testing {

class LoopbackAcceptor {
 public:
  using Serve = std::function<void(int client)>;

  explicit LoopbackAcceptor(Serve serve) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0, so the system picks the port and getsockname below finds out which.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackAcceptor() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // Once this thread has ended, no new connection or worker can appear.
    acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      for (int client : open_) ::shutdown(client, SHUT_RDWR);
      // Taken out so that the joins run without the lock, which each worker needs to finish;
      // joining under it would deadlock.
      workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
  }

  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void accept_loop() {
    for (;;) {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      open_.push_back(client);
      workers_.emplace_back([this, client] {
        serve_(client);
        // Closing and erasing under one lock keeps the destructor from shutting down a descriptor
        // number that has been closed and reused.
        std::lock_guard lock(mutex_);
        ::close(client);
        std::erase(open_, client);
      });
    }
  }

  // Called from several threads at once. It must leave the socket open and return when reads on it
  // end, or tear-down would hang.
  Serve serve_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
};

}  // namespace tessaline::testing
