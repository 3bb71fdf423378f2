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
#include "database/peer_detail.hpp"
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
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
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
  auto chosen = seconds == 0 ? fallback : std::min<std::uint64_t>(seconds, 600);
  return std::chrono::milliseconds(chosen * 1000);
}

std::string status_with_reason(long status) {
  auto reason = utils::reason_phrase(status);
  return fmt::format("{} {}", status, reason.empty() ? std::string_view("<unknown status code>") : reason);
}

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
  request.max_response_bytes = std::uint64_t{64} << 20;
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

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (utils::valid_utf8_prefix(text) != text.size()) return std::nullopt;
  return std::string(text);
}

//! Digits with an optional leading "+", at most 65535.
std::optional<std::uint16_t> port_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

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
      auto probed = run_influx_http_query(config, "SHOW DATABASES");
      if (probed) {
        TESSALINE_LOG_INFO("成功连接到本地InfluxDB: {}:{}", config.host, config.port);
        return config;
      }
      if (const auto* peer = probed.error().peer_in_chain(); peer != nullptr && peer->http_status == 401)
        refused_without_login[index] = true;
      TESSALINE_LOG_DEBUG("无法连接到 {}:{} - {}", config.host, config.port, probed.error());
    }
  }
  auto host = unicode_env("INFLUXDB_HOST").value_or(settings.default_host);
  std::uint16_t port = 8086;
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
  return peer_refusal(fmt::format("InfluxDB查询错误: {}", words), 0, words).with_key("metrics_query_error");
}

}  // namespace

utils::Result<database::QueryResult> parse_internal_monitoring_response(std::string_view text) {
  if (utils::log_enabled(utils::LogLevel::Debug)) {
    auto cut = std::min<std::size_t>(text.size(), 200);
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    TESSALINE_LOG_DEBUG("解析InfluxDB内部监控响应: {}", text.substr(0, cut));
  }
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
        if (auto error = result.find("error"); error != result.end()) return std::unexpected(statement_refusal(*error));
      }
  return database::build_query_result(std::move(columns), database::Rows::from_json(rows), 0);
}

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
  if (found == nullptr || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::optional<std::string> StatSeries::text(std::string_view column, std::size_t row) const {
  const json* found = cell(column, row);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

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
      if (auto names = one.find("columns"); names != one.end() && names->is_array())
        for (const auto& name : *names) parsed.columns.push_back(name.is_string() ? name.get<std::string>() : "");
      if (auto values = one.find("values"); values != one.end() && values->is_array())
        for (const auto& row : *values) parsed.values.push_back(row);
      all.push_back(std::move(parsed));
    }
  }
  return all;
}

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
    if (error != std::errc() || end != text.data() + digits) return std::nullopt;
    text.remove_prefix(digits);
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

// -- figures --------------------------------------------------------------------------------------------

