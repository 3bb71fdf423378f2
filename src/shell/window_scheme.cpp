// The window shell's scheme: the page from the asset table, and the IPC calls of the windows'
// pages answered in the response body, whole, as a stream, or after a raw body sent in pieces.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <functional>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app_context/app_context.hpp"
#include "ipc/arguments.hpp"
#include "ipc/body_pipe.hpp"
#include "utils/failure_record.hpp"
#include "shell/acl.hpp"
#include "shell/installed_fonts.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugins.hpp"
#include "shell/window_shell_internal.hpp"
#include "utils/free_memory.hpp"

namespace tessaline::shell {

namespace {

constexpr std::size_t BODY_LIMIT = 512ull * 1024 * 1024;
constexpr std::size_t LARGE_BODY = 256 * 1024;
// The most one piece of a raw body may carry (the page sends 8 MiB).
constexpr std::size_t PIECE_LIMIT = 64u << 20;

std::string unescape(std::string_view text) {
  // Command names and most paths carry no escapes.
  if (text.find('%') == std::string_view::npos) return std::string(text);
  const std::string copy(text);
  gchar* decoded = g_uri_unescape_string(copy.c_str(), nullptr);
  if (decoded == nullptr) return copy;
  std::string out = decoded;
  g_free(decoded);
  return out;
}

//! Reads `stream` into `out` until its end or past `limit` bytes; false with `error` set when a
//! read fails. Most bodies are a few bytes, read through a small buffer; once one fills it, the
//! rest is read straight into `out` in reads that grow.
bool read_body(GInputStream* stream, std::string& out, std::size_t limit, GError** error) {
  char small[1024];
  for (;;) {
    const gssize count = g_input_stream_read(stream, small, sizeof small, nullptr, error);
    if (count < 0) return false;
    if (count == 0) return true;
    out.append(small, static_cast<std::size_t>(count));
    if (out.size() > limit) return true;
    if (static_cast<std::size_t>(count) == sizeof small) break;
  }
  std::size_t chunk = 64 * 1024;
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + chunk);
    const gssize count = g_input_stream_read(stream, out.data() + at, chunk, nullptr, error);
    out.resize(at + static_cast<std::size_t>(std::max<gssize>(count, 0)));
    if (count < 0) return false;
    if (count == 0 || out.size() > limit) return true;
    chunk = std::min<std::size_t>(chunk * 2, std::size_t{1} << 20);
  }
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    default:
      return "Internal Server Error";
  }
}

using Headers = std::vector<std::pair<std::string, std::string>>;

//! The response headers: the type, which is also a header so that page code reading the answer's
//! headers finds it, and `headers`.
SoupMessageHeaders* new_fields(const std::string& content_type, const Headers& headers) {
  SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(fields, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_replace(fields, name.c_str(), value.c_str());
  return fields;
}

//! Answers a scheme request with what `stream` reads (`size` bytes, or -1 when not known), under
//! `fields`, which it takes.
void finish_with_fields(WebKitURISchemeRequest* request, int status, GInputStream* stream, gint64 size,
                        const char* content_type, SoupMessageHeaders* fields) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_phrase(status));
  webkit_uri_scheme_response_set_content_type(response, content_type);
  webkit_uri_scheme_response_set_http_headers(response, fields);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

//! Answers a scheme request with what `stream` reads (`size` bytes, or -1 when not known).
void finish_with_stream(WebKitURISchemeRequest* request, int status, GInputStream* stream, gint64 size,
                        std::string_view content_type, const Headers& headers) {
  const std::string type(content_type);
  finish_with_fields(request, status, stream, size, type.c_str(), new_fields(type, headers));
}

//! `body` as a stream that hands it to WebKit without a copy.
GInputStream* body_stream(std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) {
        auto* text = static_cast<std::string*>(data);
        const bool large = text->size() >= utils::LARGE_ANSWER_BYTES;
        delete text;
        if (large) utils::release_free_memory_soon();
      },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

//! Answers a scheme request with `body`, handed to WebKit without a copy.
void finish_request(WebKitURISchemeRequest* request, int status, std::string body, std::string_view content_type,
                    const Headers& headers) {
  const auto size = static_cast<gint64>(body.size());
  finish_with_stream(request, status, body_stream(std::move(body)), size, content_type, headers);
}

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

