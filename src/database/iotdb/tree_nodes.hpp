#pragma once
// The nodes of an IoTDB connection's data-source tree: which of the server's lists each node kind's
// children come from, and node ids that read back to the paths they stand for.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/model/tree_node.hpp"
#include "utils/error.hpp"

namespace tessaline::database::iotdb {

//! A device path as a tree node id that no other path shares and that reads back to the path:
//! "." becomes "_", and "_" and "%" are escaped ("root.sg1.d1" gives "root_sg1_d1").
std::string iotdb_device_node_id(std::string_view path);
//! The path back from such an id.
std::string iotdb_device_path_from_node_id(std::string_view id);

//! The device part of a timeseries path: root.sg.s1 gives root.sg, root.sg.d1.s1 gives root.sg.d1;
//! empty when the path is too short.
std::string extract_device_path(std::string_view timeseries_path);

//! The names of the system information's items, in the tree's order.
std::vector<std::string> system_info_names();

//! One item of the version information: the program's word before the server's value.
struct VersionItem {
  std::string name;
  std::string_view label_key;
  std::string value;
};

using Listing = utils::Result<std::vector<std::string>>;

//! The server's lists a node's children are built from; only the opened node's list is asked.
struct TreeListings {
  std::function<Listing()> storage_groups;
  std::function<Listing(std::string_view storage_group)> devices;
  std::function<Listing(std::string_view device_path)> timeseries;
  std::function<Listing()> functions;
  std::function<Listing()> triggers;
  std::function<Listing()> schema_templates;
  std::function<utils::Result<std::vector<VersionItem>>()> version_items;
};

//! The children of the node `parent_node_id` of type `node_type`; none for a type that has none.
utils::Result<std::vector<TreeNode>> tree_children(const TreeListings& listings, std::string_view parent_node_id,
                                                   std::string_view node_type,
                                                   const std::optional<nlohmann::json>& metadata);

}  // namespace tessaline::database::iotdb
