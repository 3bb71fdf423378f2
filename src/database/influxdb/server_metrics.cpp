/*
 * Fetches figures and statistics from an InfluxDB server over HTTP and parses what comes back. A
 * 1.x server is asked InfluxQL statements through /query, and the JSON is split into named series;
 * later generations are read from the text at /metrics. read_influxdb1 and read_prometheus pass
 * the parsed data, the earlier counter reading and the time to the figure builders. The remaining
 * functions answer narrower questions: which monitoring connection to use, the disk size of one
 * database or bucket, the past hour's history, statement counts and the time span of the data.
 * Failures travel as error values with a key attached.
 */
#include "database/influxdb/server_metrics.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "database/connections/connection_http.hpp"
#include "database/influxdb/influxql.hpp"
#include "database/connections/peer_detail.hpp"
#include "utils/error.hpp"
#include "utils/http_client.hpp"
#include "utils/logger.hpp"
#include "utils/utf8.hpp"

namespace tessaline::database::influxdb {

using utils::parse_prometheus_text;
using utils::prometheus_count;
using utils::prometheus_sum;
using utils::PrometheusSample;

using nlohmann::json;

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::performance";

}  // namespace

// -- InfluxDB 1.x query endpoint -----------------------------------------------------------------------

std::string form_encode(std::string_view text) {
  // Encodes as an HTML form does: letters, digits and * - . _ stay, a space becomes "+", and other
  // bytes become "%" with two hex digits. `SHOW STATS` turns into `SHOW+STATS`, and a double quote
  // into `%22`. It works byte by byte, so one non-ASCII character gives several escapes.
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // Three characters per byte is the worst case, so the loop does not have to reallocate.
  out.reserve(text.size() * 3);
  // The unsigned type matters twice: std::isalnum is undefined for negative values other than EOF,
  // and a negative byte shifted right would index outside HEX.
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    }
  }
  return out;
}

namespace {

std::chrono::milliseconds seconds_or(std::uint64_t seconds, std::uint64_t fallback) {
  // Zero means no limit was chosen and takes the fallback. Other values are capped at 600 seconds,
  // so 900 becomes 600, which also keeps the multiplication below from overflowing.
  auto chosen = seconds == 0 ? fallback : std::min<std::uint64_t>(seconds, 600);
  return std::chrono::milliseconds(chosen * 1000);
}

std::string status_with_reason(long status) {
  auto reason = utils::reason_phrase(status);
  // 404 gives "404 Not Found"; a code without a known phrase keeps its number and gets a
  // placeholder.
  return fmt::format("{} {}", status, reason.empty() ? std::string_view("<unknown status code>") : reason);
}

// An answer with its status not yet judged. http_get succeeds for a 404 or 500 as well, so its
// callers must check `status` before using `body`.
struct Fetched {
  long status = 0;
  std::string body;
};

//! One GET; the transport's failure as "请求失败: {}".
utils::Result<Fetched> http_get(const utils::ConnectionConfig& config, const std::string& path_and_query,
                                std::vector<std::pair<std::string, std::string>> headers) {
  // The base is built by the URL parser, so a host holding "/", "@" or "?" cannot redirect the request.
  auto base = utils::make_base_url(config.ssl, config.host, config.port);
  if (!base) return std::unexpected(utils::Error::wrap("请求失败", std::move(base).error()).with_key("request_failed"));
  // The connection's own client, so that its proxy and connect limit hold here too.
  auto client = database::build_connection_http_client(config);
  if (!client)
    return std::unexpected(utils::Error::wrap("请求失败", std::move(client).error()).with_key("request_failed"));
  utils::HttpRequest request;
  request.timeout = seconds_or(config.query_timeout, 60);
  request.url = *base + path_and_query;
  request.headers = std::move(headers);
  // Limits the answer to 64 MiB (64 shifted left by 20 bits is 67108864 bytes), since the whole
  // body is held in memory.
  request.max_response_bytes = std::uint64_t{64} << 20;
  // Basic credentials are sent only when both parts are set. The /metrics readers rely on this:
  // they clear both in a copy of the configuration so that the token is the one credential in the
  // request.
  if (config.username && config.password)
    request.basic_auth = utils::BasicCredentials{*config.username, *config.password};
  auto response = client->send(request);
  if (!response)
    return std::unexpected(utils::Error(fmt::format("请求失败: {}", response.error().message()), response.error())
                               .quiet_causes()
                               .with_key("request_failed"));
  return Fetched{response->status, std::move(response->body)};
}

}  // namespace

