#include "utils/error.hpp"

#include <ostream>

namespace tessaline::utils {

std::string_view error_kind_prefix(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::Connection:
      return "连接错误: ";
    case ErrorKind::Authentication:
      return "认证错误: ";
    case ErrorKind::Query:
      return "查询错误: ";
    case ErrorKind::Write:
      return "写入错误: ";
    case ErrorKind::Unsupported:
      return "不支持的操作: ";
    case ErrorKind::Configuration:
      return "配置错误: ";
    case ErrorKind::Network:
      return "网络错误: ";
    case ErrorKind::Timeout:
      return "超时错误";
    case ErrorKind::Internal:
      return "内部错误: ";
    case ErrorKind::InvalidInput:
    case ErrorKind::NotFound:
    case ErrorKind::Io:
      return {};
  }
  return {};
}

std::string Error::chain_text() const {
  std::string text = message_;
  for (const Error* cause = cause_.get(); cause != nullptr; cause = cause->cause_.get()) {
    text += ": ";
    text += cause->message_;
  }
  return text;
}

std::string Error::render() const {
  std::string text;
  for (const Error* link = this; link != nullptr; link = link->cause_.get()) {
    if (link != this) text += ": ";
    if (link->classified_) {
      text += error_kind_prefix(link->kind_);
      if (link->kind_ == ErrorKind::Timeout) continue;
    }
    text += link->message_;
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.render(); }

}  // namespace tessaline::utils
