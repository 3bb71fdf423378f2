#pragma once
// The schema listings and data-source tree of an InfluxDB connection, built on its driver.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/influxdb/driver.hpp"
#include "database/model/schema.hpp"
#include "database/model/tree_node.hpp"

namespace tessaline::database::influxdb {

DriverResult<std::vector<TagInfo>> tag_keys(const InfluxDriver& driver, std::string_view database,
                                            std::string_view measurement);
DriverResult<std::vector<FieldInfo>> field_keys(const InfluxDriver& driver, std::string_view database,
                                                std::string_view measurement);
//! `node_type` is a wire name ("connection", "database", "measurement", ...), compared exactly.
//! Unusable identifiers or metadata give no children, never a failure.
DriverResult<std::vector<TreeNode>> tree_children(const InfluxDriver& driver, std::string_view connection_id,
                                                  std::string_view parent_node_id, std::string_view node_type,
                                                  const std::optional<nlohmann::json>& metadata);

}  // namespace tessaline::database::influxdb
