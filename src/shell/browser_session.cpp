// The browser server's connections: reading a request's head and body, the checks on the head,
// routing, the page's assets and downloads.
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_context/app_context.hpp"
#include "ipc/arguments.hpp"
#include "shell/browser_server_internal.hpp"
#include "shell/installed_fonts.hpp"
#include "shell/invoke_key.hpp"
#include "utils/free_memory.hpp"

namespace tessaline::shell::browser {

// Lenient decoding: a % without two hex digits after it is copied as it stands, and a + stays a +.
// So "a%2Fb" gives "a/b", while "50%" and "%zz" come back unchanged.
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
    // Both digits must lie inside the text: for "%4" the size is 2 and 0 + 2 < 2 fails, so the %
    // is copied literally.
    if (text[index] == '%' && index + 2 < text.size()) {
      int high = hex(text[index + 1]);
      int low = hex(text[index + 2]);
      if (high >= 0 && low >= 0) {
        // For "%2F" this is 2 * 16 + 15 = 47, the slash. The index then moves over the two digits,
        // and the loop's own step passes the %.
        out += static_cast<char>(high * 16 + low);
        index += 2;
        continue;
      }
    }
    out += text[index];
  }
  return out;
}

// The first pair with the name wins, and names are compared without decoding. In "a=1&key=x%20y" a
// search for "key" drops "a=1" and returns "x y". A missing name and an empty value look the same
// to the caller.
std::string query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    // Without an = the whole pair is the name, so a bare "key" matches and yields an empty value.
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

namespace {

//! How the browser names a download: the name as it stands for browsers that read RFC 5987's form,
//! a plain-ASCII one for any other.
std::string content_disposition(std::string_view name) {
  std::string plain;
  std::string encoded;
  for (char character : name) {
    // Unsigned, so that the bytes of non-ASCII characters compare as 0x80 and above and not as
    // negative numbers.
    auto byte = static_cast<unsigned char>(character);
    // A quote or backslash would break the quoted form, and a control character such as a line
    // break would break the header. The replacement goes byte by byte: "é.txt", whose first letter
    // is the bytes C3 A9, becomes "__.txt" here and "%C3%A9.txt" in the encoded form.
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

void HttpSession::start() {
  // A streamed answer's pieces go as they are written, not held back for the page's ACKs.
  beast::error_code ignored;
  stream_.socket().set_option(tcp::no_delay(true), ignored);
  // The caller may be on the other loop's thread, so the first read is moved to this connection's
  // own. From here on the pending handlers keep the session alive through `self`.
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
}

// Writes a whole answer and then goes back to read() for the next request, so requests on one
// connection are answered one after another. The response is held by a shared pointer because the
// write needs it until its handler has run.
void HttpSession::send(http::response<http::string_body> response) {
  auto shared = std::make_shared<http::response<http::string_body>>(std::move(response));
  shared->prepare_payload();
  stream_.expires_after(TRANSFER_TIMEOUT);
  http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code error, std::size_t) {
    if (shared->body().size() >= utils::LARGE_ANSWER_BYTES) {
      shared->body() = std::string();
      utils::release_free_memory_soon();
    }
    // need_eof() is true when the answer does not keep the connection alive, as after a refusal in
    // admit_body(). The sending side is then shut and no further request is read.
    if (error || shared->need_eof()) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    self->read();
  });
}

http::response<http::string_body> HttpSession::reply(http::status status, std::string body,
                                                     std::string_view type) const {
  // The version and keep-alive flag are those of the request being answered, which admit_body()
  // takes from its head; a caller that wants the connection closed clears `keep_alive_` first.
  http::response<http::string_body> response{status, version_};
  set_answer_fields(response, type);
  response.body() = std::move(body);
  return response;
}

void HttpSession::read() {
  // Until its head is whole, the connection may have to make room for a newer one.
  slot_->await_head([weak = weak_from_this()] {
    // The slot may call this from another thread, so the closing is posted to the connection's own
    // loop. Closing the socket makes the pending read end with an error, which lets the session
    // go. The weak pointer keeps the slot, which the session owns, from holding its owner.
    if (auto self = weak.lock())
      asio::post(self->stream_.get_executor(), [self] {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        self->stream_.socket().close(ignored);
      });
  });
  // Bytes of a next request may have come with the last one.
  if (buffer_.size() > 0) return read_header();
  // This limit covers only the wait for the first bytes; once some arrive, read_header() sets the
  // shorter one for the rest of the head.
  stream_.expires_after(IDLE_TIMEOUT);
  stream_.async_read_some(buffer_.prepare(4096),
                          [self = shared_from_this()](beast::error_code error, std::size_t size) {
                            if (error) return self->close();
                            // prepare() only lends space to write into; without the commit the
                            // parser would not see the bytes just read.
                            self->buffer_.commit(size);
                            self->read_header();
                          });
}

void HttpSession::read_header() {
  // A parser serves a single message, so each request gets a new one. `buffer_` stays, as it may
  // already hold bytes that belong to this request.
  parser_.emplace();
  // The body's limit depends on the head: it is set, and a declared length checked, once the head is read.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  stream_.expires_after(HEADER_TIMEOUT);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                            if (error) return self->close();
                            // Tells the slot that the wait announced by await_head() is over.
                            self->slot_->head_arrived();
                            self->admit_body();
                          });
}

