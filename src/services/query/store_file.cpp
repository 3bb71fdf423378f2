#include "services/query/store_file.hpp"

namespace tessaline::services::query {

void StoreFile::move_aside(const std::filesystem::path& path, const std::string& reason) {
  auto aside = path;
  aside += ".bak";
  std::error_code error;
  std::filesystem::rename(path, aside, error);
  if (error)
    TESSALINE_LOG_WARN("⚠️ 无法读取{}: {}；移走失败: {}", file_name_, reason, error.message());
  else
    TESSALINE_LOG_WARN("⚠️ 无法读取{}: {}；已移至 {}", file_name_, reason, aside.filename().string());
}

}  // namespace tessaline::services::query
