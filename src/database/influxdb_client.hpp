#pragma once
// The client of one InfluxDB connection of any generation: the connection's record and the driver
// that detection chose, with the schema listings and tree children built on that driver.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/influxdb/driver.hpp"
#include "database/model/schema.hpp"
#include "database/model/tree_node.hpp"

namespace tessaline::database {

class UnifiedInfluxClient {
 public:
  //! Detects the server's generation and makes its driver; may contact the server. Blocks.
  static influxdb::DriverResult<UnifiedInfluxClient> create(ConnectionConfig config);

  influxdb::DriverResult<std::vector<std::string>> get_databases() const;
  influxdb::DriverResult<std::vector<std::string>> get_measurements(std::string_view database) const;
  influxdb::DriverResult<std::vector<TagInfo>> get_tag_keys(std::string_view database,
                                                            std::string_view measurement) const;
  influxdb::DriverResult<std::vector<FieldInfo>> get_field_keys(std::string_view database,
                                                                std::string_view measurement) const;
  //! `node_type` is a wire name ("connection", "database", "measurement", ...), compared exactly.
  //! Unusable identifiers or metadata give no children, never a failure.
  influxdb::DriverResult<std::vector<TreeNode>> get_tree_children(std::string_view parent_node_id,
                                                                  std::string_view node_type,
                                                                  const std::optional<nlohmann::json>& metadata) const;
  influxdb::DriverResult<BucketInfo> get_bucket_info(std::string_view bucket) const;

  const ConnectionConfig& config() const { return config_; }
  const std::shared_ptr<const influxdb::InfluxDriver>& driver() const { return driver_; }

 private:
  UnifiedInfluxClient(ConnectionConfig config, std::shared_ptr<const influxdb::InfluxDriver> driver)
      : config_(std::move(config)), driver_(std::move(driver)) {}

  ConnectionConfig config_;
  std::shared_ptr<const influxdb::InfluxDriver> driver_;
};

}  // namespace tessaline::database