void HttpSession::admit_body() {
  // A reference into `parser_`, good until read_header() replaces the parser for the next request.
  const auto& head = parser_->get();
  version_ = head.version();
  keep_alive_ = head.keep_alive();
  auto refuse = [&](http::status status, std::string_view text) {
    // The body is still unread; on a kept connection its bytes would be taken for the head of the
    // next request.
    keep_alive_ = false;
    send(reply(status, nlohmann::json(text).dump(), "application/json"));
  };
  // Refuse anything that is not addressed to this server by its own loopback origin, so that a
  // web page elsewhere (or a rebound DNS name) cannot drive the program.
  auto origin = head.find(http::field::origin);
  // A missing Host reads as empty and is refused. A missing Origin is let through, since browsers
  // leave it out of ordinary page loads.
  if (!server_->own_host(head[http::field::host]) || (origin != head.end() && !server_->own_origin(origin->value())))
    return refuse(http::status::forbidden, "forbidden");
  std::string_view target = head.target();
  // "/ipc/name?x=1" becomes "/ipc/name". handle() cuts the target in two steps but arrives at the
  // same path, so the route checked here is the one served there.
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  // Applies to whatever sets no limit of its own below: assets, the event stream and download
  // forms.
  std::uint64_t limit = OTHER_BODY_LIMIT;
  if (path.starts_with("/ipc/")) {
    if (head.method() != http::verb::post) return refuse(http::status::method_not_allowed, "POST only");
    if (!same_secret(head["X-Invoke-Key"], server_->key)) return refuse(http::status::forbidden, "forbidden");
    // Raw uploads leave here with the name after "/ipc/" and so pass by the length check and the
    // go-ahead below.
    if (head[http::field::content_type].starts_with("application/octet-stream")) return admit_stream(path.substr(5));
    // Only the start is compared, so a parameter such as "; charset=utf-8" may follow.
    if (!head[http::field::content_type].starts_with("application/json"))
      return refuse(http::status::unsupported_media_type, "JSON body required");
    limit = BODY_LIMIT;
  } else if (server_->hooks != nullptr && path.starts_with("/test/")) {
    if (!same_secret(head["X-Invoke-Key"], server_->key)) return refuse(http::status::forbidden, "forbidden");
    limit = TEST_HOOK_BODY_LIMIT;
  } else if (path == "/page-storage") {
    if (head.method() != http::verb::get && head.method() != http::verb::post)
      return refuse(http::status::method_not_allowed, "GET or POST only");
    if (!same_secret(head["X-Invoke-Key"], server_->key)) return refuse(http::status::forbidden, "forbidden");
    limit = PAGE_STORAGE_BODY_LIMIT;
  } else if (path.starts_with("/download/")) {
    // A form's submission, so that the browser saves the answer as a download: its key comes in
    // the body, which is checked before anything is sent.
    if (head.method() != http::verb::post) return refuse(http::status::method_not_allowed, "POST only");
    if (!head[http::field::content_type].starts_with("application/x-www-form-urlencoded"))
      return refuse(http::status::unsupported_media_type, "form body required");
  }
  // A chunked body declares no length and passes this check; the limit set on the parser then
  // stops it while it is being read.
  if (auto length = parser_->content_length(); length && *length > limit)
    return refuse(http::status::payload_too_large, "request body too large");
  parser_->body_limit(limit);
  // Clients that wait for a go-ahead before a large body (curl does) get it now.
  if (head[http::field::expect] == "100-continue") {
    // Static, because the write goes on after this function has returned.
    static constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(TRANSFER_TIMEOUT);
    asio::async_write(stream_, asio::buffer(CONTINUE),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error) return self->close();
                        self->read_body();
                      });
    // The write's handler starts the body read, so it must not be started here as well.
    return;
  }
  read_body();
}

