#include "shell/browser_server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app_context/app_context.hpp"
#include "ipc/arguments.hpp"
#include "ipc/body_pipe.hpp"
#include "utils/failure_record.hpp"
#include "shell/acl.hpp"
#include "shell/browser_files.hpp"
#include "shell/browser_platform.hpp"
#include "shell/invoke_key.hpp"
#include "shell/plugins.hpp"
#include "utils/connection_admission.hpp"
#include "utils/free_memory.hpp"
#include "utils/signal_stack.hpp"
#include "services/menu/native_menu.hpp"

namespace tessaline::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A call of the page that passed the checks may carry an import; anything else is small.
constexpr std::uint64_t BODY_LIMIT = 512ull * 1024 * 1024;
constexpr std::uint64_t TEST_HOOK_BODY_LIMIT = 1024 * 1024;
constexpr std::uint64_t OTHER_BODY_LIMIT = 64 * 1024;
constexpr std::size_t LARGE_BODY = 256 * 1024;
// A raw body is read in pieces of up to this size (what the socket holds at the time).
constexpr std::size_t STREAM_CHUNK = 1024 * 1024;

// A connection that sends nothing is closed: between requests after this long, and a request
// whose head has not arrived whole after this long.
constexpr std::chrono::seconds IDLE_TIMEOUT{30};
constexpr std::chrono::seconds HEADER_TIMEOUT{10};
// Reading an accepted body and writing an answer each have this long.
constexpr std::chrono::seconds TRANSFER_TIMEOUT{300};

// Well below the usual 1,024 descriptors of a process; a browser opens six or so per origin.
constexpr std::size_t MAX_CONNECTIONS = 256;
constexpr std::size_t MAX_CONNECTIONS_PER_PEER = 128;

std::string percent_decode(std::string_view text) {
  auto hex = [](char digit) -> int {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '%' && index + 2 < text.size()) {
      int high = hex(text[index + 1]);
      int low = hex(text[index + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        index += 2;
        continue;
      }
    }
    out += text[index];
  }
  return out;
}

std::string query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

//! How the browser names a download: the name as it stands for browsers that read RFC 5987's form,
//! a plain-ASCII one for any other.
std::string content_disposition(std::string_view name) {
  std::string plain;
  std::string encoded;
  for (char character : name) {
    auto byte = static_cast<unsigned char>(character);
    plain.push_back(byte < 0x20 || byte >= 0x7f || character == '"' || character == '\\' ? '_' : character);
    const bool unreserved = (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
                            (character >= '0' && character <= '9') || character == '-' || character == '.' ||
                            character == '_' || character == '~';
    if (unreserved)
      encoded.push_back(character);
    else
      encoded += fmt::format("%{:02X}", byte);
  }
  return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", plain, encoded);
}

}  // namespace

class SseClient;
using ConnectionSlot = utils::ConnectionAdmission::Slot;

struct BrowserServer::Impl : std::enable_shared_from_this<BrowserServer::Impl> {
  Impl(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins* plugins, BrowserPlatform* hooks,
       std::shared_ptr<BrowserFiles> files)
      : context(context),
        dispatcher(dispatcher),
        plugins(plugins),
        hooks(hooks != nullptr && hooks->test_hooks() ? hooks : nullptr),
        files(std::move(files)),
        key(new_invoke_key()) {}

  bool own_host(std::string_view host) const {
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
  }
  //! Pushes one event to the event streams of the windows labelled `label` (all for "").
  void deliver(std::string_view label, std::string_view event, const std::string& payload_json);

  bool own_origin(std::string_view origin) const {
    return origin == fmt::format("http://127.0.0.1:{}", port) || origin == fmt::format("http://localhost:{}", port);
  }

