#include "database/influxdb/driver.hpp"

#include "database/influxdb/v1_driver.hpp"
#include "database/influxdb/v2_driver.hpp"
#include "database/influxdb/v3_driver.hpp"

namespace tessaline::database::influxdb {

namespace {

template <class Driver>
DriverResult<std::shared_ptr<const InfluxDriver>> make(const ConnectionConfig& config) {
  auto driver = Driver::create(config);
  if (!driver) return std::unexpected(std::move(driver).error());
  return std::shared_ptr<const InfluxDriver>(std::move(*driver));
}

}  // namespace

DriverResult<std::shared_ptr<const InfluxDriver>> create_driver(const ConnectionConfig& config,
                                                                const DriverInfo& detected) {
  switch (detected.kind) {
    case InfluxVersion::V1:
      return make<InfluxDBV1Driver>(config);
    case InfluxVersion::V2:
      if (!config.v2_config) return std::unexpected(utils::Error(std::string("缺少 InfluxDB 2.x 配置")));
      return make<InfluxDBV2Driver>(config);
    case InfluxVersion::V3:
      // Every 3.x, configured or found by any probe, serves Flight SQL on its own HTTP port.
      if (!config.v2_config) return std::unexpected(utils::Error(std::string("缺少 InfluxDB 3.x 配置")));
      return make<InfluxDBV3Driver>(config);
  }
  return std::unexpected(utils::Error::unsupported("InfluxDB"));
}

}  // namespace tessaline::database::influxdb