namespace {

constexpr std::string_view FIRST_READING = "首次读取服务器计数，速率从下一次读取起给出";
constexpr std::string_view COUNTER_RESET = "服务器计数已回退（服务器可能已重启），速率从下一次读取起给出";

//! The change of `name` per second since `before`; the reason goes to `figure` when there is none.
std::optional<double> counter_rate(RemoteSystemMetrics& figures, const std::optional<CounterReading>& before,
                                   const std::string& name, const std::string& figure) {
  auto now_total = figures.reading.totals.find(name);
  if (now_total == figures.reading.totals.end()) return std::nullopt;
  if (!before) {
    figures.absent(figure, std::string(FIRST_READING), "first_reading");
    return std::nullopt;
  }
  auto old_total = before->totals.find(name);
  double seconds = std::chrono::duration<double>(figures.reading.at - before->at).count();
  if (old_total == before->totals.end() || !(seconds > 0)) {
    figures.absent(figure, std::string(FIRST_READING), "first_reading");
    return std::nullopt;
  }
  if (seconds < 1.0) {
    // Counters of readings a few milliseconds apart give no rate worth showing.
    figures.absent(figure, "两次读取相隔不足一秒", "readings_too_close");
    return std::nullopt;
  }
  if (now_total->second < old_total->second) {
    figures.absent(figure, std::string(COUNTER_RESET), "counter_reset");
    return std::nullopt;
  }
  return (now_total->second - old_total->second) / seconds;
}

//! Failed over all requests between the readings.
void set_error_rate(RemoteSystemMetrics& figures, const std::optional<CounterReading>& before,
                    const std::string& failed, const std::string& all) {
  auto failed_rate = counter_rate(figures, before, failed, "error_rate");
  auto all_rate = counter_rate(figures, before, all, "error_rate");
  if (!failed_rate || !all_rate) return;
  if (!(*all_rate > 0)) {
    figures.absent("error_rate", "两次读取之间服务器没有收到请求", "no_requests_between");
    return;
  }
  figures.error_rate = std::min(*failed_rate / *all_rate, 1.0);
}

const StatSeries* find_series(const std::vector<StatSeries>& all, std::string_view name) {
  for (const auto& series : all)
    if (series.name == name) return &series;
  return nullptr;
}

//! The column summed over every series of that name (every bind address of httpd, every shard).
std::optional<double> sum_of(const std::vector<StatSeries>& all, std::string_view name, std::string_view column) {
  std::optional<double> sum;
  for (const auto& series : all)
    if (series.name == name)
      if (auto value = series.number(column)) sum = sum.value_or(0) + *value;
  return sum;
}

//! The rates of the totals every reader keeps: queries, points written, bytes in and out, errors.
void set_counter_rates(RemoteSystemMetrics& figures, const std::optional<CounterReading>& before) {
  figures.queries_per_second = counter_rate(figures, before, "queries", "queries_per_second");
  figures.writes_per_second = counter_rate(figures, before, "points", "writes_per_second");
  figures.bytes_in_per_second = counter_rate(figures, before, "bytes_in", "bytes_in_per_second");
  figures.bytes_out_per_second = counter_rate(figures, before, "bytes_out", "bytes_out_per_second");
  set_error_rate(figures, before, "errors", "requests");
}

//! The version, system and processor count an InfluxDB 2 server labels its build information with.
void read_build_info(const std::vector<PrometheusSample>& samples, RemoteSystemMetrics& figures) {
  for (const auto& sample : samples)
    if (sample.name == "influxdb_info") {
      auto label = [&](const char* key) -> std::optional<std::string> {
        auto found = sample.labels.find(key);
        if (found == sample.labels.end() || found->second.empty()) return std::nullopt;
        return found->second;
      };
      figures.version = label("version");
      figures.os = label("os");
      figures.arch = label("arch");
      if (auto cpus = label("cpus"); cpus) {
        unsigned count = 0;
        auto [end, error] = std::from_chars(cpus->data(), cpus->data() + cpus->size(), count);
        if (error == std::errc() && end == cpus->data() + cpus->size()) figures.cpu_count = count;
      }
      break;
    }
}

//! The counters an InfluxDB 2 server's rates are taken from, as they stand now.
void read_counter_totals(const std::vector<PrometheusSample>& samples, decltype(CounterReading::totals)& totals) {
  if (auto cpu = prometheus_sum(samples, "process_cpu_seconds_total")) totals["cpu_seconds"] = *cpu;
  if (auto requests = prometheus_sum(samples, "http_api_requests_total")) {
    totals["requests"] = *requests;
    // A server that has not answered a query yet has no sample for the query path: none so far.
    totals["queries"] = prometheus_sum(samples, "http_api_requests_total", "path", "/api/v2/query").value_or(0);
    totals["errors"] = prometheus_sum(samples, "http_api_requests_total", "status", "4").value_or(0) +
                       prometheus_sum(samples, "http_api_requests_total", "status", "5").value_or(0);
  }
  if (auto points = prometheus_sum(samples, "storage_writer_ok_points_sum")) totals["points"] = *points;
  if (auto in = prometheus_sum(samples, "http_write_request_bytes")) totals["bytes_in"] = *in;
  auto query_out = prometheus_sum(samples, "http_query_response_bytes");
  auto write_out = prometheus_sum(samples, "http_write_response_bytes");
  if (query_out || write_out) totals["bytes_out"] = query_out.value_or(0) + write_out.value_or(0);
}

//! Every InfluxDB 2 figure still unknown is one its /metrics answer lacked.
void mark_unanswered(RemoteSystemMetrics& figures) {
  for (auto [field, present] : {std::pair{"version", figures.version.has_value()},
                                {"os", figures.os.has_value()},
                                {"arch", figures.arch.has_value()},
                                {"cpu_count", figures.cpu_count.has_value()},
                                {"uptime_seconds", figures.uptime_seconds.has_value()},
                                {"memory_used", figures.memory_used.has_value()},
                                {"database_count", figures.database_count.has_value()},
                                {"disk_used", figures.disk_used.has_value()},
                                {"shard_count", figures.shard_count.has_value()},
                                {"series_count", figures.series_count.has_value()},
                                {"measurement_count", figures.measurement_count.has_value()},
                                {"active_queries", figures.active_queries.has_value()},
                                {"cpu_usage", figures.cpu_usage.has_value()},
                                {"queries_per_second", figures.queries_per_second.has_value()},
                                {"writes_per_second", figures.writes_per_second.has_value()},
                                {"bytes_in_per_second", figures.bytes_in_per_second.has_value()},
                                {"bytes_out_per_second", figures.bytes_out_per_second.has_value()},
                                {"error_rate", figures.error_rate.has_value()}})
    if (!present) figures.absent(field, "/metrics 的回答中没有这一指标", "answer_lacks_figure", {"/metrics"});
}

}  // namespace

