#pragma once
// Which InfluxDB generation a connection's server is: the configured version when it says, else
// probes of the server in a fixed order. Also the health check that every driver answers with.
#include <expected>
#include <string>

#include "database/influxdb/driver.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database::influxdb {

class InfluxDetector {
 public:
  //! Sends nothing; fails with the HTTP library's text when the host or the proxy is refused.
  static DriverResult<InfluxDetector> create(const ConnectionConfig& config);

  //! The configured version decides without a request when its major number is 1, or 2 or 3 with
  //! `v2Config`; otherwise the probes: with `v2Config` 2.x then 3.x, then 1.x, then 2.x and 3.x.
  DriverResult<DriverInfo> detect() const;

  DriverResult<DriverInfo> probe_v1() const;
  DriverResult<DriverInfo> probe_v2() const;
  DriverResult<DriverInfo> probe_v3() const;

  //! Only `info.kind` is read. A refused status is an Unhealthy report, not a failure.
  static DriverResult<HealthReport> health_check(const ConnectionConfig& config, const DriverInfo& info);

  const std::string& base_url() const { return base_url_; }

 private:
  InfluxDetector(const ConnectionConfig& config, std::string base_url, utils::HttpClient http)
      : config_(&config), base_url_(std::move(base_url)), http_(std::move(http)) {}

  utils::HttpRequest get(std::string path, bool bearer) const;
  //! A 1.x server found for a connection whose only credentials are a 2.x-style token
  //! "user:password": the 2.x road when the server takes the token (1.8 and later do, in the
  //! "Token" scheme), else `found` unchanged.
  DriverInfo through_v1_compatibility(DriverInfo found) const;

  const ConnectionConfig* config_;
  std::string base_url_;
  utils::HttpClient http_;
};

}  // namespace tessaline::database::influxdb
