/*
 * Gives the metadata records their JSON keys, the node kinds their wire names and a whole tree its
 * compact JSON text. A record enters a node through with_metadata, which stores it as a JSON
 * object, and write_node later prints that object inside the node. write_tree_nodes and write_node
 * call each other, one level of the tree per round, and append to one string owned by the caller.
 * Some of these keys and wire names are read back when a node is expanded, so a renamed one has to
 * change on the reading side too.
 */
#include "database/model/tree_node.hpp"

#include "database/model/json_writer.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::database {

using utils::field;
using utils::Omit;
using utils::Presence;
using utils::RecordCodec;

TESSALINE_RECORD(DatabaseNodeMetadata) {
  using R = DatabaseNodeMetadata;
  // A function-local static is built on the first call, and the language makes that happen once
  // even when several threads arrive together. Later calls reuse the same codec, and the other
  // records follow this pattern.
  static const RecordCodec codec{"DatabaseNodeMetadata", field<&R::database>("database")};
  return codec;
}

TESSALINE_RECORD(MeasurementNodeMetadata) {
  using R = MeasurementNodeMetadata;
  static const RecordCodec codec{
      "MeasurementNodeMetadata",
      field<&R::database>("database"),
      field<&R::measurement>("measurement"),
  };
  return codec;
}

TESSALINE_RECORD(TagNodeMetadata) {
  using R = TagNodeMetadata;
  static const RecordCodec codec{
      "TagNodeMetadata",
      field<&R::database>("database"),
      field<&R::measurement>("measurement"),
      field<&R::tag>("tag"),
  };
  return codec;
}

TESSALINE_RECORD(FieldNodeMetadata) {
  using R = FieldNodeMetadata;
  // Two things are called field here, the helper template from utils and the record's own member.
  // Writing the member as &R::field keeps them apart.
  static const RecordCodec codec{
      "FieldNodeMetadata",       field<&R::database>("database"),     field<&R::measurement>("measurement"),
      field<&R::field>("field"), field<&R::field_type>("field_type"),
  };
  return codec;
}

TESSALINE_RECORD(BucketNodeMetadata) {
  using R = BucketNodeMetadata;
  static const RecordCodec codec{
      "BucketNodeMetadata",
      field<&R::bucket>("bucket"),
      field<&R::organization>("organization"),
  };
  return codec;
}

TESSALINE_RECORD(Database3NodeMetadata) {
  using R = Database3NodeMetadata;
  static const RecordCodec codec{"Database3NodeMetadata", field<&R::version>("version")};
  return codec;
}

TESSALINE_RECORD(IotdbNodeMetadata) {
  using R = IotdbNodeMetadata;
  static const RecordCodec codec{
      "IotdbNodeMetadata",
      field<&R::is_container>("is_container"),
      field<&R::node_category>("node_category"),
      field<&R::label_key>("label_key"),
  };
  return codec;
}

TESSALINE_RECORD(DeviceNodeMetadata) {
  using R = DeviceNodeMetadata;
  // is_container starts as true in this record but as false in the IoTDB node and timeseries
  // records, so a device whose maker leaves it alone still counts as a container.
  static const RecordCodec codec{
      "DeviceNodeMetadata",
      field<&R::is_container>("is_container"),
      field<&R::node_category>("node_category"),
      field<&R::device_path>("device_path"),
      field<&R::storage_group>("storage_group"),
  };
  return codec;
}

TESSALINE_RECORD(TimeseriesNodeMetadata) {
  using R = TimeseriesNodeMetadata;
  static const RecordCodec codec{
      "TimeseriesNodeMetadata",
      field<&R::is_container>("is_container"),
      field<&R::node_category>("node_category"),
      field<&R::device_path>("device_path"),
      field<&R::timeseries_path>("timeseries_path"),
      field<&R::measurement>("measurement"),
      field<&R::storage_group>("storage_group"),
  };
  return codec;
}

TESSALINE_RECORD(StorageBucketNodeMetadata) {
  using R = StorageBucketNodeMetadata;
  // creation_date stays an empty optional when the store reports no date, and its extra arguments
  // let the key be left out then. object_storage_children reads "bucket" back from this object to
  // list the bucket's contents.
  static const RecordCodec codec{
      "StorageBucketNodeMetadata",
      field<&R::bucket>("bucket"),
      field<&R::creation_date, Presence::Optional, Omit::WhenAbsent>("creation_date"),
  };
  return codec;
}

