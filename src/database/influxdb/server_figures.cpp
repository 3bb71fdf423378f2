/*
 * Turns the parsed answers of an InfluxDB server into one set of figures, and records a reason for
 * figures it cannot give. There is one entry point per server kind, and none of them does any I/O:
 * the samples, the earlier counter reading and the current time all come in as arguments. Each
 * collects the running counters into `reading.totals`, derives per-second rates by comparing those
 * totals with the earlier reading, and then names a reason for fields still unset. The totals must
 * be complete before the rates are taken, and the rates before the unset fields are checked. The
 * returned `reading` can serve as `before` for the next call.
 */
#include "database/influxdb/server_metrics.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

// The figures of a server taken from its answers: SHOW DIAGNOSTICS and SHOW STATS of a 1.x server,
// the /metrics samples of a 2.x or 3.x one, with rates against the reading before.
namespace tessaline::database::influxdb {

using utils::prometheus_count;
using utils::prometheus_sum;
using utils::PrometheusSample;

namespace {

constexpr std::string_view FIRST_READING = "首次读取服务器计数，速率从下一次读取起给出";
constexpr std::string_view COUNTER_RESET = "服务器计数已回退（服务器可能已重启），速率从下一次读取起给出";

//! The change of `name` per second since `before`; the reason goes to `figure` when there is none.
std::optional<double> counter_rate(RemoteSystemMetrics& figures, const std::optional<CounterReading>& before,
                                   const std::string& name, const std::string& figure) {
  // A total this answer did not contain gives no rate and records no reason here. The entry points
  // cover that case afterwards, when they go through the fields still unset.
  auto now_total = figures.reading.totals.find(name);
  if (now_total == figures.reading.totals.end()) return std::nullopt;
  if (!before) {
    figures.absent(figure, std::string(FIRST_READING), "first_reading");
    return std::nullopt;
  }
  // The interval is measured between the times stored in the two readings, not from when this
  // function runs, so both readings must carry the time their totals were taken.
  auto old_total = before->totals.find(name);
  double seconds = std::chrono::duration<double>(figures.reading.at - before->at).count();
  // A counter that the earlier reading lacks has nothing to be compared with, so it is treated
  // like a first reading. The negated comparison also catches a zero or negative interval, for
  // instance after the clock was set back, before it can reach the division.
  if (old_total == before->totals.end() || !(seconds > 0)) {
    figures.absent(figure, std::string(FIRST_READING), "first_reading");
    return std::nullopt;
  }
  if (seconds < 1.0) {
    // Counters of readings a few milliseconds apart give no rate worth showing.
    figures.absent(figure, "两次读取相隔不足一秒", "readings_too_close");
    return std::nullopt;
  }
  // These totals only grow while a server runs, so a smaller value means counting began again, and
  // a difference would come out negative. Equal totals pass this check and give a rate of 0.
  if (now_total->second < old_total->second) {
    figures.absent(figure, std::string(COUNTER_RESET), "counter_reset");
    return std::nullopt;
  }
  // With 1200 in the earlier reading, 1500 now and 60 seconds between them, the rate is 300 / 60 =
  // 5 per second.
  return (now_total->second - old_total->second) / seconds;
}

//! Failed over all requests between the readings.
void set_error_rate(RemoteSystemMetrics& figures, const std::optional<CounterReading>& before,
                    const std::string& failed, const std::string& all) {
  // Both rates cover the same interval, so the seconds cancel out in the quotient. Each call files
  // its reason under "error_rate", since a missing half leaves the whole figure unknown.
  auto failed_rate = counter_rate(figures, before, failed, "error_rate");
  auto all_rate = counter_rate(figures, before, all, "error_rate");
  if (!failed_rate || !all_rate) return;
  // An interval without requests has no share of failures, and dividing by its zero rate would not
  // give a usable number.
  if (!(*all_rate > 0)) {
    figures.absent("error_rate", "两次读取之间服务器没有收到请求", "no_requests_between");
    return;
  }
  // The result is a fraction, not a percentage: 2 failures per second out of 40 requests per
  // second give 0.05. The cap holds it at 1.0 when the failure counter grew by more than the
  // request counter.
  figures.error_rate = std::min(*failed_rate / *all_rate, 1.0);
}

// Returns the first series of that name, as a pointer into the caller's vector. It stays valid
// only while that vector is alive and unchanged; null means no series has the name.
const StatSeries* find_series(const std::vector<StatSeries>& all, std::string_view name) {
  for (const auto& series : all)
    if (series.name == name) return &series;
  return nullptr;
}

//! The column summed over every series of that name (every bind address of httpd, every shard).
std::optional<double> sum_of(const std::vector<StatSeries>& all, std::string_view name, std::string_view column) {
  // The sum stays empty until a numeric cell turns up, so callers can tell a column the server did
  // not report from one that adds up to 0.
  std::optional<double> sum;
  for (const auto& series : all)
    if (series.name == name)
      if (auto value = series.number(column)) sum = sum.value_or(0) + *value;
  return sum;
}

//! The rates of the totals every reader keeps: queries, points written, bytes in and out, errors.
void set_counter_rates(RemoteSystemMetrics& figures, const std::optional<CounterReading>& before) {
  // The names looked up here are the keys the entry points write into `reading.totals`. A key
  // spelled differently on either side would leave its rate unset without any compile error.
  figures.queries_per_second = counter_rate(figures, before, "queries", "queries_per_second");
  figures.writes_per_second = counter_rate(figures, before, "points", "writes_per_second");
  figures.bytes_in_per_second = counter_rate(figures, before, "bytes_in", "bytes_in_per_second");
  figures.bytes_out_per_second = counter_rate(figures, before, "bytes_out", "bytes_out_per_second");
  set_error_rate(figures, before, "errors", "requests");
}

//! The version, system and processor count an InfluxDB 2 server labels its build information with.
void read_build_info(const std::vector<PrometheusSample>& samples, RemoteSystemMetrics& figures) {
  // Only the first influxdb_info sample is read; the loop stops after it. Without such a sample
  // all four fields stay unset.
  for (const auto& sample : samples)
    if (sample.name == "influxdb_info") {
      auto label = [&](const char* key) -> std::optional<std::string> {
        auto found = sample.labels.find(key);
        // An empty label counts as missing, so the figure is later reported as unknown instead of
        // being shown as blank text.
        if (found == sample.labels.end() || found->second.empty()) return std::nullopt;
        return found->second;
      };
      figures.version = label("version");
      figures.os = label("os");
      figures.arch = label("arch");
      if (auto cpus = label("cpus"); cpus) {
        unsigned count = 0;
        auto [end, error] = std::from_chars(cpus->data(), cpus->data() + cpus->size(), count);
        // The whole label has to be a number that fits: "8" sets 8, while "8x" or a value too
        // large for the type leaves the count unset.
        if (error == std::errc() && end == cpus->data() + cpus->size()) figures.cpu_count = count;
      }
      break;
    }
}

//! The counters an InfluxDB 2 server's rates are taken from, as they stand now.
void read_counter_totals(const std::vector<PrometheusSample>& samples, decltype(CounterReading::totals)& totals) {
  // A total is stored only when its samples exist, because counter_rate tells a counter the server
  // lacks from one standing at 0 by whether the key is present.
  if (auto cpu = prometheus_sum(samples, "process_cpu_seconds_total")) totals["cpu_seconds"] = *cpu;
  if (auto requests = prometheus_sum(samples, "http_api_requests_total")) {
    totals["requests"] = *requests;
    // A server that has not answered a query yet has no sample for the query path: none so far.
    totals["queries"] = prometheus_sum(samples, "http_api_requests_total", "path", "/api/v2/query").value_or(0);
    // Once there are request samples, a status class without any counts as no failures so far.
    // Without this default, the error rate of a server that has never failed a request would stay
    // unknown.
    totals["errors"] = prometheus_sum(samples, "http_api_requests_total", "status", "4").value_or(0) +
                       prometheus_sum(samples, "http_api_requests_total", "status", "5").value_or(0);
  }
  if (auto points = prometheus_sum(samples, "storage_writer_ok_points_sum")) totals["points"] = *points;
  if (auto in = prometheus_sum(samples, "http_write_request_bytes")) totals["bytes_in"] = *in;
  // Either half is enough for a total. A server that has answered writes but no queries yet still
  // gets its outgoing bytes, with the missing half taken as 0.
  auto query_out = prometheus_sum(samples, "http_query_response_bytes");
  auto write_out = prometheus_sum(samples, "http_write_response_bytes");
  if (query_out || write_out) totals["bytes_out"] = query_out.value_or(0) + write_out.value_or(0);
}

//! Every InfluxDB 2 figure still unknown is one its /metrics answer lacked.
void mark_unanswered(RemoteSystemMetrics& figures) {
  // The presence flags are evaluated when this list is built, so the function has to run after all
  // fields are set. The first entry spells out std::pair because the element type is deduced from
  // it; the braced entries below follow that type.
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

// The diagnostics supply the identity of the server and its uptime, the stats supply the present
// values and the counters. `before` is used for the rates alone, so a first call without it still
// gives all the other figures.
RemoteSystemMetrics influxdb1_figures(const std::vector<StatSeries>& diagnostics, const std::vector<StatSeries>& stats,
                                      const std::optional<CounterReading>& before, utils::UtcTime now) {
  RemoteSystemMetrics figures;
  figures.server_kind = "influxdb1";
  figures.reading.at = now;
  if (const auto* network = find_series(diagnostics, "network")) figures.hostname = network->text("hostname");
  if (const auto* runtime = find_series(diagnostics, "runtime")) {
    figures.os = runtime->text("GOOS");
    figures.arch = runtime->text("GOARCH");
    // The clamp comes before the cast because converting a double outside the target's range is
    // undefined in C++. GOMAXPROCS is the number of threads Go lets run at once, taken here as the
    // processor count.
    if (auto processors = runtime->number("GOMAXPROCS"))
      figures.cpu_count = static_cast<std::uint32_t>(std::clamp(*processors, 0.0, 4294967295.0));
  }
  if (const auto* build = find_series(diagnostics, "build")) figures.version = build->text("Version");
  // The uptime arrives as a Go duration: "1h2m3.5s" becomes 3600 + 120 + 3.5, cut to 3723 seconds.
  // Text that cannot be parsed leaves the field unset, and the list below then reports it.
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

  // These five fields have no source in either answer, so their reasons are recorded
  // unconditionally. The two usage figures share the reason key of the total they would have to be
  // divided by.
  figures.absent("cpu_usage", "InfluxDB 1.x 不报告处理器使用率", "unreported_cpu_usage", {"InfluxDB 1.x"});
  figures.absent("memory_total", "InfluxDB 1.x 不报告所在机器的内存总量", "unreported_memory_total", {"InfluxDB 1.x"});
  figures.absent("memory_usage", "InfluxDB 1.x 不报告所在机器的内存总量", "unreported_memory_total", {"InfluxDB 1.x"});
  figures.absent("disk_total", "InfluxDB 1.x 不报告磁盘容量", "unreported_disk_total", {"InfluxDB 1.x"});
  figures.absent("disk_usage", "InfluxDB 1.x 不报告磁盘容量", "unreported_disk_total", {"InfluxDB 1.x"});
  // HeapAlloc is the bytes of heap objects the Go runtime has allocated, so this figure describes
  // the server process's heap and not the memory of its machine.
  if (const auto* runtime = find_series(stats, "runtime"))
    if (auto heap = runtime->number("HeapAlloc")) figures.memory_used = to_count(*heap);
  if (!figures.memory_used)
    figures.absent("memory_used", "SHOW STATS 的回答中没有 runtime HeapAlloc", "answer_lacks_heap", {"SHOW STATS"});

  // SHOW STATS gives one series per shard and one per database, so counting series by name counts
  // the things themselves.
  std::uint64_t shards = 0, databases = 0;
  for (const auto& series : stats) {
    if (series.name == "shard") ++shards;
    if (series.name == "database") ++databases;
  }
  figures.shard_count = shards;
  figures.database_count = databases;
  // The disk, series and measurement sums fall back to 0 and are always set. Active queries below
  // have no such fallback, so a missing column is reported as unknown.
  figures.disk_used = to_count(sum_of(stats, "shard", "diskBytes").value_or(0));
  figures.series_count = to_count(sum_of(stats, "database", "numSeries").value_or(0));
  figures.measurement_count = to_count(sum_of(stats, "database", "numMeasurements").value_or(0));
  if (auto active = sum_of(stats, "queryExecutor", "queriesActive")) figures.active_queries = to_count(*active);

  // Each entry holds the key in `reading.totals`, the series name and the column. Keys whose sum
  // is empty are left out, so counter_rate sees them as not reported.
  for (auto [key, name, column] : {std::tuple{"queries", "httpd", "queryReq"},
                                   {"requests", "httpd", "req"},
                                   {"client_errors", "httpd", "clientError"},
                                   {"server_errors", "httpd", "serverError"},
                                   {"bytes_in", "httpd", "writeReqBytes"},
                                   {"bytes_out", "httpd", "queryRespBytes"},
                                   {"points", "write", "pointReq"}})
    if (auto total = sum_of(stats, name, column)) figures.reading.totals[key] = *total;
  // Both parts must be present, since one alone would understate the errors. The check also has to
  // come before the subscripts, because operator[] on a standard map adds a missing key with the
  // value 0.
  if (figures.reading.totals.contains("client_errors") && figures.reading.totals.contains("server_errors"))
    figures.reading.totals["errors"] =
        figures.reading.totals["client_errors"] + figures.reading.totals["server_errors"];

  set_counter_rates(figures, before);
  // This runs after the rates because it looks at what is still unset by then.
  for (auto [field, present] : {std::pair{"queries_per_second", figures.queries_per_second.has_value()},
                                {"writes_per_second", figures.writes_per_second.has_value()},
                                {"bytes_in_per_second", figures.bytes_in_per_second.has_value()},
                                {"bytes_out_per_second", figures.bytes_out_per_second.has_value()},
                                {"error_rate", figures.error_rate.has_value()},
                                {"active_queries", figures.active_queries.has_value()}})
    if (!present) figures.absent(field, "SHOW STATS 的回答中没有这一计数", "answer_lacks_figure", {"SHOW STATS"});
  return figures;
}

// An empty sample list is valid input: read_prometheus passes one when the server refuses
// /metrics, to get a set of figures with no values in it.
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
  // The metric has one sample per shard, so the sum of the values is the disk use and the number
  // of samples is the shard count. Setting both under one check keeps a missing metric from
  // reading as zero shards.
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
  // CPU seconds spent per second of real time is the number of processors kept busy. With 30 CPU
  // seconds over a 60 second interval that is 0.5, which on 4 processors gives 0.5 / 4 * 100 =
  // 12.5 percent.
  if (auto busy = counter_rate(figures, before, "cpu_seconds", "cpu_usage")) {
    // The count comes from a label and may be unset or 0, and neither can be divided by. The cap
    // at 100 absorbs small timing differences between the server's counter and the local clock.
    if (figures.cpu_count && *figures.cpu_count > 0)
      figures.cpu_usage = std::min(*busy / *figures.cpu_count * 100.0, 100.0);
    else
      figures.absent("cpu_usage", "/metrics 不报告处理器数量", "unreported_cpu_count", {"/metrics"});
  }
  set_counter_rates(figures, before);
  // Has to stay last, after the counter rates and the CPU figure, or fields that are filled later
  // would be listed as missing from the answer.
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
      // Uptime is the local time minus the start time the server reports, both in seconds since
      // the Unix epoch, so it relies on the two clocks agreeing. A start 600 seconds ago gives
      // 600.
      const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count() - sample.value;
      // A server clock running ahead can make the difference negative. The uptime then stays
      // unset, because it is stored as an unsigned count.
      if (seconds >= 0) figures.uptime_seconds = to_count(seconds);
      break;
    }
  if (auto resident = prometheus_sum(samples, "jemalloc_memstats_bytes", "stat", "resident"))
    figures.memory_used = to_count(*resident);
  // HTTP requests decide whether there is a total at all; gRPC requests are added when present.
  // Failures are summed over the same two protocols, so that the error rate compares like with
  // like.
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
  // Written lines fill the "points" total, so writes_per_second means lines per second for this
  // server kind.
  if (auto lines = prometheus_sum(samples, "influxdb3_write_lines_total")) figures.reading.totals["points"] = *lines;
  if (auto in = prometheus_sum(samples, "influxdb3_write_bytes_total")) figures.reading.totals["bytes_in"] = *in;
  // No label narrows this sum, so it covers all responses the metric counts, while the 2.x reader
  // adds up query and write responses separately.
  if (auto out = prometheus_sum(samples, "http_response_body_size_bytes_sum"))
    figures.reading.totals["bytes_out"] =
        *out + prometheus_sum(samples, "grpc_response_body_size_bytes_sum").value_or(0);
  set_counter_rates(figures, before);
  // The fields from here to active_queries have no source among the samples read above, so their
  // reasons do not depend on the answer.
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

}  // namespace tessaline::database::influxdb
