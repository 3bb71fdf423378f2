#include "shell/window_shell.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <span>

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "app/dispatcher.hpp"
#include "app_context/app_context.hpp"
#include "app_context/app_icon.hpp"
#include "ipc/arguments.hpp"
#include "ipc/body_pipe.hpp"
#include "utils/failure_record.hpp"
#include "shell/acl.hpp"
#include "shell/invoke_key.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugins.hpp"
#include "utils/free_memory.hpp"
#include "utils/logger.hpp"

namespace tessaline::shell {

namespace {

constexpr std::size_t BODY_LIMIT = 512ull * 1024 * 1024;
constexpr std::size_t LARGE_BODY = 256 * 1024;
// The most one piece of a raw body may carry (the page sends 8 MiB).
constexpr std::size_t PIECE_LIMIT = 64u << 20;

std::string page_prefix() { return std::string(PAGE_ORIGIN) + "/"; }

//! Decodes one PNG of the application icon resource; null with the reason in `error`.
GdkPixbuf* decode_icon(std::span<const unsigned char> png, GError** error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", error);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* image = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), error) && gdk_pixbuf_loader_close(loader, error)) {
    image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (image != nullptr) g_object_ref(image);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return image;
}

//! Every window of the program shows the application icon; the window manager picks the size.
void install_default_window_icon() {
  GList* images = nullptr;
  for (const auto& icon : app_context::application_icon_images()) {
    GError* error = nullptr;
    GdkPixbuf* image = decode_icon(icon.png, &error);
    if (image == nullptr) {
      TESSALINE_LOG_WARN("failed to load the default window icon from the application icon resource: {}",
                         error != nullptr ? error->message : "no image");
      if (error != nullptr) g_error_free(error);
      g_list_free_full(images, g_object_unref);
      return;
    }
    images = g_list_append(images, image);
  }
  gtk_window_set_default_icon_list(images);
  g_list_free_full(images, g_object_unref);
}

//! Pages of our own scheme, and the empty documents that frames start from.
bool own_page(std::string_view uri) {
  static const std::string PREFIX = page_prefix();
  static const std::string BLOB_PREFIX = "blob:" + page_prefix();
  return uri.starts_with(PREFIX) || uri.starts_with(BLOB_PREFIX) || uri == "about:blank" || uri == "about:srcdoc";
}

std::string unescape(const char* text) {
  if (text == nullptr) return {};
  gchar* decoded = g_uri_unescape_string(text, nullptr);
  if (decoded == nullptr) return text;
  std::string out = decoded;
  g_free(decoded);
  return out;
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

//! Answers a scheme request with what `stream` reads (`size` bytes, or -1 when not known).
void finish_with_stream(WebKitURISchemeRequest* request, int status, GInputStream* stream, gint64 size,
                        std::string_view content_type, const Headers& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_phrase(status));
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The type is also a header, so page code that reads the answer's headers finds it.
  soup_message_headers_replace(fields, "Content-Type", std::string(content_type).c_str());
  for (const auto& [name, value] : headers) soup_message_headers_replace(fields, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, fields);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

//! Answers a scheme request with `body`, handed to WebKit without a copy.
void finish_request(WebKitURISchemeRequest* request, int status, std::string body, std::string_view content_type,
                    const Headers& headers) {
  auto* owned = new std::string(std::move(body));
  auto size = static_cast<gint64>(owned->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) {
        auto* text = static_cast<std::string*>(data);
        const bool large = text->size() >= utils::LARGE_ANSWER_BYTES;
        delete text;
        if (large) utils::release_free_memory();
      },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  finish_with_stream(request, status, stream, size, content_type, headers);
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
  if (failure.empty()) return finish_request(request, status, std::move(body), "application/json", answer_headers());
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

  //! The pieces go through a pipe that WebKit reads as the response's body.
  bool send_piece(std::string piece) override {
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

 private:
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

//! A raw body arriving in pieces, one request each.
struct PiecedBody {
  std::shared_ptr<ipc::BodyPipe> pipe;
  std::shared_ptr<DeferredAnswer> answer;
  std::uint64_t next = 0;
  //! Pieces received, for the stall check.
  std::uint64_t pieces = 0;
};

// A page that sends no next piece for this long has gone (reloaded, or broke off).
constexpr guint PIECE_STALL_SECONDS = 60;

}  // namespace

struct WindowRecord {
  std::string label;
  std::string url;
  GtkWidget* window = nullptr;
  GtkWidget* content = nullptr;  // a vertical box: the menu bar, if any, then the view
  GtkWidget* menu_bar = nullptr;
  WebKitWebView* view = nullptr;
};

struct WindowShell::Impl : std::enable_shared_from_this<WindowShell::Impl> {
  Impl(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins& plugins, Options options)
      : context(context), dispatcher(dispatcher), plugins(plugins), options(std::move(options)) {
    if (this->options.invoke_key.empty()) this->options.invoke_key = new_invoke_key();
  }

  const app_context::AppContext& context;
  app::Dispatcher& dispatcher;
  Plugins& plugins;
  Options options;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<WindowRecord>> windows;
  bool tearing_down = false;
  //! Raw bodies on their way, by window label and the page's id for them.
  std::map<std::pair<std::string, std::string>, PiecedBody> bodies;

  //! Signal handlers hold this, so that a late signal after tear-down does nothing.
  struct Handle {
    std::weak_ptr<Impl> impl;
  };
  Handle* new_handle() { return new Handle{weak_from_this()}; }
  static void free_handle(gpointer data, GClosure* = nullptr) { delete static_cast<Handle*>(data); }
  static std::shared_ptr<Impl> from(gpointer data) { return static_cast<Handle*>(data)->impl.lock(); }

  void start();
  WindowRecord* find_view(WebKitWebView* view) const {
    for (const auto& record : windows)
      if (record->view == view) return record.get();
    return nullptr;
  }
  WindowRecord* find_label(std::string_view label) const {
    for (const auto& record : windows)
      if (record->label == label) return record.get();
    return nullptr;
  }

  void on_scheme_request(WebKitURISchemeRequest* request);
  void serve_page(WebKitURISchemeRequest* request, const std::string& path);
  void serve_ipc(WebKitURISchemeRequest* request, const WindowRecord& record, const std::string& command);
  //! Ends the body `id` unless another piece has come within the stall limit.
  void watch_stall(const std::pair<std::string, std::string>& id, std::uint64_t pieces);
  void serve_piece(WebKitURISchemeRequest* request, const WindowRecord& record, const std::string& command,
                   const std::function<std::string_view(const char*)>& header);
  bool on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool on_delete_event(GtkWidget* window);
  void on_window_destroyed(GtkWidget* window);
};

void WindowShell::Impl::start() {
  install_default_window_icon();
  std::error_code ignored;
  std::filesystem::create_directories(options.storage_dir, ignored);
  std::filesystem::create_directories(options.cache_dir, ignored);
  // Explicit directories: the defaults would be named after the program and sit inside folders
  // that the plugins' scopes and the local servers expose.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.storage_dir.c_str(), "base-cache-directory", options.cache_dir.c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  std::string scheme(PAGE_SCHEME);
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        if (auto impl = from(data)) {
          impl->on_scheme_request(request);
        } else {
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "shell closed");
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
        }
      },
      new_handle(), [](gpointer data) { free_handle(data); });
  // Secure and CORS-enabled: module scripts, fetch and a secure context (crypto.randomUUID)
  // all need it on a custom scheme.
  auto* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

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
    serve_ipc(request, *record, unescape(std::string(path.substr(5)).c_str()));
    return;
  }
  serve_page(request, unescape(raw_path != nullptr ? raw_path : "/"));
}

