#include "services/resource_cleanup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "utils/file_ops.hpp"
#include "app_context/capabilities.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"
#include "utils/record_fields.hpp"
#include "utils/error.hpp"

namespace tessaline::services {

TESSALINE_RECORD(CleanupReport) {
  using R = CleanupReport;
  static const utils::RecordCodec codec{"CleanupReport", utils::field<&R::summary>("summary"),
                                        utils::field<&R::failures>("failures")};
  return codec;
}

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::system";

namespace fs = std::filesystem;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool is_dot(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

//! The text after the last '.', where a name whose only '.' is its first character has none.
bool has_log_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "log";
}

//! The folder opened without following a link at its last component, when it is a directory of
//! this user that nobody else may write to.
utils::Result<DirHandle> open_own_dir(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(utils::Error(utils::os_cause(errno), utils::ErrorKind::Io));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    return std::unexpected(
        utils::Error("该目录不属于当前用户或可被他人写入", utils::ErrorKind::Refused).with_key("folder_not_own"));
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int error = errno;
    ::close(fd);
    return std::unexpected(utils::Error(utils::os_cause(error), utils::ErrorKind::Io));
  }
  return DirHandle(dir);
}

//! Seconds since 1970 of the entry's last write; nothing for a time before 1970.
std::optional<std::int64_t> write_time(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

//! A folder's entry that could not be read, with the system's reason.
utils::Error entry_failure(int error) {
  auto reason = utils::os_cause(error);
  return utils::Error(fmt::format("读取目录项失败: {}", reason), utils::ErrorKind::Io)
      .with_key("folder_entry_unreadable", {reason});
}

utils::Result<std::uint32_t> remove_expired(const fs::path& folder, std::time_t now, std::int64_t max_age,
                                            bool log_only, std::string_view list_failed, std::string list_key) {
  struct stat probe {};
  if (::lstat(folder.c_str(), &probe) != 0) return 0u;
  if (now < 0)
    return std::unexpected(utils::Error("获取当前时间失败: 系统时间早于 1970 年").with_key("clock_before_epoch"));
  auto dir = open_own_dir(folder);
  if (!dir)
    return std::unexpected(utils::Error(fmt::format(fmt::runtime(list_failed), dir.error().render()), dir.error())
                               .quiet_causes()
                               .with_key(std::move(list_key), {dir.error().render()}));
  int fd = ::dirfd(dir->get());
  std::uint32_t removed = 0;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir->get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(entry_failure(errno));
      break;
    }
    if (is_dot(entry->d_name)) continue;
    if (log_only && !has_log_extension(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(entry_failure(errno));
    if (S_ISDIR(info.st_mode)) continue;
    auto written = write_time(info);
    if (!written) continue;
    std::int64_t age = now > *written ? now - *written : 0;
    if (age <= max_age) continue;
    // A link goes, never what it points to; a read-only file goes like any other.
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

//! One directory being walked: its listing and the bytes found below it so far.
struct Frame {
  DirHandle dir;
  std::string name;  //!< in the parent; empty for the start directory
  std::uint64_t bytes = 0;
  bool keep = false;  //!< measured only: the web engine's folder and everything below it
};

}  // namespace

CleanupFolders default_cleanup_folders() {
  CleanupFolders folders;
  auto local = utils::cache_dir();
  if (local)
    folders.local = *local;
  else
    folders.local = std::unexpected(utils::Error(local.error().message(), local.error()).quiet_causes());
  // $XDG_RUNTIME_DIR is the user's own (0700, on tmpfs); a shared /tmp is never used, since
  // another user could plant a link there.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    folders.temp = fs::path(runtime) / "tessaline";
  else if (local)
    folders.temp = *local / "tmp";
  else
    folders.temp = std::unexpected(utils::Error(local.error().message(), local.error()).quiet_causes());
  return folders;
}

utils::Result<std::uint64_t> dir_size_recursive(const fs::path& directory) {
  auto top = open_own_dir(directory);
  if (!top) return std::unexpected(top.error());
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(*top), {}, 0});
  std::uint64_t total = 0;
  // Iterative and never through a link, so a link cycle cannot make it run without end and
  // nothing outside the start directory is reached.
  while (!stack.empty()) {
    auto& frame = stack.back();
    int fd = ::dirfd(frame.dir.get());
    errno = 0;
    dirent* entry = ::readdir(frame.dir.get());
    if (entry != nullptr) {
      if (is_dot(entry->d_name)) continue;
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(utils::Error(utils::os_cause(errno), utils::ErrorKind::Io));
      if (!S_ISDIR(info.st_mode)) {
        frame.bytes += static_cast<std::uint64_t>(info.st_size);
        continue;
      }
      int child = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return std::unexpected(utils::Error(utils::os_cause(errno), utils::ErrorKind::Io));
      DIR* listing = ::fdopendir(child);
      if (listing == nullptr) {
        int error = errno;
        ::close(child);
        return std::unexpected(utils::Error(utils::os_cause(error), utils::ErrorKind::Io));
      }
      // The web engine's cache and storage are its own: counted, never pruned.
      bool keep = frame.keep || (stack.size() == 1 && entry->d_name == app_context::WEBVIEW_DATA_FOLDER);
      stack.push_back(Frame{DirHandle(listing), entry->d_name, 0, keep});
      continue;
    }
    if (errno != 0) return std::unexpected(utils::Error(utils::os_cause(errno), utils::ErrorKind::Io));
    // A folder left empty goes; the system refuses to remove one that is not.
    std::uint64_t bytes = frame.bytes;
    std::string name = std::move(frame.name);
    bool keep = frame.keep;
    stack.pop_back();
    if (stack.empty()) {
      ::rmdir(directory.c_str());
      total = bytes;
    } else {
      if (!keep) ::unlinkat(::dirfd(stack.back().dir.get()), name.c_str(), AT_REMOVEDIR);
      stack.back().bytes += bytes;
    }
  }
  return total;
}

