/*
 * Finds out which InfluxDB generation a server is and reports its health. Detection first trusts a
 * usable configured version, then sends small HTTP probes whose answers count only when the
 * version they report fits the generation being tried; a Flight SQL connection is the last resort
 * for 3.x. A 1.x hit may still be moved to the 2.x road if the server accepts the connection's
 * token. The health check is separate: it is static, builds its own HTTP client and relies on a
 * generation that is already known.
 */
#include "database/influxdb/detector.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/connections/connection_http.hpp"
#include "database/influxdb/flight_sql_client.hpp"
#include "database/influxdb/version.hpp"
#include "utils/logger.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database::influxdb {
namespace {

// Accepts tab and codes 32 to 126. Empty text passes too, which is why header_version tests for
// emptiness itself.
bool is_visible_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

//! The `version` text of a JSON object body when its major number is `major`.
std::optional<std::string> reported_version(const std::string& body, unsigned major) {
  // A body that is not a JSON object counts as no version, so a probe can go on to its next step
  // instead of failing on an unexpected page.
  auto document = utils::parse_outside_json(body);
  if (!document.is_object()) return std::nullopt;
  auto version = document.find("version");
  if (version == document.end() || !version->is_string()) return std::nullopt;
  const auto& text = version->get_ref<const std::string&>();
  // With major 2, "2.7.1" is returned, while "3.0.0" gives nothing and is left for the 3.x probe.
  if (text.empty() || leading_major_version(text) != major) return std::nullopt;
  return text;
}

//! The `X-Influxdb-Version` header when it is plain text; every generation sends it on "/ping".
std::optional<std::string> header_version(const utils::HttpResponse& response) {
  // The major number is not checked here; each probe compares it for itself.
  auto version = response.header("X-Influxdb-Version");
  if (!version || version->empty() || !is_visible_ascii(*version)) return std::nullopt;
  return std::string(*version);
}

// Only presence is tested: an empty but configured password still produces credentials, while a
// missing one means no basic authentication at all.
std::optional<utils::BasicCredentials> basic_credentials(const ConnectionConfig& config) {
  if (!config.username || !config.password) return std::nullopt;
  return utils::BasicCredentials{*config.username, *config.password};
}

// The two flags are independent, and with both false the request carries no credentials, which
// through_v1_compatibility uses to set its own header.
utils::HttpRequest request_for(std::string url, const ConnectionConfig& config, bool bearer, bool basic) {
  utils::HttpRequest request;
  request.url = std::move(url);
  // Version and health answers are a few lines.
  request.max_response_bytes = utils::PROBE_MAX_RESPONSE_BYTES;
  // A server without authentication refuses an empty token.
  if (bearer && config.v2_config && !config.v2_config->api_token.empty())
    request.headers = {{"Authorization", fmt::format("Bearer {}", config.v2_config->api_token)}};
  if (basic) request.basic_auth = basic_credentials(config);
  return request;
}

}  // namespace

// The detector keeps a pointer to the configuration, not a copy, so the configuration must outlive
// it.
DriverResult<InfluxDetector> InfluxDetector::create(const ConnectionConfig& config) {
  auto base_url = connection_base_url(config);
  if (!base_url) return std::unexpected(std::move(base_url).error());
  auto http = build_connection_http_client(config);
  if (!http) return std::unexpected(std::move(http).error());
  return InfluxDetector(config, std::move(*base_url), std::move(*http));
}

// Sends exactly one scheme: the bearer token, or the username and password when bearer is false.
utils::HttpRequest InfluxDetector::get(std::string path, bool bearer) const {
  return request_for(base_url_ + path, *config_, bearer, !bearer);
}

