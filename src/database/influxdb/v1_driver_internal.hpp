#pragma once
// The class of the InfluxDB 1.x driver, for its own source and for tests of its internals;
// everything else makes one through make_v1_driver (v1_driver.hpp).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "database/influxdb/driver.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database::influxdb {

//! The server's id of the statement a run of ours sent `running_for` ago, from SHOW QUERIES: the
//! same text on the same database, the one begun closest after ours; nothing when none is listed.
std::optional<std::uint64_t> own_running_query(const DriverQueryResult& listed, std::string_view statement,
                                               const std::optional<std::string>& database,
                                               std::chrono::nanoseconds running_for);

class InfluxDBV1Driver final : public InfluxDriver {
 public:
  //! Fails with the HTTP library's text when the host or the connection's proxy is refused.
  static DriverResult<std::shared_ptr<const InfluxDBV1Driver>> create(ConnectionConfig config);

  //! base + "/query?q=<statement>" and "&db=<database>" when a database is given (also an empty one).
  std::string build_v1_query_url(std::string_view statement, const std::optional<std::string>& database) const;
  //! A GET of `url`, with Basic credentials whenever the connection has both a user name and a password.
  utils::HttpRequest build_v1_request(std::string url) const;
  const std::string& base_url() const { return base_url_; }

  TESSALINE_INFLUX_DRIVER_OVERRIDES;

  InfluxDBV1Driver(ConnectionConfig config, std::string base_url, utils::HttpClient http);

 private:
  //! A transport failure, or what it means where the server turns out to be an InfluxDB 3.
  utils::Error explained(utils::Error failure) const;
  bool is_v3_server() const;
  static utils::Error through_v1_text();
  //! A Flux program through the 2.x query endpoint; fails with "服务器未启用 Flux 查询 ({}): {}"
  //! where the server has no Flux or has it off.
  DriverResult<DriverQueryResult> flux_query(const DriverQuery& query) const;
  DriverResult<DriverQueryResult> run(std::string statement, std::optional<std::string> database = std::nullopt) const;
  std::optional<utils::BasicCredentials> credentials() const;
  //! KILL QUERY for the statement a run of ours sent at `started`, found in SHOW QUERIES.
  DriverResult<void> kill_own_query(std::string_view statement, const std::optional<std::string>& database,
                                    std::chrono::steady_clock::time_point started) const;

  ConnectionConfig config_;
  DriverInfo info_ = DriverInfo::v1();
  std::string base_url_;
  utils::HttpClient http_;
};

}  // namespace tessaline::database::influxdb
