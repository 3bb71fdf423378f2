#include "utils/error.hpp"
#include "utils/http_client.hpp"
#include "utils/call_cancel.hpp"
#include "utils/cancel_steps.hpp"
#include "utils/tls_trust.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace tessaline::utils {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
};

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
//! A header list freed with the request, on every path out of it.
class HeaderList {
 public:
  //! False when the library could not take the line.
  bool append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
    if (grown == nullptr) return false;
    list_.release();
    list_.reset(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, SlistFree> list_;
};

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileClose>;

constexpr std::string_view failure_name(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::Other:
      return "other";
    case HttpFailure::TimedOut:
      return "timed_out";
    case HttpFailure::NotHttp:
      return "not_http";
    case HttpFailure::TlsHandshake:
      return "tls_handshake";
    case HttpFailure::TlsUntrusted:
      return "tls_untrusted";
    case HttpFailure::TooLarge:
      return "too_large";
    case HttpFailure::Body:
      return "body";
  }
  return "other";
}

std::string url_error(CURLUcode code) { return curl_url_strerror(code); }

bool is_ipv6_literal(std::string_view host) {
  return host.find(':') != std::string_view::npos && !(host.starts_with('[') && host.ends_with(']'));
}

//! scheme://host:port through the URL parser, without the "/" path that it adds.
Result<std::string> compose_url(const char* scheme, std::string_view host, std::uint16_t port) {
  init_curl_once();
  UrlHandle handle;
  if (handle.url == nullptr) return std::unexpected(Error("Out of memory").with_key("out_of_memory"));
  std::string host_text = is_ipv6_literal(host) ? fmt::format("[{}]", host) : std::string(host);
  if (host_text.empty()) return std::unexpected(Error(url_error(CURLUE_NO_HOST), ErrorKind::InvalidInput));
  // socks5 is not a scheme libcurl fetches, only one it proxies through.
  if (auto code = curl_url_set(handle.url, CURLUPART_SCHEME, scheme, CURLU_NON_SUPPORT_SCHEME); code != CURLUE_OK)
    return std::unexpected(Error(url_error(code), ErrorKind::InvalidInput));
  if (auto code = curl_url_set(handle.url, CURLUPART_HOST, host_text.c_str(), 0); code != CURLUE_OK)
    return std::unexpected(Error(url_error(code), ErrorKind::InvalidInput));
  std::string port_text = std::to_string(port);
  if (auto code = curl_url_set(handle.url, CURLUPART_PORT, port_text.c_str(), 0); code != CURLUE_OK)
    return std::unexpected(Error(url_error(code), ErrorKind::InvalidInput));
  char* text = nullptr;
  if (auto code = curl_url_get(handle.url, CURLUPART_URL, &text, 0); code != CURLUE_OK)
    return std::unexpected(Error(url_error(code), ErrorKind::InvalidInput));
  std::string composed(text);
  curl_free(text);
  if (composed.ends_with('/')) composed.pop_back();
  return composed;
}

//! libcurl's text, with the system's reason when a connect failed ("... Couldn't connect to server: Connection
//! refused").
std::string failure_text(CURL* handle, CURLcode code, const char* error_buffer) {
  std::string text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  long os_error = 0;
  if (code == CURLE_COULDNT_CONNECT && curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK &&
      os_error != 0) {
    const char* reason = std::strerror(static_cast<int>(os_error));
    if (text.find(reason) == std::string::npos) text += fmt::format(": {}", reason);
  }
  return text;
}

long clamp_milliseconds(std::chrono::milliseconds value) {
  // Zero means "no limit" to libcurl; a request always has one.
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(value.count(), 1));
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