void WindowShell::Impl::serve_page(WebKitURISchemeRequest* request, const std::string& path) {
  auto served = app_context::serve_asset(*context.assets, path.empty() ? "/" : path, context.content_security_policy);
  if (!served) {
    finish_request(request, 500, "", "text/plain", {});
    return;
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
  const char* view_uri = webkit_web_view_get_uri(record.view);
  if (view_uri == nullptr || !std::string_view(view_uri).starts_with(page_prefix())) return refuse(403, "forbidden");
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
    char buffer[64 * 1024];
    GError* error = nullptr;
    gssize count = 0;
    while ((count = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error)) > 0) {
      body.append(buffer, static_cast<std::size_t>(count));
      if (body.size() > BODY_LIMIT) break;
    }
    g_object_unref(stream);
    if (error != nullptr) {
      g_error_free(error);
      return refuse(400, "unreadable body");
    }
    if (body.size() > BODY_LIMIT) return refuse(413, "body too large");
  }

  ipc::Call call;
  call.command = command;
  call.window_label = record.label;
  call.responder = std::make_shared<SchemeResponder>(request, call.command);
  const bool large_body = body.size() > LARGE_BODY;
  auto parse_and_submit = [weak = weak_from_this(), call = std::move(call), body = std::move(body)]() mutable {
    if (!body.empty()) {
      auto decoded = ipc::decode_arguments(body);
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
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[64 * 1024];
    GError* error = nullptr;
    gssize count = 0;
    while ((count = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error)) > 0) {
      piece.append(buffer, static_cast<std::size_t>(count));
      if (piece.size() > PIECE_LIMIT) break;
    }
    g_object_unref(stream);
    if (error != nullptr) {
      g_error_free(error);
      return refuse(400, "unreadable body");
    }
    if (piece.size() > PIECE_LIMIT) return refuse(413, "body too large");
  }

  if (offset == 0) {
    auto decoded = ipc::decode_arguments(unescape(std::string(header("X-Ipc-Args")).c_str()));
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

bool WindowShell::Impl::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_page(target)) return false;
  // No view ever leaves our origin or opens another one; links go to the system's browser when
  // the opener admits them (http, https, mailto, tel).
  webkit_policy_decision_ignore(decision);
  bool link = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
              webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (link && !own_page(target)) plugins.open_link(target);
  return true;
}