DriverResult<DriverInfo> InfluxDetector::detect() const {
  const auto& config = *config_;
  TESSALINE_LOG_INFO("开始探测 InfluxDB 版本: {}", base_url_);
  bool has_v2_config = config.v2_config.has_value();
  // A configured 2.x or 3.x counts only together with v2_config. "2.7" without it, or a major
  // number other than 1, 2 and 3, falls through to the probes.
  if (config.version) {
    TESSALINE_LOG_INFO("配置中指定版本: {}", *config.version);
    // The generation is the leading major number: "1.2.0" is 1.x even though it holds "2.".
    auto major = leading_major_version(*config.version);
    if (major == 2u && has_v2_config) {
      TESSALINE_LOG_INFO("根据配置直接识别为 InfluxDB 2.x");
      return DriverInfo::v2(*config.version);
    }
    if (major == 3u && has_v2_config) {
      TESSALINE_LOG_INFO("根据配置直接识别为 InfluxDB 3.x");
      return DriverInfo::v3_http(*config.version);
    }
    if (major == 1u) {
      TESSALINE_LOG_INFO("根据配置直接识别为 InfluxDB 1.x");
      return DriverInfo::v1(*config.version);
    }
  }
  auto found_as = [](DriverResult<DriverInfo>& found, std::string_view generation) {
    if (found) TESSALINE_LOG_INFO("检测到 InfluxDB {}: {}", generation, found->version);
    return found.has_value();
  };
  if (has_v2_config) {
    TESSALINE_LOG_INFO("检测到 v2_config，优先尝试 InfluxDB 2.x");
    if (auto found = probe_v2(); found_as(found, "2.x")) return found;
    if (auto found = probe_v3(); found_as(found, "3.x")) return found;
  }
  // probe_v1 turns away servers that report major 2 or 3, so a newer server answering "/ping" does
  // not end the search here.
  if (auto found = probe_v1(); found_as(found, "1.x")) return through_v1_compatibility(std::move(*found));
  // Without v2_config this probe fails before sending anything and probe_v3 does the work; with
  // it, both probes run a second time.
  if (auto found = probe_v2(); found_as(found, "2.x")) return found;
  if (auto found = probe_v3(); found_as(found, "3.x")) return found;
  return std::unexpected(
      utils::Error(std::string("无法识别 InfluxDB 版本，请检查连接配置")).with_key("influx_version_unrecognized"));
}

DriverResult<DriverInfo> InfluxDetector::probe_v1() const {
  TESSALINE_LOG_DEBUG("尝试探测 InfluxDB 1.x");
  auto response = http_.send(get("/ping", false));
  if (!response) return std::unexpected(std::move(response).error());
  auto version = response->is_success() ? header_version(*response) : std::nullopt;
  // A 2.x server answers "/ping" with its own version ("v2.7.12"): that is not a 1.x.
  auto major = version ? leading_major_version(*version) : std::nullopt;
  // Only 2 and 3 are excluded, so a header whose major number cannot be read still counts as 1.x.
  if (!version || major == 2u || major == 3u) return std::unexpected(utils::Error(std::string("不是 InfluxDB 1.x")));
  TESSALINE_LOG_DEBUG("检测到 InfluxDB 1.x 版本: {}", *version);
  return DriverInfo::v1(std::move(*version));
}

DriverInfo InfluxDetector::through_v1_compatibility(DriverInfo found) const {
  const auto& config = *config_;
  // A complete username and password pair leaves the 1.x result as it is, so the token is tried
  // only when that pair is missing.
  if (!config.v2_config || (config.username && config.password)) return found;
  const std::string& token = config.v2_config->api_token;
  // A token with a line break would add header lines of its own.
  if (token.find(':') == std::string::npos || token.find_first_of("\r\n") != std::string::npos) return found;
  // The "/ping" answer proves nothing about the token, so a real query is sent. SHOW DATABASES
  // needs no database name and changes nothing.
  auto request = request_for(base_url_ + "/query?q=SHOW%20DATABASES", config, false, false);
  request.headers = {{"Authorization", "Token " + token}};
  auto answer = http_.send(request);
  if (!answer || !answer->is_success()) {
    TESSALINE_LOG_DEBUG("InfluxDB 1.x 未接受 Token 方式的用户名和密码");
    return found;
  }
  TESSALINE_LOG_INFO("InfluxDB {} 接受 Token 方式的用户名和密码，经其 2.x 兼容接口连接", found.version);
  // Only the kind changes. A server reporting "1.8.10" keeps that text but becomes V2, and
  // create_driver picks the driver by kind.
  return DriverInfo::v2(std::move(found.version));
}

