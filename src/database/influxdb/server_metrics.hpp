#pragma once
// An InfluxDB server's own figures: a 1.x server through SHOW DIAGNOSTICS and SHOW STATS (its
// `_internal` figures kept in memory), a 2.x/3.x server through its Prometheus /metrics text; and
// the program's own monitoring server, looked for on the local machine.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/model/query_result.hpp"
#include "database/model/server_figures.hpp"
#include "utils/config.hpp"
#include "utils/error.hpp"
#include "utils/prometheus_text.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::database::influxdb {

// -- the 1.x query endpoint -----------------------------------------------------------------------------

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
utils::Result<QueryResult> parse_internal_monitoring_response(std::string_view text);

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

//! The figures of a 1.x server from its SHOW DIAGNOSTICS and SHOW STATS series; rates against `before`.
RemoteSystemMetrics influxdb1_figures(const std::vector<StatSeries>& diagnostics, const std::vector<StatSeries>& stats,
                                      const std::optional<CounterReading>& before, utils::UtcTime now);
//! The figures of a 2.x/3.x server from its /metrics samples; rates against `before`.
RemoteSystemMetrics prometheus_figures(const std::vector<utils::PrometheusSample>& samples,
                                       const std::optional<CounterReading>& before, utils::UtcTime now);
//! The same for an InfluxDB 3 server's /metrics.
RemoteSystemMetrics prometheus3_figures(const std::vector<utils::PrometheusSample>& samples,
                                        const std::optional<CounterReading>& before, utils::UtcTime now);

//! A 1.x server read through SHOW DIAGNOSTICS and SHOW STATS ("无法获取服务器指标" with the cause).
utils::Result<RemoteSystemMetrics> read_influxdb1(const utils::ConnectionConfig& config,
                                                  const std::optional<CounterReading>& before);
//! A 2.x (`generation` 2) or 3.x server read through /metrics with the connection's token; a server
//! that refuses /metrics gives every figure that refusal as its reason.
utils::Result<RemoteSystemMetrics> read_prometheus(const utils::ConnectionConfig& config, int generation,
                                                   const std::optional<CounterReading>& before);

//! The bytes of one 1.x database's shards (SHOW STATS).
DiskSize influxdb1_database_size(const utils::ConnectionConfig& config, const std::string& database);
//! The bytes the shards of the 2.x bucket of `bucket_id` take, from the server's /metrics.
utils::Result<std::uint64_t> bucket_shard_bytes(const utils::ConnectionConfig& config, const std::string& bucket_id);

// -- a 1.x server's `_internal` statistics ---------------------------------------------------------------

//! The last hour of the heap and of the mean query and write request times, in five-minute steps.
StatisticsHistory influxdb1_statistics_history(const utils::ConnectionConfig& config);
//! The statements answered in `window` (an InfluxQL duration; another text counts the last hour).
StatementCounts influxdb1_statement_counts(const utils::ConnectionConfig& config, std::string_view window);
//! The span of the shards' times, each shard's end taken no later than now.
utils::Result<DataSpan> influxdb1_data_span(const utils::ConnectionConfig& config);

}  // namespace tessaline::database::influxdb