// The statement runs with `_internal` as its default database. Success here means an HTTP status
// from 200 to 299 and nothing more: InfluxDB can report a failed statement inside such an answer,
// which is why the parsers below look for "error" themselves.
utils::Result<std::string> run_influx_http_query(const utils::ConnectionConfig& config, std::string_view statement) {
  auto fetched = http_get(config, "/query?q=" + form_encode(statement) + "&db=_internal", {});
  if (!fetched) return std::unexpected(fetched.error());
  if (fetched->status < 200 || fetched->status > 299)
    return std::unexpected(
        http_refusal(fmt::format("InfluxDB查询失败，状态码: {}", status_with_reason(fetched->status)), fetched->status,
                     fetched->body)
            .with_key("influx_query_status", {status_with_reason(fetched->status)}));
  return std::move(fetched->body);
}

namespace {

// A variable that is not valid UTF-8 is treated as unset. One set to nothing comes back as an
// empty string, not as missing, so callers that need some text must check for that. The value is
// copied, because memory returned by getenv may change later.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (utils::valid_utf8_prefix(text) != text.size()) return std::nullopt;
  return std::string(text);
}

//! Digits with an optional leading "+", at most 65535.
std::optional<std::uint16_t> port_text(std::string_view text) {
  // A single sign is accepted, so "+8086" reads as 8086. What is left must be digits alone, which
  // rejects "++1", "-1", " 80" and a lone "+".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Parsed into a type wider than the result, so that 70000 is seen as too large and refused, not
  // wrapped to 4464.
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Builds the fields the probe and the fallback connection have in common. The last two arguments
// are both in seconds and have the same type, so swapping them compiles: `timeout` fills the
// general and the connect limit, `query_timeout` the time allowed for a request.
utils::ConnectionConfig monitoring_config(std::string id, std::string name, std::string description, std::string host,
                                          std::uint16_t port, std::uint64_t timeout, std::uint64_t query_timeout) {
  utils::ConnectionConfig config;
  config.id = std::move(id);
  config.name = std::move(name);
  config.description = std::move(description);
  config.db_type = utils::DbType::InfluxDb;
  config.version = "1.x";
  config.host = std::move(host);
  config.port = port;
  config.database = "_internal";
  config.ssl = false;
  config.timeout = timeout;
  config.connection_timeout = timeout;
  config.query_timeout = query_timeout;
  config.default_query_language = "InfluxQL";
  config.created_at = config.updated_at = utils::utc_now();
  return config;
}

}  // namespace

MonitoringSettings monitoring_settings() {
  MonitoringSettings settings;
  // An empty host variable keeps the default host. The two login values are taken as they are, so
  // they are missing when unset.
  if (auto host = unicode_env("TESSALINE_MONITORING_HOST"); host && !host->empty()) settings.default_host = *host;
  settings.local_username = unicode_env("TESSALINE_LOCAL_INFLUXDB_USERNAME");
  settings.local_password = unicode_env("TESSALINE_LOCAL_INFLUXDB_PASSWORD");
  return settings;
}

