#pragma once
// The class of the InfluxDB 3.x driver, for its own source and for tests of its internals;
// everything else makes one through make_v3_driver (v3_driver.hpp).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "database/influxdb/driver.hpp"
#include "database/influxdb/flight_sql_client.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database::influxdb {

class InfluxDBV3Driver final : public InfluxDriver {
 public:
  //! Sends nothing; fails with the HTTP library's text when the host or the connection's proxy is refused.
  static DriverResult<std::shared_ptr<const InfluxDBV3Driver>> create(ConnectionConfig config);

  //! One statement over Flight SQL against `database`, or the connection's database when empty.
  DriverResult<DriverQueryResult> execute_sql(std::string_view statement, std::string_view database) const;

  DriverResult<void> write(std::string_view line_protocol, const WriteTarget& target) const override;
  DriverResult<DriverQueryResult> query(const DriverQuery& query) const override;
  DriverResult<HealthReport> health_check() const override;
  const DriverInfo& info() const override { return info_; }
  DriverResult<std::uint64_t> test_connection() const override;
  DriverResult<void> close() const override;
  DriverResult<std::vector<std::string>> list_databases() const override;
  DriverResult<std::vector<std::string>> list_measurements(std::string_view database) const override;
  DriverResult<MeasurementDescription> describe_measurement(std::string_view database,
                                                            std::string_view measurement) const override;
  DriverResult<void> create_database(std::string_view name) const override;
  DriverResult<void> drop_database(std::string_view name) const override;
  DriverResult<std::vector<RetentionPolicy>> list_retention_policies(std::string_view database) const override;
  DriverResult<void> create_retention_policy(std::string_view database,
                                             const RetentionPolicyDefinition& policy) const override;
  DriverResult<void> drop_retention_policy(std::string_view database, std::string_view policy) const override;

  InfluxDBV3Driver(ConnectionConfig config, std::string base_url, utils::HttpClient http);

 private:
  DriverResult<std::shared_ptr<FlightSqlClient>> get_flight_client() const;
  DriverResult<DriverQueryResult> run_sql(std::string statement) const;

  ConnectionConfig config_;
  DriverInfo info_ = DriverInfo::v3_flight_sql();
  std::string base_url_;
  std::string api_token_;
  utils::HttpClient http_;
  //! The one state of the driver that changes: filled by the first read, emptied by `close`.
  mutable FlightSqlClientSlot flight_client_;
};

}  // namespace tessaline::database::influxdb
