#include "services/query/store_file.hpp"

#include <fmt/format.h>

#include "utils/notices.hpp"
#include "utils/persistence.hpp"

namespace tessaline::services::query {

void StoreFile::move_aside(const std::filesystem::path& path, const std::string& reason) {
  // The helper logs and reports either outcome.
  (void)utils::set_aside_unreadable(path, reason);
}

utils::Error StoreFile::failure(utils::Error reason) const {
  TESSALINE_LOG_ERROR("保存{}失败: {}", file_name_, reason);
  return utils::Error::wrap(fmt::format("保存{}失败", file_name_), std::move(reason))
      .with_key("store_save_failed", {file_name_});
}

utils::Error StoreFile::too_large(std::size_t size) const {
  return utils::Error(fmt::format("文件超过大小上限 ({} 字节，上限 {} 字节)", size, size_limit_), utils::ErrorKind::Io)
      .with_key("file_over_limit", {std::to_string(size), std::to_string(size_limit_)});
}

}  // namespace tessaline::services::query