utils::ConnectionConfig internal_monitoring_connection(const MonitoringSettings& settings) {
  const std::string hosts[] = {"localhost", "127.0.0.1"};
  bool refused_without_login[2] = {false, false};
  for (int pass = 0; pass < 2; ++pass) {
    for (int index = 0; index < 2; ++index) {
      auto config = monitoring_config("local_influxdb", "Local InfluxDB", "Local InfluxDB instance", hosts[index],
                                      settings.local_port, 5, 10);
      if (pass == 1) {
        // Credentials go only to a server that asked for them, and only when the settings hold some.
        if (!settings.local_username || !settings.local_password || !refused_without_login[index]) continue;
        config.username = settings.local_username;
        config.password = settings.local_password;
      }
      // SHOW DATABASES serves as the probe because it needs a working query endpoint, and a login
      // where the server demands one. Its answer is not examined beyond the HTTP status.
      auto probed = run_influx_http_query(config, "SHOW DATABASES");
      if (probed) {
        TESSALINE_LOG_INFO("成功连接到本地InfluxDB: {}:{}", config.host, config.port);
        return config;
      }
      // Status 401 is what marks an address for the second pass. A refused connection, a timeout
      // or another status does not, so such an address gets no further attempt.
      if (const auto* peer = probed.error().peer_in_chain(); peer != nullptr && peer->http_status == 401)
        refused_without_login[index] = true;
      TESSALINE_LOG_DEBUG("无法连接到 {}:{} - {}", config.host, config.port, probed.error());
    }
  }
  // The fallback comes from the environment and is returned without a probe. Getting a
  // configuration back therefore does not prove that a server is listening there.
  auto host = unicode_env("INFLUXDB_HOST").value_or(settings.default_host);
  std::uint16_t port = 8086;
  // Text that is not a valid port is ignored and leaves 8086, the usual InfluxDB port.
  if (auto text = unicode_env("INFLUXDB_PORT"))
    if (auto read = port_text(*text)) port = *read;
  auto config = monitoring_config("internal_monitoring", "Internal Monitoring", "Internal monitoring connection",
                                  std::move(host), port, 30, 60);
  config.username = unicode_env("INFLUXDB_USERNAME");
  config.password = unicode_env("INFLUXDB_PASSWORD");
  return config;
}

utils::ConnectionConfig internal_monitoring_connection() {
  return internal_monitoring_connection(monitoring_settings());
}

namespace {

//! A statement's "error" in the server's answer: its words as the server's detail.
utils::Error statement_refusal(const json& error) {
  std::string words = error.is_string() ? error.get<std::string>() : "Unknown error";
  // internal_series recognises a missing `_internal` database by this key and by the server's
  // words kept as the peer text. Changing either here breaks that check.
  return peer_refusal(fmt::format("InfluxDB查询错误: {}", words), 0, words).with_key("metrics_query_error");
}

}  // namespace

// Flattens an answer into a single table: rows of all series are appended in order, while the
// column names are those of the last series that lists any. It suits statements whose series share
// the same columns; parse_stat_series is the one that keeps series apart.
utils::Result<database::QueryResult> parse_internal_monitoring_response(std::string_view text) {
  if (utils::log_enabled(utils::LogLevel::Debug)) {
    // The cut moves back while it points at a UTF-8 continuation byte (top bits 10), so the log
    // line does not end in half a character. If a two-byte character occupies bytes 199 and 200,
    // the cut goes from 200 to 199 and leaves the character out.
    auto cut = std::min<std::size_t>(text.size(), 200);
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    TESSALINE_LOG_DEBUG("解析InfluxDB内部监控响应: {}", text.substr(0, cut));
  }
  // The last argument turns exceptions off, so broken JSON gives a discarded value that has to be
  // tested before use.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    TESSALINE_LOG_ERROR("解析InfluxDB响应失败: {}", "invalid JSON");
    return std::unexpected(utils::Error("解析响应失败: invalid JSON", utils::ErrorKind::Query)
                               .with_key("answer_unreadable", {"invalid JSON"}));
  }
  std::vector<std::string> columns;
  std::vector<database::Row> rows;
  if (value.is_object())
    if (auto results = value.find("results"); results != value.end() && results->is_array())
      for (const auto& result : *results) {
        if (!result.is_object()) continue;
        if (auto series = result.find("series"); series != result.end() && series->is_array())
          for (const auto& one : *series) {
            if (!one.is_object()) continue;
            if (auto names = one.find("columns"); names != one.end() && names->is_array()) {
              columns.clear();
              for (const auto& name : *names)
                if (name.is_string()) columns.push_back(name.get<std::string>());
            }
            if (auto values = one.find("values"); values != one.end() && values->is_array())
              for (const auto& row : *values)
                if (row.is_array()) rows.emplace_back(row.begin(), row.end());
          }
        // A statement error discards the rows collected so far, including those from earlier
        // results, so a partial table is not returned as if it were complete.
        if (auto error = result.find("error"); error != result.end()) return std::unexpected(statement_refusal(*error));
      }
  return database::build_query_result(std::move(columns), database::Rows::from_json(rows), 0);
}