bool WindowShell::Impl::on_delete_event(GtkWidget* window) {
  if (tearing_down) return false;
  const WindowRecord* record = nullptr;
  for (const auto& entry : windows)
    if (entry->window == window) record = entry.get();
  // Only the main window's page holds tabs to ask about; a window whose page is not ours (it
  // failed to load) closes at once.
  if (record == nullptr || record->label != "main") return false;
  const char* uri = webkit_web_view_get_uri(record->view);
  if (uri == nullptr || !std::string_view(uri).starts_with(page_prefix())) return false;
  // The page asks about unsaved tabs and closes the program itself (close_app) when it may.
  auto script =
      fmt::format("window.__TESSALINE_IPC__ && window.__TESSALINE_IPC__.dispatch({}, {})",
                  nlohmann::json("window-close-requested").dump(), nlohmann::json{{"label", record->label}}.dump());
  webkit_web_view_evaluate_javascript(record->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return true;
}

void WindowShell::Impl::on_window_destroyed(GtkWidget* window) {
  // A closed window sends no more pieces: its bodies end, and their commands with them.
  for (const auto& record : windows)
    if (record->window == window)
      std::erase_if(bodies, [&](auto& entry) {
        if (entry.first.first != record->label) return false;
        entry.second.pipe->end("the window was closed");
        return true;
      });
  std::erase_if(windows, [&](const auto& record) { return record->window == window; });
  if (windows.empty() && !tearing_down && options.on_last_window_closed) options.on_last_window_closed();
}

bool WindowShell::init_display(int* argc, char*** argv) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
  if (!gtk_init_check(argc, argv)) return false;
  mark_main_thread();
  return true;
}

void WindowShell::take_toolkit_options(int* argc, char*** argv) { gtk_parse_args(argc, argv); }

WindowShell::WindowShell(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins& plugins,
                         Options options)
    : impl_(std::make_shared<Impl>(context, dispatcher, plugins, std::move(options))) {
  impl_->start();
}

WindowShell::~WindowShell() {
  impl_->tearing_down = true;
  std::vector<GtkWidget*> windows;
  for (const auto& record : impl_->windows) windows.push_back(record->window);
  for (auto* window : windows) gtk_widget_destroy(window);
  impl_->windows.clear();
  if (impl_->web_context != nullptr) g_object_unref(impl_->web_context);
}

utils::Status WindowShell::create_window(const app_context::WindowConfig& config) {
  if (impl_->find_label(config.label) != nullptr)
    return std::unexpected(
        utils::Error::invalid_input(fmt::format("a window labelled {} exists already", config.label)));
  auto record = std::make_unique<WindowRecord>();
  record->label = config.label;
  record->url = config.url;

  // The key and the label reach only pages of our own scheme, before any page script runs.
  auto script = fmt::format("window.__TESSALINE_IPC__ = {{ key: {}, label: {} }};",
                            nlohmann::json(impl_->options.invoke_key).dump(), nlohmann::json(config.label).dump());
  std::string allowed_pattern = page_prefix() + "*";
  const gchar* allow_list[] = {allowed_pattern.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  record->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(record->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Accelerated compositing leaves what a closed menu covered grey, and the canvas grid undrawn
  // until the pointer passes over it, on displays without working GL (remote and virtual ones):
  // the page is drawn in software, which keeps up with these pages.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA background;
  if (gdk_rgba_parse(&background, config.background_color.c_str()))
    webkit_web_view_set_background_color(record->view, &background);

  g_signal_connect_data(record->view, "decide-policy",
                        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) -> gboolean {
                          auto impl = Impl::from(data);
                          if (!impl) {
                            webkit_policy_decision_ignore(decision);
                            return TRUE;
                          }
                          return impl->on_decide_policy(decision, type) ? TRUE : FALSE;
                        }),
                        impl_->new_handle(), Impl::free_handle, static_cast<GConnectFlags>(0));
  // Notification permission counts as granted; every other request keeps WebKit's refusal.
  g_signal_connect(record->view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
                     webkit_permission_request_allow(request);
                     return TRUE;
                   }),
                   nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  record->window = window;
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<gint>(config.width), static_cast<gint>(config.height));
  GdkGeometry limits{};
  limits.min_width = static_cast<gint>(config.min_width);
  limits.min_height = static_cast<gint>(config.min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  record->content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(record->content), GTK_WIDGET(record->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), record->content);
  g_signal_connect_data(window, "delete-event",
                        G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                          auto impl = Impl::from(data);
                          return impl && impl->on_delete_event(widget) ? TRUE : FALSE;
                        }),
                        impl_->new_handle(), Impl::free_handle, static_cast<GConnectFlags>(0));
  g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                          if (auto impl = Impl::from(data)) impl->on_window_destroyed(widget);
                        }),
                        impl_->new_handle(), Impl::free_handle, static_cast<GConnectFlags>(0));
  impl_->windows.push_back(std::move(record));
  if (config.visible) gtk_widget_show_all(window);
  return {};
}

