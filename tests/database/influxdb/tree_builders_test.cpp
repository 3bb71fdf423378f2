#include "database/influxdb/tree_builders.hpp"

#include <gtest/gtest.h>

namespace tessaline::database::influxdb {
namespace {

TEST(TreeBuildersTest, FieldNodesAreLeavesUnderTheirParent) {
  auto node = make_field_node("cpu_usage", "db_telegraf", "float");
  EXPECT_EQ(node.id, "db_telegraf/field_cpu_usage");
  EXPECT_EQ(node.name, "cpu_usage");
  EXPECT_EQ(node.node_type, TreeNodeType::Field);
  EXPECT_EQ(node.parent_id, "db_telegraf");
  EXPECT_TRUE(node.is_leaf);
  EXPECT_FALSE(node.is_expandable);
  EXPECT_FALSE(node.is_system);
  EXPECT_TRUE(node.children.empty());
  EXPECT_EQ(node.metadata, (nlohmann::json{{"field_type", "float"}, {"fieldName", "cpu_usage"}}));
}

TEST(TreeBuildersTest, ConnectionIdentifiersAndTheirReadingBack) {
  EXPECT_EQ(connection_database_node_id("c1", "telegraf"), "c1/db_telegraf");
  EXPECT_EQ(connection_database_node_id("c1", "_internal"), "c1/db__internal");
  EXPECT_EQ(connection_measurement_node_id("c1", "mydb", "cpu"), "c1/measurement_mydb_cpu");
  EXPECT_EQ(tag_node_id("c1/measurement_mydb_cpu", "host"), "c1/measurement_mydb_cpu/tag_host");

  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"c1/db_mydb", "mydb"}, {"db_mydb", "mydb"},       {"other/c1/db_x_y", "x_y"},
      {"c1/db_", ""},         {"c1/mydb", std::nullopt}, {"c1/db_a/", std::nullopt},
  };
  for (const auto& [id, database] : cases) EXPECT_EQ(database_of_connection_node_id(id), database) << id;
}

TEST(TreeBuildersTest, NodeTypesTravelAsTheirWireNames) {
  EXPECT_EQ(tree_node_type_name(TreeNodeType::Connection), "connection");
  EXPECT_EQ(tree_node_type_name(TreeNodeType::User1x), "user1x");
  EXPECT_EQ(tree_node_type_name(TreeNodeType::Database3x), "database3x");
  EXPECT_EQ(tree_node_type_name(TreeNodeType::SystemDatabase), "system_database");
  EXPECT_EQ(tree_node_type_name(TreeNodeType::File), "file");
  EXPECT_EQ(static_cast<int>(TreeNodeType::File), 68);
}

}  // namespace
}  // namespace tessaline::database::influxdb
