// The schema listings and data-source tree of an InfluxDB connection, through its client, against
// the real 1.x server.
#include "database/influxdb/schema_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/client.hpp"
#include "peers/influxdb1_peer.hpp"
#include "support/test_support.hpp"

namespace tessaline::database {
namespace {

using Json = nlohmann::json;

ConnectionConfig config_for(std::uint16_t port) {
  ConnectionConfig config;
  config.id = "c1";
  config.host = "127.0.0.1";
  config.port = port;
  // With no version given, the client has to find out the server's generation itself, which the
  // first test of the fixture relies on.
  config.version = std::nullopt;
  config.timeout = 10;
  return config;
}

// Keeps the order of the nodes, so a comparison with an expected list also checks the sorting and
// the place of tags before fields.
std::vector<std::string> ids_of(const std::vector<TreeNode>& nodes) {
  std::vector<std::string> ids;
  for (const auto& node : nodes) ids.push_back(node.id);
  return ids;
}

// Before each case, connects a new client to the 1.x server and fills the databases that the cases
// read. If no server is available, the skip returns from SetUp and the test body does not run.
class InfluxSchemaTreeTest : public ::testing::Test {
 protected:
  // The underscore inside this name matters: measurement ids have to write it as %5F, while
  // database ids keep it as it is.
  static constexpr const char* DATABASE = "unified_tree";
  // The leading underscore is what makes the tree show this database as a system one.
  static constexpr const char* SYSTEM_DATABASE = "_unified_sys";

  void SetUp() override {
    const auto& peer = testing::influxdb1_peer(false);
    if (!peer) GTEST_SKIP() << "InfluxDB 1.x (/usr/bin/influxd) is not available";
    auto client = create_unified_client(config_for(peer->port));
    ASSERT_TRUE(client.has_value()) << client.error().render();
    client_.emplace(std::move(*client));
    const auto& driver = *client_->influx_driver();
    for (const char* name : {DATABASE, SYSTEM_DATABASE}) ASSERT_TRUE(driver.create_database(name).has_value());
    // The suffix i makes count and free integers, while usage without it is a float; the field
    // type checks depend on this. The time 1000000000 is in nanoseconds, one second after the
    // epoch, and being fixed it makes a repeated write replace the same points instead of adding
    // new ones.
    ASSERT_TRUE(driver
                    .write("cpu,host=a,region=eu usage=0.5,count=3i 1000000000\nmem,host=a free=1i 1000000000",
                           {DATABASE, std::nullopt})
                    .has_value());
  }

  // No drop at tear-down: ctest runs the cases of this fixture in parallel processes against one
  // throw-away server, and creating and writing the same data again is harmless.
  std::optional<DatabaseClient> client_;
};

TEST_F(InfluxSchemaTreeTest, DetectionOfTheRealServerGivesThe1xDriver) {
  EXPECT_EQ(client_->influx_driver()->info().version, "1.x");
  auto databases = client_->get_databases();
  ASSERT_TRUE(databases.has_value()) << databases.error().render();
  // Looks for the one name instead of comparing the whole list, because the server holds other
  // databases as well.
  EXPECT_NE(std::ranges::find(*databases, DATABASE), databases->end());
  EXPECT_EQ(client_->get_measurements(DATABASE).value(), (std::vector<std::string>{"cpu", "mem"}));

  // Tag keys come without their values: the list of values stays empty although host has the value
  // a in the written data.
  auto tags = influxdb::tag_keys(*client_->influx_driver(), DATABASE, "cpu");
  ASSERT_TRUE(tags.has_value()) << tags.error().render();
  ASSERT_EQ(tags->size(), 2u);
  EXPECT_EQ((*tags)[0].name, "host");
  EXPECT_TRUE((*tags)[0].values.empty());
  // Fields arrive sorted by name, so count comes before usage although the written line has them
  // the other way round.
  auto fields = influxdb::field_keys(*client_->influx_driver(), DATABASE, "cpu");
  ASSERT_TRUE(fields.has_value()) << fields.error().render();
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].name, "count");
  EXPECT_EQ((*fields)[0].field_type, FieldType::Integer);
  EXPECT_EQ((*fields)[1].field_type, FieldType::Float);
  auto missing = client_->get_measurements("no_such_db");
  EXPECT_TRUE(missing.has_value() && missing->empty()) << "an unknown database has no measurements on 1.x";
}

