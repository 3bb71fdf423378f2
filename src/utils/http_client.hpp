#pragma once
// The one HTTP client of the program (libcurl underneath, kept out of this header). A client holds
// its settings and a pool of reusable connections; copies share both, and it may be used from
// several threads at once. Calls block: run them from a task, never on the window thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.hpp"
#include "utils/proxy_type.hpp"

namespace tessaline::utils {

struct HttpProxy {
  ProxyType scheme = ProxyType::Http;
  std::string host;
  std::uint16_t port = 0;
  //! Given to the proxy only when both are present.
  std::optional<std::string> username;
  std::optional<std::string> password;
};

struct HttpClientSettings {
  //! Whole request, from connecting to the last byte of the body. Never unlimited.
  std::chrono::milliseconds timeout{30'000};
  //! Establishing the connection; also bounded by `timeout`.
  std::chrono::milliseconds connect_timeout{30'000};
  std::optional<HttpProxy> proxy;
  //! A CA file this client trusts beside the program's one trust rule (utils/tls_trust.hpp).
  std::optional<std::string> ca_file;
};

struct BasicCredentials {
  std::string username;
  std::string password;
};

enum class HttpMethod { Get, Post, Put, Delete, Head, Patch };

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

//! Fills `buffer` with the next bytes of a request body and says how many; 0 ends the body. An error
//! ends the request with it.
using BodyProducer = std::function<Result<std::size_t>(std::span<char> buffer)>;

//! Receives a response body piece by piece as it arrives; an error ends the request with it.
using BodySink = std::function<Status(std::string_view piece)>;

//! A sink that writes the body into `path` (created or truncated when the first piece arrives).
BodySink file_sink(std::filesystem::path path);

//! Largest response body a request accepts unless it says otherwise.
inline constexpr std::uint64_t DEFAULT_MAX_RESPONSE_BYTES = std::uint64_t{1} << 30;
//! A limit for probes, whose answers are a few lines.
inline constexpr std::uint64_t PROBE_MAX_RESPONSE_BYTES = std::uint64_t{1} << 20;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HttpHeaders headers;
  //! Sent byte for byte; must outlive the call.
  std::string_view body;
  //! Instead of `body`: a file sent as it is read.
  std::optional<std::filesystem::path> body_file;
  //! Instead of `body`: bytes as a producer makes them; sent chunked unless `body_size` is given.
  BodyProducer body_producer;
  std::optional<std::uint64_t> body_size;
  //! Receives the response body instead of `HttpResponse::body`.
  BodySink sink;
  //! The sink takes only a 2xx answer's body; any other body (an error document) is kept in
  //! `HttpResponse::body`.
  bool sink_success_only = false;
  //! A longer body ends the request with an error (`HttpFailure::TooLarge`), whether it is kept or
  //! streamed to the sink.
  std::uint64_t max_response_bytes = DEFAULT_MAX_RESPONSE_BYTES;
  //! Sent as an `Authorization: Basic` header built by the library.
  std::optional<BasicCredentials> basic_auth;
  //! Replaces the client's whole-request time limit for this request.
  std::optional<std::chrono::milliseconds> timeout;
  //! The URL's path is sent as it stands: "." and ".." segments are not folded away (object keys).
  bool path_as_is = false;
  //! From the start until the whole response head has arrived (checked about once a second); the
  //! body stays under the whole-request limit.
  std::optional<std::chrono::milliseconds> head_timeout;
  //! Follows up to 10 redirects (never by default).
  bool follow_redirects = false;
  //! Refuses every scheme but https, for the request and for any redirect it follows.
  bool https_only = false;
  //! Ends the request (as timed out) when no byte has been sent or received for this long.
  std::optional<std::chrono::seconds> stall_limit;
  //! Called once with the status and headers of the final answer, before its first body piece.
  std::function<void(long status, const HttpHeaders& headers)> on_head;
};

//! Spare bytes after every response body, so that parsers needing padding (simdjson) can read the
//! body in place.
inline constexpr std::size_t HTTP_BODY_PADDING = 64;

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;
  std::string body;

  bool is_success() const { return status >= 200 && status <= 299; }
  //! Case-insensitive; the first header of that name.
  std::optional<std::string_view> header(std::string_view name) const;
  //! "400 Bad Request": the code and its standard reason phrase.
  std::string status_text() const;
};

//! What kind of failure ended a request, for callers that must tell these apart.
enum class HttpFailure {
  Other,  //!< refused, unreachable, name not resolved, URL refused, ...
  TimedOut,
  NotHttp,       //!< the peer took the connection but closed or reset it, or answered in another protocol
  TlsHandshake,  //!< no TLS session came about (the peer may not speak TLS at all)
  TlsUntrusted,  //!< the peer speaks TLS, but its certificate or name did not verify
  TooLarge,      //!< the response body passed the request's size limit
  Body,          //!< the request body could not be read, or the sink refused the response
};

//! The failure class an HTTP error carries in its detail (`Other` for errors from elsewhere).
HttpFailure http_failure(const Error& error);

//! An error of `send`: kind Timeout for `TimedOut`, Network otherwise, the failure class as its detail,
//! its message the library's text ("Failed to connect to 127.0.0.1 port 1 ...: Connection refused").
Error http_error(std::string message, HttpFailure failure);

class HttpClient {
 public:
  //! Fails with the library's text when the settings cannot be applied (a proxy address it refuses).
  static Result<HttpClient> build(HttpClientSettings settings);

  Result<HttpResponse> send(const HttpRequest& request) const;

 private:
  struct Impl;
  explicit HttpClient(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

//! The standard reason phrase of a status code, or "" for codes without one.
std::string_view reason_phrase(long status);

//! Percent-encodes every byte but ASCII letters, digits and "-._~" (upper-case hex).
std::string percent_encode(std::string_view text);

//! "http(s)://host:port", built through the library's URL parser: an IPv6 literal is bracketed, and a
//! host that is not a host name or address (one holding "/", "@", "?" ...) is refused.
Result<std::string> make_base_url(bool tls, std::string_view host, std::uint16_t port);

//! Opens a TCP connection (name resolution included, no proxy) and closes it again; fails with the
//! library's text when it cannot connect within `timeout`.
Status probe_tcp_port(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout);

//! The system's certificate authorities, as an HTTPS request finds them: the library's own bundle
//! file and folder (either may be absent).
struct TlsAuthorities {
  std::optional<std::string> file;
  std::optional<std::string> folder;
};
TlsAuthorities system_tls_authorities();

}  // namespace tessaline::utils