RemoteSystemMetrics influxdb1_figures(const std::vector<StatSeries>& diagnostics, const std::vector<StatSeries>& stats,
                                      const std::optional<CounterReading>& before, utils::UtcTime now) {
  RemoteSystemMetrics figures;
  figures.server_kind = "influxdb1";
  figures.reading.at = now;
  if (const auto* network = find_series(diagnostics, "network")) figures.hostname = network->text("hostname");
  if (const auto* runtime = find_series(diagnostics, "runtime")) {
    figures.os = runtime->text("GOOS");
    figures.arch = runtime->text("GOARCH");
    if (auto processors = runtime->number("GOMAXPROCS"))
      figures.cpu_count = static_cast<std::uint32_t>(std::clamp(*processors, 0.0, 4294967295.0));
  }
  if (const auto* build = find_series(diagnostics, "build")) figures.version = build->text("Version");
  if (const auto* system = find_series(diagnostics, "system"))
    if (auto uptime = system->text("uptime")) figures.uptime_seconds = parse_go_duration_seconds(*uptime);
  for (auto [field, present] : {std::pair{"hostname", figures.hostname.has_value()},
                                {"os", figures.os.has_value()},
                                {"arch", figures.arch.has_value()},
                                {"version", figures.version.has_value()},
                                {"uptime_seconds", figures.uptime_seconds.has_value()},
                                {"cpu_count", figures.cpu_count.has_value()}})
    if (!present)
      figures.absent(field, "SHOW DIAGNOSTICS 的回答中没有这一项", "answer_lacks_figure", {"SHOW DIAGNOSTICS"});

  figures.absent("cpu_usage", "InfluxDB 1.x 不报告处理器使用率", "unreported_cpu_usage", {"InfluxDB 1.x"});
  figures.absent("memory_total", "InfluxDB 1.x 不报告所在机器的内存总量", "unreported_memory_total", {"InfluxDB 1.x"});
  figures.absent("memory_usage", "InfluxDB 1.x 不报告所在机器的内存总量", "unreported_memory_total", {"InfluxDB 1.x"});
  figures.absent("disk_total", "InfluxDB 1.x 不报告磁盘容量", "unreported_disk_total", {"InfluxDB 1.x"});
  figures.absent("disk_usage", "InfluxDB 1.x 不报告磁盘容量", "unreported_disk_total", {"InfluxDB 1.x"});
  if (const auto* runtime = find_series(stats, "runtime"))
    if (auto heap = runtime->number("HeapAlloc")) figures.memory_used = to_count(*heap);
  if (!figures.memory_used)
    figures.absent("memory_used", "SHOW STATS 的回答中没有 runtime HeapAlloc", "answer_lacks_heap", {"SHOW STATS"});

  std::uint64_t shards = 0, databases = 0;
  for (const auto& series : stats) {
    if (series.name == "shard") ++shards;
    if (series.name == "database") ++databases;
  }
  figures.shard_count = shards;
  figures.database_count = databases;
  figures.disk_used = to_count(sum_of(stats, "shard", "diskBytes").value_or(0));
  figures.series_count = to_count(sum_of(stats, "database", "numSeries").value_or(0));
  figures.measurement_count = to_count(sum_of(stats, "database", "numMeasurements").value_or(0));
  if (auto active = sum_of(stats, "queryExecutor", "queriesActive")) figures.active_queries = to_count(*active);

  for (auto [key, name, column] : {std::tuple{"queries", "httpd", "queryReq"},
                                   {"requests", "httpd", "req"},
                                   {"client_errors", "httpd", "clientError"},
                                   {"server_errors", "httpd", "serverError"},
                                   {"bytes_in", "httpd", "writeReqBytes"},
                                   {"bytes_out", "httpd", "queryRespBytes"},
                                   {"points", "write", "pointReq"}})
    if (auto total = sum_of(stats, name, column)) figures.reading.totals[key] = *total;
  if (figures.reading.totals.contains("client_errors") && figures.reading.totals.contains("server_errors"))
    figures.reading.totals["errors"] =
        figures.reading.totals["client_errors"] + figures.reading.totals["server_errors"];

  set_counter_rates(figures, before);
  for (auto [field, present] : {std::pair{"queries_per_second", figures.queries_per_second.has_value()},
                                {"writes_per_second", figures.writes_per_second.has_value()},
                                {"bytes_in_per_second", figures.bytes_in_per_second.has_value()},
                                {"bytes_out_per_second", figures.bytes_out_per_second.has_value()},
                                {"error_rate", figures.error_rate.has_value()},
                                {"active_queries", figures.active_queries.has_value()}})
    if (!present) figures.absent(field, "SHOW STATS 的回答中没有这一计数", "answer_lacks_figure", {"SHOW STATS"});
  return figures;
}

