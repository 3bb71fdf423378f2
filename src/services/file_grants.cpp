/*
 * Decides which paths may be read or written. Grants are stored and looked up in lexically normal
 * form under mutex_; check() applies its refusals first, then the grants, then the data and cache
 * directories.
 */
#include "services/file_grants.hpp"

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/paths.hpp"

namespace tessaline::services {

namespace fs = std::filesystem;

void FileGrants::grant(const fs::path& path, FileAccess access) {
  // A relative path is silently ignored, since its meaning depends on the working directory.
  if (!path.is_absolute()) return;
  std::lock_guard lock(mutex_);
  auto [entry, inserted] = granted_.emplace(path.lexically_normal(), access);
  // A file chosen to be saved stays writable when it is later chosen to be opened.
  if (!inserted && access == FileAccess::Write) entry->second = FileAccess::Write;
}

bool FileGrants::granted(const fs::path& path, FileAccess access) const {
  std::lock_guard lock(mutex_);
  auto found = granted_.find(path.lexically_normal());
  return found != granted_.end() && (access == FileAccess::Read || found->second == FileAccess::Write);
}

utils::Result<fs::path> FileGrants::check(std::string_view text, FileAccess access) const {
  auto refused = [&] {
    return std::unexpected(
        utils::Error(fmt::format("拒绝访问未经对话框选择的路径: {}", text), utils::ErrorKind::Refused)
            .with_key("path_not_chosen", {std::string(text)}));
  };
  fs::path path{std::string(text)};
  if (!path.is_absolute() || text.find('\0') != std::string_view::npos) return refused();
  // Must precede lexically_normal(), which would fold ".." away: /a/link/../b becomes /a/b even if
  // link points elsewhere.
  for (const auto& part : path)
    if (part == "..") return refused();
  auto normal = path.lexically_normal();
  // Comes before the grant lookup, so even a chosen program file is refused.
  if (utils::is_program_file(normal))
    return std::unexpected(utils::Error(fmt::format("拒绝访问程序自身的文件: {}", text), utils::ErrorKind::Refused)
                               .with_key("path_program_file", {std::string(text)}));
  if (granted(normal, access)) return normal;
  for (auto dir : {utils::data_dir(), utils::cache_dir()})
    if (dir && utils::inside_without_links(normal, *dir)) return normal;
  return refused();
}

void FileGrants::done_with(const fs::path& path) const {
  std::function<void(const fs::path&)> release;
  {
    // Copied under the lock and called after it, so the callback may use this object without
    // deadlocking.
    std::lock_guard lock(mutex_);
    release = release_;
  }
  if (release) release(path);
}

void FileGrants::on_done(std::function<void(const fs::path&)> release) {
  std::lock_guard lock(mutex_);
  release_ = std::move(release);
}

}  // namespace tessaline::services