//! The headers of every IPC answer.
const Headers& answer_headers() {
  static const Headers headers{{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  return headers;
}

void finish_json(WebKitURISchemeRequest* request, int status, std::string body, std::string failure = {}) {
  if (failure.empty()) {
    // Every such answer has the same headers: made once, and only read by WebKit.
    static SoupMessageHeaders* const fields = new_fields("application/json", answer_headers());
    const auto size = static_cast<gint64>(body.size());
    return finish_with_fields(request, status, body_stream(std::move(body)), size, "application/json",
                              soup_message_headers_ref(fields));
  }
  Headers headers = answer_headers();
  headers.emplace_back(std::string(utils::FAILURE_HEADER), std::move(failure));
  finish_request(request, status, std::move(body), "application/json", headers);
}

//! Answers one IPC call; a call dropped unanswered still gets an answer. The request is finished
//! on the loop's thread whichever thread answers.
class SchemeResponder final : public ipc::Responder {
 public:
  SchemeResponder(WebKitURISchemeRequest* request, std::string command)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), command_(std::move(command)) {}
  ~SchemeResponder() override {
    if (pipe_ >= 0) {
      close(pipe_);
      return;
    }
    if (!done_) send(500, json_text(fmt::format("命令 {} 未作答", command_)));
  }

  void resolve(std::string json) override {
    if (pipe_ < 0) return send(200, std::move(json));
    if (done_.exchange(true)) return;
    write_all(json);
    end_pieces();
  }
  void reject(std::string error_text) override {
    if (pipe_ < 0) return send(400, json_text(error_text));
    // Cut off: the page's reading of the answer fails.
    done_ = true;
    end_pieces();
  }
  void fail(const utils::Error& error) override {
    if (pipe_ >= 0) return reject({});
    send(400, json_text(error.render()), utils::failure_record_text(error));
  }

  bool streams() const override { return true; }

  bool send_piece(std::string piece) override { return send_text(piece); }
  bool send_shared_piece(std::shared_ptr<const std::string> piece) override { return send_text(*piece); }

 private:
  //! The pieces go through a pipe that WebKit reads as the response's body.
  bool send_text(std::string_view piece) {
    if (done_) return false;
    if (pipe_ < 0) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return false;
      fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
      pipe_ = ends[1];
      auto* request = request_;
      request_ = nullptr;
      run_on_main_thread([request, read_end = ends[0]] {
        Headers headers = answer_headers();
        headers.emplace_back("X-Ipc-Streamed", "1");
        finish_with_stream(request, 200, g_unix_input_stream_new(read_end, TRUE), -1, "application/json", headers);
        g_object_unref(request);
      });
    }
    return write_all(piece);
  }

  bool write_all(std::string_view data) {
    while (!data.empty()) {
      auto written = write(pipe_, data.data(), data.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;  // the page went away (the read end is closed)
      }
      data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  void end_pieces() {
    close(pipe_);
    pipe_ = -1;
  }

  void send(int status, std::string body, std::string failure = {}) {
    if (done_.exchange(true)) return;
    auto* request = request_;
    request_ = nullptr;
    run_on_main_thread([request, status, body = std::move(body), failure = std::move(failure)]() mutable {
      finish_json(request, status, std::move(body), std::move(failure));
      g_object_unref(request);
    });
  }

  WebKitURISchemeRequest* request_;
  std::string command_;
  std::atomic<bool> done_{false};
  int pipe_ = -1;  //!< the write end, once the answer goes in pieces
};

// A page that sends no next piece for this long has gone (reloaded, or broke off).
constexpr guint PIECE_STALL_SECONDS = 60;

}  // namespace

namespace scheme {

//! The answer of a call whose raw body comes in several requests: it goes to the request that
//! carries the last piece, or to whichever piece arrives after the command has answered.
class DeferredAnswer final : public ipc::Responder {
 public:
  DeferredAnswer(std::string command, std::shared_ptr<ipc::BodyPipe> pipe)
      : command_(std::move(command)), pipe_(std::move(pipe)) {}
  ~DeferredAnswer() override { answer(500, json_text(fmt::format("命令 {} 未作答", command_))); }

  void resolve(std::string json) override { answer(200, std::move(json)); }
  void reject(std::string error_text) override { answer(400, json_text(error_text)); }
  void fail(const utils::Error& error) override {
    answer(400, json_text(error.render()), utils::failure_record_text(error));
  }

  bool answered() const {
    std::lock_guard lock(mutex_);
    return done_;
  }
  //! Hands the answer to `request`, now or once there is one; on the loop's thread.
  void attach(WebKitURISchemeRequest* request) {
    std::unique_lock lock(mutex_);
    if (done_) {
      auto status = status_;
      auto body = body_;
      auto failure = failure_;
      lock.unlock();
      finish_json(request, status, std::move(body), std::move(failure));
      return;
    }
    waiting_ = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  }

 private:
  void answer(int status, std::string body, std::string failure = {}) {
    WebKitURISchemeRequest* request = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
      status_ = status;
      body_ = body;
      failure_ = failure;
      std::swap(request, waiting_);
    }
    // Answered: the rest of the body is not wanted.
    pipe_->abandon();
    if (request != nullptr)
      run_on_main_thread([request, status, body = std::move(body), failure = std::move(failure)]() mutable {
        finish_json(request, status, std::move(body), std::move(failure));
        g_object_unref(request);
      });
  }

  std::string command_;
  std::shared_ptr<ipc::BodyPipe> pipe_;
  mutable std::mutex mutex_;
  bool done_ = false;
  int status_ = 0;
  std::string body_;
  std::string failure_;
  WebKitURISchemeRequest* waiting_ = nullptr;
};

}  // namespace scheme

