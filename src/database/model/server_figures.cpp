/*
 * Keeps the books on figures a server could not give: a reason text and its key sit in two maps
 * under the same figure name, and are added and erased together. The first reason recorded for a
 * figure wins, so a specific cause has to be recorded before absent_all_but fills in the general
 * one. None of this touches the figures' own values.
 */
#include "database/model/server_figures.hpp"

#include <algorithm>
#include <cstdint>

namespace tessaline::database {

// The size must match the header's declaration; fewer names than 23 would leave null pointers that
// absent_all_but then reads as strings.
const char* const SERVER_FIGURES[23] = {"hostname",
                                        "os",
                                        "arch",
                                        "version",
                                        "uptime_seconds",
                                        "cpu_count",
                                        "cpu_usage",
                                        "memory_used",
                                        "memory_total",
                                        "memory_usage",
                                        "disk_used",
                                        "disk_total",
                                        "disk_usage",
                                        "database_count",
                                        "measurement_count",
                                        "series_count",
                                        "shard_count",
                                        "active_queries",
                                        "queries_per_second",
                                        "writes_per_second",
                                        "bytes_in_per_second",
                                        "bytes_out_per_second",
                                        "error_rate"};

void RemoteSystemMetrics::absent(const std::string& figure, std::string reason, std::string key,
                                 std::vector<std::string> args) {
  // emplace leaves an existing entry alone and reports false, so the key is written only along
  // with its own text.
  if (reasons.emplace(figure, std::move(reason)).second)
    reason_keys[figure] = utils::KeyedReason{.key = std::move(key), .args = std::move(args)};
}

void RemoteSystemMetrics::absent_failed(const std::string& figure, std::string key, const utils::Error& failure) {
  if (reasons.emplace(figure, failure.render()).second)
    reason_keys[figure] = utils::failed_reason(std::move(key), failure);
}

void RemoteSystemMetrics::present(const std::string& figure) {
  reasons.erase(figure);
  reason_keys.erase(figure);
}

void absent_all_but(RemoteSystemMetrics& figures, const std::vector<std::string>& measured, const std::string& reason,
                    const std::string& key, const std::vector<std::string>& args) {
  // Names match by exact spelling, and a measured name that is not in the list is ignored.
  for (const char* figure : SERVER_FIGURES)
    if (std::find(measured.begin(), measured.end(), figure) == measured.end())
      figures.absent(figure, reason, key, args);
}

std::uint64_t to_count(double value) {
  // Written as a negation so that NaN, which fails every comparison, gives 0 as negatives do.
  if (!(value > 0)) return 0;
  // As a double this literal rounds to 2^64; casting that or more, infinity included, would be
  // undefined.
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  // The fraction is cut off: 3.9 gives 3, 0.5 gives 0.
  return static_cast<std::uint64_t>(value);
}

}  // namespace tessaline::database
