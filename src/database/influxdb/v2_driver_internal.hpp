#pragma once
// The class of the InfluxDB 2.x driver, for its own source and for tests of its internals;
// everything else makes one through make_v2_driver (v2_driver.hpp).
#include <atomic>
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

  TESSALINE_INFLUX_DRIVER_OVERRIDES;

  //! The id of the configured organisation: looked up by name first, then taken as an id.
  DriverResult<std::string> resolve_organization_id() const;

  InfluxDBV2Driver(ConnectionConfig config, std::string base_url, utils::HttpClient http);

 private:
  //! A request carrying the token: "Bearer" for a 2.x server, "Token" once the server is known to
  //! be an InfluxDB 1.x, whose 2.x-compatible API takes "user:password" in that scheme only.
  utils::HttpRequest request(utils::HttpMethod method, std::string url) const;
  //! Sends; an InfluxDB 1.x names itself on every answer (X-Influxdb-Version), so a "Bearer"
  //! that one refused is sent once more as "Token", and every later request goes so at once.
  utils::Result<utils::HttpResponse> send(utils::HttpRequest request) const;
  DriverResult<DriverQueryResult> flux(std::string program) const;
  DriverResult<std::vector<std::string>> schema_values(std::string_view call) const;

  ConnectionConfig config_;
  DriverInfo info_ = DriverInfo::v2();
  std::string base_url_;
  std::string api_token_;
  std::string organization_;
  utils::HttpClient http_;
  mutable std::atomic<bool> served_by_v1_ = false;
};

}  // namespace tessaline::database::influxdb
