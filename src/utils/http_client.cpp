#include "utils/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace tessaline::utils {
namespace {

// Idle connections kept per client; more concurrent requests simply open more.
constexpr std::size_t MAX_IDLE_HANDLES = 8;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
};

std::string url_error(CURLUcode code) { return curl_url_strerror(code); }

bool is_ipv6_literal(std::string_view host) {
  return host.find(':') != std::string_view::npos && !(host.starts_with('[') && host.ends_with(']'));
}

//! scheme://host:port through the URL parser, without the "/" path that it adds.
std::expected<std::string, std::string> compose_url(const char* scheme, std::string_view host, std::uint16_t port) {
  init_curl_once();
  UrlHandle handle;
  if (handle.url == nullptr) return std::unexpected(std::string("Out of memory"));
  std::string host_text = is_ipv6_literal(host) ? fmt::format("[{}]", host) : std::string(host);
  if (host_text.empty()) return std::unexpected(url_error(CURLUE_NO_HOST));
  // socks5 is not a scheme libcurl fetches, only one it proxies through.
  if (auto code = curl_url_set(handle.url, CURLUPART_SCHEME, scheme, CURLU_NON_SUPPORT_SCHEME); code != CURLUE_OK)
    return std::unexpected(url_error(code));
  if (auto code = curl_url_set(handle.url, CURLUPART_HOST, host_text.c_str(), 0); code != CURLUE_OK)
    return std::unexpected(url_error(code));
  std::string port_text = std::to_string(port);
  if (auto code = curl_url_set(handle.url, CURLUPART_PORT, port_text.c_str(), 0); code != CURLUE_OK)
    return std::unexpected(url_error(code));
  char* text = nullptr;
  if (auto code = curl_url_get(handle.url, CURLUPART_URL, &text, 0); code != CURLUE_OK)
    return std::unexpected(url_error(code));
  std::string composed(text);
  curl_free(text);
  if (composed.ends_with('/')) composed.pop_back();
  return composed;
}

const char* proxy_scheme_name(ProxyScheme scheme) {
  switch (scheme) {
    case ProxyScheme::Http:
      return "http";
    case ProxyScheme::Https:
      return "https";
    case ProxyScheme::Socks5:
      return "socks5";
  }
  return "http";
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

bool iequals(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

struct Exchange {
  CURL* handle;
  HttpResponse response;
  bool reserved = false;
  bool head_complete = false;
  bool head_expired = false;
  std::optional<std::chrono::milliseconds> head_timeout;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.head_complete || !exchange.head_timeout) return 0;
  if (std::chrono::steady_clock::now() - exchange.started < *exchange.head_timeout) return 0;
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
  auto& body = exchange.response.body;
  if (!exchange.reserved) {
    exchange.reserved = true;
    curl_off_t expected = -1;
    if (curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK && expected > 0)
      body.reserve(static_cast<std::size_t>(expected) + HTTP_BODY_PADDING);
  }
  body.append(data, length);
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

}  // namespace

struct HttpClient::Impl {
  HttpClientSettings settings;
  std::string proxy_url;
  std::mutex mutex;
  std::vector<CURL*> idle;

  ~Impl() {
    for (CURL* handle : idle) curl_easy_cleanup(handle);
  }

  CURL* acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* handle = idle.back();
        idle.pop_back();
        // Keeps the handle's open connections, clears every option.
        curl_easy_reset(handle);
        return handle;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* handle) {
    std::lock_guard lock(mutex);
    if (idle.size() < MAX_IDLE_HANDLES) {
      idle.push_back(handle);
      return;
    }
    curl_easy_cleanup(handle);
  }
};

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<HttpClient, std::string> HttpClient::build(HttpClientSettings settings) {
  init_curl_once();
  auto impl = std::make_shared<Impl>();
  if (settings.proxy) {
    auto url = compose_url(proxy_scheme_name(settings.proxy->scheme), settings.proxy->host, settings.proxy->port);
    if (!url) return std::unexpected(std::move(url).error());
    impl->proxy_url = std::move(*url);
  }
  impl->settings = std::move(settings);
  return HttpClient(std::move(impl));
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  CURL* handle = impl_->acquire();
  if (handle == nullptr) return std::unexpected(HttpError{"Failed to initialize the HTTP library", false});
  const auto& settings = impl_->settings;

  Exchange exchange{handle, {}};
  exchange.head_timeout = request.head_timeout;
  char error_buffer[CURL_ERROR_SIZE];
  error_buffer[0] = '\0';
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  auto total = request.timeout.value_or(settings.timeout);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, clamp_milliseconds(total));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, clamp_milliseconds(std::min(settings.connect_timeout, total)));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (settings.ca_file) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file->c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  if (request.head_timeout) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }
  if (settings.proxy) {
    curl_easy_setopt(handle, CURLOPT_PROXY, impl_->proxy_url.c_str());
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

  switch (request.method) {
    case HttpMethod::Get:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Post:
    case HttpMethod::Delete:
    case HttpMethod::Patch:
      if (request.method == HttpMethod::Delete) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      if (request.method == HttpMethod::Patch) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PATCH");
      if (request.method == HttpMethod::Post || !request.body.empty()) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
      }
      break;
  }

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : request.headers)
    header_list = curl_slist_append(header_list, fmt::format("{}: {}", name, value).c_str());
  // Large bodies would otherwise wait for a "100 Continue" that some servers never send.
  header_list = curl_slist_append(header_list, "Expect:");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list);

  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);

  CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  std::string failure = code == CURLE_OK ? std::string() : failure_text(handle, code, error_buffer);
  curl_slist_free_all(header_list);
  // The handle must not keep pointers into this call's buffers.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  impl_->release(handle);

  if (code != CURLE_OK) {
    if (exchange.head_expired)
      return std::unexpected(
          HttpError{fmt::format("No response head within {} milliseconds", request.head_timeout->count()), true,
                    HttpFailure::TimedOut});
    return std::unexpected(HttpError{std::move(failure), code == CURLE_OPERATION_TIMEDOUT, failure_kind(code)});
  }
  exchange.response.status = status;
  auto& body = exchange.response.body;
  if (body.capacity() < body.size() + HTTP_BODY_PADDING) body.reserve(body.size() + HTTP_BODY_PADDING);
  return std::move(exchange.response);
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return std::string_view(value);
  return std::nullopt;
}

std::string HttpResponse::status_text() const {
  auto reason = reason_phrase(status);
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (unsigned char byte : text) {
    if (std::isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      encoded.push_back(static_cast<char>(byte));
    } else {
      encoded.push_back('%');
      encoded.push_back(HEX[byte >> 4]);
      encoded.push_back(HEX[byte & 0x0F]);
    }
  }
  return encoded;
}

std::expected<std::string, std::string> make_base_url(bool tls, std::string_view host, std::uint16_t port) {
  return compose_url(tls ? "https" : "http", host, port);
}

std::expected<void, std::string> probe_tcp_port(std::string_view host, std::uint16_t port,
                                                std::chrono::milliseconds timeout) {
  auto url = compose_url("http", host, port);
  if (!url) return std::unexpected(std::move(url).error());
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return std::unexpected(std::string("Failed to initialize the HTTP library"));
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
  if (code != CURLE_OK) return std::unexpected(std::move(failure));
  return {};
}

}  // namespace tessaline::utils
