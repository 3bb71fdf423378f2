#pragma once
// Every HTTP request of a connection goes through a client built here, so that each one has the
// connection's time limits, certificate checks and proxy.
#include <expected>
#include <string>
#include <utility>

#include "utils/config.hpp"
#include "utils/error.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database {

using utils::ConnectionConfig;
using utils::InfluxDBV2Config;
using utils::ProxyConfig;
using utils::ProxyType;

//! Whole-request limit `timeout` seconds, connect limit `connectionTimeout` (within `timeout`),
//! certificates verified, and the connection's proxy when it is enabled (credentials only when
//! both its user name and password are set). Fails with the HTTP library's error.
utils::Result<utils::HttpClient> build_connection_http_client(const ConnectionConfig& config);

//! The same client for the direct InfluxDB 1.x client, with its failures under "创建代理配置失败"
//! (a proxy address the library refuses) or "创建HTTP客户端失败".
utils::Result<utils::HttpClient> build_proxy_http_client(const ConnectionConfig& config);

//! "https://{host}:{port}" when `ssl` is set, else "http://..."; fails for a host that is not a host.
utils::Result<std::string> connection_base_url(const ConnectionConfig& config);

//! A transport failure as a text that names its cause first ("connection refused", "timed out
//! (timeout)", "no route to host (unreachable)", "network unreachable", "name not resolved"),
//! then the library's own words.
std::string describe_http_failure(const utils::Error& error);

//! A write that the server never answered: "写入请求失败: {}" outside the transport's failure.
inline utils::Error err_write_request(utils::Error transport) {
  return utils::Error::wrap("写入请求失败", std::move(transport)).with_key("write_failed");
}

//! The connect limit of the connection, for connections made outside the HTTP client.
std::chrono::milliseconds connection_connect_timeout(const ConnectionConfig& config);
//! The whole-request limit of the connection (`timeout`, or a fallback when it has none).
std::chrono::milliseconds connection_request_timeout(const ConnectionConfig& config);

}  // namespace tessaline::database
