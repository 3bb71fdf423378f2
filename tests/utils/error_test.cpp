#include "utils/error.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessaline::utils {
namespace {

TEST(ErrorTest, EveryClassifiedKindRendersItsPrefixAndTheMessageUnchanged) {
  struct Case {
    std::string name;
    Error error;
    ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"connection", Error::connection("refused"), ErrorKind::Connection, "连接错误: refused"},
      {"authentication", Error::authentication("bad"), ErrorKind::Authentication, "认证错误: bad"},
      {"query", Error::query("缺少 columns 字段"), ErrorKind::Query, "查询错误: 缺少 columns 字段"},
      {"write", Error::write("x"), ErrorKind::Write, "写入错误: x"},
      {"unsupported", Error::unsupported("Flux"), ErrorKind::Unsupported, "不支持的操作: Flux"},
      {"configuration", Error::configuration("host"), ErrorKind::Configuration, "配置错误: host"},
      {"network", Error::network("down"), ErrorKind::Network, "网络错误: down"},
      {"timeout", Error::timeout(), ErrorKind::Timeout, "超时错误"},
      {"internal", Error::internal("bug"), ErrorKind::Internal, "内部错误: bug"},
      // An empty message leaves the prefix with its blank; braces and colons are not interpreted.
      {"empty message", Error::query(""), ErrorKind::Query, "查询错误: "},
      {"braces and colons", Error::internal("a {} b: c"), ErrorKind::Internal, "内部错误: a {} b: c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.render(), c.text);
    EXPECT_EQ(c.error.render(), c.text) << "rendering twice gives the same text";
  }
}

TEST(ErrorTest, AChainRendersOuterTextFirstAndKeepsTheSystemsReason) {
  struct Case {
    std::string name;
    Error error;
    std::string rendered;
    std::string chain;
  };
  const Case cases[] = {
      {"plain text", Error("连接 'x' 不存在"), "连接 'x' 不存在", "连接 'x' 不存在"},
      {"classified cause", Error("解析查询结果失败", Error::query("缺少 columns 字段")),
       "解析查询结果失败: 查询错误: 缺少 columns 字段", "解析查询结果失败: 缺少 columns 字段"},
      {"timeout cause", Error("查询失败", Error::timeout()), "查询失败: 超时错误", "查询失败: "},
      {"os reason", Error("保存设置失败", Error::io("写入 settings.json 失败", "Read-only file system")),
       "保存设置失败: 写入 settings.json 失败: Read-only file system",
       "保存设置失败: 写入 settings.json 失败: Read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.render(), c.rendered);
    EXPECT_EQ(c.error.chain_text(), c.chain);
  }
  // The outer error takes its cause's kind.
  EXPECT_EQ(Error("保存设置失败", Error::io("x", "No space left on device")).kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace tessaline::utils