void WindowShell::load_page(std::string_view label) {
  auto* record = impl_->find_label(label);
  if (record == nullptr) return;
  std::string_view url = record->url;
  while (url.starts_with('/')) url.remove_prefix(1);
  webkit_web_view_load_uri(record->view, (page_prefix() + std::string(url)).c_str());
}

bool WindowShell::show_window(std::string_view label) {
  auto* record = impl_->find_label(label);
  if (record == nullptr) return false;
  gtk_widget_show_all(record->window);
  load_page(label);
  return true;
}

void WindowShell::move_window(std::string_view label, int x, int y) {
  if (auto* record = impl_->find_label(label)) gtk_window_move(GTK_WINDOW(record->window), x, y);
}

void WindowShell::close_window(std::string_view label) {
  if (auto* record = impl_->find_label(label)) gtk_widget_destroy(record->window);
}

std::vector<std::string> WindowShell::labels() const {
  std::vector<std::string> labels;
  for (const auto& record : impl_->windows) labels.push_back(record->label);
  return labels;
}

void* WindowShell::native_window(std::string_view label) const {
  auto* record = impl_->find_label(label);
  return record != nullptr ? record->window : nullptr;
}

void* WindowShell::web_view(std::string_view label) const {
  auto* record = impl_->find_label(label);
  return record != nullptr ? record->view : nullptr;
}

bool WindowShell::set_menu_bar(std::string_view label, void* menu_bar) {
  auto* bar = static_cast<GtkWidget*>(menu_bar);
  auto* record = impl_->find_label(label);
  if (record == nullptr) {
    if (bar != nullptr) {
      // Not placed anywhere, so it is still floating.
      g_object_ref_sink(bar);
      gtk_widget_destroy(bar);
      g_object_unref(bar);
    }
    return false;
  }
  if (record->menu_bar != nullptr) gtk_widget_destroy(record->menu_bar);
  record->menu_bar = bar;
  if (bar != nullptr) {
    gtk_box_pack_start(GTK_BOX(record->content), bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    // A menu that closes hands the keys back to the page and has what it covered drawn again, so
    // the next click and key press reach the page.
    g_signal_connect_data(bar, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
                            auto impl = Impl::from(data);
                            if (!impl) return;
                            for (const auto& entry : impl->windows) {
                              if (entry->menu_bar != GTK_WIDGET(shell)) continue;
                              gtk_widget_grab_focus(GTK_WIDGET(entry->view));
                              gtk_widget_queue_draw(entry->window);
                            }
                          }),
                          impl_->new_handle(), Impl::free_handle, static_cast<GConnectFlags>(0));
  }
  return true;
}

void* WindowShell::menu_bar(std::string_view label) const {
  auto* record = impl_->find_label(label);
  return record != nullptr ? record->menu_bar : nullptr;
}

const std::string& WindowShell::invoke_key() const { return impl_->options.invoke_key; }

void WindowShell::deliver(std::string_view label, std::string_view event, const std::string& payload_json) {
  auto script = fmt::format("window.__TESSALINE_IPC__ && window.__TESSALINE_IPC__.dispatch({}, {})",
                            nlohmann::json(std::string(event)).dump(), payload_json);
  run_on_main_thread([weak = std::weak_ptr(impl_), label = std::string(label), script = std::move(script)] {
    auto impl = weak.lock();
    if (!impl) return;
    for (const auto& record : impl->windows) {
      if (!label.empty() && record->label != label) continue;
      // Events hold the program's data; they go to our own pages only.
      const char* uri = webkit_web_view_get_uri(record->view);
      if (uri == nullptr || !std::string_view(uri).starts_with(page_prefix())) continue;
      webkit_web_view_evaluate_javascript(record->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  });
}

}  // namespace tessaline::shell