struct Exchange {
  CURL* handle = nullptr;
  HttpResponse response;
  bool reserved = false;
  bool head_complete = false;
  bool head_expired = false;
  std::optional<std::chrono::milliseconds> head_timeout;
  //! Since when no byte has moved either way, and for how long that may last.
  std::optional<std::chrono::seconds> stall_limit;
  std::chrono::steady_clock::time_point last_moved = std::chrono::steady_clock::now();
  curl_off_t moved = 0;
  bool stalled = false;
  //! Raised when the call this request was sent for has been given up.
  GivenUpFlag given_up;
  //! Of the run the request was sent for, when the page can stop that run by name.
  std::shared_ptr<CancelSteps> run_steps;
  bool abandoned = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::uint64_t max_bytes = DEFAULT_MAX_RESPONSE_BYTES;
  std::uint64_t received = 0;
  bool too_large = false;
  const BodySink* sink = nullptr;
  bool sink_success_only = false;
  const std::function<void(long, const HttpHeaders&)>* on_head = nullptr;
  bool head_reported = false;
  // Request body from memory, a file or a producer.
  std::string_view memory_body;
  std::FILE* body_file = nullptr;
  const BodyProducer* producer = nullptr;
  //! Why a callback ended the transfer (a body that could not be read, a sink that refused).
  std::optional<Error> body_error;
  //! The client's own CA file, trusted beside the program's rule.
  const std::optional<std::string>* ca_file = nullptr;
  //! Why the authorities could not be set up (the settings' CA file unreadable).
  std::optional<Error> trust_error;
  RefusedCertificate refused;
};

//! Every TLS context (the server's, an https proxy's) trusts by the program's one rule, and notes
//! the certificate its check refuses, for the failure's text.
CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (auto added = add_trusted_authorities(ssl_ctx, *exchange.ca_file); !added) {
    exchange.trust_error = std::move(added).error();
    return CURLE_SSL_CACERT_BADFILE;
  }
  note_refused_certificate(ssl_ctx, &exchange.refused);
  return CURLE_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& exchange = *static_cast<Exchange*>(user);
  if ((exchange.given_up && exchange.given_up->load()) || (exchange.run_steps && exchange.run_steps->stopped())) {
    exchange.abandoned = true;
    return 1;  // ends the transfer: the server sees its request closed
  }
  const auto now = std::chrono::steady_clock::now();
  if (exchange.stall_limit) {
    // The library's own low-speed check averages over several seconds: a stall after a fast
    // start would last that much longer.
    if (received + sent != exchange.moved) {
      exchange.moved = received + sent;
      exchange.last_moved = now;
    } else if (now - exchange.last_moved >= *exchange.stall_limit) {
      exchange.stalled = true;
      return 1;  // ends the transfer
    }
  }
  if (exchange.head_complete || !exchange.head_timeout) return 0;
  if (now - exchange.started < *exchange.head_timeout) return 0;
  exchange.head_expired = true;
  return 1;  // ends the transfer
}

HttpFailure failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::TimedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // also "Received HTTP/0.9 when not allowed"
      return HttpFailure::NotHttp;
    case CURLE_SSL_CONNECT_ERROR:
      return HttpFailure::TlsHandshake;
    case CURLE_PEER_FAILED_VERIFICATION:
      return HttpFailure::TlsUntrusted;
    default:
      return HttpFailure::Other;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.head_complete = true;
  std::size_t length = size * count;
  if (length > exchange.max_bytes - std::min(exchange.received, exchange.max_bytes)) {
    exchange.too_large = true;
    return 0;  // ends the transfer
  }
  exchange.received += length;
  if (exchange.on_head != nullptr && !exchange.head_reported) {
    exchange.head_reported = true;
    long status = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
    (*exchange.on_head)(status, exchange.response.headers);
  }
  bool to_sink = exchange.sink != nullptr;
  if (to_sink && exchange.sink_success_only) {
    long status = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
    to_sink = status >= 200 && status <= 299;
  }
  if (to_sink) {
    if (auto taken = (*exchange.sink)(std::string_view(data, length)); !taken) {
      exchange.body_error = std::move(taken).error();
      return 0;
    }
    return length;
  }
  auto& body = exchange.response.body;
  if (!exchange.reserved) {
    exchange.reserved = true;
    curl_off_t expected = -1;
    if (curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK && expected > 0)
      body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, exchange.max_bytes)) + HTTP_BODY_PADDING);
  }
  // Room for the padding is made as the body grows: added after the last piece, it would copy the
  // whole body once more (a string's growth doubles it).
  if (body.capacity() < body.size() + length + HTTP_BODY_PADDING)
    body.reserve(std::max(body.size() + length + HTTP_BODY_PADDING, body.capacity() * 2));
  body.append(data, length);
  return length;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::size_t room = size * count;
  if (exchange.producer != nullptr) {
    auto made = (*exchange.producer)(std::span<char>(buffer, room));
    if (!made) {
      exchange.body_error = std::move(made).error();
      return CURL_READFUNC_ABORT;
    }
    return std::min(*made, room);
  }
  if (exchange.body_file != nullptr) {
    std::size_t got = std::fread(buffer, 1, room, exchange.body_file);
    if (got == 0 && std::ferror(exchange.body_file)) {
      exchange.body_error =
          Error::io("Failed to read the request body", std::strerror(errno)).with_key("request_body_unreadable");
      return CURL_READFUNC_ABORT;
    }
    return got;
  }
  std::size_t length = std::min(room, exchange.memory_body.size());
  std::memcpy(buffer, exchange.memory_body.data(), length);
  exchange.memory_body.remove_prefix(length);
  return length;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  auto& response = exchange.response;
  std::size_t length = size * count;
  std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    exchange.head_complete = true;
    return length;
  }
  if (line.starts_with("HTTP/")) {
    // A new status line (after 100 Continue): its headers replace the earlier ones, and the
    // head is not complete before its own blank line.
    exchange.head_complete = false;
    response.headers.clear();
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  response.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  return length;
}

