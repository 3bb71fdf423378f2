#include "database/influxdb/driver.hpp"

#include "database/influxdb/v1_driver.hpp"
#include "database/influxdb/v2_driver.hpp"
#include "database/influxdb/v3_driver.hpp"

namespace tessaline::database::influxdb {

DriverResult<std::shared_ptr<const InfluxDriver>> create_driver(const ConnectionConfig& config,
                                                                const DriverInfo& detected) {
  switch (detected.kind) {
    case InfluxVersion::V1:
      return make_v1_driver(config);
    case InfluxVersion::V2:
      if (!config.v2_config) return std::unexpected(utils::Error(std::string("缺少 InfluxDB 2.x 配置")));
      return make_v2_driver(config);
    case InfluxVersion::V3:
      if (!detected.supports_flight_sql)
        return std::unexpected(utils::Error(std::string("InfluxDB 3.x 轻量客户端暂未实现")));
      if (!config.v2_config) return std::unexpected(utils::Error(std::string("缺少 InfluxDB 3.x 配置")));
      return make_v3_driver(config);
  }
  return std::unexpected(utils::Error::unsupported("InfluxDB"));
}

}  // namespace tessaline::database::influxdb
