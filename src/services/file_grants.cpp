#include "services/file_grants.hpp"

#include <fmt/format.h>

#include "utils/paths.hpp"

namespace tessaline::services {

namespace fs = std::filesystem;

void FileGrants::grant(const fs::path& path) {
  if (!path.is_absolute()) return;
  std::lock_guard lock(mutex_);
  granted_.insert(path.lexically_normal());
}

bool FileGrants::granted(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  return granted_.contains(path.lexically_normal());
}

std::expected<fs::path, std::string> FileGrants::check(std::string_view text) const {
  auto refused = [&] { return std::unexpected(fmt::format("拒绝访问未经对话框选择的路径: {}", text)); };
  fs::path path{std::string(text)};
  if (!path.is_absolute() || text.find('\0') != std::string_view::npos) return refused();
  for (const auto& part : path)
    if (part == "..") return refused();
  auto normal = path.lexically_normal();
  if (granted(normal)) return normal;
  for (auto dir : {utils::data_dir(), utils::cache_dir()})
    if (dir && utils::inside_without_links(normal, *dir)) return normal;
  return refused();
}

}  // namespace tessaline::services