//! A multi handle per thread, kept for its life: a fresh easy handle alone would make one for every
//! request (curl_easy_perform does), and with it a pair of sockets to open and close.
class ThreadMulti {
 public:
  ThreadMulti() = default;
  ThreadMulti(const ThreadMulti&) = delete;
  ThreadMulti& operator=(const ThreadMulti&) = delete;
  ~ThreadMulti() {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }

  //! Runs one transfer to its end, as curl_easy_perform would.
  CURLcode perform(CURL* handle) {
    // A transfer started from inside another one's callback cannot use the busy handle.
    if (busy_ || multi_ == nullptr || curl_multi_add_handle(multi_, handle) != CURLM_OK)
      return curl_easy_perform(handle);
    busy_ = true;
    CURLcode result = CURLE_OK;
    bool done = false;
    for (int running = 1; running > 0;) {
      if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        result = CURLE_OUT_OF_MEMORY;
        break;
      }
      if (running > 0 && curl_multi_poll(multi_, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        result = CURLE_OUT_OF_MEMORY;
        break;
      }
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left))
      if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
        result = message->data.result;
        done = true;
      }
    if (!done && result == CURLE_OK) result = CURLE_RECV_ERROR;
    curl_multi_remove_handle(multi_, handle);
    busy_ = false;
    return result;
  }

 private:
  CURLM* multi_ = curl_multi_init();
  bool busy_ = false;
};

CURLcode perform(CURL* handle) {
  thread_local ThreadMulti multi;
  return multi.perform(handle);
}

//! What the requests of one client share: open connections, resolved names and TLS sessions. Each
//! request still gets an easy handle of its own, because the library (7.88) keeps state of the last
//! answer in a reused handle that a folded first header line of the next one turns into a use after free.
class SharedState {
 public:
  SharedState() {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, on_lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, on_unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;
  // Every easy handle is gone by now (each lives for one request), so the share can close its connections.
  ~SharedState() {
    if (share_ != nullptr) curl_share_cleanup(share_);
  }

  //! A fresh handle for one request, attached to the share; nullptr when the library cannot make one.
  CURL* new_handle() const {
    CURL* handle = curl_easy_init();
    if (handle != nullptr && share_ != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share_);
    return handle;
  }

 private:
  static void on_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SharedState*>(user)->lock_for(data).lock();
  }
  static void on_unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<SharedState*>(user)->lock_for(data).unlock();
  }
  std::mutex& lock_for(curl_lock_data data) {
    auto index = static_cast<std::size_t>(data);
    return locks_[index < locks_.size() ? index : 0];
  }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  CURLSH* share_ = curl_share_init();
};

}  // namespace