CleanupReport cleanup_resources(const CleanupFolders& folders, std::time_t now) {
  TESSALINE_LOG_DEBUG("处理清理资源命令");
  CleanupReport report;
  auto failed = [&](std::string line) {
    TESSALINE_LOG_WARN("{}", line);
    report.summary.push_back(line);
    report.failures.push_back(std::move(line));
  };

  utils::Result<std::uint32_t> temp = folders.temp ? remove_expired(*folders.temp, now, TEMP_FILE_MAX_AGE, false,
                                                                    "读取临时目录失败: {}", "temp_folder_list_failed")
                                                   : utils::Result<std::uint32_t>(0u);
  if (temp) {
    TESSALINE_LOG_DEBUG("清理临时文件成功: {} 个", *temp);
    report.summary.push_back(fmt::format("清理临时文件: {} 个", *temp));
  } else {
    failed(fmt::format("清理临时文件失败: {}", temp.error()));
  }

  utils::Result<std::uint32_t> logs = std::unexpected(
      utils::Error("无法获取本地数据目录", utils::ErrorKind::NotFound).with_key("local_folder_unknown"));
  if (folders.local)
    logs = remove_expired(*folders.local / "logs", now, LOG_FILE_MAX_AGE, true, "读取日志目录失败: {}",
                          "log_folder_list_failed");
  if (logs) {
    TESSALINE_LOG_DEBUG("清理过期日志成功: {} 个", *logs);
    report.summary.push_back(fmt::format("清理过期日志: {} 个", *logs));
  } else {
    failed(fmt::format("清理过期日志失败: {}", logs.error()));
  }

  utils::Result<std::uint64_t> cache =
      std::unexpected(utils::Error("无法获取缓存目录", utils::ErrorKind::NotFound).with_key("cache_folder_unknown"));
  if (folders.local) {
    struct stat probe {};
    if (::lstat(folders.local->c_str(), &probe) != 0) {
      cache = 0u;
    } else if (auto size = dir_size_recursive(*folders.local)) {
      cache = *size;
    } else {
      cache =
          std::unexpected(utils::Error("清理缓存目录失败", std::move(size).error()).with_key("cache_cleanup_failed"));
    }
  }
  if (cache) {
    TESSALINE_LOG_DEBUG("清理缓存文件成功: {} 字节", *cache);
    report.summary.push_back(fmt::format("清理缓存文件: {:.2f} MB", static_cast<double>(*cache) / 1048576.0));
  } else {
    failed(fmt::format("清理缓存文件失败: {}", cache.error()));
  }

  TESSALINE_LOG_INFO("资源清理完成: {}", fmt::join(report.summary, ", "));
  return report;
}

}  // namespace tessaline::services
