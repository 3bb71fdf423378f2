#pragma once
// What a connection's own server says about itself. Every figure is the server's own, or absent
// with the reason it cannot be had; rates come from the change of the server's counters between
// two readings.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/error.hpp"
#include "utils/failure_record.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::database {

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
  //! The key of each reason in `reasons`, for the page to word it.
  std::map<std::string, utils::KeyedReason> reason_keys;
  CounterReading reading;  //!< the totals read this time
  //! Whether `reading` is kept as the base of the next reading's rates.
  bool keeps_reading = false;

  //! Sets the reason of an absent figure and its key (the first one given stays).
  void absent(const std::string& figure, std::string reason, std::string key, std::vector<std::string> args = {});
  //! The failure that kept a figure from being read, as its reason.
  void absent_failed(const std::string& figure, std::string key, const utils::Error& failure);
  //! Drops a figure's reason once the figure is had after all.
  void present(const std::string& figure);
};

//! Every figure's key, in the order the answer lists them.
extern const char* const SERVER_FIGURES[23];

//! Gives `reason` and its key to every figure not in `measured`.
void absent_all_but(RemoteSystemMetrics& figures, const std::vector<std::string>& measured, const std::string& reason,
                    const std::string& key, const std::vector<std::string>& args = {});

//! A server's figure as a count: 0 below one, saturated at the top.
std::uint64_t to_count(double value);

//! What a server says one database takes on disk: the bytes, or why there is no such figure.
struct DiskSize {
  std::optional<std::uint64_t> bytes;
  std::string reason;  //!< set when `bytes` is absent
  //! The page's key of `reason`, and the server's failure it comes from when it does.
  std::string reason_key{};
  std::shared_ptr<const utils::Error> reason_failure{};

  //! `reason`'s key as the page words it; an empty key where `reason` has none.
  utils::KeyedReason keyed_reason() const { return {.key = reason_key, .args = {}, .failure = reason_failure}; }
};

//! What the server tells of one database: its measurements (devices, buckets) and its bytes.
struct DatabaseFigures {
  std::optional<std::uint64_t> size, tables;
  std::optional<std::string> error;
  //! The failure `error` tells, for its record.
  std::shared_ptr<const utils::Error> failure{};
  //! Why the kind has no size figure at all, whatever the server answered, and its key.
  std::optional<std::string> size_reason;
  std::optional<utils::KeyedReason> size_reason_key{};
};

//! One figure of a server's own statistics at one time.
struct TimedFigure {
  std::string timestamp;
  double value = 0;
};

//! The last hour of a server's own statistics in five-minute steps: each series, or why there is none.
struct StatisticsHistory {
  utils::Result<std::vector<TimedFigure>> memory;    //!< bytes the server's heap holds
  utils::Result<std::vector<TimedFigure>> query_ms;  //!< mean time per query request
  utils::Result<std::vector<TimedFigure>> write_ms;  //!< mean time per write request
};

//! The statements a server answered in a window, summed from the growth of its counters per minute.
struct StatementCounts {
  std::optional<double> queries, duration_ns, errors, requests;
  std::optional<double> peak_per_minute;  //!< the most queries of one minute
  //! Why there are no counts: the server's failure, or the statistics it does not keep; and its key.
  std::optional<std::string> reason;
  std::optional<utils::KeyedReason> reason_key{};
};

//! The time the stored data spans, from the server's shards; nothing while it has none.
struct DataSpan {
  std::optional<utils::UtcTime> oldest, newest;
};

}  // namespace tessaline::database