RemoteSystemMetrics prometheus_figures(const std::vector<PrometheusSample>& samples,
                                       const std::optional<CounterReading>& before, utils::UtcTime now) {
  RemoteSystemMetrics figures;
  figures.server_kind = "influxdb2";
  figures.reading.at = now;
  read_build_info(samples, figures);
  figures.absent("hostname", "/metrics 不报告主机名", "unreported_hostname", {"/metrics"});
  if (auto uptime = prometheus_sum(samples, "influxdb_uptime_seconds")) figures.uptime_seconds = to_count(*uptime);
  if (auto heap = prometheus_sum(samples, "go_memstats_heap_alloc_bytes")) figures.memory_used = to_count(*heap);
  figures.absent("memory_total", "/metrics 不报告所在机器的内存总量", "unreported_memory_total", {"/metrics"});
  figures.absent("memory_usage", "/metrics 不报告所在机器的内存总量", "unreported_memory_total", {"/metrics"});
  figures.absent("disk_total", "/metrics 不报告磁盘容量", "unreported_disk_total", {"/metrics"});
  figures.absent("disk_usage", "/metrics 不报告磁盘容量", "unreported_disk_total", {"/metrics"});
  if (auto buckets = prometheus_sum(samples, "influxdb_buckets_total")) figures.database_count = to_count(*buckets);
  if (auto disk = prometheus_sum(samples, "storage_shard_disk_size")) {
    figures.disk_used = to_count(*disk);
    figures.shard_count = prometheus_count(samples, "storage_shard_disk_size");
  }
  if (auto series = prometheus_sum(samples, "storage_bucket_series_num")) figures.series_count = to_count(*series);
  if (auto measurements = prometheus_sum(samples, "storage_bucket_measurement_num"))
    figures.measurement_count = to_count(*measurements);
  if (auto active = prometheus_sum(samples, "qc_executing_active")) figures.active_queries = to_count(*active);
  if (!figures.active_queries)
    figures.absent("active_queries", "服务器尚未执行过查询，/metrics 中还没有查询控制器的指标",
                   "no_query_controller_yet");

  read_counter_totals(samples, figures.reading.totals);

  if (!figures.reading.totals.contains("cpu_seconds"))
    figures.absent("cpu_usage", "/metrics 不报告进程的处理器时间", "unreported_cpu_time", {"/metrics"});
  if (auto busy = counter_rate(figures, before, "cpu_seconds", "cpu_usage")) {
    if (figures.cpu_count && *figures.cpu_count > 0)
      figures.cpu_usage = std::min(*busy / *figures.cpu_count * 100.0, 100.0);
    else
      figures.absent("cpu_usage", "/metrics 不报告处理器数量", "unreported_cpu_count", {"/metrics"});
  }
  set_counter_rates(figures, before);
  mark_unanswered(figures);
  return figures;
}

