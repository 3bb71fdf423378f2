#include "utils/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/fd_write.hpp"
#include "utils/rfc3339.hpp"
#include "utils/utf8.hpp"

namespace tessaline::utils {

namespace fs = std::filesystem;

namespace {

std::mutex write_mutex;

}  // namespace

std::string os_cause(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

std::string path_text(const fs::path& path) { return sanitize_utf8(path.native()); }

Status prepare_parent(const fs::path& path) {
  auto parent = path.parent_path();
  if (parent.empty() || parent == path) return {};
  struct stat info {};
  if (::stat(parent.c_str(), &info) == 0) return {};
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(Error(os_cause(error.value()), ErrorKind::Io));
  return {};
}

mode_t process_umask() {
  // Read, not set: umask(2) would change it for every thread meanwhile.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned int value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(value);
  }
  return static_cast<mode_t>(022);
}

Status replace_file(const fs::path& path, std::string_view bytes, mode_t new_mode, ExistingMode existing_mode) {
  std::lock_guard lock(write_mutex);
  // Everything happens relative to the folder's descriptor and never through a link at the name:
  // a link planted after the page's path was checked is refused, not written through.
  auto folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  auto name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::unexpected(Error(os_cause(EISDIR), ErrorKind::Io));
  int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  struct DirCloser {
    int fd;
    ~DirCloser() { ::close(fd); }
  } closer{dir_fd};
  mode_t mode = new_mode & ~process_umask();
  struct stat existing {};
  if (::fstatat(dir_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(existing.st_mode)) return std::unexpected(Error(os_cause(ELOOP), ErrorKind::Io));
    if (S_ISDIR(existing.st_mode)) return std::unexpected(Error(os_cause(EISDIR), ErrorKind::Io));
    if (existing_mode == ExistingMode::Keep)
      mode = existing.st_mode & 07777;
    else
      mode = new_mode;
  } else if (errno != ENOENT) {
    return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = fmt::format(".{}.{:06x}", name.native(), static_cast<unsigned>(std::rand()) & 0xFFFFFF);
    fd = ::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  }
  if (fd < 0) return std::unexpected(Error(os_cause(EEXIST), ErrorKind::Io));
  auto fail = [&](int error_number) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    return std::unexpected(Error(os_cause(error_number), ErrorKind::Io));
  };
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (!write_all(fd, bytes)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) return fail(errno);
  ::fsync(dir_fd);
  return {};
}

Result<std::string> read_text_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error_number = errno;
      ::close(fd);
      return std::unexpected(Error(os_cause(error_number), ErrorKind::Io));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (valid_utf8_prefix(text) != text.size()) return std::unexpected(Error("stream did not contain valid UTF-8"));
  return text;
}

Result<std::string> read_regular_text_file(const fs::path& path, std::size_t max_bytes) {
  // Non-blocking, so that a FIFO or a device at the path cannot hold the read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  if (!S_ISREG(info.st_mode)) return std::unexpected(Error("不是普通文件"));
  auto too_large = [&] { return std::unexpected(Error(fmt::format("文件超过 {} MiB", max_bytes >> 20))); };
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large();
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // A file that grows while it is read is held to the same limit.
    if (text.size() > max_bytes) return too_large();
  }
  if (valid_utf8_prefix(text) != text.size()) return std::unexpected(Error("stream did not contain valid UTF-8"));
  return text;
}

std::string rfc3339_offset_text(std::int64_t seconds, std::uint32_t nanoseconds) {
  return format_rfc3339_offset(UtcTime(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

std::string rfc3339_now_text() { return format_rfc3339_offset(utc_now()); }

Result<FileStat> stat_file(const fs::path& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  FileStat result;
  result.size = info.stx_size;
  result.is_dir = S_ISDIR(info.stx_mode);
  result.is_file = !result.is_dir;  // links are followed, so the entry is never a link
  result.modified = (info.stx_mask & STATX_MTIME) != 0
                        ? rfc3339_offset_text(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec)
                        : rfc3339_now_text();
  result.created = (info.stx_mask & STATX_BTIME) != 0
                       ? rfc3339_offset_text(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                       : rfc3339_now_text();
  return result;
}

}  // namespace tessaline::utils
