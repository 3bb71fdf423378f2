#include "services/database_version_detector.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"
#include "utils/json_depth.hpp"
#include "utils/error.hpp"

namespace tessaline::services {

TESSALINE_RECORD(DatabaseVersionInfo) {
  using R = DatabaseVersionInfo;
  static const utils::RecordCodec codec{
      "DatabaseVersionInfo",
      utils::field<&R::database_type>("database_type"),
      utils::field<&R::version>("version"),
      utils::field<&R::major_version>("major_version"),
      utils::field<&R::minor_version>("minor_version"),
      utils::field<&R::patch_version>("patch_version"),
      utils::field<&R::detected_type>("detected_type"),
      utils::field<&R::api_endpoints>("api_endpoints"),
      utils::field<&R::supported_features>("supported_features"),
  };
  return codec;
}

TESSALINE_RECORD(VersionDetectionResult) {
  using R = VersionDetectionResult;
  static const utils::RecordCodec codec{
      "VersionDetectionResult",
      utils::field<&R::success>("success"),
      utils::field<&R::version_info>("version_info"),
      utils::field<&R::error_message>("error_message"),
      utils::field<&R::detection_time_ms>("detection_time_ms"),
      utils::field<&R::tried_methods>("tried_methods"),
  };
  return codec;
}

TESSALINE_RECORD(DetectionRequest) {
  using R = DetectionRequest;
  static const utils::RecordCodec codec{
      "DetectionRequest",
      utils::field<&R::host>("host"),
      utils::field<&R::port>("port"),
      utils::field<&R::username>("username"),
      utils::field<&R::password>("password"),
      utils::field<&R::token>("token"),
      utils::field<&R::ssl>("ssl"),
  };
  return codec;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view INFLUXDB_FAILED = "无法检测 InfluxDB 版本";
constexpr std::string_view IOTDB_FAILED = "无法连接到 IoTDB";

std::uint32_t version_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty() || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; })) return 0;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  return error == std::errc() && end == part.data() + part.size() ? value : 0;
}

//! The generation that a version text's first two characters name, if any.
std::optional<std::string_view> generation_prefix(std::string_view text) {
  if (text.starts_with("1.")) return "influxdb1";
  if (text.starts_with("2.")) return "influxdb2";
  if (text.starts_with("3.")) return "influxdb3";
  return std::nullopt;
}

std::string_view type_from_version_header(std::string_view header) {
  if (auto type = generation_prefix(header)) return *type;
  std::string_view trimmed = header;
  while (trimmed.starts_with('v')) trimmed.remove_prefix(1);
  if (auto type = generation_prefix(trimmed)) return *type;
  TESSALINE_LOG_WARN("无法从版本号 {} 判断主版本，默认为 1.x", header);
  return "influxdb1";
}

bool visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

bool holds_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

//! The HTTP probes of one detection, with the scheme they use.
class InfluxProbes {
 public:
  //! `not_http` is asked once, when a request first meets a peer that does not speak HTTP; when it
  //! answers true (it found the server's kind itself), no further request is sent.
  InfluxProbes(const utils::HttpClient& client, std::chrono::milliseconds timeout, const DetectionRequest& request,
               std::function<bool()> not_http)
      : client_(client), timeout_(timeout), request_(request), not_http_(std::move(not_http)) {
    if (request.ssl) {
      tls_ = *request.ssl;
      settled_ = true;
    }
  }

  //! Sends over the chosen scheme. While the user left the scheme open, a plain request that meets
  //! a TLS server's refusal (a 400 answer, or no HTTP answer at all) is sent again over HTTPS, and
  //! every later probe then uses HTTPS; a real plain HTTP answer settles on plain HTTP.
  utils::Result<utils::HttpResponse> send(utils::HttpRequest request, std::string_view path) {
    if (stopped_) return std::unexpected(utils::http_error("detection ended", utils::HttpFailure::Other));
    auto sent = send_over(tls_, request, path);
    // A peer that closes on an HTTP request may be an RPC server, which would sit on the TLS
    // greeting of the retry until its time runs out: let it answer first.
    if (!sent && utils::http_failure(sent.error()) == utils::HttpFailure::NotHttp && not_http_) {
      auto ask = std::exchange(not_http_, nullptr);
      if (ask()) {
        stopped_ = true;
        return sent;
      }
    }
    if (settled_) return sent;
    bool refused_plain = sent ? sent->status == 400 : utils::http_failure(sent.error()) == utils::HttpFailure::NotHttp;
    if (!refused_plain) {
      if (sent) settled_ = true;
      return sent;
    }
    auto secure = send_over(true, request, path);
    if (secure || utils::http_failure(secure.error()) == utils::HttpFailure::TlsUntrusted) {
      tls_ = true;
      settled_ = true;
      return secure;
    }
    settled_ = true;  // not TLS either
    return sent;
  }

