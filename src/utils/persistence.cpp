/*
 * Saves and loads the state files so that an interrupted save leaves each target with its whole
 * old or whole new text. A save writes and flushes a sibling temporary file, renames it over the
 * target, then flushes the directory; StateFileTransaction does this for several files and puts
 * the earlier ones back when a rename fails. One process-wide mutex serialises saves, commits and
 * set_aside_unreadable, while reads take no lock. PersistenceManager adds the configuration
 * directory and log records on top.
 */
#include "utils/persistence.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "utils/file_ops.hpp"
#include "utils/logger.hpp"
#include "utils/notices.hpp"
#include "utils/paths.hpp"
#include "utils/utf8.hpp"

namespace tessaline::utils {

namespace {

// Held for the whole of a save, commit or set-aside, because writers to one target share a
// temporary name. It is not recursive: code holding it may call write_synced and read_state_file,
// which do not lock, but not write_state_file.
std::mutex& state_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

//! Closes the descriptor unless it was closed (and checked) already.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // Leaves -1 behind, so the destructor cannot close the same number again after another thread
  // has been given it.
  int release() { return std::exchange(fd, -1); }
};

std::expected<void, Error> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // write may take only part of the text: if 4 of 10 bytes go, the loop comes back with the
    // remaining 6.
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

//! Creates the temporary file anew, never through a link planted at its name: a file or link left
//! there (by a crash, or by someone else) is removed, not opened.
int create_exclusively(const std::filesystem::path& path) {
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), FLAGS, 0600);
  if (fd >= 0 || errno != EEXIST) return fd;
  if (::unlink(path.c_str()) != 0) return -1;
  return ::open(path.c_str(), FLAGS, 0600);
}

std::expected<void, Error> write_synced(const std::filesystem::path& path, std::string_view text) {
  Descriptor file{create_exclusively(path)};
  if (file.fd < 0) return std::unexpected(os_error(errno));
  if (auto written = write_all(file.fd, text); !written) return written;
  // The data must be on the disk before the caller renames the file; otherwise a power cut could
  // leave the target's name on an empty or partial file. close is checked too, because some file
  // systems report a write error only there.
  if (::fsync(file.fd) != 0) return std::unexpected(os_error(errno));
  if (::close(file.release()) != 0) return std::unexpected(os_error(errno));
  return {};
}

