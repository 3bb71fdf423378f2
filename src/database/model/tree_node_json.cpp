/*
 * Writes tree nodes as compact JSON text and turns a kind's wire name into its log name.
 * append_nodes and append_node recurse through each other into one string that
 * tree_nodes_json_text creates and returns.
 */
#include "database/model/tree_node_json.hpp"

#include "database/model/json_writer.hpp"

namespace tessaline::database {
namespace {

// Writes the comma first, so it may only follow another member of the same object.
void append_bool_member(std::string& out, std::string_view key, bool value) {
  out.push_back(',');
  append_json_string(out, key);
  out += value ? ":true" : ":false";
}

// Declared ahead because append_node and append_nodes each call the other.
void append_nodes(std::string& out, const std::vector<TreeNode>& nodes);

void append_node(std::string& out, const TreeNode& node) {
  out += "{\"id\":";
  append_json_string(out, node.id);
  out += ",\"name\":";
  append_json_string(out, node.name);
  out += ",\"nodeType\":";
  append_json_string(out, tree_node_type_name(node.node_type));
  out += ",\"parentId\":";
  if (node.parent_id)
    append_json_string(out, *node.parent_id);
  else
    out += "null";
  if (!node.children.empty()) {
    out += ",\"children\":";
    append_nodes(out, node.children);
  }
  append_bool_member(out, "isLeaf", node.is_leaf);
  append_bool_member(out, "isSystem", node.is_system);
  append_bool_member(out, "isExpandable", node.is_expandable);
  append_bool_member(out, "isExpanded", node.is_expanded);
  append_bool_member(out, "isLoading", node.is_loading);
  out += ",\"metadata\":";
  // The replace handler substitutes invalid UTF-8 instead of throwing, so one badly encoded name
  // cannot stop the whole tree.
  if (node.metadata.is_object())
    out += node.metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  else
    out += "{}";
  out.push_back('}');
}

void append_nodes(std::string& out, const std::vector<TreeNode>& nodes) {
  out.push_back('[');
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    if (index > 0) out.push_back(',');
    append_node(out, nodes[index]);
  }
  out.push_back(']');
}

}  // namespace

std::string tree_node_type_variant_name(TreeNodeType type) {
  std::string name;
  bool word_start = true;
  for (char c : tree_node_type_name(type)) {
    if (c == '_') {
      word_start = true;
      continue;
    }
    // Only a to z is shifted; a digit passes unchanged, and still ends the word's start.
    name.push_back(word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    word_start = false;
  }
  return name;
}

std::string tree_nodes_json_text(const std::vector<TreeNode>& nodes) {
  std::string out;
  append_nodes(out, nodes);
  return out;
}

}  // namespace tessaline::database
