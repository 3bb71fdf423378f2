#pragma once
// What a connection's own server says about itself: InfluxDB 1.x through SHOW DIAGNOSTICS and
// SHOW STATS (its `_internal` figures kept in memory), InfluxDB 2.x/3.x through their Prometheus
// /metrics text, IoTDB through its SHOW and COUNT statements, an object store through its bucket
// list. Every figure is the server's own, or absent with the reason it cannot be had; rates come
// from the change of the server's counters between two readings.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/model/query_result.hpp"
#include "utils/config.hpp"
#include "utils/error.hpp"
#include "utils/prometheus_text.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services {
class ConnectionService;
}

namespace tessaline::commands::performance {

using utils::PrometheusSample;

// -- InfluxDB 1.x query endpoint -----------------------------------------------------------------------

//! "SHOW DATABASES" -> "SHOW+DATABASES": HTML form encoding (letters, digits and "*-._" kept).
std::string form_encode(std::string_view text);

//! GET /query with q=<statement>&db=_internal on the server of `config` (host, port, ssl; Basic
//! authentication when both user name and password are set), bounded by the config's connection
//! and query time-outs. The body of a 2xx answer, or "请求失败: {}" / "InfluxDB查询失败，状态码: {}".
utils::Result<std::string> run_influx_http_query(const utils::ConnectionConfig& config, std::string_view statement);

//! Where the program's own monitoring server is looked for.
struct MonitoringSettings {
  std::string default_host = "localhost";
  //! Offered to a local instance only when it refused the unauthenticated probe with 401.
  std::optional<std::string> local_username;
  std::optional<std::string> local_password;
  std::uint16_t local_port = 8086;
};
//! TESSALINE_MONITORING_HOST, TESSALINE_LOCAL_INFLUXDB_USERNAME and TESSALINE_LOCAL_INFLUXDB_PASSWORD
//! over the defaults (the local machine, no credentials).
MonitoringSettings monitoring_settings();

//! A local InfluxDB that answers "SHOW DATABASES", else the server of INFLUXDB_HOST/PORT/USERNAME/PASSWORD.
utils::ConnectionConfig internal_monitoring_connection(const MonitoringSettings& settings);
utils::ConnectionConfig internal_monitoring_connection();

//! The rows of every series of an InfluxQL answer in one series "query_result", the columns those
//! of the last series that had some; "解析响应失败: {}" or "InfluxDB查询错误: {}".
utils::Result<::tessaline::database::QueryResult> parse_internal_monitoring_response(std::string_view text);

//! One series of an InfluxQL answer as the server sent it.
struct StatSeries {
  std::string name;
  std::map<std::string, std::string> tags;
  std::vector<std::string> columns;
  std::vector<nlohmann::json> values;
  //! The cell of `column` in row `row`, or nullptr.
  const nlohmann::json* cell(std::string_view column, std::size_t row = 0) const;
  std::optional<double> number(std::string_view column, std::size_t row = 0) const;
  std::optional<std::string> text(std::string_view column, std::size_t row = 0) const;
};
//! Every series of every statement result; the first "error" member fails it.
utils::Result<std::vector<StatSeries>> parse_stat_series(std::string_view text);

//! "1h2m3.5s" -> 3723 (whole seconds); nothing for a text that is not a duration.
std::optional<std::uint64_t> parse_go_duration_seconds(std::string_view text);

// -- figures --------------------------------------------------------------------------------------------

//! The server's running totals at one reading, for the rates of the next.
struct CounterReading {
  utils::UtcTime at{};
  std::map<std::string, double> totals;
};

//! A connection's server as it describes itself. Absent figures have an entry in `reasons`.
struct RemoteSystemMetrics {
  std::string server_kind;  //!< "influxdb1", "influxdb2", "influxdb3", "iotdb", "object-storage"
  std::optional<std::string> hostname, os, arch, version;
  std::optional<std::uint64_t> uptime_seconds;
  std::optional<std::uint32_t> cpu_count;
  std::optional<double> cpu_usage;           //!< percent of the server machine's processors
  std::optional<std::uint64_t> memory_used;  //!< bytes the server process holds
  std::optional<std::uint64_t> memory_total;
  std::optional<double> memory_usage;
  std::optional<std::uint64_t> disk_used;  //!< bytes of the stored data
  std::optional<std::uint64_t> disk_total;
  std::optional<double> disk_usage;
  std::optional<std::uint64_t> database_count, measurement_count, series_count, shard_count;
  std::optional<std::uint64_t> active_queries;
  std::optional<double> queries_per_second;
  std::optional<double> writes_per_second;  //!< points
  std::optional<double> bytes_in_per_second, bytes_out_per_second;
  std::optional<double> error_rate;  //!< failed requests over all between the two readings, 0..1
  std::map<std::string, std::string> reasons;
  CounterReading reading;  //!< the totals read this time

