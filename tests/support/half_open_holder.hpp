#pragma once
// A client that holds connections with an unfinished request head, as a hostile or broken local
// process does: it opens `count` connections to 127.0.0.1:`port`, begins a request head on each
// and never ends it; with `reopen`, every connection the server closes is opened again at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>

namespace tessaline::testing {

class HalfOpenHolder {
 public:
  HalfOpenHolder(std::uint16_t port, std::size_t count, bool reopen)
      : port_(port), head_("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"), reopen_(reopen) {
    poller_ = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t index = 0; index < count; ++index) open_one();
    thread_ = std::thread([this] { run(); });
  }
  ~HalfOpenHolder() {
    stop_ = true;
    thread_.join();
    for (const auto& [fd, connected] : sockets_) ::close(fd);
    ::close(poller_);
  }
  HalfOpenHolder(const HalfOpenHolder&) = delete;
  HalfOpenHolder& operator=(const HalfOpenHolder&) = delete;

  //! Connections whose head was begun and that the server has not closed.
  std::size_t held() const { return held_; }
  //! Connections opened in all.
  std::size_t opened() const { return opened_; }

 private:
  void open_one() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      return;
    }
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    ::epoll_ctl(poller_, EPOLL_CTL_ADD, fd, &event);
    sockets_[fd] = false;
    ++opened_;
  }

  void run() {
    epoll_event events[256];
    char sink[4096];
    while (!stop_) {
      int ready = ::epoll_wait(poller_, events, 256, 20);
      for (int index = 0; index < ready; ++index) {
        const int fd = events[index].data.fd;
        bool& connected = sockets_[fd];
        bool closed = (events[index].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0;
        if (!closed && (events[index].events & EPOLLIN) != 0 && ::recv(fd, sink, sizeof sink, 0) <= 0) closed = true;
        if (!closed && !connected && (events[index].events & EPOLLOUT) != 0) {
          ::send(fd, head_.data(), head_.size(), MSG_NOSIGNAL);
          connected = true;
          ++held_;
          epoll_event event{};
          event.events = EPOLLIN | EPOLLRDHUP;
          event.data.fd = fd;
          ::epoll_ctl(poller_, EPOLL_CTL_MOD, fd, &event);
        }
        if (!closed) continue;
        if (connected) --held_;
        ::epoll_ctl(poller_, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        sockets_.erase(fd);
        if (reopen_) open_one();
      }
    }
  }

  std::uint16_t port_;
  std::string head_;
  bool reopen_;
  int poller_ = -1;
  std::unordered_map<int, bool> sockets_;  // fd to whether its head was begun; the thread's own
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> opened_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tessaline::testing
