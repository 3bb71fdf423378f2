#pragma once
// The one interface of the InfluxDB drivers (1.x InfluxQL over HTTP, 2.x Flux, 3.x Flight SQL), the
// records that cross it, and the construction of a connection's driver. A driver is made once per
// connection, never changes, and is shared between tasks; its calls block the calling task.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connections/connection_http.hpp"
#include "database/influxdb/influx_rows.hpp"
#include "database/model/query_result.hpp"
#include "database/model/schema.hpp"
#include "utils/error.hpp"

namespace tessaline::database::influxdb {

//! A driver operation's value, or the error it failed with (its text is rendered by the caller at
//! the edge).
template <class T>
using DriverResult = utils::Result<T>;

enum class InfluxVersion : std::uint8_t { V1 = 1, V2 = 2, V3 = 3 };

enum class QueryLanguage : std::uint8_t { InfluxQL = 0, Flux = 1, SQL = 2 };

struct DriverInfo {
  std::string version;  //!< "1.x"/"2.x"/"3.x" in a driver; the configured or reported text after detection
  bool supports_flux = false;
  bool supports_sql = false;
  bool supports_influxql = false;
  bool supports_flight_sql = false;
  bool supports_write = false;
  bool supports_delete = false;
  InfluxVersion kind = InfluxVersion::V1;

  static DriverInfo v1(std::string version = "1.x") {
    return {std::move(version), false, false, true, false, true, true, InfluxVersion::V1};
  }
  static DriverInfo v2(std::string version = "2.x") {
    return {std::move(version), true, false, true, false, true, true, InfluxVersion::V2};
  }
  //! 3.x reached through its Flight SQL port: the one 3.x result a driver is made for.
  static DriverInfo v3_flight_sql(std::string version = "3.x") {
    return {std::move(version), false, true, true, true, true, false, InfluxVersion::V3};
  }
  //! 3.x known from the configuration or its HTTP API only.
  static DriverInfo v3_http(std::string version) {
    return {std::move(version), false, true, false, false, true, false, InfluxVersion::V3};
  }
};

struct DriverQuery {
  std::optional<std::uint64_t> timeout;  //!< seconds; replaces the connection's request limit
  std::string query;                     //!< as the user wrote it
  std::optional<std::string> database;
  QueryLanguage language = QueryLanguage::InfluxQL;
  //! Where a driver that reads its answer in pieces hands the first series' rows instead of
  //! keeping them (see `FirstSeriesSink`); a driver that cannot keeps them as ever.
  const FirstSeriesSink* sink = nullptr;
};

struct DriverQueryResult {
  std::optional<std::uint64_t> execution_time_ms;
  //! One item per statement, each with every series the server answered (name, tags, columns).
  std::vector<QueryResultItem> results;
  std::uint64_t row_count = 0;  //!< rows of all series

  //! Calls `visit(RowRef)` for every row of every series, in answer order.
  template <class Visit>
  void for_each_row(Visit&& visit) const {
    for (const auto& item : results)
      if (item.series)
        for (const auto& series : *item.series)
          for (auto row : series.values) visit(row);
  }

  //! The rows of every series in answer order, in one set.
  Rows take_rows() && {
    Rows rows;
    bool first = true;
    for (auto& item : results)
      if (item.series)
        for (auto& series : *item.series) {
          if (first) {
            rows = std::move(series.values);
            first = false;
          } else {
            rows.append(series.values);
          }
        }
    return rows;
  }
};

struct MeasurementTag {
  std::string key;
  std::vector<std::string> values;
};

struct MeasurementDescription {
  std::string name;
  std::vector<FieldEntry> fields;
  std::vector<MeasurementTag> tags;
};

struct WriteTarget {
  std::string database;
  std::optional<std::string> retention_policy;
  //! "ns", "us", "ms" or "s"; none: nanoseconds.
  std::optional<std::string> precision = std::nullopt;
  std::optional<std::string> consistency = std::nullopt;
  bool gzip = false;
};

struct RetentionPolicyDefinition {
  std::string name;
  std::string duration;  //!< an InfluxQL duration literal; anything else is refused
  std::optional<std::string> shard_group_duration;
  std::optional<std::uint32_t> replication_factor;
  bool is_default = false;
};

enum class HealthState { Healthy, Degraded, Unhealthy };

struct HealthReport {
  std::string version;  //!< the server's own text where `version_reported`, else the generation ("2.x")
  std::optional<std::string> message;
  HealthState state = HealthState::Unhealthy;
  bool version_reported = false;
};

class InfluxDriver {
 public:
  virtual ~InfluxDriver() = default;