TESSALINE_RECORD(FolderNodeMetadata) {
  using R = FolderNodeMetadata;
  // Expanding a folder needs both keys: object_storage_children answers with an empty list when
  // either is missing, empty or not a string.
  static const RecordCodec codec{
      "FolderNodeMetadata",
      field<&R::bucket>("bucket"),
      field<&R::prefix>("prefix"),
  };
  return codec;
}

TESSALINE_RECORD(FileNodeMetadata) {
  using R = FileNodeMetadata;
  // etag is an optional as well, but it takes the codec's default handling instead of the explicit
  // options that creation_date has.
  static const RecordCodec codec{
      "FileNodeMetadata",
      field<&R::bucket>("bucket"),
      field<&R::key>("key"),
      field<&R::size>("size"),
      field<&R::last_modified>("last_modified"),
      field<&R::etag>("etag"),
  };
  return codec;
}

// The views point at string literals, so they stay valid for the whole run. The switch has no
// default label, which lets a compiler warn when a new enumerator has no case. A new name should
// keep to lower-case letters, digits and underscores: write_node puts it between quotes without
// escaping, and tree_node_type_variant_name splits it at the underscores.
std::string_view tree_node_type_name(TreeNodeType type) {
  switch (type) {
    case TreeNodeType::Connection:
      return "connection";
    case TreeNodeType::Database:
      return "database";
    case TreeNodeType::SystemDatabase:
      return "system_database";
    case TreeNodeType::RetentionPolicy:
      return "retention_policy";
    case TreeNodeType::Series:
      return "series";
    case TreeNodeType::ContinuousQuery:
      return "continuous_query";
    case TreeNodeType::Shard:
      return "shard";
    case TreeNodeType::ShardGroup:
      return "shard_group";
    case TreeNodeType::User1x:
      return "user1x";
    case TreeNodeType::Privilege:
      return "privilege";
    case TreeNodeType::Organization:
      return "organization";
    case TreeNodeType::Bucket:
      return "bucket";
    case TreeNodeType::SystemBucket:
      return "system_bucket";
    case TreeNodeType::Task:
      return "task";
    case TreeNodeType::Dashboard:
      return "dashboard";
    case TreeNodeType::Cell:
      return "cell";
    case TreeNodeType::Variable:
      return "variable";
    case TreeNodeType::Check:
      return "check";
    case TreeNodeType::NotificationRule:
      return "notification_rule";
    case TreeNodeType::NotificationEndpoint:
      return "notification_endpoint";
    case TreeNodeType::Scraper:
      return "scraper";
    case TreeNodeType::Telegraf:
      return "telegraf";
    case TreeNodeType::Authorization:
      return "authorization";
    case TreeNodeType::User2x:
      return "user2x";
    case TreeNodeType::Label:
      return "label";
    case TreeNodeType::Database3x:
      return "database3x";
    case TreeNodeType::Schema:
      return "schema";
    case TreeNodeType::Table:
      return "table";
    case TreeNodeType::Column:
      return "column";
    case TreeNodeType::Index:
      return "index";
    case TreeNodeType::Partition:
      return "partition";
    case TreeNodeType::View:
      return "view";
    case TreeNodeType::MaterializedView:
      return "materialized_view";
    case TreeNodeType::Function3x:
      return "function3x";
    case TreeNodeType::Procedure:
      return "procedure";
    case TreeNodeType::Trigger3x:
      return "trigger3x";
    case TreeNodeType::Namespace:
      return "namespace";
    case TreeNodeType::StorageGroup:
      return "storage_group";
    case TreeNodeType::Device:
      return "device";
    case TreeNodeType::Timeseries:
      return "timeseries";
    case TreeNodeType::AlignedTimeseries:
      return "aligned_timeseries";
    case TreeNodeType::Template:
      return "template";
    case TreeNodeType::Function:
      return "function";
    case TreeNodeType::Trigger:
      return "trigger";
    case TreeNodeType::User:
      return "user";
    case TreeNodeType::DataNode:
      return "data_node";
    case TreeNodeType::ConfigNode:
      return "config_node";
    case TreeNodeType::SystemInfo:
      return "system_info";
    case TreeNodeType::VersionInfo:
      return "version_info";
    case TreeNodeType::StorageEngineInfo:
      return "storage_engine_info";
    case TreeNodeType::ClusterInfo:
      return "cluster_info";
    case TreeNodeType::SchemaTemplate:
      return "schema_template";
    case TreeNodeType::DataType:
      return "data_type";
    case TreeNodeType::Encoding:
      return "encoding";
    case TreeNodeType::Compression:
      return "compression";
    case TreeNodeType::AttributeGroup:
      return "attribute_group";
    case TreeNodeType::Measurement:
      return "measurement";
    case TreeNodeType::FieldGroup:
      return "field_group";
    case TreeNodeType::TagGroup:
      return "tag_group";
    case TreeNodeType::Field:
      return "field";
    case TreeNodeType::Tag:
      return "tag";
    case TreeNodeType::StorageGroupManagement:
      return "storage_group_management";
    case TreeNodeType::TimeseriesManagement:
      return "timeseries_management";
    case TreeNodeType::FunctionGroup:
      return "function_group";
    case TreeNodeType::ConfigManagement:
      return "config_management";
    case TreeNodeType::VersionManagement:
      return "version_management";
    case TreeNodeType::StorageBucket:
      return "storage_bucket";
    case TreeNodeType::Folder:
      return "folder";
    case TreeNodeType::File:
      return "file";
  }
  // Reached only by a value outside the enumerators, such as an integer cast to the type; without
  // it the function would end without returning.
  return "connection";
}

