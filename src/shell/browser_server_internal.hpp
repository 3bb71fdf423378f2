#pragma once
// The browser server's parts, shared by its sources only: the server's state, the connection
// (browser_session.cpp), the event streams (browser_events.cpp), the IPC route (browser_ipc.cpp)
// and the test hooks (browser_test_hooks.cpp).
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "shell/browser_files.hpp"
#include "shell/browser_server.hpp"
#include "shell/page_storage.hpp"
#include "utils/connection_admission.hpp"

namespace tessaline::ipc {
class BodyPipe;
class Responder;
}  // namespace tessaline::ipc

namespace tessaline::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace browser {

// A call of the page that passed the checks may carry an import; anything else is small.
inline constexpr std::uint64_t BODY_LIMIT = 512ull * 1024 * 1024;
inline constexpr std::uint64_t TEST_HOOK_BODY_LIMIT = 1024 * 1024;
inline constexpr std::uint64_t OTHER_BODY_LIMIT = 64 * 1024;
// The page's kept entries: its tabs' texts included, yet never an import.
inline constexpr std::uint64_t PAGE_STORAGE_BODY_LIMIT = 64ull * 1024 * 1024;
inline constexpr std::size_t LARGE_BODY = 256 * 1024;
// A raw body is read in pieces of up to this size (what the socket holds at the time).
inline constexpr std::size_t STREAM_CHUNK = 1024 * 1024;

// A connection that sends nothing is closed: between requests after this long, and a request
// whose head has not arrived whole after this long.
inline constexpr std::chrono::seconds IDLE_TIMEOUT{30};
inline constexpr std::chrono::seconds HEADER_TIMEOUT{10};
// Reading an accepted body and writing an answer each have this long.
inline constexpr std::chrono::seconds TRANSFER_TIMEOUT{300};

// Well below the usual 1,024 descriptors of a process; a browser opens six or so per origin.
inline constexpr std::size_t MAX_CONNECTIONS = 256;
inline constexpr std::size_t MAX_CONNECTIONS_PER_PEER = 128;

using ConnectionSlot = utils::ConnectionAdmission::Slot;

std::string percent_decode(std::string_view text);
//! The decoded value of `name` in a query or form text; empty when it is not there.
std::string query_value(std::string_view query, std::string_view name);

//! One event-stream subscriber: events are queued and written in order on its strand.
class SseClient : public std::enable_shared_from_this<SseClient> {
 public:
  //! `gone` runs once when the subscriber goes away.
  SseClient(beast::tcp_stream stream, std::string label, std::unique_ptr<ConnectionSlot> slot,
            std::function<void()> gone);

  const std::string& label() const { return label_; }

  void open(unsigned version);
  void push(std::string text);

 private:
  void write_next();
  // A subscriber sends nothing more; a completed read means it went away.
  void watch_close();
  void went_away();

  beast::tcp_stream stream_;
  std::string label_;
  std::unique_ptr<ConnectionSlot> slot_;
  std::function<void()> gone_;
  std::deque<std::string> queue_;
  char sink_[256];
  bool closed_ = false;
};

//! The pieces of a streamed answer between the command's thread and the connection: the command
//! waits while too much is unsent, and learns when the page has gone.
struct AnswerFlow {
  static constexpr std::size_t MAX_UNSENT = 8 * 1024 * 1024;
  // Small pieces (a file's) are bounded by count too: the few in flight are reused memory, where
  // megabytes of them would be freed at once and handed back, and faulted in again by the next.
  static constexpr std::size_t MAX_UNSENT_PIECES = 8;
  std::mutex mutex;
  std::condition_variable room;
  std::size_t unsent = 0;
  std::size_t unsent_pieces = 0;
  std::uint64_t total = 0;
  bool broken = false;

  //! Waits for room for `bytes`; false once the connection broke.
  bool reserve(std::size_t bytes) {
    std::unique_lock lock(mutex);
    room.wait(lock, [&] { return broken || (unsent < MAX_UNSENT && unsent_pieces < MAX_UNSENT_PIECES); });
    if (broken) return false;
    unsent += bytes;
    ++unsent_pieces;
    total += bytes;
    return true;
  }
  void sent(std::size_t bytes) {
    {
      std::lock_guard lock(mutex);
      unsent -= std::min(unsent, bytes);
      if (unsent_pieces > 0) --unsent_pieces;
    }
    room.notify_all();
  }
  void broke() {
    {
      std::lock_guard lock(mutex);
      broken = true;
    }
    room.notify_all();
  }
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<BrowserServer::Impl> server, std::unique_ptr<ConnectionSlot> slot)
      : stream_(std::move(socket)), server_(std::move(server)), slot_(std::move(slot)) {}

  void start();
  void send(http::response<http::string_body> response);

  auto executor() { return stream_.get_executor(); }

  //! The fields every answer carries.
  template <class Body>
  void set_answer_fields(http::response<Body>& response, std::string_view type) const {
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.keep_alive(keep_alive_);
  }

  //! Streamed answers are sent as chunks, which HTTP/1.0 lacks.
  bool can_stream() const { return version_ == 11; }