using scheme::DeferredAnswer;
using scheme::PiecedBody;

void WindowShell::Impl::on_scheme_request(WebKitURISchemeRequest* request) {
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  const WindowRecord* record = view != nullptr ? find_view(view) : nullptr;
  if (record == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not a window of this program");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path != nullptr ? raw_path : "/";
  if (path.starts_with("/ipc/")) {
    serve_ipc(request, *record, unescape(path.substr(5)));
    return;
  }
  serve_page(request, unescape(path));
}

void WindowShell::Impl::serve_page(WebKitURISchemeRequest* request, const std::string& path) {
  auto served = app_context::serve_asset(*context.assets, path.empty() ? "/" : path, context.content_security_policy);
  if (!served) {
    finish_request(request, 500, "", "text/plain", {});
    return;
  }
  if (served->content_type == "text/html") {
    fill_installed_fonts(served->body);
    fill_first_screen(served->body, options.first_screen ? options.first_screen() : std::string());
  }
  Headers headers{{"Cache-Control", "no-cache"}, {"X-Content-Type-Options", "nosniff"}};
  if (served->content_security_policy)
    headers.emplace_back("Content-Security-Policy", *served->content_security_policy);
  finish_request(request, 200, std::move(served->body), served->content_type, headers);
}

void WindowShell::Impl::serve_ipc(WebKitURISchemeRequest* request, const WindowRecord& record,
                                  const std::string& command) {
  auto refuse = [&](int status, std::string_view text) { finish_json(request, status, json_text(text)); };
  // Only a page of this scheme in one of our web views may call: a page from elsewhere that got
  // into a view would otherwise drive every command.
  static const std::string prefix = page_prefix();
  const char* view_uri = webkit_web_view_get_uri(record.view);
  if (view_uri == nullptr || !std::string_view(view_uri).starts_with(prefix)) return refuse(403, "forbidden");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") return refuse(405, "POST only");
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto header = [&](const char* name) -> std::string_view {
    const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
    return value != nullptr ? value : "";
  };
  if (!same_secret(header("X-Invoke-Key"), options.invoke_key)) return refuse(403, "forbidden");
  // The view knows its window; a page claiming another window's label is refused.
  if (auto claimed = header("X-Window-Label"); !claimed.empty() && claimed != record.label)
    return refuse(403, "forbidden");
  if (header("Content-Type").starts_with("application/octet-stream")) {
    if (!ipc::takes_streamed_body(command)) return refuse(415, "JSON body required");
    return serve_piece(request, record, command, header);
  }
  if (!header("Content-Type").starts_with("application/json")) return refuse(415, "JSON body required");

  std::string body;
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    GError* error = nullptr;
    if (!read_body(stream, body, BODY_LIMIT, &error)) {
      g_object_unref(stream);
      g_error_free(error);
      return refuse(400, "unreadable body");
    }
    g_object_unref(stream);
    if (body.size() > BODY_LIMIT) return refuse(413, "body too large");
  }

  ipc::Call call;
  call.command = command;
  call.window_label = record.label;
  call.responder = std::make_shared<SchemeResponder>(request, call.command);
  const bool large_body = body.size() > LARGE_BODY;
  // Only what the command reads is built; a plugin reads any key.
  const auto* keys = is_plugin_command(call.command) ? nullptr : dispatcher.argument_keys(call.command);
  auto parse_and_submit = [weak = weak_from_this(), call = std::move(call), body = std::move(body), keys]() mutable {
    // No arguments ("{}") leave the call's empty object as it is.
    if (!body.empty() && body != "{}") {
      auto decoded = ipc::decode_arguments(body, keys);
      if (!decoded) return call.responder->reject(decoded.error().render());
      call.args = std::move(*decoded);
      call.args_bounded = true;
    }
    // Back on the loop's thread: synchronous commands and the plugins' GTK work run there.
    run_on_main_thread([weak, call = std::move(call)]() mutable {
      auto impl = weak.lock();
      if (!impl) return;
      if (is_plugin_command(call.command)) {
        impl->plugins.handle(std::move(call), true);
      } else {
        impl->dispatcher.submit(std::move(call));
      }
    });
  };
  // A large body (an upload, an import) is parsed elsewhere, so the windows stay responsive.
  if (large_body && options.run_blocking) {
    options.run_blocking(std::move(parse_and_submit));
  } else {
    parse_and_submit();
  }
}