//! The figures of an InfluxDB 3 server's /metrics: its own process and runtime, not Go's nor 2.x's
//! storage engine.
RemoteSystemMetrics prometheus3_figures(const std::vector<PrometheusSample>& samples,
                                        const std::optional<CounterReading>& before, utils::UtcTime now) {
  RemoteSystemMetrics figures;
  figures.server_kind = "influxdb3";
  figures.reading.at = now;
  for (const auto& sample : samples)
    if (sample.name == "process_start_time_seconds") {
      if (auto version = sample.labels.find("version"); version != sample.labels.end() && !version->second.empty())
        figures.version = version->second;
      const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count() - sample.value;
      if (seconds >= 0) figures.uptime_seconds = to_count(seconds);
      break;
    }
  if (auto resident = prometheus_sum(samples, "jemalloc_memstats_bytes", "stat", "resident"))
    figures.memory_used = to_count(*resident);
  if (auto requests = prometheus_sum(samples, "http_requests_total")) {
    figures.reading.totals["requests"] = *requests + prometheus_sum(samples, "grpc_requests_total").value_or(0);
    figures.reading.totals["errors"] =
        prometheus_sum(samples, "http_requests_total", "status", "client_error").value_or(0) +
        prometheus_sum(samples, "http_requests_total", "status", "server_error").value_or(0) +
        prometheus_sum(samples, "grpc_requests_total", "status", "client_error").value_or(0) +
        prometheus_sum(samples, "grpc_requests_total", "status", "server_error").value_or(0);
  }
  // Every query the server planned, by SQL or InfluxQL, over HTTP or Flight.
  if (auto queries = prometheus_sum(samples, "influxdb_iox_query_log_end2end_duration_seconds_count"))
    figures.reading.totals["queries"] = *queries;
  else if (figures.reading.totals.contains("requests"))
    figures.reading.totals["queries"] = 0;
  if (auto lines = prometheus_sum(samples, "influxdb3_write_lines_total")) figures.reading.totals["points"] = *lines;
  if (auto in = prometheus_sum(samples, "influxdb3_write_bytes_total")) figures.reading.totals["bytes_in"] = *in;
  if (auto out = prometheus_sum(samples, "http_response_body_size_bytes_sum"))
    figures.reading.totals["bytes_out"] =
        *out + prometheus_sum(samples, "grpc_response_body_size_bytes_sum").value_or(0);
  set_counter_rates(figures, before);
  figures.absent("hostname", "/metrics 不报告主机名", "unreported_hostname", {"/metrics"});
  figures.absent("os", "/metrics 不报告操作系统", "unreported_os", {"/metrics"});
  figures.absent("arch", "/metrics 不报告处理器架构", "unreported_arch", {"/metrics"});
  figures.absent("cpu_count", "/metrics 不报告处理器数量", "unreported_cpu_count", {"/metrics"});
  figures.absent("cpu_usage", "/metrics 不报告进程的处理器时间", "unreported_cpu_time", {"/metrics"});
  figures.absent("memory_total", "/metrics 不报告所在机器的内存总量", "unreported_memory_total", {"/metrics"});
  figures.absent("memory_usage", "/metrics 不报告所在机器的内存总量", "unreported_memory_total", {"/metrics"});
  figures.absent("disk_total", "/metrics 不报告磁盘容量", "unreported_disk_total", {"/metrics"});
  figures.absent("disk_usage", "/metrics 不报告磁盘容量", "unreported_disk_total", {"/metrics"});
  figures.absent("disk_used", "/metrics 不报告磁盘用量", "unreported_disk_used", {"/metrics"});
  figures.absent("shard_count", "InfluxDB 3.x 没有分片", "shards_none", {"InfluxDB 3.x"});
  figures.absent("series_count", "InfluxDB 3.x 不列出序列", "series_unlisted", {"InfluxDB 3.x"});
  figures.absent("measurement_count", "/metrics 不报告表的数量", "unreported_table_count", {"/metrics"});
  figures.absent("active_queries", "/metrics 不报告正在执行的查询", "unreported_running_queries", {"/metrics"});
  for (auto [field, present] : {std::pair{"version", figures.version.has_value()},
                                {"uptime_seconds", figures.uptime_seconds.has_value()},
                                {"memory_used", figures.memory_used.has_value()},
                                {"queries_per_second", figures.queries_per_second.has_value()},
                                {"writes_per_second", figures.writes_per_second.has_value()},
                                {"bytes_in_per_second", figures.bytes_in_per_second.has_value()},
                                {"bytes_out_per_second", figures.bytes_out_per_second.has_value()},
                                {"error_rate", figures.error_rate.has_value()}})
    if (!present) figures.absent(field, "/metrics 的回答中没有这一指标", "answer_lacks_figure", {"/metrics"});
  return figures;
}