TEST_F(InfluxSchemaTreeTest, TreeChildrenOfConnectionsAndDatabases) {
  // The parent id is not interpreted for a connection: it comes back as parent_id, while the ids
  // of the children start with the connection's own id, c1.
  auto databases = client_->get_tree_children("whatever-the-page-sent", "connection", std::nullopt);
  ASSERT_TRUE(databases.has_value()) << databases.error().render();
  auto find = [&](const std::string& id) { return std::ranges::find(*databases, id, &TreeNode::id); };
  auto user = find("c1/db_unified_tree");
  auto system = find("c1/db__unified_sys");
  ASSERT_NE(user, databases->end());
  ASSERT_NE(system, databases->end());
  EXPECT_EQ(user->node_type, TreeNodeType::Database);
  EXPECT_EQ(user->parent_id, "whatever-the-page-sent");
  EXPECT_EQ(user->metadata, (Json{{"database", "unified_tree"}}));
  EXPECT_EQ(system->node_type, TreeNodeType::SystemDatabase);
  EXPECT_EQ(system->metadata, (Json{{"database", "_unified_sys"}}));
  // The node type alone marks a system database here; the separate is_system flag stays false.
  EXPECT_FALSE(system->is_system);

  // Only the last part of the parent id names the database. A foreign prefix, or none, gives the
  // same children, whose ids still start with c1, while parent_id repeats the text that was passed
  // in.
  for (const std::string parent : {"other/db_unified_tree", "db_unified_tree"}) {
    auto measurements = client_->get_tree_children(parent, "database", std::nullopt);
    ASSERT_TRUE(measurements.has_value()) << measurements.error().render();
    EXPECT_EQ(ids_of(*measurements),
              (std::vector<std::string>{"c1/measurement_unified%5Ftree_cpu", "c1/measurement_unified%5Ftree_mem"}));
    EXPECT_EQ((*measurements)[0].parent_id, parent);
    EXPECT_EQ((*measurements)[0].metadata, (Json{{"database", "unified_tree"}, {"measurement", "cpu"}}));
  }
  // Without the db_ prefix no database can be read from the id, and the result is an empty list,
  // not an error.
  auto unreadable = client_->get_tree_children("c1/unified_tree", "database", std::nullopt);
  ASSERT_TRUE(unreadable.has_value());
  EXPECT_TRUE(unreadable->empty());
}

