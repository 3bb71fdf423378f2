#include "database/influxdb/tree_builders.hpp"

#include <fmt/format.h>

namespace tessaline::database::influxdb {

TreeNode make_field_node(std::string field_name, std::string parent_id, std::string field_type) {
  TreeNode node(fmt::format("{}/field_{}", parent_id, field_name), field_name, TreeNodeType::Field);
  node.with_parent(std::move(parent_id))
      .as_leaf()
      .with_metadata("field_type", std::move(field_type))
      .with_metadata("fieldName", field_name);
  return node;
}

std::string connection_database_node_id(std::string_view connection_id, std::string_view database) {
  return fmt::format("{}/db_{}", connection_id, database);
}

std::string connection_measurement_node_id(std::string_view connection_id, std::string_view database,
                                           std::string_view measurement) {
  return fmt::format("{}/measurement_{}_{}", connection_id, database, measurement);
}

std::string tag_node_id(std::string_view parent_id, std::string_view tag) {
  return fmt::format("{}/tag_{}", parent_id, tag);
}

std::optional<std::string> database_of_connection_node_id(std::string_view node_id) {
  auto slash = node_id.rfind('/');
  auto last = slash == std::string_view::npos ? node_id : node_id.substr(slash + 1);
  if (!last.starts_with("db_")) return std::nullopt;
  return std::string(last.substr(3));
}

}  // namespace tessaline::database::influxdb