void HttpSession::read_body() {
  stream_.expires_after(TRANSFER_TIMEOUT);
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
    // Reached when a body without a declared length grows past its limit. The page gets an answer
    // instead of a bare close, and the connection ends because the rest of the body is unread.
    if (error == http::error::body_limit) {
      self->keep_alive_ = false;
      return self->send(self->reply(http::status::payload_too_large, nlohmann::json("request body too large").dump(),
                                    "application/json"));
    }
    if (error) return self->close();
    // release() moves the message out, so the parser is spent until read_header() makes a new one.
    self->handle(self->parser_->release());
  });
}

// Only the sending side is shut here. The socket itself closes with the session, once no handler
// holds it any more.
void HttpSession::close() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Routes a request whose body has been read whole, so refusals from here on can leave the
// connection open. `path` and `query` are views into `request`, which ends with this call: work
// that goes on later needs its own copy.
void HttpSession::handle(http::request<http::string_body> request) {
  // Host, Origin, method and key of calls were checked on the head, before the body was read.
  std::string_view target = request.target();
  // "/events?key=abc" splits into the path "/events" and the query "key=abc".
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
  if (path == "/page-storage") {
    handle_page_storage(request);
    return;
  }
  if (path == "/events") {
    if (request.method() != http::verb::get) {
      send(reply(http::status::method_not_allowed, nlohmann::json("GET only").dump(), "application/json"));
      return;
    }
    // A browser's EventSource cannot set request headers, so this route takes the key from the
    // query.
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

void HttpSession::handle_page_storage(http::request<http::string_body>& request) {
  auto storage = server_->page_storage;
  if (!storage) {
    send(reply(http::status::service_unavailable, nlohmann::json("无法获取系统数据目录").dump(), "application/json"));
    return;
  }
  // Reading and writing the file waits on the disk: off the connection's loop.
  auto post = request.method() == http::verb::post;
  // The body is moved into the task, since the request is gone by the time a pool thread runs it.
  asio::post(server_->parse_pool, [self = shared_from_this(), storage, post, body = std::move(request.body())] {
    auto answer = [&]() -> std::pair<http::status, std::string> {
      if (!post) return {http::status::ok, storage->entries().dump()};
      // Text that is not JSON gives a discarded value instead of an exception. When apply() fails,
      // that value is what tells a 400 for unreadable text from a 422 for a patch that parsed but
      // was not accepted.
      auto patch = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
      if (auto applied = storage->apply(patch); !applied)
        return {patch.is_discarded() ? http::status::bad_request : http::status::unprocessable_entity,
                nlohmann::json(applied.error().render()).dump()};
      return {http::status::ok, "null"};
    }();
    // The stream belongs to the connection's loop, so the answer goes back there to be sent.
    asio::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
      self->send(self->reply(answer.first, std::move(answer.second), "application/json"));
    });
  });
}