  virtual DriverResult<void> write(std::string_view line_protocol, const WriteTarget& target) const = 0;
  virtual DriverResult<DriverQueryResult> query(const DriverQuery& query) const = 0;
  virtual DriverResult<HealthReport> health_check() const = 0;
  //! The driver's own fixed info, never the server's version.
  virtual const DriverInfo& info() const = 0;
  //! Latency of the test exchange in milliseconds.
  virtual DriverResult<std::uint64_t> test_connection() const = 0;
  virtual DriverResult<void> close() const = 0;
  virtual DriverResult<std::vector<std::string>> list_databases() const = 0;
  virtual DriverResult<std::vector<std::string>> list_measurements(std::string_view database) const = 0;
  virtual DriverResult<MeasurementDescription> describe_measurement(std::string_view database,
                                                                    std::string_view measurement) const = 0;
  virtual DriverResult<void> create_database(std::string_view name) const = 0;
  virtual DriverResult<void> drop_database(std::string_view name) const = 0;
  virtual DriverResult<std::vector<RetentionPolicy>> list_retention_policies(std::string_view database) const = 0;
  virtual DriverResult<void> create_retention_policy(std::string_view database,
                                                     const RetentionPolicyDefinition& policy) const = 0;
  virtual DriverResult<void> drop_retention_policy(std::string_view database, std::string_view policy) const = 0;
  //! Removes a table through the server's own API; nothing where the generation drops it with a statement.
  virtual std::optional<DriverResult<void>> remove_table(std::string_view database, std::string_view table) const {
    (void)database;
    (void)table;
    return std::nullopt;
  }
};

// The declarations of every InfluxDriver call, for the body of a driver class; a call added to the
// interface is then declared in each driver at once. `info()` answers the class's `info_`.
#define TESSALINE_INFLUX_DRIVER_OVERRIDES                                                                            \
  DriverResult<void> write(std::string_view line_protocol, const WriteTarget& target) const override;                \
  DriverResult<DriverQueryResult> query(const DriverQuery& query) const override;                                    \
  DriverResult<HealthReport> health_check() const override;                                                          \
  const DriverInfo& info() const override { return info_; }                                                          \
  DriverResult<std::uint64_t> test_connection() const override;                                                      \
  DriverResult<void> close() const override;                                                                         \
  DriverResult<std::vector<std::string>> list_databases() const override;                                            \
  DriverResult<std::vector<std::string>> list_measurements(std::string_view database) const override;                \
  DriverResult<MeasurementDescription> describe_measurement(std::string_view database, std::string_view measurement) \
      const override;                                                                                                \
  DriverResult<void> create_database(std::string_view name) const override;                                          \
  DriverResult<void> drop_database(std::string_view name) const override;                                            \
  DriverResult<std::vector<RetentionPolicy>> list_retention_policies(std::string_view database) const override;      \
  DriverResult<void> create_retention_policy(std::string_view database, const RetentionPolicyDefinition& policy)     \
      const override;                                                                                                \
  DriverResult<void> drop_retention_policy(std::string_view database, std::string_view policy) const override

//! The driver of the detected generation. A 3.x result that did not come through the Flight SQL
//! port is refused.
DriverResult<std::shared_ptr<const InfluxDriver>> create_driver(const ConnectionConfig& config,
                                                                const DriverInfo& detected);

//! A connection's driver, and whether it was only assumed.
struct ConnectedDriver {
  std::shared_ptr<const InfluxDriver> driver;
  //! The server did not tell its generation (it could not be reached, or no probe knew it): the
  //! driver is the one the configuration points to, and a later successful test detects again.
  bool provisional = false;
};

//! Detects the server's generation and makes its driver; may contact the server. Blocks. Where
//! detection fails, the driver the configuration points to: a version's leading major number, else
//! 2.x with 2.x settings, else 1.x. Fails only where that driver cannot be made either.
DriverResult<ConnectedDriver> connect_driver(const ConnectionConfig& config);

//! A statement as it may be logged: its passwords masked as its own language's lexer reads it.
std::string loggable_statement(std::string_view statement, QueryLanguage language);

}  // namespace tessaline::database::influxdb
