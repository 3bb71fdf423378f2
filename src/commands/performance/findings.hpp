#pragma once
// What the performance view concludes from measured figures: bottleneck findings by fixed
// thresholds, the weighted scores and recommendations of the two reports. Pure functions of their
// inputs, so that every threshold can be checked against a table of fixed figures. A figure that
// could not be measured fires no rule and leaves its share out of a score.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/performance/local_sample.hpp"
#include "commands/performance/server_metrics.hpp"
#include "utils/failure_record.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::commands::performance {

struct PerformanceBottleneck {
  std::string type;
  std::string severity;
  std::string title;
  std::string description;
  std::string impact;
  std::vector<std::string> recommendations;
};

//! "{:.2} {}" in B, KB, MB, GB, TB: 1536 -> "1.50 KB".
std::string size_text(std::uint64_t bytes);

//! The CPU, memory and disk rules on this machine's sample.
std::vector<PerformanceBottleneck> local_bottleneck_rules(const SystemMetrics& sample);
PerformanceBottleneck local_connection_finding();
//! The rules on a server's figures; figures the server does not report fire nothing.
std::vector<PerformanceBottleneck> remote_bottleneck_rules(const RemoteSystemMetrics& figures);
PerformanceBottleneck metrics_unavailable_finding(const std::string& error);
PerformanceBottleneck remote_connection_finding();

//! The finding with a new id, `detected_at` now, duration 0, frequency 1, status "active"; keys in
//! declaration order.
nlohmann::ordered_json bottleneck_json(const PerformanceBottleneck& finding, utils::UtcTime detected_at);

//! Statements this program ran, as the per-source statistics count them.
struct StatementTotals {
  std::uint64_t total = 0;
  std::uint64_t failed = 0;
  double execution_ms = 0;
};

struct RemoteReportInputs {
  utils::UtcTime start{}, end{};
  //! The server's figures, or why they could not be had.
  std::optional<RemoteSystemMetrics> server;
  std::string server_error;
  std::shared_ptr<const utils::Error> server_failure;
  //! Slow-statement records of the connection inside the period.
  std::vector<std::uint64_t> slow_execution_ms;
  StatementTotals statements;
  //! Mean statement time and failure share of the connection's sources at each collector cycle.
  struct TrendPoint {
    utils::UtcTime at{};
    std::optional<double> latency_ms;
    std::optional<double> error_percent;
  };
  std::vector<TrendPoint> trend;
  nlohmann::json bottlenecks = nlohmann::json::array();
};
nlohmann::json remote_performance_report(const RemoteReportInputs& inputs);

struct LocalReportInputs {
  utils::UtcTime start{}, end{};
  SystemMetrics sample;
  //! Bytes per second over all non-loopback interfaces between the last two samples, and what
  //! their links carry at most; absent with reasons when unknown.
  std::optional<double> network_bytes_per_second;
  std::optional<double> network_capacity_bytes_per_second;
  struct Reason {
    std::string text;
    utils::KeyedReason key;
  } network_reason;
  StatementTotals statements;
  //! Statements completed and failed between the first and the last sample of the period.
  std::optional<std::uint64_t> completed_in_period, failed_in_period;
  std::optional<double> period_seconds_sampled;
};
nlohmann::json local_performance_report(const LocalReportInputs& inputs);

}  // namespace tessaline::commands::performance

namespace tessaline::commands::performance {

//! What one connection's server stores, as far as it tells.
struct DatabaseStorageInfo {
  std::string connection_id;
  std::string name;
  std::optional<std::uint64_t> size, measurement_count, series_count, point_count;
  std::optional<utils::UtcTime> oldest_point, newest_point;
  std::map<std::string, std::string> reasons;
  std::map<std::string, utils::KeyedReason> reason_keys;

  //! Sets a figure's reason and its key.
  void give(const std::string& figure, std::string text, utils::KeyedReason key) {
    reasons[figure] = std::move(text);
    reason_keys[figure] = std::move(key);
  }
};

//! 0.9 for a span of up to 7 days, 0.8 to 30, 0.7 to 90, 0.6 to 365, else 0.4.
double span_score(utils::UtcTime oldest, utils::UtcTime newest);

//! The report over the entries: totals of the known sizes, the mean span score of the entries with
//! a span, and the size recommendations.
nlohmann::ordered_json storage_analysis_json(const std::vector<DatabaseStorageInfo>& entries);

}  // namespace tessaline::commands::performance