void HttpSession::handle_download(http::request<http::string_body>& request, std::string_view token) {
  auto refuse = [&](http::status status, std::string_view text) {
    send(reply(status, nlohmann::json(text).dump(), "application/json"));
  };
  if (!same_secret(query_value(request.body(), "key"), server_->key))
    return refuse(http::status::forbidden, "forbidden");
  // Without a file store there is nothing to take, and the answer is the same 404 as for an
  // unknown token.
  auto download = server_->files ? server_->files->take_download(percent_decode(token)) : std::nullopt;
  if (!download) return refuse(http::status::not_found, "no such download");
  http::file_body::value_type file;
  beast::error_code error;
  file.open(download->path.c_str(), beast::file_mode::scan, error);
  if (error) {
    // Reported as whole because there is nothing left that a second request could fetch.
    server_->files->finished(*download, /*whole=*/true);
    return refuse(http::status::not_found, "the file to download is gone");
  }
  auto response = std::make_shared<http::response<http::file_body>>(http::status::ok, version_);
  set_answer_fields(*response, "application/octet-stream");
  response->set(http::field::content_disposition, content_disposition(download->name));
  response->body() = std::move(file);
  // Takes Content-Length from the file, so the body has to be in place first.
  response->prepare_payload();
  // The serializer refers to the response without owning it, which is why both are handed on
  // together until the last piece.
  auto serializer = std::make_shared<http::serializer<false, http::file_body>>(*response);
  write_download(std::move(response), std::move(serializer), std::move(*download));
}

void HttpSession::write_download(std::shared_ptr<http::response<http::file_body>> response,
                                 std::shared_ptr<http::serializer<false, http::file_body>> serializer,
                                 BrowserFiles::Download download) {
  // A file of any size, read a piece at a time; a browser that stops taking it is let go.
  stream_.expires_after(IDLE_TIMEOUT);
  http::async_write_some(
      stream_, *serializer,
      [self = shared_from_this(), response, serializer, download = std::move(download)](beast::error_code error,
                                                                                        std::size_t) mutable {
        if (!error && !serializer->is_done())
          return self->write_download(std::move(response), std::move(serializer), std::move(download));
        // Broken off, it may be asked for again a while; then it goes.
        self->server_->files->finished(download, /*whole=*/!error);
        if (error) {
          // The timer keeps itself alive through its own handler and holds the file store but not
          // the session, so the connection can end meanwhile. The extra second puts the sweep
          // after the end of the refetch window.
          auto timer = std::make_shared<asio::steady_timer>(self->stream_.get_executor(),
                                                            BrowserFiles::REFETCH_WINDOW + std::chrono::seconds(1));
          timer->async_wait([timer, files = self->server_->files](beast::error_code) { files->sweep(); });
        }
        if (error || response->need_eof()) return self->close();
        self->read();
      });
}

void HttpSession::handle_asset(http::request<http::string_body>& request, std::string_view path) {
  auto decoded = percent_decode(path);
  auto served = app_context::serve_asset(*server_->context.assets, decoded, server_->context.content_security_policy);
  if (!served) {
    send(reply(http::status::internal_server_error, "", "text/plain"));
    return;
  }
  // The page's text is changed before reply() takes it, so the length sent is that of the
  // filled-in page.
  if (served->content_type == "text/html") {
    fill_installed_fonts(served->body);
    // Browser mode's page storage comes back only once its script runs: no frame before it.
    fill_first_screen(served->body, "");
  }
  auto response = reply(http::status::ok, std::move(served->body), served->content_type);
  if (served->content_security_policy) {
    response.set("Content-Security-Policy", *served->content_security_policy);
    // Replaces the "no-store" set by reply(): the browser may keep a copy but has to check with
    // the server before using it.
    response.set(http::field::cache_control, "no-cache");
  } else {
    response.set(http::field::cache_control, "no-cache");
  }
  if (request.method() == http::verb::head) {
    // HEAD reports the length a GET would have, so it is measured before the body is emptied. The
    // answer is written here and not through send(), whose prepare_payload() would set the length
    // again from the empty body.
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

}  // namespace tessaline::shell::browser
