#pragma once
// A node of the data-source tree, for every kind of data source. Its identifier encodes the path to
// the node, so that the node's producer can find the object again when the page expands it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaline::database {

//! Declaration order is the ordinal order; each kind travels as its snake_case wire name.
enum class TreeNodeType {
  Connection,
  Database,
  SystemDatabase,
  RetentionPolicy,
  Series,
  ContinuousQuery,
  Shard,
  ShardGroup,
  User1x,
  Privilege,
  Organization,
  Bucket,
  SystemBucket,
  Task,
  Dashboard,
  Cell,
  Variable,
  Check,
  NotificationRule,
  NotificationEndpoint,
  Scraper,
  Telegraf,
  Authorization,
  User2x,
  Label,
  Database3x,
  Schema,
  Table,
  Column,
  Index,
  Partition,
  View,
  MaterializedView,
  Function3x,
  Procedure,
  Trigger3x,
  Namespace,
  StorageGroup,
  Device,
  Timeseries,
  AlignedTimeseries,
  Template,
  Function,
  Trigger,
  User,
  DataNode,
  ConfigNode,
  SystemInfo,
  VersionInfo,
  StorageEngineInfo,
  ClusterInfo,
  SchemaTemplate,
  DataType,
  Encoding,
  Compression,
  AttributeGroup,
  Measurement,
  FieldGroup,
  TagGroup,
  Field,
  Tag,
  StorageGroupManagement,
  TimeseriesManagement,
  FunctionGroup,
  ConfigManagement,
  VersionManagement,
  StorageBucket,
  Folder,
  File
};

//! The wire string: "connection", "system_database", "user1x", ...
std::string_view tree_node_type_name(TreeNodeType type);
//! The variant's name, as log lines show a node's kind: "Connection", "SystemDatabase", "User1x".
std::string tree_node_type_variant_name(TreeNodeType type);

struct TreeNode {
  std::string id;
  std::string name;
  TreeNodeType node_type = TreeNodeType::Connection;  //!< "nodeType"
  std::optional<std::string> parent_id;               //!< "parentId"
  std::vector<TreeNode> children;
  bool is_leaf = false;
  bool is_system = false;
  bool is_expandable = true;
  bool is_expanded = false;
  bool is_loading = false;
  nlohmann::json metadata = nlohmann::json::object();

  TreeNode() = default;
  TreeNode(std::string node_id, std::string node_name, TreeNodeType type)
      : id(std::move(node_id)), name(std::move(node_name)), node_type(type) {}

  TreeNode& with_parent(std::string parent) {
    parent_id = std::move(parent);
    return *this;
  }
  TreeNode& with_metadata(const std::string& key, nlohmann::json value) {
    metadata[key] = std::move(value);
    return *this;
  }
  TreeNode& as_leaf() {
    is_leaf = true;
    is_expandable = false;
    return *this;
  }
  TreeNode& as_system() {
    is_system = true;
    return *this;
  }
  TreeNode& with_child(TreeNode child) {
    children.push_back(std::move(child));
    return *this;
  }
};

//! A JSON array of the nodes, compact: keys in declaration order, "parentId" null when absent,
//! "children" only when there are some.
void write_tree_nodes(const std::vector<TreeNode>& nodes, std::string& out);
std::string tree_nodes_to_json(const std::vector<TreeNode>& nodes);

}  // namespace tessaline::database
