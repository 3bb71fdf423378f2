/*
 * Pins the exact text of the line-protocol templates for a new row and a new measurement, and
 * checks the small helpers for quoting, clock and host name. The template tests split the text
 * with lines_of and compare it line by line, so a change of wording or order shows at its place.
 * Time and host are passed in, which keeps the expected text fixed; the clock and host name
 * helpers alone depend on the running machine.
 */
#include "commands/database/templates.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::commands::database {
namespace {

// Each break closes one line, so "a\n\nb\n" gives "a", "" and "b" with no empty element at the
// end. Text after the last break fails the check and is not returned.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the text ends with a line break";
  return lines;
}

TEST(TemplatesTest, InsertTemplateNamesTheTableAndStampsTheTime) {
  auto lines = lines_of(insert_template("cpu", 1765929600123456789));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "# Line Protocol 格式插入模板");
  EXPECT_EQ(lines[1], "# 格式: measurement,tag1=value1,tag2=value2 field1=value1,field2=value2 timestamp");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "cpu,tag1=value1,tag2=value2 field1=1.0,field2=\"string_value\" 1765929600123456789");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "# 示例:");
  EXPECT_EQ(lines[6], "# cpu,host=server01,region=us-west cpu_usage=80.5,memory_usage=65.2 1609459200000000000");
}

TEST(TemplatesTest, MeasurementTemplateSuggestsACommandThatStaysOneRequest) {
  struct Row {
    const char* name;
    std::string database;
    std::string url;
  };
  // The database name is percent-encoded before it is quoted: a single quote becomes %27 and
  // cannot close the shell's quotes, and `&` becomes %26 and cannot start a second URL parameter.
  const Row rows[] = {
      {"plain name", "mydb", "'http://host1:8086/write?db=mydb'"},
      {"blank and ampersand", "my db&x=1", "'http://host1:8086/write?db=my%20db%26x%3D1'"},
      {"single quote cannot end the quoting", "x'; rm -rf ~; echo '",
       "'http://host1:8086/write?db=x%27%3B%20rm%20-rf%20~%3B%20echo%20%27'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto lines = lines_of(measurement_template(row.database, "host1", 42));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "# 创建新测量的 Line Protocol 模板");
    EXPECT_EQ(lines[1], "# 在 InfluxDB 中，测量(measurement)是通过写入数据自动创建的");
    EXPECT_EQ(lines[3], "# 格式: measurement_name,tag1=value1,tag2=value2 field1=value1,field2=value2 timestamp");
    EXPECT_EQ(lines[5], "# 示例 - 创建一个名为 'new_measurement' 的测量:");
    EXPECT_EQ(lines[6], "new_measurement,host=server01,region=us-west cpu_usage=80.5,memory_usage=65.2 42");
    EXPECT_EQ(lines[8], "# 使用以下命令写入数据:");
    EXPECT_EQ(lines[9],
              "# curl -i -XPOST " + row.url +
                  " --data-binary 'new_measurement,host=server01,region=us-west cpu_usage=80.5,memory_usage=65.2'");
  }
}

TEST(TemplatesTest, ShellQuotingAndClock) {
  // Nothing can be escaped inside single quotes in a shell, so the quoting is closed, an escaped
  // quote is added, and the quoting is opened again.
  EXPECT_EQ(shell_single_quoted("a'b"), R"('a'\''b')");
  EXPECT_EQ(shell_single_quoted(""), "''");
  auto now = std::to_string(now_unix_nanos());
  // Nanoseconds since 1970 have 19 digits, where milliseconds would have 13, so the length reveals
  // a wrong unit.
  EXPECT_EQ(now.size(), 19u) << now;
  EXPECT_FALSE(local_host_name().empty());
}

}  // namespace
}  // namespace tessaline::commands::database
