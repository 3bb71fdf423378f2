#include "utils/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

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

std::expected<void, std::string> prepare_parent(const fs::path& path) {
  auto parent = path.parent_path();
  if (parent.empty() || parent == path) return {};
  struct stat info {};
  if (::stat(parent.c_str(), &info) == 0) return {};
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(os_cause(error.value()));
  return {};
}

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view bytes, mode_t new_mode,
                                              ExistingMode existing_mode) {
  std::lock_guard lock(write_mutex);
  fs::path target = path;
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    std::error_code error;
    target = fs::canonical(path, error);
    if (error) return std::unexpected(os_cause(error.value()));
  }
  mode_t mode = new_mode;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return std::unexpected(os_cause(EISDIR));
    if (existing_mode == ExistingMode::Keep) mode = existing.st_mode & 07777;
  }
  std::string temporary = (target.parent_path() / ("." + target.filename().native() + ".XXXXXX")).native();
  if (target.parent_path().empty()) temporary = "." + target.filename().native() + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_cause(errno));
  auto fail = [&](int error_number) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(os_cause(error_number));
  };
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (!write_all(fd, bytes)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int error_number = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(os_cause(error_number));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error_number = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(os_cause(error_number));
  }
  auto directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_cause(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error_number = errno;
      ::close(fd);
      return std::unexpected(os_cause(error_number));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (valid_utf8_prefix(text) != text.size()) return std::unexpected("stream did not contain valid UTF-8");
  return text;
}

std::string rfc3339_offset_text(std::int64_t seconds, std::uint32_t nanoseconds) {
  return format_rfc3339_offset(UtcTime(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

std::string rfc3339_now_text() { return format_rfc3339_offset(utc_now()); }

std::expected<FileStat, std::string> stat_file(const fs::path& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    return std::unexpected(os_cause(errno));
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