void WindowShell::Impl::watch_stall(const std::pair<std::string, std::string>& id, std::uint64_t pieces) {
  struct Watch {
    std::weak_ptr<Impl> impl;
    std::pair<std::string, std::string> id;
    std::uint64_t pieces;
  };
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, PIECE_STALL_SECONDS,
      [](gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        if (auto impl = watch->impl.lock()) {
          auto found = impl->bodies.find(watch->id);
          if (found != impl->bodies.end() && found->second.pieces == watch->pieces) {
            found->second.pipe->end("the page stopped sending");
            impl->bodies.erase(found);
          }
        }
        return G_SOURCE_REMOVE;
      },
      new Watch{weak_from_this(), id, pieces}, [](gpointer data) { delete static_cast<Watch*>(data); });
}

namespace {

//! Reads the piece a request carries into `piece`; the status and text to refuse it with where it
//! cannot be read or is longer than a piece may be.
std::optional<std::pair<int, std::string_view>> read_piece(WebKitURISchemeRequest* request, std::string& piece) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return std::nullopt;
  GError* error = nullptr;
  if (!read_body(stream, piece, PIECE_LIMIT, &error)) {
    g_object_unref(stream);
    g_error_free(error);
    return std::pair{400, "unreadable body"};
  }
  g_object_unref(stream);
  if (piece.size() > PIECE_LIMIT) return std::pair{413, "body too large"};
  return std::nullopt;
}

}  // namespace

// WebKit hands a scheme a body held in memory, never one read from a file or blob: the page sends
// a file as pieces it reads one at a time, each request carrying the body's id, its size and the
// piece's offset. A piece is answered once the command has room for the next; the last one gets the
// command's answer.
void WindowShell::Impl::serve_piece(WebKitURISchemeRequest* request, const WindowRecord& record,
                                    const std::string& command,
                                    const std::function<std::string_view(const char*)>& header) {
  auto refuse = [&](int status, std::string_view text) { finish_json(request, status, json_text(text)); };
  auto number = [&](const char* name) -> std::optional<std::uint64_t> {
    auto text = header(name);
    std::uint64_t value = 0;
    auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || failed != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  };
  const std::pair<std::string, std::string> id{record.label, std::string(header("X-Body-Id"))};
  if (!header("X-Cancel-Body").empty()) {
    if (auto found = bodies.find({record.label, std::string(header("X-Cancel-Body"))}); found != bodies.end()) {
      found->second.pipe->cancel();
      bodies.erase(found);
    }
    return finish_json(request, 200, "null");
  }
  if (id.second.empty()) return refuse(400, "body id required");
  auto size = number("X-Body-Size");
  auto offset = number("X-Body-Offset").value_or(0);
  if (!size) return refuse(411, "request body length required");
  if (*size > ipc::STREAMED_BODY_LIMIT) return refuse(413, "body too large");

  std::string piece;
  if (auto refusal = read_piece(request, piece)) return refuse(refusal->first, refusal->second);

  if (offset == 0) {
    auto decoded = ipc::decode_arguments(unescape(header("X-Ipc-Args")));
    if (!decoded) return refuse(400, decoded.error().render());
    if (auto old = bodies.find(id); old != bodies.end()) old->second.pipe->cancel();
    PiecedBody body{.pipe = std::make_shared<ipc::BodyPipe>(*size)};
    body.answer = std::make_shared<DeferredAnswer>(command, body.pipe);
    ipc::Call call;
    call.command = command;
    call.window_label = record.label;
    call.args = std::move(*decoded);
    call.args_bounded = true;
    call.body = body.pipe;
    call.responder = body.answer;
    bodies[id] = body;
    dispatcher.submit(std::move(call));
  }
  auto found = bodies.find(id);
  if (found == bodies.end()) return refuse(400, "no such body");
  PiecedBody& body = found->second;
  if (offset != body.next || *size != body.pipe->size()) return refuse(400, "piece out of order");
  if (body.answer->answered()) {
    auto answer = body.answer;
    bodies.erase(found);
    return answer->attach(request);
  }
  body.next += piece.size();
  body.pieces += 1;
  const bool last = body.next >= body.pipe->size();
  if (!last) watch_stall(id, body.pieces);
  auto pipe = body.pipe;
  auto answer = body.answer;
  if (last) bodies.erase(found);
  auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  // The page sends the next piece once this one is answered: that answer waits for room.
  auto go_on = [held, last, answer] {
    if (last)
      answer->attach(held);
    else
      finish_json(held, 200, "null");
    g_object_unref(held);
  };
  if (pipe->push(piece, [go_on] { run_on_main_thread(go_on); })) go_on();
  if (last) pipe->end("the page stopped sending");
}

}  // namespace tessaline::shell