struct HttpClient::Impl {
  HttpClientSettings settings;
  std::string proxy_url;
  SharedState shared;
};

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<HttpClient> HttpClient::build(HttpClientSettings settings) {
  init_curl_once();
  auto impl = std::make_shared<Impl>();
  if (settings.proxy) {
    auto url =
        compose_url(std::string(wire_name(settings.proxy->scheme)).c_str(), settings.proxy->host, settings.proxy->port);
    if (!url) return std::unexpected(std::move(url).error());
    impl->proxy_url = std::move(*url);
  }
  impl->settings = std::move(settings);
  return HttpClient(std::move(impl));
}

namespace {

//! The request's body file opened, and the body's length where it is known.
struct RequestBody {
  FileHandle file;
  std::optional<std::uint64_t> size;
  bool streamed = false;
};

Result<RequestBody> open_body(const HttpRequest& request) {
  RequestBody body;
  if (request.body_file) {
    body.file.reset(std::fopen(request.body_file->c_str(), "rb"));
    if (!body.file)
      return std::unexpected(
          Error::io(fmt::format("Failed to open {}", request.body_file->string()), std::strerror(errno))
              .with_detail(std::string(failure_name(HttpFailure::Body)))
              .with_key("open_file_failed_at", {request.body_file->string()}));
    std::error_code size_error;
    auto size = std::filesystem::file_size(*request.body_file, size_error);
    if (!size_error) body.size = size;
  } else if (request.body_producer) {
    body.size = request.body_size;
  } else {
    body.size = request.body.size();
  }
  body.streamed = body.file || request.body_producer;
  return body;
}

//! Timeouts, certificate checks, redirects, limits, progress, the proxy and the login.
void set_transfer_options(CURL* handle, const HttpRequest& request, const HttpClientSettings& settings,
                          const std::string& proxy_url, Exchange& exchange) {
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, request.path_as_is ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  auto total = request.timeout.value_or(settings.timeout);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, clamp_milliseconds(total));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, clamp_milliseconds(std::min(settings.connect_timeout, total)));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (request.follow_redirects) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  }
  if (request.https_only) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  exchange.stall_limit = request.stall_limit;
  // A declared length over the limit is refused before the body is read (a HEAD reads none).
  if (request.method != HttpMethod::Head)
    curl_easy_setopt(
        handle, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<std::uint64_t>(
            request.max_response_bytes, static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()))));
  exchange.ca_file = &settings.ca_file;
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &exchange);
#if LIBCURL_VERSION_NUM >= 0x075700
  // A store shared between connections would keep the certificates added to it.
  curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
  exchange.given_up = current_given_up_flag();
  exchange.run_steps = current_cancel_steps();
  if (request.head_timeout || request.stall_limit || exchange.given_up || exchange.run_steps) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }
  if (settings.proxy) {
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy_url.c_str());
    if (settings.proxy->username && settings.proxy->password) {
      curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, settings.proxy->username->c_str());
      curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, settings.proxy->password->c_str());
      curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  }
  if (request.basic_auth) {
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(handle, CURLOPT_USERNAME, request.basic_auth->username.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
  }
}

//! The method and how its body is sent.
Status set_method(CURL* handle, const HttpRequest& request, const RequestBody& body, Exchange& exchange,
                  HeaderList& headers) {
  bool has_body = body.streamed || !request.body.empty();
  switch (request.method) {
    case HttpMethod::Get:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Head:
      curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
      break;
    case HttpMethod::Put:
      curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
      // libcurl's 64 KiB default makes a large upload a read and a send per 64 KiB.
      if (body.streamed) curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
      curl_easy_setopt(handle, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(handle, CURLOPT_READDATA, &exchange);
      if (body.size) {
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*body.size));
      } else if (!headers.append("Transfer-Encoding: chunked")) {
        return std::unexpected(http_error("Out of memory", HttpFailure::Other));
      }
      break;
    case HttpMethod::Post:
    case HttpMethod::Delete:
    case HttpMethod::Patch:
      if (request.method == HttpMethod::Delete) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      if (request.method == HttpMethod::Patch) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PATCH");
      if (request.method == HttpMethod::Post || has_body) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        if (body.streamed) {
          curl_easy_setopt(handle, CURLOPT_READFUNCTION, on_read);
          curl_easy_setopt(handle, CURLOPT_READDATA, &exchange);
          // -1: unknown length, sent chunked.
          curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                           body.size ? static_cast<curl_off_t>(*body.size) : curl_off_t{-1});
        } else {
          curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
          curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
        }
      }
      break;
  }
  return {};
}

