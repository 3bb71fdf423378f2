/*
 * Builds the child nodes shown when a node of the IoTDB tree is opened, and turns device paths
 * into node ids and back. tree_children starts an empty vector and hands it, with the parent's id,
 * type and metadata, to append_children, which picks one builder by type. The builder asks for its
 * list and appends a node per entry; a failed listing returns before a node is added. Ids matter
 * beyond display: the next level down gets its storage group from the parent's id, and its device
 * too when the metadata lacks it.
 */
#include "database/iotdb/tree_nodes.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/iotdb/management_nodes.hpp"
#include "database/iotdb/paths.hpp"
#include "utils/logger.hpp"

namespace tessaline::database::iotdb {
namespace {

// The client's log target: the tree's lines read as before in its log.
constexpr std::string_view LOG_TARGET = "Tessaline::database::iotdb_official_client";

using utils::Result;

// Works in one pass, character by character. "%" has to be escaped along with "_", or a name that
// already contains "%5F" would read back as "_". For example "root.a_b.c%" gives
// "root_a%5Fb_c%25".
std::string escape_node_id(std::string_view text) {
  std::string id;
  id.reserve(text.size());
  for (char c : text) {
    if (c == '%')
      id += "%25";
    else if (c == '_')
      id += "%5F";
    else if (c == '.')
      id.push_back('_');
    else
      id.push_back(c);
  }
  return id;
}

//! Leaf nodes of `list` under `parent`. `label_keys`: the key of each item the program names
//! itself (with the server's value it holds, if any); empty for the server's names.
utils::Status append_item_nodes(const std::string& parent, TreeNodeType type, const Listing& list, bool system,
                                std::vector<TreeNode>& nodes, const std::vector<std::string_view>& label_keys = {},
                                const std::vector<std::string>& label_values = {}) {
  // Callers pass a listing's result straight in, so its failure is handled here, before a node is
  // added.
  if (!list) return std::unexpected(list.error());
  for (std::size_t index = 0; index < list->size(); ++index) {
    const auto& item = (*list)[index];
    std::string id = parent + "_" + item;
    // The replacement starts after the parent's id, which must stay as it is: parent "p q" and
    // item "a b" give "p q_a_b".
    std::replace(id.begin() + static_cast<std::ptrdiff_t>(parent.size()), id.end(), ' ', '_');
    TreeNode node(std::move(id), item, type);
    node.as_leaf();
    if (system) node.as_system();
    // Labels are matched to items by position. An item past the end of either label list gets an
    // empty string, which is why callers without labels can leave both out.
    node.with_metadata(
        IotdbNodeMetadata{.is_container = false,
                          .node_category = system ? "info_item" : "management_item",
                          .label_key = index < label_keys.size() ? std::string(label_keys[index]) : std::string(),
                          .label_value = index < label_values.size() ? label_values[index] : std::string()});
    nodes.push_back(std::move(node));
  }
  return {};
}

// The group may be empty: when the metadata's value is not a string, or when the path is too short
// to derive one.
struct NodeDevice {
  std::string device;
  std::string group;
};

//! The device path and storage group of a device node: from its metadata, else from its id.
NodeDevice device_of_node(const std::string& parent, const std::optional<nlohmann::json>& metadata) {
  std::string device;
  // The metadata is optional JSON of any shape, so it is tested before a key is read: operator[]
  // on a const object requires the key to exist.
  if (metadata && metadata->is_object() && metadata->contains("devicePath")) {
    const auto& value = (*metadata)["devicePath"];
    device = value.is_string() ? value.get<std::string>() : parent;
  } else {
    // Works for ids made by iotdb_device_node_id: "root_a%5Fb_d1" gives "root.a_b.d1".
    device = iotdb_device_path_from_node_id(parent);
  }
  std::string group;
  if (metadata && metadata->is_object() && metadata->contains("storage_group")) {
    const auto& value = (*metadata)["storage_group"];
    // A key that is present but not a string, such as null, leaves the group empty; the path is
    // consulted only when the key is missing.
    if (value.is_string()) group = value.get<std::string>();
  } else {
    auto nodes_of_device = path_nodes(device);
    // The fallback takes the first two nodes as the group: "root.sg1.d1" gives "root.sg1".
    if (nodes_of_device.size() >= 2) group = iotdb_path_text({nodes_of_device[0], nodes_of_device[1]});
  }
  return {.device = std::move(device), .group = std::move(group)};
}

utils::Status append_storage_group_nodes(const TreeListings& listings, const std::string& parent,
                                         std::vector<TreeNode>& nodes) {
  TESSALINE_LOG_DEBUG("为 IoTDB 连接节点获取存储组列表");
  TESSALINE_ASSIGN_OR_RETURN(auto groups, listings.storage_groups());
  TESSALINE_LOG_DEBUG("获取到 {} 个存储组", groups.size());
  for (const auto& group : groups) {
    // The group goes into the id unescaped, because append_device_nodes gets it back by cutting
    // off the three characters of "sg_".
    TreeNode node("sg_" + group, group, TreeNodeType::StorageGroup);
    node.with_parent(parent).with_metadata(IotdbNodeMetadata{.is_container = true, .node_category = "data_container"});
    nodes.push_back(std::move(node));
  }
  return {};
}

utils::Status append_device_nodes(const TreeListings& listings, const std::string& parent,
                                  std::vector<TreeNode>& nodes) {
  // "sg_root.db" gives "root.db"; an id without the prefix is taken as the group itself.
  const std::string group = parent.starts_with("sg_") ? parent.substr(3) : parent;
  TESSALINE_LOG_INFO("获取存储组 {} 的设备列表", group);
  TESSALINE_ASSIGN_OR_RETURN(auto devices, listings.devices(group));
  TESSALINE_LOG_INFO("获取到 {} 个设备: {}", devices.size(), devices);
  for (const auto& device : devices) {
    TreeNode node(iotdb_device_node_id(device), device, TreeNodeType::Device);
    // The group is recorded as it was asked for, so one of more than two nodes stays whole here.
    node.with_parent(parent).with_metadata(DeviceNodeMetadata{
        .is_container = true, .node_category = "data_node", .device_path = device, .storage_group = group});
    nodes.push_back(std::move(node));
  }
  // The count is right only because tree_children passes in an empty vector.
  TESSALINE_LOG_INFO("存储组 {} 生成了 {} 个设备节点", group, nodes.size());
  return {};
}

utils::Status append_timeseries_nodes(const TreeListings& listings, const std::string& parent,
                                      const std::optional<nlohmann::json>& metadata, std::vector<TreeNode>& nodes) {
  const auto [device, group] = device_of_node(parent, metadata);
  TESSALINE_LOG_DEBUG("获取设备 {} 的时间序列（节点ID: {}, 存储组: {}）", device, parent, group);
  TESSALINE_ASSIGN_OR_RETURN(auto names, listings.timeseries(device));
  for (const auto& name : names) {
    const std::string path = device + "." + iotdb_node_text(name);
    // Only the name is escaped, since the parent's id is already in escaped form: "root_sg1_d1"
    // and "s_1" give "root_sg1_d1_s%5F1".
    TreeNode node(parent + "_" + escape_node_id(name), name, TreeNodeType::Timeseries);
    node.with_parent(parent).as_leaf().with_metadata(TimeseriesNodeMetadata{.is_container = false,
                                                                            .node_category = "data_leaf",
                                                                            .device_path = device,
                                                                            .timeseries_path = path,
                                                                            .measurement = name,
                                                                            .storage_group = group});
    nodes.push_back(std::move(node));
  }
  return {};
}

utils::Status append_system_info_nodes(const std::string& parent, std::vector<TreeNode>& nodes) {
  std::vector<std::string_view> keys;
  // Keys and names both come from system_info_items() in the same order, which the matching by
  // position relies on.
  for (const auto& item : system_info_items()) keys.push_back(item.label_key);
  return append_item_nodes(parent, TreeNodeType::SystemInfo, system_info_names(), true, nodes, keys);
}

utils::Status append_version_nodes(const TreeListings& listings, const std::string& parent,
                                   std::vector<TreeNode>& nodes) {
  TESSALINE_ASSIGN_OR_RETURN(auto version, listings.version_items());
  std::vector<std::string> names, values;
  std::vector<std::string_view> keys;
  // Each item feeds all three vectors, keeping them in step. Name and value are moved out, so the
  // items must not be read afterwards.
  for (auto& item : version) {
    names.push_back(std::move(item.name));
    keys.push_back(item.label_key);
    values.push_back(std::move(item.value));
  }
  // The plain vector converts to a successful Listing, so the failure check passes.
  return append_item_nodes(parent, TreeNodeType::VersionInfo, names, true, nodes, keys, values);
}

//! The children of one node type; the page has sent both spellings of each.
utils::Status append_children(const TreeListings& listings, const std::string& parent, std::string_view node_type,
                              const std::optional<nlohmann::json>& metadata, std::vector<TreeNode>& nodes) {
  auto is = [node_type](std::string_view snake, std::string_view pascal) {
    return node_type == snake || node_type == pascal;
  };
  if (node_type == "connection") return append_storage_group_nodes(listings, parent, nodes);
  if (is("storage_group", "StorageGroup")) return append_device_nodes(listings, parent, nodes);
  if (is("device", "Device")) return append_timeseries_nodes(listings, parent, metadata, nodes);
  if (is("function", "Function"))
    return append_item_nodes(parent, TreeNodeType::Function, listings.functions(), false, nodes);
  if (is("trigger", "Trigger"))
    return append_item_nodes(parent, TreeNodeType::Trigger, listings.triggers(), false, nodes);
  if (is("schema_template", "SchemaTemplate"))
    return append_item_nodes(parent, TreeNodeType::SchemaTemplate, listings.schema_templates(), false, nodes);
  if (is("system_info", "SystemInfo")) return append_system_info_nodes(parent, nodes);
  if (is("version_info", "VersionInfo")) return append_version_nodes(listings, parent, nodes);
  TESSALINE_LOG_DEBUG("未知的节点类型: {}", node_type);
  // An unmatched type counts as success with no children; only the debug line tells it from an
  // empty list.
  return {};
}

}  // namespace

std::string iotdb_device_node_id(std::string_view path) { return escape_node_id(path); }

std::string iotdb_device_path_from_node_id(std::string_view id) {
  std::string path;
  path.reserve(id.size());
  // An escape spans three characters: two are skipped here and one by the loop. Decoded text is
  // not scanned again, so "a%255F" gives "a%5F" and not "a_". A "%" that starts neither escape is
  // kept.
  for (std::size_t index = 0; index < id.size(); ++index) {
    if (id[index] == '_') {
      path.push_back('.');
    } else if (id[index] == '%' && id.substr(index, 3) == "%5F") {
      path.push_back('_');
      index += 2;
    } else if (id[index] == '%' && id.substr(index, 3) == "%25") {
      path.push_back('%');
      index += 2;
    } else {
      path.push_back(id[index]);
    }
  }
  return path;
}

// Guesses by depth where the device ends. Three nodes keep two and four keep three. From five on,
// the last node alone is dropped if the one before it looks like a device name, else only the
// first three stay: "root.sg.d1.x.s1" gives "root.sg.d1", but "root.sg.area.device7.s1" gives
// "root.sg.area.device7".
std::string extract_device_path(std::string_view timeseries_path) {
  auto nodes = path_nodes(timeseries_path);
  const std::size_t count = nodes.size();
  if (count < 3) return {};
  std::size_t keep = 3;
  if (count == 3) {
    keep = 2;
  } else if (count >= 5) {
    // The length test counts bytes, not characters: in UTF-8, three Chinese characters already
    // make 9 and pass.
    const std::string& next_to_last = nodes[count - 2];
    if (next_to_last.find("sensor") != std::string::npos || next_to_last.find("device") != std::string::npos ||
        next_to_last.find("appliances") != std::string::npos || next_to_last.size() > 8)
      keep = count - 1;
  }
  // Always shortens, as keep is below count in each branch.
  nodes.resize(keep);
  return iotdb_path_text(nodes);
}

std::vector<std::string> system_info_names() {
  std::vector<std::string> names;
  for (const auto& item : system_info_items()) names.emplace_back(item.name);
  return names;
}

Result<std::vector<TreeNode>> tree_children(const TreeListings& listings, std::string_view parent_node_id,
                                            std::string_view node_type, const std::optional<nlohmann::json>& metadata) {
  TESSALINE_LOG_INFO("========== 获取树子节点开始 ==========");
  TESSALINE_LOG_INFO("父节点ID: {}", parent_node_id);
  TESSALINE_LOG_INFO("节点类型: {}", node_type);
  TESSALINE_LOG_INFO("元数据: {}", metadata ? metadata->dump() : std::string("None"));
  std::vector<TreeNode> nodes;
  // A failure returns here, so the closing log lines below appear only for a call that succeeded.
  TESSALINE_RETURN_IF_ERROR(append_children(listings, std::string(parent_node_id), node_type, metadata, nodes));
  TESSALINE_LOG_INFO("========== 获取树子节点完成 ==========");
  TESSALINE_LOG_INFO("父节点ID: {}", parent_node_id);
  TESSALINE_LOG_INFO("节点类型: {}", node_type);
  TESSALINE_LOG_INFO("子节点数量: {}", nodes.size());
  return nodes;
}

}  // namespace tessaline::database::iotdb