  const app_context::AppContext& context;
  app::Dispatcher& dispatcher;
  Plugins* plugins;
  BrowserPlatform* hooks;
  std::shared_ptr<BrowserFiles> files;
  std::string key;
  std::uint16_t port = 0;
  asio::io_context io;
  std::shared_ptr<utils::AdmittingAcceptor> acceptor;
  std::vector<std::thread> threads;
  asio::thread_pool parse_pool{2};
  std::mutex clients_mutex;
  std::vector<std::weak_ptr<SseClient>> clients;
  std::shared_ptr<utils::ConnectionAdmission> admission =
      utils::ConnectionAdmission::create({.total = MAX_CONNECTIONS, .per_peer = MAX_CONNECTIONS_PER_PEER});
};

//! One event-stream subscriber: events are queued and written in order on its strand.
class SseClient : public std::enable_shared_from_this<SseClient> {
 public:
  SseClient(beast::tcp_stream stream, std::string label, std::unique_ptr<ConnectionSlot> slot)
      : stream_(std::move(stream)), label_(std::move(label)), slot_(std::move(slot)) {
    // A subscriber stays for as long as the page is open.
    stream_.expires_never();
  }

  const std::string& label() const { return label_; }

  void open(unsigned version) {
    std::string head = fmt::format(
        "HTTP/1.{} 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: keep-alive\r\nX-Content-Type-Options: nosniff\r\n\r\n: connected\n\n",
        version == 10 ? 0 : 1);
    push(std::move(head));
    watch_close();
  }

  void push(std::string text) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      if (self->closed_) return;
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() == 1) self->write_next();
    });
  }

 private:
  void write_next() {
    asio::async_write(stream_, asio::buffer(queue_.front()),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error) {
                          self->closed_ = true;
                          self->queue_.clear();
                          return;
                        }
                        self->queue_.pop_front();
                        if (!self->queue_.empty()) self->write_next();
                      });
  }

  // A subscriber sends nothing more; a completed read means it went away.
  void watch_close() {
    stream_.socket().async_read_some(asio::buffer(sink_),
                                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                                       if (error) {
                                         self->closed_ = true;
                                         beast::error_code ignored;
                                         self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                                         return;
                                       }
                                       self->watch_close();
                                     });
  }

  beast::tcp_stream stream_;
  std::string label_;
  std::unique_ptr<ConnectionSlot> slot_;
  std::deque<std::string> queue_;
  char sink_[256];
  bool closed_ = false;
};

//! The pieces of a streamed answer between the command's thread and the connection: the command
//! waits while too much is unsent, and learns when the page has gone.
struct AnswerFlow {
  static constexpr std::size_t MAX_UNSENT = 8 * 1024 * 1024;
  std::mutex mutex;
  std::condition_variable room;
  std::size_t unsent = 0;
  std::uint64_t total = 0;
  bool broken = false;