DriverResult<DriverInfo> InfluxDetector::probe_v2() const {
  TESSALINE_LOG_DEBUG("尝试探测 InfluxDB 2.x");
  if (!config_->v2_config) {
    TESSALINE_LOG_DEBUG("未检测到 v2_config，跳过 InfluxDB 2.x 探测");
    return std::unexpected(utils::Error(std::string("不是 InfluxDB 2.x")));
  }
  // The token's length only: the token itself never reaches the log.
  TESSALINE_LOG_DEBUG("检测到 v2_config，API Token 长度: {}", config_->v2_config->api_token.size());
  // Nothing that goes wrong here is final: a failed request, a 401 or a version of another major
  // all lead on to "/ping" below.
  if (auto health = http_.send(get("/health", true)); !health) {
    TESSALINE_LOG_DEBUG("InfluxDB 2.x /health 请求失败: {}", health.error().render());
  } else {
    TESSALINE_LOG_DEBUG("InfluxDB 2.x /health 响应状态: {}", health->status);
    if (health->is_success()) {
      if (auto version = reported_version(health->body, 2)) {
        TESSALINE_LOG_DEBUG("检测到 InfluxDB 2.x 版本: {}", *version);
        return DriverInfo::v2(std::move(*version));
      }
    } else if (health->status == 401) {
      TESSALINE_LOG_DEBUG("InfluxDB 2.x /health 返回 401，API Token 可能无效或已加密");
    }
  }
  // 2.x servers have no "/api/v2/ping"; their "/ping" names the version in a header.
  auto ping = http_.send(get("/ping", true));
  if (!ping) {
    TESSALINE_LOG_DEBUG("InfluxDB 2.x /ping 请求失败: {}", ping.error().render());
    return std::unexpected(utils::Error(std::string("不是 InfluxDB 2.x")));
  }
  TESSALINE_LOG_DEBUG("InfluxDB 2.x /ping 响应状态: {}", ping->status);
  // The major must be exactly 2: "v2.7.12" passes, while the "1.8.10" of a 1.x server is refused
  // and left to probe_v1.
  if (auto version = ping->is_success() ? header_version(*ping) : std::nullopt;
      version && leading_major_version(*version) == 2u) {
    TESSALINE_LOG_DEBUG("通过 /ping 检测到 InfluxDB 2.x: {}", *version);
    return DriverInfo::v2(std::move(*version));
  }
  return std::unexpected(utils::Error(std::string("不是 InfluxDB 2.x")));
}

DriverResult<DriverInfo> InfluxDetector::probe_v3() const {
  TESSALINE_LOG_DEBUG("尝试探测 InfluxDB 3.x");
  // Here the version is read from the JSON body, not the header. A failed request or a refused
  // status moves on to the next path, and after both to Flight SQL.
  for (const char* path : {"/ping", "/api/v3/ping"}) {
    auto ping = http_.send(get(path, true));
    if (!ping || !ping->is_success()) continue;
    if (auto version = reported_version(ping->body, 3)) {
      TESSALINE_LOG_DEBUG("通过 HTTP API 检测到 InfluxDB 3.x: {}", *version);
      return DriverInfo::v3_http(std::move(*version));
    }
  }
  // A 3.x server speaks gRPC on its HTTP port; an HTTP/1 server fails the HTTP/2 handshake.
  TESSALINE_LOG_DEBUG("尝试通过 FlightSQL 探测 InfluxDB 3.x: {}", base_url_);
  FlightSqlSettings settings;
  settings.base_url = base_url_;
  settings.timeout = std::chrono::duration_cast<std::chrono::seconds>(connection_connect_timeout(*config_));
  // The cast to seconds drops fractions, so a limit of 500 ms becomes 0 and is raised to one
  // second; 2500 ms becomes 2.
  if (settings.timeout.count() < 1) settings.timeout = std::chrono::seconds(1);
  auto reached = FlightSqlClient::connect(settings);
  if (!reached) {
    TESSALINE_LOG_DEBUG("FlightSQL 连接失败: {}", reached.error());
    return std::unexpected(utils::Error(std::string("不是 InfluxDB 3.x")));
  }
  TESSALINE_LOG_INFO("FlightSQL 服务可达，识别为 InfluxDB 3.x");
  // No version is read from the connection, so this fixed text states the generation and not the
  // server's release.
  return DriverInfo::v3_flight_sql("3.0.0");
}