// Returns null for an unknown column, a row past the end, a row that is not an array and a row
// shorter than the column list. The pointer refers into this series and must not outlive it.
const json* StatSeries::cell(std::string_view column, std::size_t row) const {
  auto found = std::find(columns.begin(), columns.end(), column);
  if (found == columns.end() || row >= values.size()) return nullptr;
  auto index = static_cast<std::size_t>(found - columns.begin());
  const auto& cells = values[row];
  if (!cells.is_array() || index >= cells.size()) return nullptr;
  return &cells[index];
}

std::optional<double> StatSeries::number(std::string_view column, std::size_t row) const {
  const json* found = cell(column, row);
  // JSON null and numbers sent as strings give nothing, not 0, so sums can skip them.
  if (found == nullptr || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::optional<std::string> StatSeries::text(std::string_view column, std::size_t row) const {
  const json* found = cell(column, row);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Keeps each series apart with its name, tags, columns and rows, which the figure builders need to
// look up series by name. JSON that is not an object is an error, but an object without results
// gives an empty list.
utils::Result<std::vector<StatSeries>> parse_stat_series(std::string_view text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object())
    return std::unexpected(utils::Error("解析响应失败: invalid JSON", utils::ErrorKind::Query)
                               .with_key("answer_unreadable", {"invalid JSON"}));
  std::vector<StatSeries> all;
  auto results = value.find("results");
  if (results == value.end() || !results->is_array()) return all;
  for (const auto& result : *results) {
    if (!result.is_object()) continue;
    // Checked before the series of the same result are read. One failed statement fails the whole
    // answer, even if others in it succeeded.
    if (auto error = result.find("error"); error != result.end()) return std::unexpected(statement_refusal(*error));
    auto series = result.find("series");
    if (series == result.end() || !series->is_array()) continue;
    for (const auto& one : *series) {
      if (!one.is_object()) continue;
      StatSeries parsed;
      if (auto name = one.find("name"); name != one.end() && name->is_string()) parsed.name = *name;
      if (auto tags = one.find("tags"); tags != one.end() && tags->is_object())
        for (const auto& [key, tag] : tags->items())
          if (tag.is_string()) parsed.tags[key] = tag.get<std::string>();
      // A name that is not a string is kept as an empty one. Dropping it would shift the later
      // columns, and cell() finds a value by the position of its column.
      if (auto names = one.find("columns"); names != one.end() && names->is_array())
        for (const auto& name : *names) parsed.columns.push_back(name.is_string() ? name.get<std::string>() : "");
      // Rows are stored unchecked; cell() tests their shape when they are read.
      if (auto values = one.find("values"); values != one.end() && values->is_array())
        for (const auto& row : *values) parsed.values.push_back(row);
      all.push_back(std::move(parsed));
    }
  }
  return all;
}

// Adds up number and unit pairs until the text is used up: "1m30.9s" is 60 + 30.9 = 90.9, returned
// as 90. Empty text, a sign, a number without a unit or an unknown unit makes the whole text
// invalid.
std::optional<std::uint64_t> parse_go_duration_seconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double total = 0;
  while (!text.empty()) {
    std::size_t digits = 0;
    while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
      ++digits;
    if (digits == 0) return std::nullopt;
    double amount = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + digits, amount);
    // The scan above accepts any mix of digits and dots. from_chars stops at a second dot, so
    // "1.2.3s" is caught here because the end is not reached.
    if (error != std::errc() || end != text.data() + digits) return std::nullopt;
    text.remove_prefix(digits);
    // The first matching prefix wins, so "ms" has to stand before "m"; otherwise "5ms" would be
    // read as 5 minutes followed by a stray "s". The entry with escaped bytes is the micro sign in
    // UTF-8, which Go prints for microseconds.
    static constexpr std::pair<std::string_view, double> UNITS[] = {
        {"ns", 1e-9}, {"us", 1e-6}, {"\xC2\xB5s", 1e-6}, {"ms", 1e-3}, {"h", 3600}, {"m", 60}, {"s", 1}};
    bool matched = false;
    for (const auto& [unit, factor] : UNITS)
      if (text.starts_with(unit)) {
        total += amount * factor;
        text.remove_prefix(unit.size());
        matched = true;
        break;
      }
    if (!matched) return std::nullopt;
  }
  return static_cast<std::uint64_t>(total);
}