  //! Waits for room for `bytes`; false once the connection broke.
  bool reserve(std::size_t bytes) {
    std::unique_lock lock(mutex);
    room.wait(lock, [&] { return broken || unsent < MAX_UNSENT; });
    if (broken) return false;
    unsent += bytes;
    total += bytes;
    return true;
  }
  void sent(std::size_t bytes) {
    {
      std::lock_guard lock(mutex);
      unsent -= std::min(unsent, bytes);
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

  void start() {
    // A streamed answer's pieces go as they are written, not held back for the page's ACKs.
    beast::error_code ignored;
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  void send(http::response<http::string_body> response) {
    auto shared = std::make_shared<http::response<http::string_body>>(std::move(response));
    shared->prepare_payload();
    stream_.expires_after(TRANSFER_TIMEOUT);
    http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code error, std::size_t) {
      if (shared->body().size() >= utils::LARGE_ANSWER_BYTES) {
        shared->body() = std::string();
        utils::release_free_memory();
      }
      if (error || shared->need_eof()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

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
  void stream_piece(std::shared_ptr<AnswerFlow> flow, std::string data, bool first, bool last) {
    StreamPiece piece{.flow = std::move(flow), .data = std::move(data), .last = last};
    if (first) {
      // The head of every answer, with the body in chunks.
      http::response<http::empty_body> head{http::status::ok, version_};
      set_answer_fields(head, "application/json");
      head.set("X-Ipc-Streamed", "1");
      head.chunked(true);
      std::ostringstream text;
      text << head.base();
      piece.prefix = std::move(text).str();
    }
    if (!piece.data.empty()) piece.prefix += fmt::format("{:x}\r\n", piece.data.size());
    piece.suffix = piece.data.empty() ? "" : "\r\n";
    if (last) piece.suffix += "0\r\n\r\n";
    if (stream_broken_) {
      piece.flow->broke();
      return;
    }
    pieces_.push_back(std::move(piece));
    if (pieces_.size() == 1) write_piece();
  }

  //! A streamed answer that cannot be finished: the page's reading of it fails.
  void cut_stream() {
    stream_broken_ = true;
    for (auto& piece : pieces_) piece.flow->broke();
    pieces_.clear();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }

  http::response<http::string_body> reply(http::status status, std::string body, std::string_view type) const {
    http::response<http::string_body> response{status, version_};
    set_answer_fields(response, type);
    response.body() = std::move(body);
    return response;
  }

 private:
  void read() {
    // Until its head is whole, the connection may have to make room for a newer one.
    slot_->await_head([weak = weak_from_this()] {
      if (auto self = weak.lock())
        asio::post(self->stream_.get_executor(), [self] {
          beast::error_code ignored;
          self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
          self->stream_.socket().close(ignored);
        });
    });
    // Bytes of a next request may have come with the last one.
    if (buffer_.size() > 0) return read_header();
    stream_.expires_after(IDLE_TIMEOUT);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code error, std::size_t size) {
                              if (error) return self->close();
                              self->buffer_.commit(size);
                              self->read_header();
                            });
  }

  void read_header() {
    parser_.emplace();
    // The body's limit depends on the head: it is set, and a declared length checked, once the head is read.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(HEADER_TIMEOUT);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (error) return self->close();
                              self->slot_->head_arrived();
                              self->admit_body();
                            });
  }

  //! Decides on the head alone: a refused request is answered before any of its body is read (the
  //! connection closes after the answer, the body unread), an accepted one gets its body limit.
  void admit_body() {
    const auto& head = parser_->get();
    version_ = head.version();
    keep_alive_ = head.keep_alive();
    auto refuse = [&](http::status status, std::string_view text) {
      keep_alive_ = false;
      send(reply(status, nlohmann::json(text).dump(), "application/json"));
    };
    // Refuse anything that is not addressed to this server by its own loopback origin, so that a
    // web page elsewhere (or a rebound DNS name) cannot drive the program.
    auto origin = head.find(http::field::origin);
    if (!server_->own_host(head[http::field::host]) || (origin != head.end() && !server_->own_origin(origin->value())))
      return refuse(http::status::forbidden, "forbidden");
    std::string_view target = head.target();
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    std::uint64_t limit = OTHER_BODY_LIMIT;
    if (path.starts_with("/ipc/")) {
      if (head.method() != http::verb::post) return refuse(http::status::method_not_allowed, "POST only");
      if (!same_secret(head["X-Invoke-Key"], server_->key)) return refuse(http::status::forbidden, "forbidden");
      if (head[http::field::content_type].starts_with("application/octet-stream")) return admit_stream(path.substr(5));
      if (!head[http::field::content_type].starts_with("application/json"))
        return refuse(http::status::unsupported_media_type, "JSON body required");
      limit = BODY_LIMIT;
    } else if (server_->hooks != nullptr && path.starts_with("/test/")) {
      if (!same_secret(head["X-Invoke-Key"], server_->key)) return refuse(http::status::forbidden, "forbidden");
      limit = TEST_HOOK_BODY_LIMIT;
    } else if (path.starts_with("/download/")) {
      // A form's submission, so that the browser saves the answer as a download: its key comes in
      // the body, which is checked before anything is sent.
      if (head.method() != http::verb::post) return refuse(http::status::method_not_allowed, "POST only");
      if (!head[http::field::content_type].starts_with("application/x-www-form-urlencoded"))
        return refuse(http::status::unsupported_media_type, "form body required");
    }
    if (auto length = parser_->content_length(); length && *length > limit)
      return refuse(http::status::payload_too_large, "request body too large");
    parser_->body_limit(limit);
    // Clients that wait for a go-ahead before a large body (curl does) get it now.
    if (head[http::field::expect] == "100-continue") {
      static constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(TRANSFER_TIMEOUT);
      asio::async_write(stream_, asio::buffer(CONTINUE),
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                          if (error) return self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  //! A raw body (an upload): its arguments come in a header, and the body goes to the command as it
  //! is read, a chunk at a time, never held whole.
  void admit_stream(std::string_view encoded_command) {
    const auto& head = parser_->get();
    auto refuse = [&](http::status status, std::string_view text) {
      keep_alive_ = false;
      send(reply(status, nlohmann::json(text).dump(), "application/json"));
    };
    auto command = percent_decode(encoded_command);
    if (!ipc::takes_streamed_body(command)) return refuse(http::status::unsupported_media_type, "JSON body required");
    auto length = parser_->content_length();
    if (!length) return refuse(http::status::length_required, "request body length required");
    if (*length > ipc::STREAMED_BODY_LIMIT) return refuse(http::status::payload_too_large, "request body too large");
    auto decoded = ipc::decode_arguments(percent_decode(head["X-Ipc-Args"]));
    if (!decoded) return refuse(http::status::bad_request, decoded.error().render());
    // Whatever the command answers, the connection closes after it: the answer may come before the
    // whole body has been read.
    keep_alive_ = false;
    pipe_ = std::make_shared<ipc::BodyPipe>(*length);
    ipc::Call call;
    call.command = std::move(command);
    call.window_label = std::string(head["X-Window-Label"]);
    if (call.window_label.empty()) call.window_label = "main";
    call.args = std::move(*decoded);
    call.args_bounded = true;
    call.body = pipe_;
    call.responder = make_responder(call.command);
    const bool expect_continue = head[http::field::expect] == "100-continue";
    // A declared length and no chunked coding (the parser refuses both at once): the body is the
    // next `length` bytes as they stand, read straight off the socket in large pieces.
    body_left_ = *length;
    chunk_.resize(STREAM_CHUNK);
    server_->dispatcher.submit(std::move(call));
    if (expect_continue) {
      static constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(TRANSFER_TIMEOUT);
      asio::async_write(stream_, asio::buffer(CONTINUE),
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                          if (error) return self->pipe_->end("the connection broke off");
                          self->read_stream();
                        });
      return;
    }
    read_stream();
  }

  void read_stream() {
    if (pipe_->abandoned()) return;
    if (body_left_ == 0) {
      // The answer follows once the command has finished with the body.
      stream_.expires_never();
      return pipe_->end("");
    }
    auto resume = [weak = weak_from_this()] {
      if (auto again = weak.lock()) asio::post(again->stream_.get_executor(), [again] { again->read_stream(); });
    };
    // Bytes of the body that came in with the head go first; past the body nothing is read (the
    // connection closes after the answer).
    if (buffer_.size() > 0) {
      auto take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), body_left_));
      body_left_ -= take;
      bool room = pipe_->push({static_cast<const char*>(buffer_.data().data()), take}, resume);
      buffer_.consume(buffer_.size());
      if (room) return read_stream();
      stream_.expires_never();
      return;
    }
    // Between pieces the page has this long; the whole body as long as it takes.
    stream_.expires_after(IDLE_TIMEOUT);
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_.size(), body_left_));
    stream_.async_read_some(asio::buffer(chunk_.data(), want), [self = shared_from_this(), resume](
                                                                   beast::error_code error, std::size_t got) {
      if (error) {
        self->pipe_->end(error == beast::error::timeout ? "the page stopped sending" : "the connection broke off");
        return self->close();
      }
      self->body_left_ -= got;
      if (self->pipe_->push({self->chunk_.data(), got}, resume)) return self->read_stream();
      // Full: the command resumes reading as it makes room.
      self->stream_.expires_never();
    });
  }

  std::shared_ptr<ipc::Responder> make_responder(const std::string& command);

  void read_body() {
    stream_.expires_after(TRANSFER_TIMEOUT);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error == http::error::body_limit) {
        self->keep_alive_ = false;
        return self->send(self->reply(http::status::payload_too_large, nlohmann::json("request body too large").dump(),
                                      "application/json"));
      }
      if (error) return self->close();
      self->handle(self->parser_->release());
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  struct StreamPiece {
    std::shared_ptr<AnswerFlow> flow;
    std::string prefix;
    std::string data;
    std::string suffix;
    bool last = false;
  };

  void write_piece() {
    auto& piece = pieces_.front();
    std::array<asio::const_buffer, 3> buffers{asio::buffer(piece.prefix), asio::buffer(piece.data),
                                              asio::buffer(piece.suffix)};
    stream_.expires_after(TRANSFER_TIMEOUT);
    asio::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (self->pieces_.empty()) return;  // cut off meanwhile
      auto piece = std::move(self->pieces_.front());
      self->pieces_.pop_front();
      if (error) {
        piece.flow->broke();
        return self->cut_stream();
      }
      piece.flow->sent(piece.data.size());
      if (!piece.last) {
        if (!self->pieces_.empty()) self->write_piece();
        return;
      }
      if (piece.flow->total >= utils::LARGE_ANSWER_BYTES) {
        piece = StreamPiece{};
        utils::release_free_memory();
      }
      if (!self->keep_alive_) return self->close();
      self->read();
    });
  }

  void handle(http::request<http::string_body> request);
  void handle_ipc(http::request<http::string_body>& request, std::string_view command);
  void handle_events(std::string_view query);
  void handle_test_hook(http::request<http::string_body>& request, std::string_view path);
  void handle_download(http::request<http::string_body>& request, std::string_view token);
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