std::expected<void, Error> sync_directory(const std::filesystem::path& directory) {
  Descriptor handle{::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (handle.fd < 0) return std::unexpected(os_error(errno));
  // Some file systems cannot sync a directory; they have nothing to flush for it.
  if (::fsync(handle.fd) != 0 && errno != EINVAL) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace

// "hosts.json" gives "hosts.tmp" in the same folder, which keeps the rename on one file system,
// where it replaces the target in one step. Targets that differ only in extension share a
// temporary.
std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
  auto temporary = path;
  temporary.replace_extension("tmp");
  return temporary;
}

std::expected<void, Error> write_state_file(const std::filesystem::path& path, std::string_view text) {
  std::lock_guard lock(state_file_mutex());
  auto temporary = temporary_path_for(path);
  if (auto written = write_synced(temporary, text); !written)
    return std::unexpected(
        Error(fmt::format("写入临时配置文件失败: {}", quoted_path(temporary)), std::move(written).error())
            .with_key("state_temporary_write_failed", {temporary.string()}));
  if (::rename(temporary.c_str(), path.c_str()) != 0)
    return std::unexpected(Error(fmt::format("重命名配置文件失败: {}", quoted_path(path)), os_error(errno))
                               .with_key("state_rename_failed", {path.string()}));
  // The rename itself reaches the disk only with its directory; the file holds the new text either
  // way, so the save has succeeded and memory must agree with it.
  if (auto synced = sync_directory(path.parent_path()); !synced)
    TESSALINE_LOG_WARN("⚠️ 配置目录刷新到磁盘失败 ({}): {}", quoted_path(path),
                       synced.error().chain_text());
  return {};
}

// Takes no lock, so commit can call it while holding the mutex. A read beside a save still gets
// one whole text, because the rename swaps the file while an open descriptor stays with the old
// one. Only ENOENT gives ErrorKind::NotFound, which tells a missing file from an unreachable one;
// the message is the same for both.
std::expected<std::string, Error> read_state_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(Error(fmt::format("配置文件不存在: {}", quoted_path(path)),
                                 errno == ENOENT ? ErrorKind::NotFound : ErrorKind::Io)
                               .with_key("state_file_missing", {path.string()}));
  auto failed = [&](Error cause) {
    return std::unexpected(Error(fmt::format("读取配置文件失败: {}", quoted_path(path)), std::move(cause))
                               .with_key("state_read_failed", {path.string()}));
  };
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return failed(os_error(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t read = ::read(file.fd, buffer, sizeof buffer);
    if (read < 0) {
      if (errno == EINTR) continue;
      return failed(os_error(errno));
    }
    if (read == 0) break;
    text.append(buffer, static_cast<std::size_t>(read));
  }
  if (auto invalid = describe_invalid_utf8(text); !invalid.empty()) return failed(Error(std::move(invalid)));
  return text;
}

namespace {

//! rename(2) that never replaces what is at `to`.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel tests and renames in one step, so nothing can appear at `to` in between. An
  // occupied name fails with EEXIST, on which set_aside_unreadable relies.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

std::expected<std::filesystem::path, Error> set_aside_unreadable(const std::filesystem::path& path,
                                                                 std::string_view reason) {
  auto name = path.filename().string();
  auto aside = path;
  aside += ".bak";
  auto failed = [&](int error_number) -> std::expected<std::filesystem::path, Error> {
    auto cause = os_error(error_number);
    TESSALINE_LOG_ERROR("⚠️ 无法读取{}: {}；移走失败: {}", name, reason, cause.chain_text());
    return std::unexpected(Error(fmt::format("移走无法读取的文件失败: {}", quoted_path(path)), std::move(cause))
                               .with_key("state_set_aside_failed", {path.string()}));
  };
  std::lock_guard lock(state_file_mutex());
  // With "a.json.bak" and "a.json.bak.1" both taken, the older copy becomes "a.json.bak.2" and
  // "a.json" is tried again for the freed name. This loops because another process may fill that
  // name first. After 1000 taken numbers it gives up with EEXIST.
  while (!rename_without_replacing(path, aside)) {
    if (errno != EEXIST) return failed(errno);
    // An earlier copy stays: it moves to the first free number.
    bool moved = false;
    for (int number = 1; number <= 1000 && !moved; ++number) {
      auto numbered = aside;
      numbered += fmt::format(".{}", number);
      if (rename_without_replacing(aside, numbered)) {
        moved = true;
      } else if (errno != EEXIST) {
        return failed(errno);
      }
    }
    if (!moved) return failed(EEXIST);
  }
  // Logged as an error: what the user stored is not loaded, and the default level keeps errors only.
  TESSALINE_LOG_ERROR("⚠️ 无法读取{}: {}；已移至 {}", name, reason, quoted_path(aside));
  // The mutex is still held here, and an installed deliverer runs inside this call, so it must not
  // write a state file itself.
  post_notice(Notice{.title = fmt::format("无法读取{}", name),
                     .message = fmt::format("{}。原文件已另存为 {}", reason, path_text(aside))});
  return aside;
}

// Only queues the text; the disk is untouched until commit. Staged paths need distinct temporary
// names (see temporary_path_for): with a shared one, the first rename would take the file away
// from the second.
void StateFileTransaction::stage(std::filesystem::path path, std::string text) {
  staged_.push_back(Staged{std::move(path), std::move(text), std::nullopt});
}

// Works in passes: read the old texts, write the temporaries, then rename one by one. A full disk
// while writing the temporaries thus shows up before any target has changed; only a failed rename
// needs the restore.
std::expected<void, Error> StateFileTransaction::commit() {
  auto planted = [](Step step, const std::filesystem::path& path) {
    return fail_for_tests != nullptr && fail_for_tests(step, path);
  };
  std::lock_guard lock(state_file_mutex());
  // What each target holds now, so that it can be put back.
  for (auto& file : staged_) {
    struct stat info {};
    // A target that does not exist keeps an empty old_text, which makes the restore delete it.
    // lstat counts a dangling link as present, so read_state_file then fails and the commit ends
    // before writing.
    if (::lstat(file.path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
    auto old_text =
        planted(Step::ReadOld, file.path) ? std::unexpected(Error(os_error(EIO))) : read_state_file(file.path);
    if (!old_text)
      return std::unexpected(
          Error(fmt::format("读取配置文件失败: {}", quoted_path(file.path)), std::move(old_text).error())
              .with_key("state_read_failed", {file.path.string()}));
    file.old_text = std::move(*old_text);
  }
  std::size_t written = 0;
  auto remove_temporaries = [&](std::size_t from) {
    for (std::size_t index = from; index < written; ++index) ::unlink(temporary_path_for(staged_[index].path).c_str());
  };
  for (; written < staged_.size(); ++written) {
    auto temporary = temporary_path_for(staged_[written].path);
    auto done = planted(Step::WriteTemporary, staged_[written].path)
                    ? std::expected<void, Error>(std::unexpected(os_error(ENOSPC)))
                    : write_synced(temporary, staged_[written].text);
    if (!done) {
      // `written` does not count the file that just failed: at index 2, this call clears
      // temporaries 0 and 1, and the unlink below clears the partial one.
      remove_temporaries(0);
      ::unlink(temporary.c_str());
      return std::unexpected(
          Error(fmt::format("写入临时配置文件失败: {}", quoted_path(temporary)), std::move(done).error())
              .with_key("state_temporary_write_failed", {temporary.string()}));
    }
  }
  for (std::size_t renamed = 0; renamed < staged_.size(); ++renamed) {
    const auto& file = staged_[renamed];
    auto temporary = temporary_path_for(file.path);
    int error_number = planted(Step::Rename, file.path) ? EIO : 0;
    if (error_number == 0 && ::rename(temporary.c_str(), file.path.c_str()) != 0) error_number = errno;
    if (error_number == 0) continue;
    // Back to the state before: the files replaced so far get their old text again.
    for (std::size_t index = 0; index < renamed; ++index) {
      const auto& done = staged_[index];
      auto restored =
          done.old_text ? write_synced(temporary_path_for(done.path), *done.old_text) : std::expected<void, Error>();
      if (done.old_text && restored && ::rename(temporary_path_for(done.path).c_str(), done.path.c_str()) != 0)
        restored = std::unexpected(os_error(errno));
      if (!done.old_text) ::unlink(done.path.c_str());
      if (!restored)
        TESSALINE_LOG_ERROR("恢复配置文件失败: {}: {}", quoted_path(done.path), restored.error().chain_text());
    }
    remove_temporaries(renamed);
    return std::unexpected(Error(fmt::format("重命名配置文件失败: {}", quoted_path(file.path)), os_error(error_number))
                               .with_key("state_rename_failed", {file.path.string()}));
  }
  for (const auto& file : staged_)
    if (auto synced = sync_directory(file.path.parent_path()); !synced)
      TESSALINE_LOG_WARN("⚠️ 配置目录刷新到磁盘失败 ({}): {}", quoted_path(file.path),
                         synced.error().chain_text());
  return {};
}

Error parse_failure(const std::filesystem::path& path, Error reader_error) {
  return Error(fmt::format("解析配置文件失败: {}", quoted_path(path)), std::move(reader_error))
      .with_key("state_parse_failed", {path.string()});
}

// `file_name` must be relative, since joining an absolute path with / would drop config_dir_.
std::expected<void, Error> PersistenceManager::save_text(std::string_view file_name, std::string_view text) const {
  auto path = config_dir_ / file_name;
  TESSALINE_LOG_DEBUG("写入配置文件: {}", quoted_path(path));
  if (auto written = write_state_file(path, text); !written) return written;
  TESSALINE_LOG_INFO("配置文件写入成功: {}", file_name);
  return {};
}

std::expected<std::string, Error> PersistenceManager::load_text(std::string_view file_name) const {
  auto path = config_dir_ / file_name;
  struct stat info {};
  // Only a file whose metadata can be read is looked at further.
  if (::stat(path.c_str(), &info) == 0) TESSALINE_LOG_DEBUG("读取配置文件: {}", quoted_path(path));
  return read_state_file(path);
}

void PersistenceManager::log_loaded(std::string_view file_name) {
  TESSALINE_LOG_INFO("配置文件读取成功: {}", file_name);
}

// Creates the folder before building the object, because write_state_file does not create missing
// folders.
std::expected<PersistenceManager, Error> PersistenceManager::create() {
  auto directory = utils::config_dir();
  if (!directory) return std::unexpected(std::move(directory).error());
  TESSALINE_LOG_DEBUG("配置目录: {}", quoted_path(*directory));
  if (auto created = ensure_private_dir(*directory); !created)
    return std::unexpected(Error("创建配置目录失败", std::move(created).error()).with_key("config_dir_create_failed"));

  TESSALINE_LOG_INFO("持久化管理器初始化成功，配置目录: {}", quoted_path(*directory));
  return PersistenceManager(std::move(*directory));
}

}  // namespace tessaline::utils