// -- reading a server -----------------------------------------------------------------------------------

utils::Result<RemoteSystemMetrics> read_influxdb1(const utils::ConnectionConfig& config,
                                                  const std::optional<CounterReading>& before) {
  // Both statements must succeed, since the figures draw on both answers. A failure in either is
  // wrapped in the same message and key, with the original error as its cause.
  auto diagnostics_text = run_influx_http_query(config, "SHOW DIAGNOSTICS");
  if (!diagnostics_text)
    return std::unexpected(utils::Error::wrap("无法获取服务器指标", std::move(diagnostics_text).error())
                               .with_key("server_metrics_failed"));
  auto stats_text = run_influx_http_query(config, "SHOW STATS");
  if (!stats_text) {
    TESSALINE_LOG_WARN("SHOW STATS查询失败: {}", stats_text.error());
    return std::unexpected(
        utils::Error::wrap("无法获取服务器指标", std::move(stats_text).error()).with_key("server_metrics_failed"));
  }
  if (utils::log_enabled(utils::LogLevel::Info)) {
    auto cut = std::min<std::size_t>(stats_text->size(), 200);
    while (cut > 0 && cut < stats_text->size() && (static_cast<unsigned char>((*stats_text)[cut]) & 0xC0) == 0x80)
      --cut;
    TESSALINE_LOG_INFO("成功获取SHOW STATS结果: {}", std::string_view(*stats_text).substr(0, cut));
  }
  auto diagnostics = parse_stat_series(*diagnostics_text);
  if (!diagnostics)
    return std::unexpected(
        utils::Error::wrap("无法获取服务器指标", std::move(diagnostics).error()).with_key("server_metrics_failed"));
  auto stats = parse_stat_series(*stats_text);
  if (!stats)
    return std::unexpected(
        utils::Error::wrap("无法获取服务器指标", std::move(stats).error()).with_key("server_metrics_failed"));
  // The time is taken after the answers have arrived and becomes the time of this counter reading,
  // which the next call divides by.
  auto now = utils::utc_now();
  auto figures = influxdb1_figures(*diagnostics, *stats, before, now);
  figures.keeps_reading = true;
  return figures;
}

utils::Result<RemoteSystemMetrics> read_prometheus(const utils::ConnectionConfig& config, int generation,
                                                   const std::optional<CounterReading>& before) {
  std::vector<std::pair<std::string, std::string>> headers;
  // A third-generation server gets the token under the "Bearer" scheme, a second-generation one
  // under "Token". Without a token the request goes out with no Authorization header.
  if (config.v2_config && !config.v2_config->api_token.empty())
    headers.emplace_back("Authorization", (generation == 3 ? "Bearer " : "Token ") + config.v2_config->api_token);
  auto plain = config;
  plain.username.reset();  // the token is the credential here
  plain.password.reset();
  auto fetched = http_get(plain, "/metrics", std::move(headers));
  if (!fetched)
    return std::unexpected(
        utils::Error::wrap("无法获取服务器指标", std::move(fetched).error()).with_key("server_metrics_failed"));
  auto now = utils::utc_now();
  if (fetched->status < 200 || fetched->status > 299) {
    // The server answers but keeps its figures to itself: nothing to measure, every figure says why.
    RemoteSystemMetrics figures = prometheus_figures({}, std::nullopt, now);
    // The builder above labels its result as 2.x, so the real generation has to be put back.
    figures.server_kind = generation == 3 ? "influxdb3" : "influxdb2";
    auto reason = fmt::format("服务器不提供 /metrics（状态码: {}）", status_with_reason(fetched->status));
    // The builder has already given each missing figure a reason of its own. Both collections are
    // emptied together so that the refusal and its status become the one explanation.
    figures.reasons.clear();
    figures.reason_keys.clear();
    absent_all_but(figures, {}, reason, "metrics_not_served", {status_with_reason(fetched->status)});
    return figures;
  }
  auto samples = parse_prometheus_text(fetched->body);
  auto figures = generation == 3 ? prometheus3_figures(samples, before, now) : prometheus_figures(samples, before, now);
  figures.keeps_reading = true;
  return figures;
}