namespace {

//! Answers one IPC call over its HTTP connection; a call dropped unanswered still gets an answer.
class HttpResponder final : public ipc::Responder {
 public:
  // Holds the session: nothing else keeps the connection open while the command runs.
  HttpResponder(std::shared_ptr<HttpSession> session, std::string command,
                std::shared_ptr<ipc::BodyPipe> pipe = nullptr)
      : session_(std::move(session)), command_(std::move(command)), pipe_(std::move(pipe)) {}
  ~HttpResponder() override {
    if (flow_) {
      if (!done_) cut();
      return;
    }
    if (!done_)
      send(http::status::internal_server_error, nlohmann::json(fmt::format("命令 {} 未作答", command_)).dump());
  }

  void resolve(std::string json_text) override {
    if (!flow_) return send(http::status::ok, std::move(json_text));
    if (done_.exchange(true)) return;
    post_piece(std::move(json_text), /*last=*/true);
  }
  void reject(std::string error_text) override {
    if (flow_) return cut();
    send(http::status::bad_request,
         nlohmann::json(std::move(error_text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  void fail(const utils::Error& error) override {
    if (flow_) return cut();
    send(http::status::bad_request,
         nlohmann::json(error.render()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
         utils::failure_record_text(error));
  }

  bool streams() const override { return session_ && session_->can_stream(); }

  bool send_piece(std::string piece) override {
    if (done_ || !session_) return false;
    if (!flow_) {
      // Streamed: the rest of a raw body is not wanted.
      if (pipe_) pipe_->abandon();
      flow_ = std::make_shared<AnswerFlow>();
    }
    if (!flow_->reserve(piece.size())) return false;
    post_piece(std::move(piece), /*last=*/false);
    return true;
  }

 private:
  void post_piece(std::string piece, bool last) {
    const bool first = !head_sent_;
    head_sent_ = true;
    auto session = last ? std::move(session_) : session_;
    asio::post(session->executor(), [session, flow = flow_, piece = std::move(piece), first, last]() mutable {
      session->stream_piece(flow, std::move(piece), first, last);
    });
  }

  void cut() {
    if (done_.exchange(true)) return;
    auto session = std::move(session_);
    asio::post(session->executor(), [session] { session->cut_stream(); });
  }

  void send(http::status status, std::string body, std::string failure = {}) {
    if (done_.exchange(true)) return;
    // Answered: the rest of a raw body is not wanted (a call refused before its command ran).
    if (pipe_) pipe_->abandon();
    auto session = std::move(session_);
    asio::post(session->executor(), [session, status, body = std::move(body), failure = std::move(failure)]() mutable {
      auto answer = session->reply(status, std::move(body), "application/json");
      if (!failure.empty()) answer.set(utils::FAILURE_HEADER, failure);
      session->send(std::move(answer));
    });
  }

  std::shared_ptr<HttpSession> session_;
  std::string command_;
  std::shared_ptr<ipc::BodyPipe> pipe_;
  std::atomic<bool> done_{false};
  std::shared_ptr<AnswerFlow> flow_;  //!< set once the answer goes in pieces
  bool head_sent_ = false;
};

}  // namespace

std::shared_ptr<ipc::Responder> HttpSession::make_responder(const std::string& command) {
  return std::make_shared<HttpResponder>(shared_from_this(), command, pipe_);
}

void HttpSession::handle(http::request<http::string_body> request) {
  // Host, Origin, method and key of calls were checked on the head, before the body was read.
  std::string_view target = request.target();
  auto query_start = target.find('?');
  std::string_view path = target.substr(0, query_start);
  std::string_view query = query_start == std::string_view::npos ? std::string_view{} : target.substr(query_start + 1);
  auto fragment = path.find('#');
  if (fragment != std::string_view::npos) path = path.substr(0, fragment);

  if (path.starts_with("/ipc/")) {
    handle_ipc(request, path.substr(5));
    return;
  }
  if (server_->hooks != nullptr && path.starts_with("/test/")) {
    handle_test_hook(request, path);
    return;
  }
  if (path.starts_with("/download/")) {
    handle_download(request, path.substr(10));
    return;
  }
  if (path == "/events") {
    if (request.method() != http::verb::get) {
      send(reply(http::status::method_not_allowed, nlohmann::json("GET only").dump(), "application/json"));
      return;
    }
    if (!same_secret(query_value(query, "key"), server_->key)) {
      send(reply(http::status::forbidden, nlohmann::json("forbidden").dump(), "application/json"));
      return;
    }
    handle_events(query);
    return;
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    send(reply(http::status::method_not_allowed, nlohmann::json("GET only").dump(), "application/json"));
    return;
  }
  handle_asset(request, path);
}

void HttpSession::handle_ipc(http::request<http::string_body>& request, std::string_view encoded_command) {
  ipc::Call call;
  call.command = percent_decode(encoded_command);
  call.window_label = std::string(request["X-Window-Label"]);
  if (call.window_label.empty()) call.window_label = "main";
  call.responder = std::make_shared<HttpResponder>(shared_from_this(), call.command);
  const bool large_body = request.body().size() > LARGE_BODY;
  auto parse_and_submit = [server = server_, call = std::move(call), body = std::move(request.body())]() mutable {
    utils::install_thread_signal_stack();  // on the parse pool's threads
    if (!body.empty()) {
      auto decoded = ipc::decode_arguments(body);
      if (!decoded) {
        call.responder->reject(decoded.error().render());
        return;
      }
      call.args = std::move(*decoded);
      call.args_bounded = true;
    }
    if (!is_plugin_command(call.command)) {
      server->dispatcher.submit(std::move(call));
    } else if (server->plugins != nullptr) {
      // Key, Host and Origin were checked: the call comes from the page this server served.
      server->plugins->handle(std::move(call), true);
    } else {
      call.responder->reject(fmt::format("Command {} not allowed by ACL", call.command));
    }
  };
  // A large body (an upload, an import) is parsed off the network threads so other
  // connections are not held up meanwhile.
  if (large_body) {
    asio::post(server_->parse_pool, std::move(parse_and_submit));
  } else {
    parse_and_submit();
  }
}

void HttpSession::handle_test_hook(http::request<http::string_body>& request, std::string_view path) {
  auto answer = [&](http::status status, const nlohmann::json& body) {
    send(reply(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json"));
  };
  if (!same_secret(request["X-Invoke-Key"], server_->key)) return answer(http::status::forbidden, "forbidden");
  auto& hooks = *server_->hooks;
  if (path == "/test/clipboard" && request.method() == http::verb::get) {
    auto text = hooks.clipboard_text();
    return answer(http::status::ok, text ? nlohmann::json(*text) : nlohmann::json(nullptr));
  }
  if (request.method() != http::verb::post) return answer(http::status::method_not_allowed, "POST only");
  auto body = nlohmann::json::parse(request.body(), nullptr, false);
  if (body.is_discarded()) return answer(http::status::bad_request, "invalid JSON body");
  if (path == "/test/clipboard") {
    if (!body.is_string() && !body.is_null()) return answer(http::status::bad_request, "a string or null");
    hooks.set_clipboard_text(body.is_string() ? std::optional(body.get<std::string>()) : std::nullopt);
    return answer(http::status::ok, nullptr);
  }
  if (path == "/test/dialog") {
    hooks.queue_dialog_answer(std::move(body));
    return answer(http::status::ok, nullptr);
  }
  if (path == "/test/menu") {
    // A click on the native menu's item, sent to the main window as the window shell sends it.
    if (!body.is_string()) return answer(http::status::bad_request, "a menu item id");
    auto action = services::menu::menu_action(body.get<std::string>());
    if (action.kind != services::menu::MenuAction::Kind::Send) return answer(http::status::bad_request, "no such item");
    server_->deliver("main", "menu-action", nlohmann::json(action.text).dump());
    return answer(http::status::ok, nullptr);
  }
  answer(http::status::not_found, "no such test hook");
}

void HttpSession::handle_download(http::request<http::string_body>& request, std::string_view token) {
  auto refuse = [&](http::status status, std::string_view text) {
    send(reply(status, nlohmann::json(text).dump(), "application/json"));
  };
  if (!same_secret(query_value(request.body(), "key"), server_->key))
    return refuse(http::status::forbidden, "forbidden");
  auto download = server_->files ? server_->files->take_download(percent_decode(token)) : std::nullopt;
  if (!download) return refuse(http::status::not_found, "no such download");
  http::file_body::value_type file;
  beast::error_code error;
  file.open(download->path.c_str(), beast::file_mode::scan, error);
  if (error) {
    server_->files->finished(*download);
    return refuse(http::status::not_found, "the file to download is gone");
  }
  auto response = std::make_shared<http::response<http::file_body>>(http::status::ok, version_);
  set_answer_fields(*response, "application/octet-stream");
  response->set(http::field::content_disposition, content_disposition(download->name));
  response->body() = std::move(file);
  response->prepare_payload();
  auto serializer = std::make_shared<http::serializer<false, http::file_body>>(*response);
  write_download(std::move(response), std::move(serializer), std::move(*download));
}

void HttpSession::write_download(std::shared_ptr<http::response<http::file_body>> response,
                                 std::shared_ptr<http::serializer<false, http::file_body>> serializer,
                                 BrowserFiles::Download download) {
  // A file of any size, read a piece at a time; a browser that stops taking it is let go.
  stream_.expires_after(IDLE_TIMEOUT);
  http::async_write_some(stream_, *serializer,
                         [self = shared_from_this(), response, serializer, download = std::move(download)](
                             beast::error_code error, std::size_t) mutable {
                           if (!error && !serializer->is_done())
                             return self->write_download(std::move(response), std::move(serializer),
                                                         std::move(download));
                           self->server_->files->finished(download);
                           if (error || response->need_eof()) return self->close();
                           self->read();
                         });
}

void HttpSession::handle_events(std::string_view query) {
  auto label = query_value(query, "label");
  if (label.empty()) label = "main";
  auto client = std::make_shared<SseClient>(std::move(stream_), std::move(label), std::move(slot_));
  {
    std::lock_guard lock(server_->clients_mutex);
    std::erase_if(server_->clients, [](const auto& weak) { return weak.expired(); });
    server_->clients.push_back(client);
  }
  client->open(version_);
}

void HttpSession::handle_asset(http::request<http::string_body>& request, std::string_view path) {
  auto decoded = percent_decode(path);
  auto served = app_context::serve_asset(*server_->context.assets, decoded, server_->context.content_security_policy);
  if (!served) {
    send(reply(http::status::internal_server_error, "", "text/plain"));
    return;
  }
  auto response = reply(http::status::ok, std::move(served->body), served->content_type);
  if (served->content_security_policy) {
    response.set("Content-Security-Policy", *served->content_security_policy);
    response.set(http::field::cache_control, "no-cache");
  } else {
    response.set(http::field::cache_control, "no-cache");
  }
  if (request.method() == http::verb::head) {
    auto length = response.body().size();
    response.body().clear();
    response.content_length(length);
    auto shared = std::make_shared<http::response<http::string_body>>(std::move(response));
    stream_.expires_after(TRANSFER_TIMEOUT);
    http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code error, std::size_t) {
      if (!error) self->read();
    });
    return;
  }
  send(std::move(response));
}

BrowserServer::BrowserServer(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins* plugins,
                             BrowserPlatform* hooks, std::shared_ptr<BrowserFiles> files)
    : impl_(std::make_shared<Impl>(context, dispatcher, plugins, hooks, std::move(files))) {}

BrowserServer::~BrowserServer() { stop(); }

utils::Status BrowserServer::start(std::uint16_t port) {
  beast::error_code error;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  tcp::acceptor acceptor(impl_->io);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return std::unexpected(utils::Error::io(fmt::format("无法监听 127.0.0.1:{}", port), error.message()));
  impl_->port = acceptor.local_endpoint().port();
  impl_->acceptor = std::make_shared<utils::AdmittingAcceptor>(
      std::move(acceptor), impl_->admission,
      [weak = std::weak_ptr<Impl>(impl_)](tcp::socket socket, std::unique_ptr<ConnectionSlot> slot) {
        if (auto self = weak.lock()) std::make_shared<HttpSession>(std::move(socket), self, std::move(slot))->start();
      });
  impl_->acceptor->start();
  for (int index = 0; index < 2; ++index)
    impl_->threads.emplace_back([impl = impl_] {
      utils::install_thread_signal_stack();
      impl->io.run();
    });
  return {};
}

void BrowserServer::stop() {
  if (!impl_) return;
  impl_->io.stop();
  for (auto& thread : impl_->threads)
    if (thread.joinable()) thread.join();
  impl_->threads.clear();
}

std::uint16_t BrowserServer::port() const { return impl_->port; }

const std::string& BrowserServer::invoke_key() const { return impl_->key; }

std::string BrowserServer::page_url() const {
  return fmt::format("http://127.0.0.1:{}/#key={}", impl_->port, impl_->key);
}

void BrowserServer::Impl::deliver(std::string_view label, std::string_view event, const std::string& payload_json) {
  auto text = fmt::format("event: {}\ndata: {}\n\n", event, payload_json);
  std::vector<std::shared_ptr<SseClient>> targets;
  {
    std::lock_guard lock(clients_mutex);
    std::erase_if(clients, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : clients)
      if (auto client = weak.lock(); client && (label.empty() || client->label() == label)) targets.push_back(client);
  }
  for (const auto& client : targets) client->push(text);
}

void BrowserServer::deliver(std::string_view label, std::string_view event, const std::string& payload_json) {
  impl_->deliver(label, event, payload_json);
}

}  // namespace tessaline::shell
