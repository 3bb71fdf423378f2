/*
 * Checks the JSON text of connection tree nodes and the names of their type variants. Nodes are
 * built with chained setters, nested through their children lists and then written in one call as
 * an array.
 */
#include "database/model/tree_node_json.hpp"

#include <gtest/gtest.h>

namespace tessaline::database {
namespace {

TEST(TreeNodeJsonTest, NodesAreWrittenWithEveryFlagAndChildrenOnlyWhenPresent) {
  TreeNode database("db_1", "my \"db\"\t", TreeNodeType::Database);
  // parentId comes from with_parent alone: the nested nodes below never call it and are written
  // with null.
  database.with_parent("conn").with_metadata("database", "my db");
  TreeNode measurement("db_1/m", "cpu", TreeNodeType::Measurement);
  // as_leaf turns isLeaf on and isExpandable off, yet the children added next are still written.
  measurement.as_leaf();
  measurement.children.push_back(TreeNode("f", "usage\x01", TreeNodeType::Field).as_leaf().as_system());
  // push_back stores a copy, so measurement has to be complete before this line.
  database.children.push_back(measurement);
  EXPECT_EQ(
      tree_nodes_json_text({database, TreeNode("c", "连接", TreeNodeType::Connection)}),
      R"([{"id":"db_1","name":"my \"db\"\t","nodeType":"database","parentId":"conn","children":[)"
      R"({"id":"db_1/m","name":"cpu","nodeType":"measurement","parentId":null,"children":[)"
      R"({"id":"f","name":"usage\u0001","nodeType":"field","parentId":null,"isLeaf":true,"isSystem":true,)"
      R"("isExpandable":false,"isExpanded":false,"isLoading":false,"metadata":{}}],"isLeaf":true,)"
      R"("isSystem":false,"isExpandable":false,"isExpanded":false,"isLoading":false,"metadata":{}}],)"
      R"("isLeaf":false,"isSystem":false,"isExpandable":true,"isExpanded":false,"isLoading":false,)"
      R"("metadata":{"database":"my db"}},{"id":"c","name":"连接","nodeType":"connection","parentId":null,)"
      R"("isLeaf":false,"isSystem":false,"isExpandable":true,"isExpanded":false,"isLoading":false,"metadata":{}}])");
  EXPECT_EQ(tree_nodes_json_text({}), "[]");
}

TEST(TreeNodeJsonTest, VariantNamesAreUpperCamelCase) {
  EXPECT_EQ(tree_node_type_variant_name(TreeNodeType::SystemDatabase), "SystemDatabase");
  // The x after a digit stays lower case.
  EXPECT_EQ(tree_node_type_variant_name(TreeNodeType::User1x), "User1x");
  EXPECT_EQ(tree_node_type_variant_name(TreeNodeType::Database3x), "Database3x");
  EXPECT_EQ(tree_node_type_variant_name(TreeNodeType::StorageGroupManagement), "StorageGroupManagement");
  EXPECT_EQ(tree_node_type_variant_name(TreeNodeType::File), "File");
}

}  // namespace
}  // namespace tessaline::database