  std::chrono::milliseconds timeout() const { return timeout_; }
  //! The peer's kind was found outside these probes.
  bool stopped() const { return stopped_; }

 private:
  utils::Result<utils::HttpResponse> send_over(bool tls, utils::HttpRequest& request, std::string_view path) const {
    auto base = utils::make_base_url(tls, request_.host, request_.port);
    // An address no request can be built for fails as itself (its kind and key kept): no request went.
    if (!base) return std::unexpected(std::move(base).error());
    request.url = *base + std::string(path);
    request.head_timeout = timeout_;
    request.max_response_bytes = utils::PROBE_MAX_RESPONSE_BYTES;
    return client_.send(request);
  }

  const utils::HttpClient& client_;
  std::chrono::milliseconds timeout_;
  const DetectionRequest& request_;
  std::function<bool()> not_http_;
  bool stopped_ = false;
  bool tls_ = false;
  bool settled_ = false;
};

//! The token as a Bearer header, for servers that ask for it on every path (InfluxDB 3 with
//! authentication on); nothing for a token that would add header lines of its own.
std::optional<std::pair<std::string, std::string>> bearer_header(const std::optional<std::string>& token) {
  if (!token || token->empty() || holds_line_break(*token)) return std::nullopt;
  return std::pair<std::string, std::string>{"Authorization", "Bearer " + *token};
}

utils::Result<DatabaseVersionInfo> probe_ping(InfluxProbes& probes, const std::optional<std::string>& token) {
  utils::HttpRequest request;
  // The body is not read, so the whole exchange stays within the probe's limit.
  request.timeout = probes.timeout();
  auto response = probes.send(request, "/ping");
  // A 3.x server with authentication on answers even "/ping" only with the token.
  if (response && response->status == 401 && !probes.stopped()) {
    auto header = bearer_header(token);
    // Only 3.x asks for a login on "/ping"; without a token its version stays hidden.
    if (!header) return create_influxdb_version_info("3.x.x", "influxdb3");
    request.headers = {*header};
    response = probes.send(std::move(request), "/ping");
  }
  if (!response || !response->is_success()) return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
  auto header = response->header("X-Influxdb-Version");
  if (header && visible_ascii(*header)) {
    TESSALINE_LOG_INFO("从 X-Influxdb-Version 头检测到版本: {}", *header);
    auto type = type_from_version_header(*header);
    return create_influxdb_version_info(*header, type);
  }
  TESSALINE_LOG_WARN("Ping 成功但未找到 X-Influxdb-Version 头，假设为 InfluxDB 1.x");
  return create_influxdb_version_info("1.x.x", "influxdb1");
}

utils::Result<DatabaseVersionInfo> probe_health(InfluxProbes& probes) {
  auto response = probes.send(utils::HttpRequest{}, "/health");
  if (!response || !response->is_success()) return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
  auto body = utils::parse_outside_json(response->body);
  if (!body.is_object()) return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
  auto name = body.find("name");
  auto version = body.find("version");
  if (name == body.end() || version == body.end() || !name->is_string() || !version->is_string())
    return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
  auto lowered = name->get<std::string>();
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lowered.find("influx") == std::string::npos) return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
  const auto& version_text = version->get_ref<const std::string&>();
  // InfluxDB 1.8 and later answer /health in the 2.x shape, with their own version.
  const char* type = version_text.starts_with("3.")   ? "influxdb3"
                     : version_text.starts_with("1.") ? "influxdb1"
                                                      : "influxdb2";
  return create_influxdb_version_info(version_text, type);
}

utils::Result<DatabaseVersionInfo> probe_flux_query(InfluxProbes& probes, const std::string& token) {
  // A token with a line break would add header lines of its own.
  if (holds_line_break(token)) return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
  utils::HttpRequest request;
  request.method = utils::HttpMethod::Post;
  request.headers = {{"Authorization", "Token " + token}, {"Content-Type", "application/vnd.flux"}};
  request.body = "buckets() |> limit(n: 1)";
  request.timeout = probes.timeout();
  auto response = probes.send(std::move(request), "/api/v2/query");
  if (!response || !response->is_success()) return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
  return create_influxdb_version_info("2.x.x", "influxdb2");
}

utils::Result<DatabaseVersionInfo> probe_influxql_query(InfluxProbes& probes, const std::string& username,
                                                        const std::string& password) {
  utils::HttpRequest request;
  request.basic_auth = utils::BasicCredentials{username, password};
  request.timeout = probes.timeout();
  auto response = probes.send(std::move(request), "/query?q=SHOW+DIAGNOSTICS");
  if (!response || !response->is_success()) return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
  return create_influxdb_version_info("1.x.x", "influxdb1");
}

