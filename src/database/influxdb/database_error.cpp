/*
 * Renders a classified error as text: the kind picks a Chinese prefix and the stored message
 * follows it.
 */
#include "database/influxdb/database_error.hpp"

namespace tessaline::database::influxdb {

std::string DatabaseError::to_string() const {
  std::string_view prefix;
  // A kind without a case here would leave the prefix empty and render as the bare message.
  switch (kind_) {
    case Kind::Connection:
      prefix = "连接错误: ";
      break;
    case Kind::Authentication:
      prefix = "认证错误: ";
      break;
    case Kind::Query:
      prefix = "查询错误: ";
      break;
    case Kind::Write:
      prefix = "写入错误: ";
      break;
    case Kind::UnsupportedOperation:
      prefix = "不支持的操作: ";
      break;
    case Kind::Configuration:
      prefix = "配置错误: ";
      break;
    case Kind::Network:
      prefix = "网络错误: ";
      break;
    // Returns early because timeout() stores no message, so a prefix ending in a colon would have
    // nothing after it.
    case Kind::Timeout:
      return "超时错误";
    case Kind::Internal:
      prefix = "内部错误: ";
      break;
  }
  std::string text(prefix);
  text += message_;
  return text;
}

}  // namespace tessaline::database::influxdb
