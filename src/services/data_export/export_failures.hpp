// What the export files share: the size of their write buffers and their failures, each under the
// page's key of its text with the system's own words as its cause.
#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "services/data_export/export_writers.hpp"
#include "utils/error.hpp"

namespace tessaline::services::data_export::detail {

inline constexpr std::size_t BUFFER_BYTES = 256 * 1024;

inline std::string system_text(int code) { return std::error_code(code, std::generic_category()).message(); }

inline utils::Error cancelled() { return utils::Error(std::string(CANCELLED_TEXT)).with_key("export_cancelled"); }

//! An I/O failure under the page's key of its text, with the system's own words as its cause.
inline utils::Error fail(std::string_view text, std::string_view key, std::string reason) {
  return utils::Error::io(std::string(text), std::move(reason)).with_key(std::string(key));
}
//! The same under a cause of the program's own, itself keyed.
inline utils::Error fail(std::string_view text, std::string_view key, utils::Error reason) {
  return utils::Error(std::string(text), std::move(reason)).with_key(std::string(key));
}
inline utils::Error file_incomplete() {
  return utils::Error("文件不完整", utils::ErrorKind::Io).with_key("file_incomplete");
}
inline utils::Error spool_unreadable() {
  return utils::Error("内容无效", utils::ErrorKind::Io).with_key("spool_unreadable");
}

//! Writes all of `bytes` to `fd`; the system's error text on failure.
inline std::optional<std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return system_text(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return std::nullopt;
}

}  // namespace tessaline::services::data_export::detail
