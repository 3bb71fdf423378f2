#pragma once
// The program's own nodes of an IoTDB tree: the management containers and the system
// information's items. Their names are the program's words, so each has a label key by which the
// page words it and by which the program finds it.
#include <string_view>
#include <vector>

#include "database/model/tree_node.hpp"

namespace tessaline::database::iotdb {

struct ManagementContainer {
  std::string_view id;
  //! The English name the tree has always sent; the page shows the label key's text.
  std::string_view name;
  std::string_view label_key;
  TreeNodeType type;
  //! An information container (hidden with the system nodes), not a management one.
  bool system;
};

//! In the tree's order; the storage groups stand between the schema templates and the functions.
inline const std::vector<ManagementContainer>& management_containers() {
  static const std::vector<ManagementContainer> containers = {
      {"SystemInfo", "System Information", "system_info", TreeNodeType::SystemInfo, true},
      {"VersionInfo", "Version Information", "version_info", TreeNodeType::VersionInfo, true},
      {"SchemaTemplate", "Schema Templates", "schema_templates", TreeNodeType::SchemaTemplate, false},
      {"Functions", "Functions", "functions", TreeNodeType::Function, false},
      {"Triggers", "Triggers", "triggers", TreeNodeType::Trigger, false},
  };
  return containers;
}

struct SystemInfoItem {
  std::string_view name;
  std::string_view label_key;
};

inline const std::vector<SystemInfoItem>& system_info_items() {
  static const std::vector<SystemInfoItem> items = {
      {"Cluster Status", "cluster_status"},           {"Node Information", "node_information"},
      {"Storage Engine", "storage_engine"},           {"Memory Usage", "memory_usage"},
      {"Performance Metrics", "performance_metrics"},
  };
  return items;
}

}  // namespace tessaline::database::iotdb