// -- reading a server -----------------------------------------------------------------------------------

utils::Result<RemoteSystemMetrics> read_influxdb1(const utils::ConnectionConfig& config,
                                                  const std::optional<CounterReading>& before) {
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
  auto now = utils::utc_now();
  auto figures = influxdb1_figures(*diagnostics, *stats, before, now);
  figures.keeps_reading = true;
  return figures;
}

utils::Result<RemoteSystemMetrics> read_prometheus(const utils::ConnectionConfig& config, int generation,
                                                   const std::optional<CounterReading>& before) {
  std::vector<std::pair<std::string, std::string>> headers;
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
    figures.server_kind = generation == 3 ? "influxdb3" : "influxdb2";
    auto reason = fmt::format("服务器不提供 /metrics（状态码: {}）", status_with_reason(fetched->status));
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
  return {.bytes = to_count(bytes), .reason = {}};
}

utils::Result<std::uint64_t> bucket_shard_bytes(const utils::ConnectionConfig& config, const std::string& bucket_id) {
  std::vector<std::pair<std::string, std::string>> headers;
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
  if (!answer) {
    TESSALINE_LOG_WARN("查询 {} 失败: {}", what, answer.error());
    return std::unexpected(answer.error());
  }
  std::vector<TimedFigure> points;
  for (const auto& series : *answer)
    for (std::size_t row = 0; row < series.values.size(); ++row) {
      auto figure = value(series, row);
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
  auto duration = series.number("d", row);
  auto count = series.number("n", row);
  if (!duration || !count || !(*count > 0)) return std::nullopt;
  return *duration / *count / 1e6;
}

}  // namespace