TEST_F(InfluxSchemaTreeTest, MeasurementChildrenComeFromTheirMetadata) {
  // The underscore is left unescaped on purpose of the case: a measurement's children take their
  // names from the metadata, and this id serves only as the beginning of their ids.
  const std::string parent = "c1/measurement_unified_tree_cpu";
  struct Case {
    std::string node_type;
    std::optional<Json> metadata;
    std::vector<std::string> ids;
  };
  // Tags come first, then fields, each group sorted by name. The rows below pick from this list by
  // position: 0 and 1 are the tags, 2 and 3 the fields.
  const std::vector<std::string> all = {parent + "/tag_host", parent + "/tag_region", parent + "/field_count",
                                        parent + "/field_usage"};
  // Metadata that is absent, not an object, or has an empty or non-string name gives an empty list
  // and still succeeds. The node type is compared with its case, so Measurement is unknown, and
  // tag_group and field_group give one half of the full list each.
  const Case cases[] = {
      {"measurement", Json{{"database", "unified_tree"}, {"measurement", "cpu"}}, all},
      // One spelling per key: the former synonyms name nothing.
      {"measurement", Json{{"databaseName", "unified_tree"}, {"tableName", "cpu"}}, {}},
      {"measurement", Json{{"database", 5}, {"measurement", "cpu"}}, {}},
      {"measurement", Json{{"database", ""}, {"measurement", "cpu"}}, {}},
      {"measurement", std::nullopt, {}},
      {"measurement", Json::array({1}), {}},
      {"Measurement", Json{{"database", "unified_tree"}, {"measurement", "cpu"}}, {}},
      {"tag_group", Json{{"database", "unified_tree"}, {"measurement", "cpu"}}, {all[0], all[1]}},
      {"field_group", Json{{"database", "unified_tree"}, {"measurement", "cpu"}}, {all[2], all[3]}},
      {"retention_policy", Json::object(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node_type);
    auto children = client_->get_tree_children(parent, c.node_type, c.metadata);
    ASSERT_TRUE(children.has_value()) << children.error().render();
    EXPECT_EQ(ids_of(*children), c.ids) << c.node_type << " " << (c.metadata ? c.metadata->dump() : "none");
  }
  auto children =
      client_->get_tree_children(parent, "measurement", Json{{"database", "unified_tree"}, {"measurement", "cpu"}});
  const auto& tag = (*children)[0];
  EXPECT_EQ(tag.node_type, TreeNodeType::Tag);
  EXPECT_TRUE(tag.is_leaf);
  EXPECT_EQ(tag.metadata, (Json{{"database", "unified_tree"}, {"measurement", "cpu"}, {"tag", "host"}}));
  // Index 2 is the first field, because the tags host and region take the positions 0 and 1.
  const auto& field = (*children)[2];
  EXPECT_EQ(field.node_type, TreeNodeType::Field);
  EXPECT_EQ(
      field.metadata,
      (Json{{"database", "unified_tree"}, {"field", "count"}, {"field_type", "integer"}, {"measurement", "cpu"}}));

  // A measurement of a database that does not exist: the listings fail, the expansion does not.
  auto failed =
      client_->get_tree_children(parent, "measurement", Json{{"database", "no_such_db"}, {"measurement", "cpu"}});
  ASSERT_TRUE(failed.has_value());
  EXPECT_TRUE(failed->empty());
}

TEST_F(InfluxSchemaTreeTest, TreeExpansionsAreLogged) {
  using ::testing::Eq;
  using ::testing::Matcher;
  using ::testing::StartsWith;
  const std::string parent = "c1/measurement_unified_tree_cpu";
  const std::string at = "Tessaline::database::influxdb_client: ";
  const Json names{{"database", "unified_tree"}, {"measurement", "cpu"}};
  // Each helper builds the full record, level and target included, so a change of level fails the
  // test just as a change of words does.
  auto info = [&](const std::string& text) -> Matcher<std::string> { return Eq("INFO " + at + text); };
  auto warn = [&](const std::string& text) -> Matcher<std::string> { return Eq("WARN " + at + text); };
  auto debug = [&](const std::string& text) -> Matcher<std::string> { return Eq("DEBUG " + at + text); };
  struct Case {
    std::string parent;
    std::string node_type;
    std::optional<Json> metadata;
    // Matchers instead of plain strings, because the warnings about failed listings end in an
    // error text that is compared only by its beginning.
    std::vector<Matcher<std::string>> records;
  };
  // The records follow the expansion step by step: the request, the branch taken, the names read
  // from the metadata, then the tag query before the field query. For cpu the last line adds both
  // groups, 2 tags and 2 fields making 4; with an unknown database both queries warn and the total
  // is 0, yet the branch still runs to its end.
  const std::vector<Case> cases = {
      {parent,
       "measurement",
       names,
       {debug("获取树节点子节点: " + parent + " (measurement)"), info("为测量节点获取 Tags 和 Fields"),
        debug("从 metadata 解析测量节点: database=unified_tree, measurement=cpu"),
        debug("获取标签键: database=unified_tree, measurement=cpu"), info("获取到 2 个标签键"), info("获取到 2 个标签"),
        debug("获取字段键: database=unified_tree, measurement=cpu"), info("获取到 2 个字段键"), info("获取到 2 个字段"),
        info("为测量节点创建了 4 个子节点（tags + fields）")}},
      {parent,
       "measurement",
       Json{{"database", "no_such_db"}, {"measurement", "cpu"}},
       {debug("获取树节点子节点: " + parent + " (measurement)"), info("为测量节点获取 Tags 和 Fields"),
        debug("从 metadata 解析测量节点: database=no_such_db, measurement=cpu"),
        debug("获取标签键: database=no_such_db, measurement=cpu"), StartsWith("WARN " + at + "获取标签列表失败: "),
        debug("获取字段键: database=no_such_db, measurement=cpu"), StartsWith("WARN " + at + "获取字段列表失败: "),
        info("为测量节点创建了 0 个子节点（tags + fields）")}},
      {parent,
       "measurement",
       std::nullopt,
       {debug("获取树节点子节点: " + parent + " (measurement)"), info("为测量节点获取 Tags 和 Fields"),
        warn("measurement 节点缺少 metadata: " + parent)}},
      {parent,
       "measurement",
       Json{{"database", 5}, {"measurement", "cpu"}},
       {debug("获取树节点子节点: " + parent + " (measurement)"), info("为测量节点获取 Tags 和 Fields"),
        warn(R"(无法从 metadata 获取数据库名或测量名: {"database":5,"measurement":"cpu"})")}},
      {parent,
       "tag_group",
       std::nullopt,
       {debug("获取树节点子节点: " + parent + " (tag_group)"), info("为 Tags 分组节点获取标签列表"),
        warn("Tags 分组节点没有元数据")}},
      {parent,
       "field_group",
       Json::object(),
       {debug("获取树节点子节点: " + parent + " (field_group)"), info("为 Fields 分组节点获取字段列表"),
        warn("Fields 分组节点缺少必要的元数据")}},
      {parent,
       "field_group",
       names,
       {debug("获取树节点子节点: " + parent + " (field_group)"), info("为 Fields 分组节点获取字段列表"),
        debug("获取字段: database=unified_tree, measurement=cpu"),
        debug("获取字段键: database=unified_tree, measurement=cpu"), info("获取到 2 个字段键"),
        info("获取到 2 个字段")}},
      {"c1/mydb",
       "database",
       std::nullopt,
       {debug("获取树节点子节点: c1/mydb (database)"), warn("无法从 parent_node_id 提取数据库名: c1/mydb")}},
      {parent,
       "Measurement",
       names,
       {debug("获取树节点子节点: " + parent + " (Measurement)"), warn("不支持的节点类型: Measurement")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node_type + " " + (c.metadata ? c.metadata->dump() : "without metadata"));
    // A new capture for each case keeps the records of one expansion apart from the next. It has
    // to exist before the call, and the trace level lets the debug records through.
    tessaline::testing::LogCapture log("Tessaline::database::influxdb_client=trace");
    ASSERT_TRUE(client_->get_tree_children(c.parent, c.node_type, c.metadata).has_value());
    // Count and order have to match as well, so an additional record or two swapped queries fail
    // here.
    EXPECT_THAT(log.records(), ::testing::ElementsAreArray(c.records));
  }
}

}  // namespace
}  // namespace tessaline::database
