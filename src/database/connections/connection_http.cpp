/*
 * Carries a connection's record into the HTTP layer: time limits, proxy and base URL on the way
 * out, readable failure text on the way back. The settings are put together in
 * build_connection_http_client; build_proxy_http_client calls it and changes only the outer
 * message of a failure. Both time limits derive from request_timeout, so they share one fallback.
 */
#include "database/connections/connection_http.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "utils/logger.hpp"

namespace tessaline::database {

// The proxy records belong to the HTTP client's set-up wherever it is built.
constexpr std::string_view LOG_TARGET = "Tessaline::utils::http_client";

namespace {

// A record with no request limit still gets one: no request may wait forever.
constexpr std::chrono::seconds FALLBACK_TIMEOUT{30};

// A timeout of 5 gives 5000 ms and a timeout of 0 gives 30000 ms.
std::chrono::milliseconds request_timeout(const ConnectionConfig& config) {
  return config.timeout > 0 ? std::chrono::seconds(config.timeout) : FALLBACK_TIMEOUT;
}

}  // namespace

std::chrono::milliseconds connection_request_timeout(const ConnectionConfig& config) { return request_timeout(config); }

// Zero means no connect limit of its own, so the whole-request limit serves, and a longer value is
// cut to that limit. With timeout 30, a connection_timeout of 5 gives 5 s and one of 60 gives 30
// s.
std::chrono::milliseconds connection_connect_timeout(const ConnectionConfig& config) {
  auto whole = request_timeout(config);
  if (config.connection_timeout == 0) return whole;
  // The type is spelled out because the arguments are two different durations, from which std::min
  // could not deduce one.
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(config.connection_timeout), whole);
}

utils::Result<utils::HttpClient> build_connection_http_client(const ConnectionConfig& config) {
  utils::HttpClientSettings settings;
  settings.timeout = request_timeout(config);
  settings.connect_timeout = connection_connect_timeout(config);
  if (config.proxy_config && config.proxy_config->enabled) {
    const auto& proxy = *config.proxy_config;
    TESSALINE_LOG_INFO("配置代理: {}://{}:{}", utils::wire_name(proxy.proxy_type), proxy.host, proxy.port);
    utils::HttpProxy http_proxy{proxy.proxy_type, proxy.host, proxy.port, std::nullopt, std::nullopt};
    if (proxy.username && proxy.password) {
      // The user name only; the password never reaches the log.
      TESSALINE_LOG_DEBUG("配置代理认证: {}", *proxy.username);
      http_proxy.username = proxy.username;
      http_proxy.password = proxy.password;
    }
    settings.proxy = std::move(http_proxy);
  }
  auto client = utils::HttpClient::build(std::move(settings));
  if (!client) return std::unexpected(std::move(client).error());
  return std::move(*client);
}

std::string describe_http_failure(const utils::Error& error) {
  const std::string message = error.chain_text();
  auto has = [&](std::string_view part) { return message.find(part) != std::string_view::npos; };
  std::string_view cause;
  // The first match wins, so the order ranks the causes: a text with both "timed out" and
  // "refused" reads as a timeout. The matches are case-sensitive.
  if (error.kind() == utils::ErrorKind::Timeout || utils::http_failure(error) == utils::HttpFailure::TimedOut ||
      has("timed out"))
    cause = "timed out (timeout)";
  else if (has("refused"))
    cause = "connection refused";
  else if (has("No route to host"))
    cause = "no route to host (unreachable)";
  else if (has("unreachable"))
    cause = "network unreachable";
  else if (has("resolve"))
    cause = "name not resolved";
  // A failure that fits none of the causes keeps its own text, without a prefix.
  if (cause.empty()) return message;
  return fmt::format("{}: {}", cause, message);
}

utils::Result<utils::HttpClient> build_proxy_http_client(const ConnectionConfig& config) {
  auto client = build_connection_http_client(config);
  if (client) return std::move(*client);
  // Only the proxy's address can be refused when the client is built.
  bool proxied = config.proxy_config && config.proxy_config->enabled;
  return std::unexpected(utils::Error(proxied ? "创建代理配置失败" : "创建HTTP客户端失败", std::move(client).error()));
}

utils::Result<std::string> connection_base_url(const ConnectionConfig& config) {
  auto url = utils::make_base_url(config.ssl, config.host, config.port);
  if (!url) return std::unexpected(std::move(url).error());
  return std::move(*url);
}

}  // namespace tessaline::database