// Adds up diskBytes over the shard series whose "database" tag equals the given name. SHOW STATS
// covers the whole server, so the full answer is fetched even for one database.
DiskSize influxdb1_database_size(const utils::ConnectionConfig& config, const std::string& database) {
  auto text = run_influx_http_query(config, "SHOW STATS");
  if (!text) return {.bytes = std::nullopt, .reason = "SHOW STATS 未能读取", .reason_key = "show_stats_unread"};
  auto series = parse_stat_series(*text);
  if (!series) return {.bytes = std::nullopt, .reason = "SHOW STATS 未能读取", .reason_key = "show_stats_unread"};
  double bytes = 0;
  for (const auto& one : *series)
    if (one.name == "shard")
      if (auto tag = one.tags.find("database"); tag != one.tags.end() && tag->second == database)
        bytes += one.number("diskBytes").value_or(0);
  // A database without matching shards gives 0 bytes, and so does a name the server does not know.
  // An absent size is reserved for an answer that could not be read.
  return {.bytes = to_count(bytes), .reason = {}};
}

// Matches the "bucket" label against the bucket's id, so passing a display name would end in the
// not-found error.
utils::Result<std::uint64_t> bucket_shard_bytes(const utils::ConnectionConfig& config, const std::string& bucket_id) {
  std::vector<std::pair<std::string, std::string>> headers;
  // This request uses the "Token" scheme whatever the server, unlike read_prometheus, which
  // chooses by generation.
  if (config.v2_config && !config.v2_config->api_token.empty())
    headers.emplace_back("Authorization", "Token " + config.v2_config->api_token);
  auto plain = config;
  plain.username.reset();
  plain.password.reset();
  auto fetched = http_get(plain, "/metrics", std::move(headers));
  if (!fetched) return std::unexpected(fetched.error());
  if (fetched->status < 200 || fetched->status > 299)
    return std::unexpected(
        http_refusal(fmt::format("服务器不提供 /metrics（状态码: {}）", status_with_reason(fetched->status)),
                     fetched->status, fetched->body, utils::ErrorKind::Unsupported)
            .with_key("metrics_not_served", {status_with_reason(fetched->status)}));
  auto samples = parse_prometheus_text(fetched->body);
  // `found` is tracked apart from the sum because shards of 0 bytes are a valid size, while no
  // shards at all is reported as an error.
  double exact = 0;
  bool found = false;
  for (const auto& sample : samples)
    if (sample.name == "storage_shard_disk_size")
      if (auto label = sample.labels.find("bucket"); label != sample.labels.end() && label->second == bucket_id) {
        exact += sample.value;
        found = true;
      }
  if (!found)
    return std::unexpected(
        utils::Error("服务器尚未为这个存储桶建立分片", utils::ErrorKind::NotFound).with_key("bucket_no_shards"));
  return to_count(exact);
}

// -- `_internal` statistics ------------------------------------------------------------------------------

