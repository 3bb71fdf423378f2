#include "utils/connection_admission.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <string_view>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

namespace tessaline::utils {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// At most this many of the oldest candidates are looked into before one gives way.
constexpr std::size_t MAX_PEEKS = 4;
// A request head longer than this is not seen whole in the socket (it is read as usual).
constexpr std::size_t PEEK_BYTES = 8 * 1024;
// With every connection busy, room is looked for again this often.
constexpr std::chrono::milliseconds ROOM_POLL{50};
// After a failed accept (out of descriptors, most often) the next one waits, doubling up to this.
constexpr std::chrono::milliseconds ACCEPT_BACKOFF_START{10};
constexpr std::chrono::milliseconds ACCEPT_BACKOFF_LIMIT{1000};

std::string peer_of(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  std::array<char, INET6_ADDRSTRLEN> text{};
  const void* raw = nullptr;
  if (address.ss_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in&>(address).sin_addr;
  if (address.ss_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (raw == nullptr || ::inet_ntop(address.ss_family, raw, text.data(), text.size()) == nullptr) return {};
  return text.data();
}

//! Whether a whole request head waits unread in the socket: the connection is about to be served.
bool whole_head_waiting(int fd) {
  thread_local std::array<char, PEEK_BYTES> buffer;
  auto got = ::recv(fd, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
  if (got <= 0) return false;
  return std::string_view(buffer.data(), static_cast<std::size_t>(got)).find("\r\n\r\n") != std::string_view::npos;
}

}  // namespace

std::shared_ptr<ConnectionAdmission> ConnectionAdmission::create(ConnectionLimits limits) {
  return std::make_shared<ConnectionAdmission>(limits);
}

std::size_t ConnectionAdmission::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void ConnectionAdmission::release_locked(Slot& slot) {
  slot.counted_ = false;
  if (slot.awaiting_) {
    awaiting_head_.erase(*slot.awaiting_);
    slot.awaiting_.reset();
  }
  --count_;
  if (auto found = per_peer_.find(slot.peer_); found != per_peer_.end() && --found->second == 0) per_peer_.erase(found);
}

std::unique_ptr<ConnectionAdmission::Slot> ConnectionAdmission::admit(int fd,
                                                                      std::optional<Clock::time_point>* retry_at) {
  auto peer = peer_of(fd);
  const bool ready = whole_head_waiting(fd);
  std::function<void()> give_way;
  {
    std::lock_guard lock(mutex_);
    auto found = per_peer_.find(peer);
    const std::size_t from_peer = found == per_peer_.end() ? 0 : found->second;
    if (count_ >= limits_.total || from_peer >= limits_.per_peer) {
      // One of the peer's own gives way when its limit is the one reached.
      const bool own_limit = from_peer >= limits_.per_peer;
      const auto now = Clock::now();
      Slot* oldest = nullptr;
      Slot* victim = nullptr;
      std::size_t peeks = 0;
      // Oldest first, so the ones still in their grace come last.
      for (Slot* slot : awaiting_head_) {
        if (own_limit && slot->peer_ != peer) continue;
        if (now - slot->since_ < limits_.grace) {
          if (oldest == nullptr && retry_at != nullptr) *retry_at = slot->since_ + limits_.grace;
          break;
        }
        if (oldest == nullptr) oldest = slot;
        if (peeks++ >= MAX_PEEKS || !whole_head_waiting(slot->fd_)) {
          victim = slot;
          break;
        }
      }
      if (victim == nullptr) victim = oldest;
      if (victim == nullptr) return nullptr;
      give_way = std::move(victim->give_way_);
      release_locked(*victim);
    }
    ++count_;
    ++per_peer_[peer];
  }
  if (give_way) give_way();
  std::unique_ptr<Slot> slot(new Slot(shared_from_this(), fd, std::move(peer)));
  slot->head_waiting_ = ready;
  return slot;
}

ConnectionAdmission::Slot::~Slot() {
  std::lock_guard lock(owner_->mutex_);
  if (counted_) owner_->release_locked(*this);
}

void ConnectionAdmission::Slot::await_head(std::function<void()> give_way) {
  std::lock_guard lock(owner_->mutex_);
  // The first head was whole in the socket when the connection came: it is being read.
  if (std::exchange(head_waiting_, false)) return;
  if (!counted_ || awaiting_) return;
  give_way_ = std::move(give_way);
  since_ = Clock::now();
  awaiting_ = owner_->awaiting_head_.insert(owner_->awaiting_head_.end(), this);
}

void ConnectionAdmission::Slot::head_arrived() {
  std::lock_guard lock(owner_->mutex_);
  head_waiting_ = false;
  if (!awaiting_) return;
  owner_->awaiting_head_.erase(*awaiting_);
  awaiting_.reset();
  give_way_ = nullptr;
}

AdmittingAcceptor::AdmittingAcceptor(tcp::acceptor acceptor, std::shared_ptr<ConnectionAdmission> admission,
                                     Serve serve, OnError on_error)
    : acceptor_(std::move(acceptor)),
      strand_(asio::make_strand(acceptor_.get_executor())),
      admission_(std::move(admission)),
      serve_(std::move(serve)),
      on_error_(std::move(on_error)),
      timer_(strand_) {}

void AdmittingAcceptor::start() {
  asio::post(strand_, [self = shared_from_this()] { self->accept(); });
}

void AdmittingAcceptor::close() {
  asio::post(strand_, [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
    self->timer_.cancel();
  });
}

void AdmittingAcceptor::accept() {
  if (!acceptor_.is_open()) return;
  acceptor_.async_accept(
      asio::make_strand(acceptor_.get_executor()),
      asio::bind_executor(
          strand_, [self = shared_from_this()](const boost::system::error_code& error, tcp::socket socket) {
            if (error == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
            if (error) {
              if (self->on_error_ && !self->on_error_(error)) return;
              // Accepting again at once would fail again at once (out of descriptors):
              // wait a little longer each time.
              self->backoff_ =
                  std::min(self->backoff_ == std::chrono::milliseconds{0} ? ACCEPT_BACKOFF_START : self->backoff_ * 2,
                           ACCEPT_BACKOFF_LIMIT);
              self->timer_.expires_after(self->backoff_);
              self->timer_.async_wait([self](const boost::system::error_code& waited) {
                if (!waited) self->accept();
              });
              return;
            }
            self->backoff_ = std::chrono::milliseconds{0};
            self->offer(std::make_shared<tcp::socket>(std::move(socket)));
          }));
}

void AdmittingAcceptor::offer(std::shared_ptr<tcp::socket> socket) {
  if (!acceptor_.is_open()) return;
  std::optional<ConnectionAdmission::Clock::time_point> retry_at;
  if (auto slot = admission_->admit(socket->native_handle(), &retry_at)) {
    serve_(std::move(*socket), std::move(slot));
    accept();
    return;
  }
  // No room yet: this one waits for its turn, and the ones after it in the system's queue.
  const auto poll = ConnectionAdmission::Clock::now() + ROOM_POLL;
  timer_.expires_at(retry_at ? std::min(*retry_at, poll) : poll);
  timer_.async_wait([self = shared_from_this(), socket](const boost::system::error_code& waited) {
    if (!waited) self->offer(socket);
  });
}

}  // namespace tessaline::utils
