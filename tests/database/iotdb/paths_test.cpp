/*
 * Checks the functions that turn names from outside into path text for IoTDB statements. Input is
 * split into nodes at the dots outside backquotes, and each node is then written plain, put in
 * backquotes or refused. Tables of input and expected text run through one helper that treats a
 * path and an error text alike, so a row states either outcome in the same field.
 */
#include "database/iotdb/paths.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessaline::database::iotdb {
namespace {

struct PathRow {
  const char* name;
  std::string input;
  std::string expected;  // statement text or error text
};

// `make` has to return a result that holds either the text or an error, which is rendered for the
// comparison.
template <class F>
void check(const PathRow& row, F&& make) {
  SCOPED_TRACE(row.name);
  auto text = make(row.input);
  EXPECT_EQ(text ? *text : text.error().render(), row.expected);
}

TEST(IotdbPathsTest, PathsFromOutsideAreCheckedNodeByNode) {
  // A semicolon alone is no error, it only earns the node backquotes. The row with DROP DATABASE
  // is refused for its last node, `**`. A comma splits paths outside backquotes but is part of the
  // name inside them, whereas a star is refused even there.
  const PathRow rows[] = {
      {"plain", "root.sg.d1", "root.sg.d1"},
      {"Chinese node", "root.车间.d1", "root.车间.d1"},
      {"blank gets backquotes", "root.my sg", "root.`my sg`"},
      {"digits only get backquotes", "root.sg.1", "root.sg.`1`"},
      {"quoted node keeps its dot", "root.`a.b`.c", "root.`a.b`.c"},
      {"inner backquote doubled", "root.`a``b`", "root.`a``b`"},
      {"quoted plain node is written plain", "root.`sg`", "root.sg"},
      {"comma inside backquotes is a name", "root.`a,b`", "root.`a,b`"},
      {"statement end inside a node", "root.sg; DROP DATABASE root.**",
       "无效的 IoTDB 路径 'root.sg; DROP DATABASE root.**': 不允许使用通配符"},
      {"double star", "root.**", "无效的 IoTDB 路径 'root.**': 不允许使用通配符"},
      {"star in a quoted node", "root.`a*`", "无效的 IoTDB 路径 'root.`a*`': 不允许使用通配符"},
      {"second path", "root.sg1, root.sg2", "无效的 IoTDB 路径 'root.sg1, root.sg2': 只能指定一个路径"},
      {"empty", "", "无效的 IoTDB 路径 '': 节点为空"},
      {"trailing dot", "root.sg.", "无效的 IoTDB 路径 'root.sg.': 节点为空"},
      {"double dot", "root..sg", "无效的 IoTDB 路径 'root..sg': 节点为空"},
      {"unclosed backquote", "root.`sg", "无效的 IoTDB 路径 'root.`sg': 反引号未闭合"},
      {"text after backquote", "root.`a`b", "无效的 IoTDB 路径 'root.`a`b': 反引号后只能是 '.'"},
      {"backquote inside a node", "root.a`b", "无效的 IoTDB 路径 'root.a`b': 反引号只能包住整个节点"},
      {"semicolon gets backquotes", "root.a;b", "root.`a;b`"},
  };
  for (const auto& row : rows) check(row, [](const std::string& text) { return checked_iotdb_path(text); });
}

TEST(IotdbPathsTest, DatabaseNamesGetRootOnlyWhenTheyLackIt) {
  // The root test looks at whole nodes, so "rootx.sg" still gets the prefix. A lone "root" is
  // taken as a database of that name below the root and quoted. Errors show the input as given,
  // without an added prefix.
  const PathRow rows[] = {
      {"bare name", "sg1", "root.sg1"},
      {"name from the listing", "root.sg1", "root.sg1"},
      {"two levels", "a.b", "root.a.b"},
      {"root alone is a name", "root", "root.`root`"},
      {"rootless prefix", "rootx.sg", "root.rootx.sg"},
      {"wildcard", "**", "无效的 IoTDB 路径 '**': 不允许使用通配符"},
      {"second database", "sg1, root.other", "无效的 IoTDB 路径 'sg1, root.other': 只能指定一个路径"},
      {"empty", "", "无效的 IoTDB 路径 '': 节点为空"},
  };
  for (const auto& row : rows) check(row, [](const std::string& text) { return iotdb_database_path(text); });
}

TEST(IotdbPathsTest, ChildPathsTakeAFullPathUnchanged) {
  // Gives the path or the rendered error, so both outcomes compare as plain text.
  auto path = [](std::string_view base, std::string_view child) {
    auto text = iotdb_child_path(base, child);
    return text ? *text : text.error().render();
  };
  EXPECT_EQ(path("root.sg", "d1"), "root.sg.d1");
  EXPECT_EQ(path("root.sg", "root.sg.d1"), "root.sg.d1");
  // Compared node by node: a device whose name only begins with the group's stays below the group.
  EXPECT_EQ(path("root.audit5", "root.audit5d.s1"), "无效的 IoTDB 路径 'root.audit5d.s1': 不在 'root.audit5' 之下");
  EXPECT_EQ(path("root.audit5", "audit5d"), "root.audit5.audit5d");
  EXPECT_EQ(path("root.`a.b`", "root.`a.b`.d1"), "root.`a.b`.d1");
  // A full path has to lie strictly below the base; the base itself is refused.
  EXPECT_EQ(path("root.sg", "root.sg"), "无效的 IoTDB 路径 'root.sg': 不在 'root.sg' 之下");
  // A single node is a child name even if it reads "root"; only a longer path that starts with it
  // is taken as full.
  EXPECT_EQ(path("root.sg", "root"), "root.sg.`root`");
  EXPECT_EQ(path("root.sg", "d 1"), "root.sg.`d 1`");
  EXPECT_EQ(path("root.sg", "*"), "无效的 IoTDB 路径 '*': 不允许使用通配符");
}

}  // namespace
}  // namespace tessaline::database::iotdb