StatisticsHistory influxdb1_statistics_history(const utils::ConnectionConfig& config) {
  const std::string window = R"( WHERE time > now() - 1h GROUP BY time(5m) fill(none))";
  auto heap =
      internal_series(config, R"(SELECT mean("HeapAlloc") AS memory FROM "_internal"."monitor"."runtime")" + window);
  auto queries = internal_series(
      config,
      R"(SELECT spread("queryReqDurationNs") AS d, spread("queryReq") AS n FROM "_internal"."monitor"."httpd")" +
          window);
  auto writes = internal_series(
      config,
      R"(SELECT spread("writeReqDurationNs") AS d, spread("writeReq") AS n FROM "_internal"."monitor"."httpd")" +
          window);
  return StatisticsHistory{
      .memory = figures_of(heap, "memoryUsage",
                           [](const StatSeries& series, std::size_t row) { return series.number("memory", row); }),
      .query_ms = figures_of(queries, "queryExecutionTime", per_request_ms),
      .write_ms = figures_of(writes, "writeLatency", per_request_ms),
  };
}

StatementCounts influxdb1_statement_counts(const utils::ConnectionConfig& config, std::string_view window) {
  std::string duration = is_influxql_duration(window) && window != "INF" ? std::string(window) : std::string("1h");
  auto statement = fmt::format(
      R"(SELECT spread("queryReq") AS q, spread("queryReqDurationNs") AS d, spread("clientError") AS ce, spread("serverError") AS se, spread("req") AS r FROM "_internal"."monitor"."httpd" WHERE time > now() - {} GROUP BY time(1m) fill(none))",
      duration);
  TESSALINE_LOG_DEBUG("执行内部监控查询: {}", statement);
  StatementCounts counts;
  auto answer = internal_series(config, statement);
  if (!answer) {
    TESSALINE_LOG_WARN("内部监控查询 {} 失败: {}", 1, answer.error());
    counts.reason = answer.error().render();
    counts.reason_key = utils::failed_reason("statement_counts_failed", answer.error());
    return counts;
  }
  TESSALINE_LOG_DEBUG("内部监控查询 {} 执行成功", 1);
  for (const auto& series : *answer)
    for (std::size_t row = 0; row < series.values.size(); ++row) {
      auto add = [&](std::optional<double>& sum, const char* column) {
        if (auto value = series.number(column, row)) sum = sum.value_or(0) + *value;
      };
      add(counts.queries, "q");
      add(counts.duration_ns, "d");
      add(counts.requests, "r");
      auto client = series.number("ce", row), server = series.number("se", row);
      if (client || server) counts.errors = counts.errors.value_or(0) + client.value_or(0) + server.value_or(0);
      if (auto minute = series.number("q", row))
        counts.peak_per_minute = std::max(counts.peak_per_minute.value_or(0), *minute);
    }
  if (!counts.queries) {
    counts.reason = std::string(NO_INTERNAL_STORE);
    counts.reason_key = utils::KeyedReason{.key = "internal_store_off"};
  }
  return counts;
}

utils::Result<DataSpan> influxdb1_data_span(const utils::ConnectionConfig& config) {
  TESSALINE_ASSIGN_OR_RETURN(auto shards, internal_series(config, "SHOW SHARDS"));
  DataSpan span;
  auto now = utils::utc_now();
  for (const auto& series : shards)
    for (std::size_t row = 0; row < series.values.size(); ++row) {
      auto start = series.text("start_time", row);
      auto end = series.text("end_time", row);
      if (!start || !end) continue;
      auto from = utils::parse_rfc3339(*start);
      auto to = utils::parse_rfc3339(*end);
      if (!from || !to) continue;
      if (!span.oldest || *from < *span.oldest) span.oldest = *from;
      auto newest = std::min(*to, now);
      if (!span.newest || newest > *span.newest) span.newest = newest;
    }
  return span;
}

}  // namespace tessaline::database::influxdb
