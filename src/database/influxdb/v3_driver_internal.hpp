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
  DriverResult<DriverQueryResult> execute_sql(std::string_view statement, std::string_view database,
                                              const FirstSeriesSink* sink = nullptr) const;

  TESSALINE_INFLUX_DRIVER_OVERRIDES;
  std::optional<DriverResult<void>> remove_table(std::string_view database, std::string_view table) const override;

  InfluxDBV3Driver(ConnectionConfig config, std::string base_url, utils::HttpClient http);

 private:
  DriverResult<std::shared_ptr<FlightSqlClient>> get_flight_client() const;
  //! `database` empty: the connection's database.
  DriverResult<DriverQueryResult> run_sql(std::string statement, std::string_view database = {}) const;
  std::string target_database(std::string_view database) const;
  //! A request to the server's HTTP API at `path`, with the token.
  utils::HttpRequest api_request(utils::HttpMethod method, std::string path) const;
  //! The answer of a request that succeeded; a refused token as an authentication failure, any
  //! other refusal with the server's words under `what` (`key` with `name`).
  DriverResult<utils::HttpResponse> send_api(const utils::HttpRequest& request, std::string_view what,
                                             std::string_view key, std::string_view name) const;

  ConnectionConfig config_;
  DriverInfo info_ = DriverInfo::v3_flight_sql();
  std::string base_url_;
  std::string api_token_;
  utils::HttpClient http_;
  //! The one state of the driver that changes: filled by the first read, emptied by `close`.
  mutable FlightSqlClientSlot flight_client_;
};

}  // namespace tessaline::database::influxdb