namespace {

//! What the server answers a statement on `_internal` when it keeps no statistics.
constexpr std::string_view INTERNAL_DATABASE_MISSING = "database not found: _internal";
constexpr std::string_view NO_INTERNAL_STORE = "服务器没有保存 _internal 监控数据（其 [monitor] store-enabled 未打开）";

//! The series of one `_internal` statement, oldest first; or why there are none.
utils::Result<std::vector<StatSeries>> internal_series(const utils::ConnectionConfig& config,
                                                       const std::string& statement) {
  // Runs the statement and parses the answer; of the possible failures it rewords just one. If the
  // server's words are exactly that `_internal` was not found, the error becomes one about the
  // missing store with its own key. Other errors pass through unchanged.
  auto text = run_influx_http_query(config, statement);
  if (!text) return std::unexpected(text.error());
  auto series = parse_stat_series(*text);
  if (!series && series.error().key() == "metrics_query_error")
    if (const auto* peer = series.error().peer(); peer != nullptr && peer->text == INTERNAL_DATABASE_MISSING)
      return std::unexpected(utils::Error(std::string(NO_INTERNAL_STORE), utils::ErrorKind::Unsupported)
                                 .with_key("internal_store_missing"));
  return series;
}

//! The figures of `value(series, row)` with their times, skipping rows without one; none at all
//! means the server keeps no statistics.
template <class Value>
utils::Result<std::vector<TimedFigure>> figures_of(const utils::Result<std::vector<StatSeries>>& answer,
                                                   const char* what, Value value) {
  // `what` is used for the log line alone; the caller receives the original error.
  if (!answer) {
    TESSALINE_LOG_WARN("查询 {} 失败: {}", what, answer.error());
    return std::unexpected(answer.error());
  }
  std::vector<TimedFigure> points;
  for (const auto& series : *answer)
    for (std::size_t row = 0; row < series.values.size(); ++row) {
      auto figure = value(series, row);
      // The request asks for no epoch format, so InfluxDB sends times as RFC 3339 text and the
      // text accessor fits. A row lacking either its time or its figure is skipped.
      auto stamp = series.text("time", row);
      if (!figure || !stamp) continue;
      points.push_back(TimedFigure{*stamp, *figure});
    }
  if (points.empty())
    return std::unexpected(
        utils::Error(std::string(NO_INTERNAL_STORE), utils::ErrorKind::Unsupported).with_key("internal_store_missing"));
  return points;
}

//! Mean duration per request in ms in each bucket: the growth of the duration total over the growth
//! of the request count inside the bucket (both are running totals on the server).
std::optional<double> per_request_ms(const StatSeries& series, std::size_t row) {
  // "d" and "n" are the aliases given in the SELECT statements of influxdb1_statistics_history and
  // have to match them. A bucket with 6,000,000 ns over 3 requests gives 2,000,000 ns each, which
  // is 2 ms.
  auto duration = series.number("d", row);
  auto count = series.number("n", row);
  // A bucket in which the request count did not grow has no mean, so it is left out and not drawn
  // as 0 ms.
  if (!duration || !count || !(*count > 0)) return std::nullopt;
  return *duration / *count / 1e6;
}

}  // namespace

StatisticsHistory influxdb1_statistics_history(const utils::ConnectionConfig& config) {
  // One hour in five-minute buckets gives about a dozen points per series. fill(none) drops
  // buckets without data, where InfluxQL would otherwise return rows holding null.
  const std::string window = R"( WHERE time > now() - 1h GROUP BY time(5m) fill(none))";
  auto heap =
      internal_series(config, R"(SELECT mean("HeapAlloc") AS memory FROM "_internal"."monitor"."runtime")" + window);
  // spread() is the largest value minus the smallest in a bucket. For a running total that is its
  // growth there, such as 40 when the count goes from 100 to 140.
  auto queries = internal_series(
      config,
      R"(SELECT spread("queryReqDurationNs") AS d, spread("queryReq") AS n FROM "_internal"."monitor"."httpd")" +
          window);
  auto writes = internal_series(
      config,
      R"(SELECT spread("writeReqDurationNs") AS d, spread("writeReq") AS n FROM "_internal"."monitor"."httpd")" +
          window);
  // The three histories succeed or fail separately, so one failed query still leaves the other two
  // usable.
  return StatisticsHistory{
      .memory = figures_of(heap, "memoryUsage",
                           [](const StatSeries& series, std::size_t row) { return series.number("memory", row); }),
      .query_ms = figures_of(queries, "queryExecutionTime", per_request_ms),
      .write_ms = figures_of(writes, "writeLatency", per_request_ms),
  };
}