// Errors come back for a bad address, a failed exchange or an unreadable 2.x body; a server that
// answers with a refusal gives a report.
DriverResult<HealthReport> InfluxDetector::health_check(const ConnectionConfig& config, const DriverInfo& info) {
  auto base_url = connection_base_url(config);
  if (!base_url) return std::unexpected(std::move(base_url).error());
  auto http = build_connection_http_client(config);
  if (!http) return std::unexpected(std::move(http).error());

  const char* path = "/ping";
  const char* generation = "1.x";
  if (info.kind == InfluxVersion::V2) {
    path = "/health";
    generation = "2.x";
  } else if (info.kind == InfluxVersion::V3) {
    // 3.x answers "/ping" with its version (and 401 without the token while authentication is on).
    generation = "3.x";
  }
  // Matches the drivers' credentials: basic for 1.x, the token for 2.x and 3.x.
  bool bearer = info.kind != InfluxVersion::V1;
  auto response = http->send(request_for(*base_url + path, config, bearer, !bearer));
  if (!response) return std::unexpected(std::move(response).error());
  if (!response->is_success())
    return HealthReport{generation, fmt::format("连接失败: {}", response->status), HealthState::Unhealthy};

  switch (info.kind) {
    case InfluxVersion::V1: {
      // A missing or unprintable header does not make the server unhealthy: the report then says
      // "1.x" with version_reported false.
      auto version = header_version(*response);
      return HealthReport{version.value_or("1.x"), "InfluxDB 1.x 运行正常", HealthState::Healthy, version.has_value()};
    }
    case InfluxVersion::V2: {
      // Depth is checked before parsing, so a body nested too deeply ends as an error and never
      // reaches the parser.
      if (auto nesting = utils::check_json_depth(response->body); !nesting) return std::unexpected(nesting.error());
      nlohmann::json document;
      try {
        document = nlohmann::json::parse(response->body);
      } catch (const nlohmann::json::exception& error) {
        return std::unexpected(utils::Error(std::string(error.what())));
      }
      // Unhealthy is the starting point, so a missing status, or one other than "pass" and "warn",
      // stays Unhealthy even though the HTTP status was a success.
      HealthReport report{"2.x", std::nullopt, HealthState::Unhealthy};
      if (!document.is_object()) return report;
      if (auto status = document.find("status"); status != document.end() && status->is_string()) {
        if (*status == "pass")
          report.state = HealthState::Healthy;
        else if (*status == "warn")
          report.state = HealthState::Degraded;
      }
      // Unlike reported_version this takes any major, so a 1.8 server on the 2.x road can report
      // its own version.
      if (auto version = document.find("version"); version != document.end() && version->is_string()) {
        report.version = version->get<std::string>();
        report.version_reported = true;
      }
      if (auto message = document.find("message"); message != document.end() && message->is_string())
        report.message = message->get<std::string>();
      return report;
    }
    case InfluxVersion::V3: {
      // A body without a 3.x version still yields Healthy, because the successful status has
      // already decided that; only the version falls back to "3.x".
      auto version = reported_version(response->body, 3);
      return HealthReport{version.value_or("3.x"), "InfluxDB 3.x 运行正常", HealthState::Healthy, version.has_value()};
    }
  }
  // Each case above returns, so this is reached only by a kind outside the enumerators; a value of
  // 7 is reported as "7".
  const auto version = std::to_string(static_cast<int>(info.kind));
  return std::unexpected(utils::Error(fmt::format("不支持的版本: {}", version), utils::ErrorKind::Unsupported)
                             .with_key("version_unsupported", {version}));
}

}  // namespace tessaline::database::influxdb