Status append_headers(const HttpRequest& request, HeaderList& headers) {
  for (const auto& [name, value] : request.headers) {
    // A line break in a value (a pasted token, say) would start header lines of its own.
    auto is_control = [](unsigned char c) { return (c < 32 && c != '\t') || c == 127; };
    if (std::ranges::any_of(name, is_control) || std::ranges::any_of(value, is_control))
      return std::unexpected(http_error(fmt::format("Invalid value of header {}", name), HttpFailure::Other));
    // "Name:" alone would remove the header; "Name;" sends it with an empty value.
    auto line = value.empty() ? fmt::format("{};", name) : fmt::format("{}: {}", name, value);
    if (!headers.append(line)) return std::unexpected(http_error("Out of memory", HttpFailure::Other));
  }
  // Large bodies would otherwise wait for a "100 Continue" that some servers never send.
  if (!headers.append("Expect:")) return std::unexpected(http_error("Out of memory", HttpFailure::Other));
  return {};
}

//! Why a transfer that the library ended with `code` failed, in the order its causes show.
Error transfer_failure(CURL* handle, CURLcode code, Exchange& exchange, const HttpRequest& request,
                       const char* error_buffer) {
  if (exchange.abandoned) return http_error("The request was given up", HttpFailure::Other);
  if (exchange.head_expired)
    return http_error(fmt::format("No response head within {} milliseconds", request.head_timeout->count()),
                      HttpFailure::TimedOut);
  if (exchange.stalled)
    return http_error(fmt::format("Nothing sent or received for {} seconds", request.stall_limit->count()),
                      HttpFailure::TimedOut);
  if (exchange.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return http_error(fmt::format("The response is larger than {} bytes", request.max_response_bytes),
                      HttpFailure::TooLarge);
  if (exchange.body_error) {
    auto error = std::move(*exchange.body_error);
    if (error.detail().empty()) return std::move(error).with_detail(std::string(failure_name(HttpFailure::Body)));
    return error;
  }
  if (exchange.trust_error)
    return Error(*exchange.trust_error).with_detail(std::string(failure_name(HttpFailure::TlsUntrusted)));
  if (code == CURLE_PEER_FAILED_VERIFICATION && !exchange.refused.empty())
    return untrusted_certificate_error(exchange.refused,
                                       Error(failure_text(handle, code, error_buffer), ErrorKind::Network))
        .with_detail(std::string(failure_name(HttpFailure::TlsUntrusted)));
  auto failure = http_error(failure_text(handle, code, error_buffer), failure_kind(code));
  long os_error = 0;
  if (code == CURLE_COULDNT_CONNECT && curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK) {
    // Which way the connection failed, for the advice; still the `Other` class.
    if (os_error == ECONNREFUSED) failure = utils::Error(failure).with_detail(std::string(CONNECT_REFUSED));
    if (os_error == EHOSTUNREACH || os_error == ENETUNREACH)
      failure = utils::Error(failure).with_detail(std::string(CONNECT_UNREACHABLE));
  }
  return failure;
}

}  // namespace

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  auto body = open_body(request);
  if (!body) return std::unexpected(std::move(body).error());

  CURL* handle = impl_->shared.new_handle();
  if (handle == nullptr)
    return std::unexpected(http_error("Failed to initialize the HTTP library", HttpFailure::Other));
  // Cleaned up on every path out; its connection stays open in the share for the next request.
  struct HandleCleanup {
    CURL* handle;
    ~HandleCleanup() {
      curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_cleanup(handle);
    }
  } cleanup{handle};

  Exchange exchange;
  exchange.handle = handle;
  exchange.head_timeout = request.head_timeout;
  exchange.max_bytes = request.max_response_bytes;
  exchange.sink = request.sink ? &request.sink : nullptr;
  // Streamed bodies are usually large: fewer, larger pieces (the library's default is 16 KiB).
  if (request.sink) curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024);
  exchange.sink_success_only = request.sink_success_only;
  exchange.on_head = request.on_head ? &request.on_head : nullptr;
  exchange.memory_body = request.body;
  exchange.body_file = body->file.get();
  exchange.producer = request.body_producer ? &request.body_producer : nullptr;
  char error_buffer[CURL_ERROR_SIZE];
  error_buffer[0] = '\0';
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  set_transfer_options(handle, request, impl_->settings, impl_->proxy_url, exchange);

  HeaderList headers;
  if (auto set = set_method(handle, request, *body, exchange, headers); !set) return std::unexpected(set.error());
  if (auto appended = append_headers(request, headers); !appended) return std::unexpected(appended.error());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);

  CURLcode code = perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) return std::unexpected(transfer_failure(handle, code, exchange, request, error_buffer));
  exchange.response.status = status;
  auto& response_body = exchange.response.body;
  if (response_body.capacity() < response_body.size() + HTTP_BODY_PADDING)
    response_body.reserve(response_body.size() + HTTP_BODY_PADDING);
  return std::move(exchange.response);
}