//! A 2.x-style token "user:password" without a user name is a 1.x login: tried on the 1.x
//! query endpoint before detection gives up.
utils::Result<DatabaseVersionInfo> probe_token_as_v1_login(InfluxProbes& probes, const DetectionRequest& request,
                                                           std::vector<std::string>& tried_methods) {
  if (!request.token || probes.stopped()) return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
  const auto colon = request.token->find(':');
  if (colon == std::string::npos) return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
  tried_methods.emplace_back("influxdb1_token_login");
  return probe_influxql_query(probes, request.token->substr(0, colon), request.token->substr(colon + 1));
}

utils::Result<DatabaseVersionInfo> detect_influxdb(const utils::HttpClient& client, std::chrono::milliseconds timeout,
                                                   const DetectionRequest& request,
                                                   std::vector<std::string>& tried_methods,
                                                   std::function<bool()> not_http) {
  InfluxProbes probes(client, timeout, request, std::move(not_http));
  const auto not_influxdb = [] { return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED))); };
  tried_methods.emplace_back("influxdb1_ping");
  if (auto found = probe_ping(probes, request.token)) return found;
  if (probes.stopped()) return not_influxdb();
  tried_methods.emplace_back("influxdb2_health");
  if (auto found = probe_health(probes)) return found;
  if (probes.stopped()) return not_influxdb();
  if (request.token) {
    tried_methods.emplace_back("influxdb2_query");
    if (auto found = probe_flux_query(probes, *request.token)) return found;
    if (probes.stopped()) return not_influxdb();
  }
  if (request.username && request.password) {
    tried_methods.emplace_back("influxdb1_query");
    if (auto found = probe_influxql_query(probes, *request.username, *request.password)) return found;
  } else if (auto found = probe_token_as_v1_login(probes, request, tried_methods)) {
    return found;
  }
  return std::unexpected(utils::Error(std::string(INFLUXDB_FAILED)));
}

//! The number at the start of a version part ("1-beta" reads as 1), or 0.
std::uint32_t leading_number(std::string_view part) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  return error == std::errc() ? value : 0;
}

utils::Result<DatabaseVersionInfo> detect_iotdb(std::chrono::milliseconds timeout, const DetectionRequest& request,
                                                const std::optional<std::string>& ca_file,
                                                std::vector<std::string>& tried_methods) {
  tried_methods.emplace_back("iotdb_tcp_connect");
  // Something that merely accepts connections is not IoTDB: the server must answer its RPC, in
  // one of the ways it can be set to speak.
  auto found = database::find_iotdb_server_version(request.host, request.port, request.ssl, ca_file, timeout);
  if (!found) {
    // A TLS server whose certificate is refused is told as such: the text says how to trust it.
    if (found.error().key() == "tls_untrusted_certificate") return std::unexpected(std::move(found).error());
    return std::unexpected(utils::Error(std::string(IOTDB_FAILED)));
  }
  DatabaseVersionInfo info{
      "IoTDB",
      *found,
      0,
      0,
      0,
      "iotdb",
      {fmt::format("thrift://{}:{}", request.host, request.port)},
      {"SQL", "Thrift API"},
  };
  // The server's own version text, read as far as its parts are numbers.
  std::string_view rest = info.version;
  std::uint32_t* parts[] = {&info.major_version, &info.minor_version, &info.patch_version};
  for (auto* part : parts) {
    const auto dot = rest.find('.');
    *part = leading_number(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return info;
}

std::uint64_t milliseconds_since(Clock::time_point started) {
  auto now = Clock::now();
  if (now < started) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count());
}

}  // namespace

