#pragma once
// The class of the InfluxDB 2.x driver, for its own source and for tests of its internals;
// everything else makes one through make_v2_driver (v2_driver.hpp).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "database/influxdb/driver.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database::influxdb {

class InfluxDBV2Driver final : public InfluxDriver {
 public:
  //! Sends nothing; fails with the HTTP library's text when the host or the connection's proxy is refused.
  static DriverResult<std::shared_ptr<const InfluxDBV2Driver>> create(ConnectionConfig config);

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

  //! The id of the configured organisation: looked up by name first, then taken as an id.
  DriverResult<std::string> resolve_organization_id() const;

  InfluxDBV2Driver(ConnectionConfig config, std::string base_url, utils::HttpClient http);

 private:
  utils::HttpRequest request(utils::HttpMethod method, std::string url) const;
  DriverResult<DriverQueryResult> flux(std::string program) const;
  DriverResult<std::vector<std::string>> schema_values(std::string_view call) const;

  ConnectionConfig config_;
  DriverInfo info_ = DriverInfo::v2();
  std::string base_url_;
  std::string api_token_;
  std::string organization_;
  utils::HttpClient http_;
};

}  // namespace tessaline::database::influxdb