HttpFailure http_failure(const Error& error) {
  for (auto failure : {HttpFailure::TimedOut, HttpFailure::NotHttp, HttpFailure::TlsHandshake,
                       HttpFailure::TlsUntrusted, HttpFailure::TooLarge, HttpFailure::Body})
    if (error.detail() == failure_name(failure)) return failure;
  return HttpFailure::Other;
}

Error http_error(std::string message, HttpFailure failure) {
  auto kind = failure == HttpFailure::TimedOut ? ErrorKind::Timeout : ErrorKind::Network;
  return Error(std::move(message), kind).with_detail(std::string(failure_name(failure)));
}

BodySink file_sink(std::filesystem::path path) {
  auto file = std::make_shared<FileHandle>();
  return [path = std::move(path), file](std::string_view piece) -> Status {
    if (!*file) {
      file->reset(std::fopen(path.c_str(), "wb"));
      if (!*file)
        return std::unexpected(Error::io(fmt::format("Failed to create {}", path.string()), std::strerror(errno))
                                   .with_key("create_file_failed_at", {path.string()}));
    }
    if (std::fwrite(piece.data(), 1, piece.size(), file->get()) != piece.size() || std::fflush(file->get()) != 0)
      return std::unexpected(Error::io(fmt::format("Failed to write {}", path.string()), std::strerror(errno))
                                 .with_key("write_file_failed_at", {path.string()}));
    return {};
  };
}

Result<std::string> make_base_url(bool tls, std::string_view host, std::uint16_t port) {
  return compose_url(tls ? "https" : "http", host, port);
}

Status probe_tcp_port(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout) {
  auto url = compose_url("http", host, port);
  if (!url) return std::unexpected(std::move(url).error());
  CURL* handle = curl_easy_init();
  if (handle == nullptr)
    return std::unexpected(Error("Failed to initialize the HTTP library").with_key("http_library_failed"));

  char error_buffer[CURL_ERROR_SIZE];
  error_buffer[0] = '\0';
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_URL, url->c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, clamp_milliseconds(timeout));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, clamp_milliseconds(timeout));
  CURLcode code = curl_easy_perform(handle);
  std::string failure = code == CURLE_OK ? std::string() : failure_text(handle, code, error_buffer);
  curl_easy_cleanup(handle);
  if (code != CURLE_OK) return std::unexpected(Error(std::move(failure), ErrorKind::Network));
  return {};
}

TlsAuthorities system_tls_authorities() {
  init_curl_once();
  TlsAuthorities found;
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return found;
  // The library's own defaults, which every HTTPS request without a `ca_file` trusts.
  char* file = nullptr;
  char* folder = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &file) == CURLE_OK && file != nullptr && *file != '\0')
    found.file = file;
  if (curl_easy_getinfo(handle, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr && *folder != '\0')
    found.folder = folder;
  curl_easy_cleanup(handle);
  return found;
}

}  // namespace tessaline::utils