DatabaseVersionInfo create_influxdb_version_info(std::string_view version, std::string_view detected_type) {
  std::uint32_t numbers[3] = {0, 0, 0};
  std::size_t index = 0;
  std::size_t start = 0;
  for (; index < 3; ++index) {
    auto dot = version.find('.', start);
    numbers[index] =
        version_part(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  DatabaseVersionInfo info;
  info.database_type = "InfluxDB";
  info.version = std::string(version);
  info.detected_type = std::string(detected_type);
  info.major_version = numbers[0];
  info.minor_version = numbers[1];
  info.patch_version = numbers[2];
  if (detected_type == "influxdb1") {
    if (info.major_version == 0) info.major_version = 1;
    info.api_endpoints = {"/ping", "/query"};
    info.supported_features = {"InfluxQL", "HTTP API"};
  } else if (detected_type == "influxdb2") {
    if (info.major_version == 0) info.major_version = 2;
    info.api_endpoints = {"/health", "/api/v2/query", "/api/v2/buckets"};
    info.supported_features = {"Flux", "InfluxQL", "HTTP API v2"};
  } else if (detected_type == "influxdb3") {
    if (info.major_version == 0) info.major_version = 3;
    // What a 3.x server serves: its own API, Flight SQL on the same port, and the 1.x and 2.x write
    // and 1.x query compatibility paths (it has no Flux and no /api/v2/query or buckets).
    info.api_endpoints = {"/ping",
                          "/health",
                          "/api/v3/query_sql",
                          "/api/v3/query_influxql",
                          "/api/v3/write_lp",
                          "/api/v3/configure/database",
                          "/api/v2/write",
                          "/write",
                          "/query"};
    info.supported_features = {"SQL", "InfluxQL", "HTTP API v3", "Flight SQL"};
  }
  return info;
}

utils::Result<DatabaseVersionDetector> DatabaseVersionDetector::create(const DetectorSettings& settings) {
  utils::HttpClientSettings http;
  http.timeout = settings.request_timeout;
  http.connect_timeout = settings.probe_timeout;
  http.ca_file = settings.ca_file;
  auto client = utils::HttpClient::build(std::move(http));
  if (!client) return std::unexpected(std::move(client).error());
  return DatabaseVersionDetector(std::move(*client), settings.probe_timeout, settings.ca_file);
}

VersionDetectionResult DatabaseVersionDetector::detect(const DetectionRequest& request) const {
  auto started = Clock::now();
  VersionDetectionResult result;
  TESSALINE_LOG_INFO("开始检测数据库版本: {}:{}", request.host, request.port);
  std::optional<utils::Result<DatabaseVersionInfo>> iotdb;
  auto ask_iotdb = [&] {
    iotdb = detect_iotdb(timeout_, request, ca_file_, result.tried_methods);
    return iotdb->has_value();
  };
  auto influx = detect_influxdb(client_, timeout_, request, result.tried_methods, ask_iotdb);
  if (influx) {
    result.detection_time_ms = milliseconds_since(started);
    TESSALINE_LOG_INFO("成功检测到 InfluxDB 版本: {}", influx->version);
    result.success = true;
    result.version_info = std::move(*influx);
    return result;
  }
  TESSALINE_LOG_DEBUG("InfluxDB 检测失败: {}", influx.error());
  if (!iotdb) iotdb = detect_iotdb(timeout_, request, ca_file_, result.tried_methods);
  if (*iotdb) {
    result.detection_time_ms = milliseconds_since(started);
    TESSALINE_LOG_INFO("成功检测到 IoTDB 版本: {}", (*iotdb)->version);
    result.success = true;
    result.version_info = std::move(**iotdb);
    return result;
  }
  TESSALINE_LOG_DEBUG("IoTDB 检测失败: {}", iotdb->error());
  result.detection_time_ms = milliseconds_since(started);
  TESSALINE_LOG_WARN("无法检测数据库版本: {}:{}", request.host, request.port);
  result.error_message = iotdb->error().key() == "tls_untrusted_certificate" ? iotdb->error().message()
                                                                             : std::string(DETECTION_FAILED_TEXT);
  return result;
}

utils::Json connection_suggestion(const DatabaseVersionInfo& info) {
  using utils::Json;
  // Each kind's own settings, looked up by the detected type.
  static const std::vector<std::pair<std::string_view, Json>> by_type = {
      {"iotdb",
       {{"default_database", "root"},
        {"query_language", "SQL"},
        {"auth_method", "basic"},
        {"required_fields", {"username", "password"}},
        {"performance_tips", {"使用时间范围查询提高性能", "合理设计时间序列路径", "使用聚合查询减少数据量"}}}},
      {"influxdb1",
       {{"default_database", "mydb"},
        {"query_language", "InfluxQL"},
        {"auth_method", "basic"},
        {"required_fields", {"username", "password", "database"}},
        {"performance_tips", {"使用批量写入提高性能", "合理设置保留策略", "避免使用 SELECT * 查询"}}}},
      {"influxdb2",
       {{"default_bucket", "my-bucket"},
        {"default_org", "my-org"},
        {"query_language", "Flux"},
        {"auth_method", "token"},
        {"required_fields", {"token", "org", "bucket"}},
        {"performance_tips",
         {"使用 Flux 查询语言获得更好的性能", "合理设置存储桶的保留策略", "使用聚合函数减少数据传输"}}}},
      {"influxdb3",
       {{"query_language", "SQL"},
        {"auth_method", "token"},
        {"required_fields", {"database"}},
        {"performance_tips", {"查询时指定时间范围，减少扫描的数据", "只选择需要的列", "使用 LIMIT 预览数据"}}}},
  };
  static const Json unknown = {
      {"query_language", "Unknown"}, {"auth_method", "unknown"}, {"performance_tips", Json::array()}};
  Json suggestion = {{"detected_type", info.detected_type}, {"version", info.version}};
  auto found =
      std::ranges::find(by_type, std::string_view(info.detected_type), &std::pair<std::string_view, Json>::first);
  suggestion.update(found != by_type.end() ? found->second : unknown);
  return suggestion;
}

}  // namespace tessaline::services
