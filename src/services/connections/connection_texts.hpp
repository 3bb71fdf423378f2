#pragma once

// The failure texts the connection service's classes share; not part of its interface.

#include <string>

#include <fmt/format.h>

#include "utils/error.hpp"

namespace tessaline::services::connection_detail {

//! The outermost message of an error, as an outer text shows it.
inline std::string outer_text(const utils::Error& error) {
  if (error.classified()) {
    std::string text(utils::error_kind_prefix(error.label()));
    if (error.label() != utils::ErrorKind::Timeout) text += error.message();
    return text;
  }
  return error.message();
}

//! The text names the cause's own text, as the commands show it; the cause goes with it whole, for
//! the page, but is not rendered a second time.
inline utils::Error save_failure(const utils::Error& cause) {
  return utils::Error(fmt::format("保存连接配置失败: {}", outer_text(cause)), cause)
      .with_key("save_connections_failed")
      .quiet_causes();
}

}  // namespace tessaline::services::connection_detail
