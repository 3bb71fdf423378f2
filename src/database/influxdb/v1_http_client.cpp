#include "database/influxdb/v1_http_client.hpp"

namespace tessaline::database::influxdb {

utils::Result<std::shared_ptr<const InfluxDB1Client>> InfluxDB1Client::create(const utils::ConnectionConfig& config) {
  return std::unexpected(utils::Error("InfluxDB 1.x 直连客户端尚未接入", utils::ErrorKind::Unsupported));
}

}  // namespace tessaline::database::influxdb
