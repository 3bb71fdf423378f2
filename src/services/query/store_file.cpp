/*
 * Keeps a journal beside a store's file, so that changes can be appended without rewriting the
 * store. Rotation moves the current journal to ".old" ahead of a save, and the old one is dropped
 * once its lines are no longer needed. Reading returns both, older lines first. The four journal
 * operations share one mutex, and failures to append are logged and wrapped in one place.
 */
#include "services/query/store_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "utils/fd_write.hpp"

#include "utils/notices.hpp"
#include "utils/persistence.hpp"

namespace tessaline::services::query {

// Takes no journal lock itself; its callers here already hold it. A file name "x" with suffix
// ".old" gives "x.journal.old", and nullopt means persistence is unavailable.
std::optional<std::filesystem::path> StoreFile::journal_path(std::string_view suffix) {
  auto manager = persistence_->lock();
  if (!manager) return std::nullopt;
  return (*manager)->config_dir() / fmt::format("{}.journal{}", file_name_, suffix);
}

// Writes `lines` exactly as given, so the caller supplies the line feeds. Mode 0600 applies only
// when the file is created.
utils::Status StoreFile::append_journal(std::string_view lines) {
  std::lock_guard lock(journal_mutex_);
  auto path = journal_path("");
  if (!path) return std::unexpected(failure(utils::Error("持久化存储不可用", utils::ErrorKind::Io)));
  const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Copied at once, since the formatting below may change errno.
    const int error = errno;
    return std::unexpected(
        failure(utils::Error::io(fmt::format("打开 {} 失败", path->filename().string()), std::strerror(error))));
  }
  const bool written = utils::write_all(fd, lines);
  // Saved before close(), which can set errno itself.
  const int error = errno;
  ::close(fd);
  if (!written)
    return std::unexpected(
        failure(utils::Error::io(fmt::format("写入 {} 失败", path->filename().string()), std::strerror(error))));
  return {};
}

void StoreFile::rotate_journal() {
  std::lock_guard lock(journal_mutex_);
  auto current = journal_path("");
  auto old = journal_path(".old");
  if (!current || !old) return;
  std::error_code ignored;
  if (!std::filesystem::exists(*current, ignored)) return;
  // With no old journal a rename is enough; if one exists, a rename would replace it and lose its
  // lines.
  if (!std::filesystem::exists(*old, ignored)) {
    std::filesystem::rename(*current, *old, ignored);
    return;
  }
  // A save failed since the last rotation: the old journal keeps growing until one succeeds.
  std::ifstream in(*current, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const int fd = ::open(old->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  const bool written = utils::write_all(fd, text.str());
  ::close(fd);
  // Removed only after the copy was written; otherwise read_journals still finds the lines here.
  if (written) std::filesystem::remove(*current, ignored);
}

void StoreFile::drop_old_journal() {
  std::lock_guard lock(journal_mutex_);
  if (auto old = journal_path(".old")) {
    std::error_code ignored;
    std::filesystem::remove(*old, ignored);
  }
}

// A journal that cannot be opened adds nothing.
std::string StoreFile::read_journals() {
  std::lock_guard lock(journal_mutex_);
  std::string text;
  for (std::string_view suffix : {".old", ""}) {
    auto path = journal_path(suffix);
    if (!path) continue;
    std::ifstream in(*path, std::ios::binary);
    if (!in) continue;
    std::ostringstream content;
    content << in.rdbuf();
    text += content.str();
  }
  return text;
}

void StoreFile::move_aside(const std::filesystem::path& path, const std::string& reason) {
  // The helper logs and reports either outcome.
  (void)utils::set_aside_unreadable(path, reason);
}

// Logs before the reason is moved into the wrapped error.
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
