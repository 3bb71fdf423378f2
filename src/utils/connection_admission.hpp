#pragma once
// The connection limits of a local HTTP listener: a bound number of connections in all and per
// peer address. A new connection over a limit takes the place of the oldest one that has not sent
// a whole request head (a new one, or one idle between requests), so that connections left
// unfinished cannot lock the listener's own clients out; one whose whole head already waits in its
// socket is passed over. A connection gives way only after a short grace, and while none can, new
// connections wait in the system's queue in the order they came instead of being turned away: a
// client that keeps re-opening unfinished connections cannot crowd out the others' turns.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace tessaline::utils {

struct ConnectionLimits {
  std::size_t total = 256;
  std::size_t per_peer = 128;
  //! How long a connection waits for its head before it may give way.
  std::chrono::milliseconds grace{50};
};

class ConnectionAdmission : public std::enable_shared_from_this<ConnectionAdmission> {
 public:
  using Clock = std::chrono::steady_clock;

  //! One counted connection, uncounted when it is destroyed or when it gave way.
  class Slot {
   public:
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();

    //! From now until `head_arrived`, the connection may be closed to make room: `give_way` then
    //! runs once, on the thread of the connection that takes its place, and must only post the
    //! closing to the connection's own executor.
    void await_head(std::function<void()> give_way);
    void head_arrived();

   private:
    friend class ConnectionAdmission;
    Slot(std::shared_ptr<ConnectionAdmission> owner, int fd, std::string peer)
        : owner_(std::move(owner)), fd_(fd), peer_(std::move(peer)) {}

    std::shared_ptr<ConnectionAdmission> owner_;
    int fd_;
    std::string peer_;
    // Guarded by the owner's mutex.
    bool counted_ = true;
    bool head_waiting_ = false;
    Clock::time_point since_{};
    std::optional<std::list<Slot*>::iterator> awaiting_;
    std::function<void()> give_way_;
  };

  static std::shared_ptr<ConnectionAdmission> create(ConnectionLimits limits);

  //! Counts the accepted connection on socket `fd`, making room when a limit is reached. nullptr
  //! when there is none to make yet; `retry_at` is then when there may be (nullopt: once a
  //! connection ends). A connection whose whole request head has already arrived starts as one
  //! that has sent it.
  std::unique_ptr<Slot> admit(int fd, std::optional<Clock::time_point>* retry_at = nullptr);

  std::size_t count() const;

  explicit ConnectionAdmission(ConnectionLimits limits) : limits_(limits) {}

 private:
  void release_locked(Slot& slot);

  const ConnectionLimits limits_;
  mutable std::mutex mutex_;
  std::size_t count_ = 0;
  std::map<std::string, std::size_t> per_peer_;
  //! Connections that have not sent a whole request head, oldest first.
  std::list<Slot*> awaiting_head_;
};

//! Accepts the connections of a listener through its admission and hands each admitted one on.
//! While there is no room, the connection accepted last waits unserved and no other is accepted.
class AdmittingAcceptor : public std::enable_shared_from_this<AdmittingAcceptor> {
 public:
  using Serve = std::function<void(boost::asio::ip::tcp::socket, std::unique_ptr<ConnectionAdmission::Slot>)>;
  //! A failed accept; false stops accepting. Accepting goes on after a pause otherwise.
  using OnError = std::function<bool(const boost::system::error_code&)>;

  AdmittingAcceptor(boost::asio::ip::tcp::acceptor acceptor, std::shared_ptr<ConnectionAdmission> admission,
                    Serve serve, OnError on_error = {});
  //! Accepts until `close`; each accepted socket on a strand of its own.
  void start();
  //! Stops accepting; a connection waiting for room is closed.
  void close();

 private:
  void accept();
  void offer(std::shared_ptr<boost::asio::ip::tcp::socket> socket);

  boost::asio::ip::tcp::acceptor acceptor_;
  //! Every step of accepting runs on it, closing too.
  boost::asio::strand<boost::asio::any_io_executor> strand_;
  std::shared_ptr<ConnectionAdmission> admission_;
  Serve serve_;
  OnError on_error_;
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds backoff_{0};
};

}  // namespace tessaline::utils
