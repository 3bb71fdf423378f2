/*
 * Checks, without a server, how tree nodes are built, named and written as JSON. A builder turns
 * database names into a node whose id encodes its place in the tree, and the page later sends such
 * an id back, so the tests also read ids back into names. The JSON is compared as text, which
 * fixes the order of its keys too. Names with underscores, slashes and percent signs get the most
 * attention, because these characters also structure the ids.
 */
#include "database/influxdb/tree_builders.hpp"

#include <gtest/gtest.h>

namespace tessaline::database::influxdb {
namespace {

TEST(TreeBuildersTest, FieldNodesAreLeavesUnderTheirParent) {
  // The second argument becomes both parent_id and the beginning of the id: db_telegraf plus
  // /field_ plus cpu_usage.
  auto node = make_field_node(
      {.database = "telegraf", .measurement = "cpu", .field = "cpu_usage", .field_type = "float"}, "db_telegraf");
  EXPECT_EQ(node.id, "db_telegraf/field_cpu_usage");
  EXPECT_EQ(node.name, "cpu_usage");
  EXPECT_EQ(node.node_type, TreeNodeType::Field);
  EXPECT_EQ(node.parent_id, "db_telegraf");
  EXPECT_TRUE(node.is_leaf);
  EXPECT_FALSE(node.is_expandable);
  EXPECT_FALSE(node.is_system);
  EXPECT_TRUE(node.children.empty());
  EXPECT_EQ(node.metadata,
            (nlohmann::json{
                {"database", "telegraf"}, {"field", "cpu_usage"}, {"field_type", "float"}, {"measurement", "cpu"}}));
}

TEST(TreeBuildersTest, ConnectionIdentifiersAndTheirReadingBack) {
  EXPECT_EQ(connection_database_node_id("c1", "telegraf"), "c1/db_telegraf");
  // The double underscore is the separator followed by the name's own first character, so reading
  // back must remove exactly db_ and no more.
  EXPECT_EQ(connection_database_node_id("c1", "_internal"), "c1/db__internal");
  EXPECT_EQ(connection_measurement_node_id("c1", "mydb", "cpu"), "c1/measurement_mydb_cpu");
  EXPECT_EQ(tag_node_id("c1/measurement_mydb_cpu", "host"), "c1/measurement_mydb_cpu/tag_host");

  // The part after the last slash decides, and it has to start with db_. So other/c1/db_x_y gives
  // x_y, c1/db_ gives an empty name that still counts as found, and c1/db_a/ gives nothing because
  // its last part is empty.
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
  // Fixes the number of this enumerator, so that inserting or removing one before it does not go
  // unnoticed.
  EXPECT_EQ(static_cast<int>(TreeNodeType::File), 68);
}

TEST(TreeBuildersTest, BuildersFillEveryMember) {
  // A node without children has no children key at all, and a node without a parent has parentId
  // null. The bucket's true argument changes two things together, the node type to system_bucket
  // and isSystem to true.
  EXPECT_EQ(tree_nodes_to_json({make_bucket_node("acme", "_monitoring", true), make_measurement_node("telegraf", "cpu"),
                                make_database3_node("iox", false)}),
            R"([{"id":"bucket_acme__monitoring","name":"_monitoring","nodeType":"system_bucket","parentId":"org_acme",)"
            R"("isLeaf":false,"isSystem":true,"isExpandable":true,"isExpanded":false,"isLoading":false,)"
            R"("metadata":{"bucket":"_monitoring","organization":"acme"}},)"
            R"({"id":"measurement_telegraf_cpu","name":"cpu","nodeType":"measurement","parentId":"telegraf",)"
            R"("isLeaf":false,"isSystem":false,"isExpandable":true,"isExpanded":false,"isLoading":false,)"
            R"("metadata":{"database":"telegraf","measurement":"cpu"}},)"
            R"({"id":"db3x_iox","name":"iox","nodeType":"database3x","parentId":null,"isLeaf":false,"isSystem":false,)"
            R"("isExpandable":true,"isExpanded":false,"isLoading":false,"metadata":{"version":"3.x"}}])");
}

TEST(TreeBuildersTest, NamesWithSeparatorsReadBackWhole) {
  struct Case {
    const char* name;
    std::string database;
    std::string measurement;
    std::string id;
  };
  // An underscore is escaped only in the database part, where it would be taken for the separator;
  // the measurement is the last part and keeps its own. The percent sign is escaped too, or a name
  // containing %2F would read back as a slash.
  const Case cases[] = {
      {"plain names are unchanged", "telegraf", "cpu", "measurement_telegraf_cpu"},
      {"an underscore in the database", "my_db", "cpu_load", "measurement_my%5Fdb_cpu_load"},
      {"slashes and percent signs", "a/b", "50%/x", "measurement_a%2Fb_50%25%2Fx"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto node = make_measurement_node(row.database, row.measurement);
    EXPECT_EQ(node.id, row.id);
    std::string_view rest = std::string_view(node.id).substr(std::string_view("measurement_").size());
    // The first underscore after the prefix ends the database. In my%5Fdb_cpu_load it stands at
    // position 7, which gives my%5Fdb and cpu_load, and decoding the first part restores my_db.
    auto split = rest.find('_');
    ASSERT_NE(split, std::string_view::npos);
    EXPECT_EQ(decode_node_id_part(rest.substr(0, split)), row.database);
    EXPECT_EQ(decode_node_id_part(rest.substr(split + 1)), row.measurement);
  }
  // A slash inside the name has to be escaped here as well, since reading back looks only at what
  // follows the last slash.
  EXPECT_EQ(database_of_connection_node_id(connection_database_node_id("c1", "a/b")), "a/b");
  EXPECT_EQ(decode_node_id_part("100%"), "100%") << "a lone percent sign stays";
}

TEST(TreeNodeJson, NodesAreWrittenKeyByKey) {
  TreeNode leaf("c", "quote \" back \\ tab \t \x01 中", TreeNodeType::Field);
  // Making a node a leaf also turns isExpandable off, as the expected text shows.
  leaf.as_leaf();
  TreeNode middle("b", "b", TreeNodeType::Measurement);
  // Adding a child does not set the child's parent: leaf is written inside b and still has
  // parentId null, while middle has its parent from with_parent.
  middle.with_parent("a").with_child(leaf);
  TreeNode root("a", "a", TreeNodeType::Connection);
  // The chained calls work on root itself, so the metadata assigned at the end belongs to root and
  // not to the child.
  root.as_system().with_child(middle).metadata = nlohmann::json{{"flag", true}};
  EXPECT_EQ(tree_nodes_to_json({}), "[]");
  EXPECT_EQ(
      tree_nodes_to_json({root}),
      R"([{"id":"a","name":"a","nodeType":"connection","parentId":null,"children":[)"
      R"({"id":"b","name":"b","nodeType":"measurement","parentId":"a","children":[)"
      R"({"id":"c","name":"quote \" back \\ tab \t \u0001 中","nodeType":"field","parentId":null,)"
      R"("isLeaf":true,"isSystem":false,"isExpandable":false,"isExpanded":false,"isLoading":false,"metadata":{}}],)"
      R"("isLeaf":false,"isSystem":false,"isExpandable":true,"isExpanded":false,"isLoading":false,"metadata":{}}],)"
      R"("isLeaf":false,"isSystem":true,"isExpandable":true,"isExpanded":false,"isLoading":false,)"
      R"("metadata":{"flag":true}}])");
}

TEST(TreeNodeJson, VariantNamesAreTheWireNamesInUpperCamelCase) {
  // These names differ from the wire names, which are in lower case with underscores:
  // system_database there is SystemDatabase here.
  const std::pair<TreeNodeType, const char*> cases[] = {
      {TreeNodeType::Connection, "Connection"},
      {TreeNodeType::SystemDatabase, "SystemDatabase"},
      {TreeNodeType::User1x, "User1x"},
      {TreeNodeType::Database3x, "Database3x"},
      {TreeNodeType::StorageGroupManagement, "StorageGroupManagement"},
      {TreeNodeType::File, "File"},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(tree_node_type_variant_name(type), name);
}

}  // namespace
}  // namespace tessaline::database::influxdb