// Derives the name from the wire name, so there is no second table to keep in step. For
// "tag_group" the first letter becomes T, the underscore is dropped and sets the flag again, and g
// becomes G, which gives "TagGroup".
std::string tree_node_type_variant_name(TreeNodeType type) {
  std::string name;
  bool capital = true;
  for (char c : tree_node_type_name(type)) {
    if (c == '_') {
      capital = true;
      continue;
    }
    // In ASCII a capital lies 32 below its small letter, so 'a' (97) becomes 'A' (65). The range
    // test leaves digits as they are, since subtracting 32 from one would give a punctuation mark.
    name.push_back(capital && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    capital = false;
  }
  return name;
}

namespace {

// Appends one node and, through write_tree_nodes, everything below it, so the recursion goes as
// deep as the tree.
void write_node(const TreeNode& node, std::string& out) {
  out.append("{\"id\":");
  append_json_string(out, node.id);
  out.append(",\"name\":");
  append_json_string(out, node.name);
  out.append(",\"nodeType\":\"");
  out.append(tree_node_type_name(node.node_type));
  out.append("\",\"parentId\":");
  if (node.parent_id)
    append_json_string(out, *node.parent_id);
  else
    out.append("null");
  // A missing key covers both a leaf and a node whose children have not been loaded; isLeaf and
  // isExpandable carry the difference.
  if (!node.children.empty()) {
    out.append(",\"children\":");
    write_tree_nodes(node.children, out);
  }
  // Each key literal brings its own comma, quotes and colon. That works because "parentId" is
  // written in every case, so there is always a member before the first flag.
  auto flag = [&](const char* key, bool value) {
    out.append(key);
    out.append(value ? "true" : "false");
  };
  flag(",\"isLeaf\":", node.is_leaf);
  flag(",\"isSystem\":", node.is_system);
  flag(",\"isExpandable\":", node.is_expandable);
  flag(",\"isExpanded\":", node.is_expanded);
  flag(",\"isLoading\":", node.is_loading);
  out.append(",\"metadata\":");
  // An indent of -1 gives the compact form. The replace handler turns invalid UTF-8 into the
  // replacement character, where the default handler would throw and lose the whole tree for one
  // odd name. Metadata that is not an object is written as {}, so a reader finds an object in
  // every node. nlohmann::json sorts its keys, so they come out alphabetically and not in the
  // codec's order.
  out.append(node.metadata.is_object() ? node.metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                       : std::string("{}"));
  out.push_back('}');
}

}  // namespace

// Appends without clearing out, which is what lets write_node nest a child array in the middle of
// its own text. An empty vector gives "[]".
void write_tree_nodes(const std::vector<TreeNode>& nodes, std::string& out) {
  out.push_back('[');
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    if (index > 0) out.push_back(',');
    write_node(nodes[index], out);
  }
  out.push_back(']');
}

std::string tree_nodes_to_json(const std::vector<TreeNode>& nodes) {
  std::string out;
  write_tree_nodes(nodes, out);
  return out;
}

}  // namespace tessaline::database