  //! Sets the reason of an absent figure (the first one given stays).
  void absent(const std::string& figure, std::string reason);
};

//! The figures of a 1.x server from its SHOW DIAGNOSTICS and SHOW STATS series; rates against `before`.
RemoteSystemMetrics influxdb1_figures(const std::vector<StatSeries>& diagnostics, const std::vector<StatSeries>& stats,
                                      const std::optional<CounterReading>& before, utils::UtcTime now);
//! The figures of a 2.x/3.x server from its /metrics samples; rates against `before`.
RemoteSystemMetrics prometheus_figures(const std::vector<PrometheusSample>& samples,
                                       const std::optional<CounterReading>& before, utils::UtcTime now);

//! The figures as JSON: the figures by their keys (null when absent) and "reasons".
nlohmann::ordered_json server_figures_json(const RemoteSystemMetrics& figures);

//! Reads the server of a stored, open connection with the connection's own credentials. Fails with
//! "连接不存在: {}" (nothing stored), "获取连接失败: {}" (not open) or "无法获取服务器指标: {}" (the
//! server did not answer).
utils::Result<RemoteSystemMetrics> get_remote_system_metrics(services::ConnectionService& service,
                                                             std::string_view connection_id);

//! "11.78 KB" -> 12062, "641 B" -> 641 (units of 1024); nothing for "Unknown" or an empty text.
std::optional<std::uint64_t> parse_size_text(std::string_view text);

//! The TsFile bytes of each IoTDB database, summed over its data regions (SHOW REGIONS).
utils::Result<std::map<std::string, std::uint64_t>> iotdb_region_sizes(services::ConnectionService& service,
                                                                       std::string_view connection_id);

//! The bytes the shards of one 2.x bucket take, from the server's /metrics (the bucket found by
//! name, within `organization` when one is given).
utils::Result<std::uint64_t> influxdb2_bucket_size(services::ConnectionService& service, std::string_view connection_id,
                                                   const std::string& bucket,
                                                   const std::optional<std::string>& organization);

//! What a server says one database takes on disk: the bytes, or why there is no such figure.
struct DiskSize {
  std::optional<std::uint64_t> bytes;
  std::string reason;  //!< set when `bytes` is absent
};

//! The bytes of one database of an open connection as the server reports them: a 1.x database's
//! shards (SHOW STATS), a 2.x bucket's shards (/metrics; `database` is the bucket's name, or
//! "bucket:{organization}/{bucket}"), an IoTDB database's data regions. Never estimated.
DiskSize database_disk_size(services::ConnectionService& service, std::string_view connection_id,
                            const std::string& database);

//! The statements of `_internal` for a 1.x connection (time series), through its own credentials;
//! nullptr config when the connection is not an open 1.x one.
std::optional<utils::ConnectionConfig> influxdb1_config_of(services::ConnectionService& service,
                                                           std::string_view connection_id);

}  // namespace tessaline::commands::performance
