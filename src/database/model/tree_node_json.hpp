#pragma once
// The JSON form of data-source tree nodes: compact, keys in the record's order, "children" only
// when there are some, "parentId" always (null when absent).
#include <string>
#include <vector>

#include "database/model/tree_node.hpp"

namespace tessaline::database {

//! The kind's name in log lines: its wire name in upper camel case ("system_database" gives
//! "SystemDatabase", "user1x" gives "User1x").
std::string tree_node_type_variant_name(TreeNodeType type);

std::string tree_nodes_json_text(const std::vector<TreeNode>& nodes);

}  // namespace tessaline::database