  //! One piece of a streamed answer, on the connection's executor: the first with the head, each
  //! as one chunk, the last followed by the end of the body.
  //! `shared`, where given, is the piece's text instead of `data` (sent from where it is).
  void stream_piece(std::shared_ptr<AnswerFlow> flow, std::string data, std::shared_ptr<const std::string> shared,
                    bool first, bool last);
  //! A streamed answer that cannot be finished: the page's reading of it fails.
  void cut_stream();

  http::response<http::string_body> reply(http::status status, std::string body, std::string_view type) const;

 private:
  void read();
  void read_header();
  //! Decides on the head alone: a refused request is answered before any of its body is read (the
  //! connection closes after the answer, the body unread), an accepted one gets its body limit.
  void admit_body();
  //! A raw body (an upload): its arguments come in a header, and the body goes to the command as it
  //! is read, a chunk at a time, never held whole.
  void admit_stream(std::string_view encoded_command);
  void read_stream();
  std::shared_ptr<ipc::Responder> make_responder(const std::string& command);
  void read_body();
  void close();

  struct StreamPiece {
    std::shared_ptr<AnswerFlow> flow;
    std::string prefix;
    std::string data;
    std::shared_ptr<const std::string> shared;  //!< the text instead of `data`, held elsewhere
    std::string suffix;
    bool last = false;
    std::string_view text() const { return shared ? std::string_view(*shared) : std::string_view(data); }
  };
  void write_piece();

  void handle(http::request<http::string_body> request);
  void handle_ipc(http::request<http::string_body>& request, std::string_view command);
  //! Raises `given_up` when the page closes the connection before the call's answer is sent.
  void watch_for_give_up(std::shared_ptr<std::atomic<bool>> given_up);
  void handle_events(std::string_view query);
  void handle_test_hook(http::request<http::string_body>& request, std::string_view path);
  void handle_download(http::request<http::string_body>& request, std::string_view token);
  //! GET answers the page's kept entries, POST applies a patch to them.
  void handle_page_storage(http::request<http::string_body>& request);
  void write_download(std::shared_ptr<http::response<http::file_body>> response,
                      std::shared_ptr<http::serializer<false, http::file_body>> serializer,
                      BrowserFiles::Download download);
  void handle_asset(http::request<http::string_body>& request, std::string_view path);

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<ipc::BodyPipe> pipe_;
  std::uint64_t body_left_ = 0;
  std::vector<char> chunk_;
  std::shared_ptr<BrowserServer::Impl> server_;
  std::unique_ptr<ConnectionSlot> slot_;
  unsigned version_ = 11;
  bool keep_alive_ = true;
  std::deque<StreamPiece> pieces_;
  bool stream_broken_ = false;
};

}  // namespace browser

struct BrowserServer::Impl : std::enable_shared_from_this<BrowserServer::Impl> {
  Impl(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins* plugins, BrowserPlatform* hooks,
       std::shared_ptr<BrowserFiles> files);

  bool own_host(std::string_view host) const { return host == hosts[0] || host == hosts[1]; }
  //! Pushes one event to the event streams of the windows labelled `label` (all for "").
  void deliver(std::string_view label, std::string_view event, const std::string& payload_json);

  bool own_origin(std::string_view origin) const { return origin == origins[0] || origin == origins[1]; }

  //! A page's event stream opened or went away. Once the last has gone and none opened again
  //! within PAGE_GONE_AFTER (a reload opens one at once), the page has gone: the files kept for it go.
  void page_opened();
  void page_closed();
  static constexpr std::chrono::seconds PAGE_GONE_AFTER{30};
  std::chrono::milliseconds page_gone_after = PAGE_GONE_AFTER;

  const app_context::AppContext& context;
  app::Dispatcher& dispatcher;
  Plugins* plugins;
  BrowserPlatform* hooks;
  std::shared_ptr<BrowserFiles> files;
  //! Null when the data folder cannot be named; the page then keeps its entries for the session only.
  std::shared_ptr<PageStorage> page_storage;
  std::string key;
  std::uint16_t port = 0;
  //! This server's Host values and origins, once it listens.
  std::string hosts[2];
  std::string origins[2];
  //! One loop and one thread each; the listener is on the first.
  struct Lane {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  };
  std::array<Lane, 2> lanes;
  std::atomic<std::size_t> next_lane{0};
  std::shared_ptr<utils::AdmittingAcceptor> acceptor;
  std::vector<std::thread> threads;
  asio::thread_pool parse_pool{2};
  std::mutex clients_mutex;
  std::vector<std::weak_ptr<browser::SseClient>> clients;
  std::size_t open_pages = 0;          // with clients_mutex held
  std::uint64_t pages_generation = 0;  // with clients_mutex held; moves at each opening and closing
  std::shared_ptr<utils::ConnectionAdmission> admission = utils::ConnectionAdmission::create(
      {.total = browser::MAX_CONNECTIONS, .per_peer = browser::MAX_CONNECTIONS_PER_PEER});
};

}  // namespace tessaline::shell
