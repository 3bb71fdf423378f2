// The browser server's IPC route: calls with a JSON body, raw bodies read as they arrive, and
// answers sent whole or as a stream of pieces.
#include <atomic>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "ipc/arguments.hpp"
#include "ipc/body_pipe.hpp"
#include "shell/acl.hpp"
#include "shell/browser_server_internal.hpp"
#include "shell/plugins.hpp"
#include "utils/failure_record.hpp"
#include "utils/free_memory.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::shell::browser {

void HttpSession::stream_piece(std::shared_ptr<AnswerFlow> flow, std::string data,
                               std::shared_ptr<const std::string> shared, bool first, bool last) {
  StreamPiece piece{.flow = std::move(flow), .data = std::move(data), .shared = std::move(shared), .last = last};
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
  const std::size_t size = piece.text().size();
  if (size > 0) piece.prefix += fmt::format("{:x}\r\n", size);
  piece.suffix = size == 0 ? "" : "\r\n";
  if (last) piece.suffix += "0\r\n\r\n";
  if (stream_broken_) {
    piece.flow->broke();
    return;
  }
  pieces_.push_back(std::move(piece));
  if (pieces_.size() == 1) write_piece();
}

void HttpSession::cut_stream() {
  stream_broken_ = true;
  for (auto& piece : pieces_) piece.flow->broke();
  pieces_.clear();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

void HttpSession::admit_stream(std::string_view encoded_command) {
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

void HttpSession::read_stream() {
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
  stream_.async_read_some(
      asio::buffer(chunk_.data(), want), [self = shared_from_this(), resume](beast::error_code error, std::size_t got) {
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

namespace {

// Pieces queued meanwhile go out in one gathered write, three buffers each (asio gathers up to 64).
constexpr std::size_t PIECES_PER_WRITE = 21;

//! Lets each send take as much as the socket holds: asio's own condition stops every write at
//! 64 KiB, and each stop costs a timer update and a pass of the loop.
std::size_t whole_writes(const beast::error_code& error, std::size_t) {
  return error ? 0 : std::numeric_limits<std::size_t>::max();
}

}  // namespace

void HttpSession::write_piece() {
  const std::size_t count = std::min(pieces_.size(), PIECES_PER_WRITE);
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(3 * count);
  for (std::size_t index = 0; index < count; ++index) {
    const auto& piece = pieces_[index];
    for (std::string_view part : {std::string_view(piece.prefix), piece.text(), std::string_view(piece.suffix)})
      if (!part.empty()) buffers.push_back(asio::buffer(part.data(), part.size()));
  }
  stream_.expires_after(TRANSFER_TIMEOUT);
  asio::async_write(stream_, buffers, whole_writes,
                    [self = shared_from_this(), count](beast::error_code error, std::size_t) {
                      if (self->pieces_.empty()) return;  // cut off meanwhile
                      for (std::size_t index = 0; index < count; ++index) {
                        auto piece = std::move(self->pieces_.front());
                        self->pieces_.pop_front();
                        if (error) {
                          piece.flow->broke();
                          return self->cut_stream();
                        }
                        piece.flow->sent(piece.text().size());
                        if (!piece.last) continue;
                        if (piece.flow->total >= utils::LARGE_ANSWER_BYTES) {
                          piece = StreamPiece{};
                          utils::release_free_memory_soon();
                        }
                        if (!self->keep_alive_) return self->close();
                        return self->read();
                      }
                      if (!self->pieces_.empty()) self->write_piece();
                    });
}

namespace {

//! Answers one IPC call over its HTTP connection; a call dropped unanswered still gets an answer.
class HttpResponder final : public ipc::Responder {
 public:
  // Holds the session: nothing else keeps the connection open while the command runs.
  HttpResponder(std::shared_ptr<HttpSession> session, std::string command,
                std::shared_ptr<ipc::BodyPipe> pipe = nullptr, std::shared_ptr<std::atomic<bool>> given_up = nullptr)
      : session_(std::move(session)),
        command_(std::move(command)),
        pipe_(std::move(pipe)),
        given_up_(std::move(given_up)) {}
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
    post_piece(std::move(json_text), nullptr, /*last=*/true);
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
  utils::GivenUpFlag given_up() const override { return given_up_; }

  bool send_piece(std::string piece) override {
    if (!room_for(piece.size())) return false;
    post_piece(std::move(piece), nullptr, /*last=*/false);
    return true;
  }
  bool send_shared_piece(std::shared_ptr<const std::string> piece) override {
    if (!room_for(piece->size())) return false;
    post_piece({}, std::move(piece), /*last=*/false);
    return true;
  }

 private:
  //! Waits for room for a piece of `bytes`; false once the page has gone.
  bool room_for(std::size_t bytes) {
    if (done_ || !session_) return false;
    if (!flow_) {
      // Streamed: the rest of a raw body is not wanted.
      if (pipe_) pipe_->abandon();
      flow_ = std::make_shared<AnswerFlow>();
    }
    return flow_->reserve(bytes);
  }

  void post_piece(std::string piece, std::shared_ptr<const std::string> shared, bool last) {
    const bool first = !head_sent_;
    head_sent_ = true;
    auto session = last ? std::move(session_) : session_;
    asio::post(session->executor(),
               [session, flow = flow_, piece = std::move(piece), shared = std::move(shared), first, last]() mutable {
                 session->stream_piece(flow, std::move(piece), std::move(shared), first, last);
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
    // A synchronous command answers on the connection's own strand: the answer is written at once.
    asio::dispatch(session->executor(),
                   [session, status, body = std::move(body), failure = std::move(failure)]() mutable {
                     auto answer = session->reply(status, std::move(body), "application/json");
                     if (!failure.empty()) answer.set(utils::FAILURE_HEADER, failure);
                     session->send(std::move(answer));
                   });
  }

  std::shared_ptr<HttpSession> session_;
  std::string command_;
  std::shared_ptr<ipc::BodyPipe> pipe_;
  std::shared_ptr<std::atomic<bool>> given_up_;
  std::atomic<bool> done_{false};
  std::shared_ptr<AnswerFlow> flow_;  //!< set once the answer goes in pieces
  bool head_sent_ = false;
};

}  // namespace

std::shared_ptr<ipc::Responder> HttpSession::make_responder(const std::string& command) {
  return std::make_shared<HttpResponder>(shared_from_this(), command, pipe_);
}

void HttpSession::watch_for_give_up(std::shared_ptr<std::atomic<bool>> given_up) {
  // The request has been read whole, and a page sends nothing more before the answer: the socket
  // turns readable only when the page closes it (a fetch it aborted) or sends its next request.
  stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this(), given_up](beast::error_code error) {
    if (error) return;
    auto& socket = self->stream_.socket();
    char next = 0;
    beast::error_code peeked;
    // Never waits: the next request may have been read meanwhile.
    socket.non_blocking(true, peeked);
    auto size = socket.receive(asio::buffer(&next, 1), tcp::socket::message_peek, peeked);
    if (peeked == asio::error::would_block || peeked == asio::error::try_again) return;
    if (size == 0 || peeked) given_up->store(true);
  });
}

void HttpSession::handle_ipc(http::request<http::string_body>& request, std::string_view encoded_command) {
  ipc::Call call;
  call.command = percent_decode(encoded_command);
  call.window_label = std::string(request["X-Window-Label"]);
  if (call.window_label.empty()) call.window_label = "main";
  auto given_up = std::make_shared<std::atomic<bool>>(false);
  call.responder = std::make_shared<HttpResponder>(shared_from_this(), call.command, nullptr, given_up);
  watch_for_give_up(given_up);
  const bool large_body = request.body().size() > LARGE_BODY;
  // Only what the command reads is built; a plugin reads any key.
  const auto* keys = is_plugin_command(call.command) ? nullptr : server_->dispatcher.argument_keys(call.command);
  auto parse_and_submit = [server = server_, call = std::move(call), body = std::move(request.body()), keys]() mutable {
    utils::install_thread_signal_stack();  // on the parse pool's threads
    if (!body.empty()) {
      auto decoded = ipc::decode_arguments(body, keys);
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

}  // namespace tessaline::shell::browser
