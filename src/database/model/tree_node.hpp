#pragma once
// A node of the data-source tree, for every kind of data source. Its identifier encodes the path to
// the node, so that the node's producer can find the object again when the page expands it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "utils/record_codec.hpp"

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

// What a node of each kind carries for the page, and what the page sends back to expand it: one
// record per kind, one spelling per key. A kind without a record carries an empty object.

//! An InfluxDB 1.x database (or system database).
struct DatabaseNodeMetadata {
  std::string database;
};
//! A measurement of an InfluxDB database or bucket.
struct MeasurementNodeMetadata {
  std::string database;
  std::string measurement;
};
//! A tag key of a measurement.
struct TagNodeMetadata {
  std::string database;
  std::string measurement;
  std::string tag;
};
//! A field key of a measurement, with its type as the server names it.
struct FieldNodeMetadata {
  std::string database;
  std::string measurement;
  std::string field;
  std::string field_type;
};
//! An InfluxDB 2.x bucket and the organization it belongs to.
struct BucketNodeMetadata {
  std::string bucket;
  std::string organization;
};
//! An InfluxDB 3.x database: the version tells the page which menus apply.
struct Database3NodeMetadata {
  std::string version;
};
//! An IoTDB storage group, information or management node.
struct IotdbNodeMetadata {
  bool is_container = false;
  std::string node_category;
  //! The page's word for a node the program itself names (a management container, an item of the
  //! system information); empty where the name is the server's.
  std::string label_key;
};
//! An IoTDB device below its storage group.
struct DeviceNodeMetadata {
  bool is_container = true;
  std::string node_category;
  std::string device_path;
  std::string storage_group;
};
//! An IoTDB timeseries: its full path, its last node and where it sits.
struct TimeseriesNodeMetadata {
  bool is_container = false;
  std::string node_category;
  std::string device_path;
  std::string timeseries_path;
  std::string measurement;
  std::string storage_group;
};
//! A bucket of an object store; the creation date when the store gives one.
struct StorageBucketNodeMetadata {
  std::string bucket;
  std::optional<std::string> creation_date;
};
//! A folder (a common prefix) of a bucket.
struct FolderNodeMetadata {
  std::string bucket;
  std::string prefix;
};
//! An object of a bucket.
struct FileNodeMetadata {
  std::string bucket;
  std::string key;
  std::int64_t size = 0;
  std::string last_modified;
  std::optional<std::string> etag;
};

TESSALINE_RECORD(DatabaseNodeMetadata);
TESSALINE_RECORD(MeasurementNodeMetadata);
TESSALINE_RECORD(TagNodeMetadata);
TESSALINE_RECORD(FieldNodeMetadata);
TESSALINE_RECORD(BucketNodeMetadata);
TESSALINE_RECORD(Database3NodeMetadata);
TESSALINE_RECORD(IotdbNodeMetadata);
TESSALINE_RECORD(DeviceNodeMetadata);
TESSALINE_RECORD(TimeseriesNodeMetadata);
TESSALINE_RECORD(StorageBucketNodeMetadata);
TESSALINE_RECORD(FolderNodeMetadata);
TESSALINE_RECORD(FileNodeMetadata);

//! The records a node may carry as its metadata.
template <class R>
concept NodeMetadata = std::same_as<R, DatabaseNodeMetadata> || std::same_as<R, MeasurementNodeMetadata> ||
    std::same_as<R, TagNodeMetadata> || std::same_as<R, FieldNodeMetadata> || std::same_as<R, BucketNodeMetadata> ||
    std::same_as<R, Database3NodeMetadata> || std::same_as<R, IotdbNodeMetadata> ||
    std::same_as<R, DeviceNodeMetadata> || std::same_as<R, TimeseriesNodeMetadata> ||
    std::same_as<R, StorageBucketNodeMetadata> || std::same_as<R, FolderNodeMetadata> ||
    std::same_as<R, FileNodeMetadata>;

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
  nlohmann::json metadata = nlohmann::json::object();  //!< a NodeMetadata record, written as JSON

  TreeNode() = default;
  TreeNode(std::string node_id, std::string node_name, TreeNodeType type)
      : id(std::move(node_id)), name(std::move(node_name)), node_type(type) {}

  TreeNode& with_parent(std::string parent) {
    parent_id = std::move(parent);
    return *this;
  }
  //! The node's whole metadata: the record of its kind.
  template <NodeMetadata R>
  TreeNode& with_metadata(const R& record) {
    metadata = utils::to_json_value(record);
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