StatementCounts influxdb1_statement_counts(const utils::ConnectionConfig& config, std::string_view window) {
  // The window is placed into the statement as text, so only something is_influxql_duration
  // accepts gets that far. Other text falls back to one hour, and so does "INF", an endless
  // duration that cannot be subtracted from now().
  std::string duration = is_influxql_duration(window) && window != "INF" ? std::string(window) : std::string("1h");
  // The buckets are one minute long, so the growth of "queryReq" within one is already a count per
  // minute, which the peak below depends on.
  auto statement = fmt::format(
      R"(SELECT spread("queryReq") AS q, spread("queryReqDurationNs") AS d, spread("clientError") AS ce, spread("serverError") AS se, spread("req") AS r FROM "_internal"."monitor"."httpd" WHERE time > now() - {} GROUP BY time(1m) fill(none))",
      duration);
  TESSALINE_LOG_DEBUG("执行内部监控查询: {}", statement);
  StatementCounts counts;
  auto answer = internal_series(config, statement);
  // A failure is not returned as an error: the counts stay empty and carry the reason, so the
  // caller has to look at it.
  if (!answer) {
    TESSALINE_LOG_WARN("内部监控查询 {} 失败: {}", 1, answer.error());
    counts.reason = answer.error().render();
    counts.reason_key = utils::failed_reason("statement_counts_failed", answer.error());
    return counts;
  }
  TESSALINE_LOG_DEBUG("内部监控查询 {} 执行成功", 1);
  // Totals add up the growth of all buckets and series. With "q" at 30 in one row and 50 in the
  // next, `queries` ends at 80 and `peak_per_minute` at 50.
  for (const auto& series : *answer)
    for (std::size_t row = 0; row < series.values.size(); ++row) {
      // A sum is started by its first value, so a column without numbers stays empty instead of
      // showing 0.
      auto add = [&](std::optional<double>& sum, const char* column) {
        if (auto value = series.number(column, row)) sum = sum.value_or(0) + *value;
      };
      add(counts.queries, "q");
      add(counts.duration_ns, "d");
      add(counts.requests, "r");
      auto client = series.number("ce", row), server = series.number("se", row);
      // Either kind of error is enough to count the row; the missing one adds 0. If both are
      // missing throughout, the total stays unset.
      if (client || server) counts.errors = counts.errors.value_or(0) + client.value_or(0) + server.value_or(0);
      if (auto minute = series.number("q", row))
        counts.peak_per_minute = std::max(counts.peak_per_minute.value_or(0), *minute);
    }
  // The statement succeeded but returned no query figures. The reason is filled in here because
  // there is no error to take it from.
  if (!counts.queries) {
    counts.reason = std::string(NO_INTERNAL_STORE);
    counts.reason_key = utils::KeyedReason{.key = "internal_store_off"};
  }
  return counts;
}

utils::Result<DataSpan> influxdb1_data_span(const utils::ConnectionConfig& config) {
  // A failed statement leaves the function here with its error. SHOW SHARDS answers with a series
  // per database, so the loops below cover the whole server.
  TESSALINE_ASSIGN_OR_RETURN(auto shards, internal_series(config, "SHOW SHARDS"));
  DataSpan span;
  auto now = utils::utc_now();
  for (const auto& series : shards)
    for (std::size_t row = 0; row < series.values.size(); ++row) {
      auto start = series.text("start_time", row);
      auto end = series.text("end_time", row);
      // Rows with a missing or unreadable time are skipped as a whole, so one bad end does not
      // leave half a shard in the span.
      if (!start || !end) continue;
      auto from = utils::parse_rfc3339(*start);
      auto to = utils::parse_rfc3339(*end);
      if (!from || !to) continue;
      if (!span.oldest || *from < *span.oldest) span.oldest = *from;
      // The shard being written to normally ends in the future, so its end is cut to the present.
      // At 10:00, a shard ending at 24:00 counts as reaching 10:00.
      auto newest = std::min(*to, now);
      if (!span.newest || newest > *span.newest) span.newest = newest;
    }
  // Without a usable shard row both ends stay empty, which is a success and not an error.
  return span;
}

}  // namespace tessaline::database::influxdb
