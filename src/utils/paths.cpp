/*
 * Builds the program's folder paths from the environment and decides which paths a page's file
 * commands may reach. Each resolver takes its XDG variable, or else the home directory, through
 * base_dir and appends the program's folder. resolve_env_path chains the checks on a page's path:
 * its form, its place below the data directory, then is_program_file, which compares both the
 * given and the link-resolved spelling. Nothing is cached, so a changed environment variable takes
 * effect on the next call.
 */
#include "utils/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "app_context/capabilities.hpp"
#include "utils/error.hpp"

namespace tessaline::utils {

namespace {

constexpr const char* APP_FOLDER = "tessaline";

// Prefers HOME and asks the password database only when HOME is unset or not absolute. getpwuid_r
// answers 0 with a null `found` when the user has no entry, so both are tested. The strings in
// `entry` point into `buffer`, so the path must be built before returning.
std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

//! An XDG variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> base_dir(const char* variable, const char* fallback_below_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
    return std::filesystem::path(value);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / fallback_below_home;
}

std::expected<std::filesystem::path, Error> app_dir(const char* variable, const char* fallback, const char* failure) {
  auto base = base_dir(variable, fallback);
  if (!base) return std::unexpected(Error::not_found(failure));
  return *base / APP_FOLDER;
}

}  // namespace

std::expected<std::filesystem::path, Error> config_dir() {
  return app_dir("XDG_CONFIG_HOME", ".config", "无法获取系统配置目录");
}

std::expected<std::filesystem::path, Error> data_dir() {
  return app_dir("XDG_DATA_HOME", ".local/share", "无法获取系统数据目录");
}

std::expected<std::filesystem::path, Error> logs_dir() {
  auto data = data_dir();
  if (!data) return data;
  return *data / "logs";
}

std::expected<std::filesystem::path, Error> cache_dir() {
  return app_dir("XDG_CACHE_HOME", ".cache", "无法获取系统缓存目录");
}

std::expected<void, Error> ensure_private_dir(const std::filesystem::path& directory) {
  // Parents first, each created 0700 regardless of the umask; existing ones are left alone.
  std::filesystem::path partial;
  for (const auto& part : directory) {
    partial /= part;
    if (mkdir(partial.c_str(), 0700) == 0) {
      if (chmod(partial.c_str(), 0700) != 0) return std::unexpected(os_error(errno));
      continue;
    }
    // EEXIST does not prove a directory, since a plain file gives it too. A file in the middle
    // makes the next mkdir fail with ENOTDIR; one at the end is caught by the stat below.
    int error_number = errno;
    if (error_number != EEXIST) return std::unexpected(os_error(error_number));
  }
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) return std::unexpected(os_error(errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(os_error(ENOTDIR));
  return {};
}

Result<std::filesystem::path> custom_fonts_dir() {
  auto data = data_dir();
  if (!data)
    return std::unexpected(
        Error("Failed to get app data dir", std::move(data).error()).with_key("data_folder_unknown"));
  auto fonts = *data / "custom_fonts";
  struct stat info {};
  if (::stat(fonts.c_str(), &info) == 0) return fonts;
  if (auto made = ensure_private_dir(fonts); !made)
    return std::unexpected(
        Error("Failed to create fonts directory", std::move(made).error()).with_key("fonts_folder_create_failed"));
  return fonts;
}

// Tests containment by whole path components, then walks down from `base` and looks at each one
// with lstat, which does not follow a link. Links in `base` itself or above it are accepted: for
// "/d" and "/d/a/b", only "/d/a" and "/d/a/b" are examined.
bool inside_without_links(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto normal_base = base.lexically_normal();
  auto relative = path.lexically_normal().lexically_relative(normal_base);
  if (relative.empty()) return false;
  std::filesystem::path partial = normal_base;
  for (const auto& part : relative) {
    if (part == "..") return false;
    if (part == "." || part.empty()) continue;
    partial /= part;
    struct stat info {};
    if (::lstat(partial.c_str(), &info) != 0) return true;  // the rest does not exist yet
    if (S_ISLNK(info.st_mode)) return false;
  }
  return true;
}

namespace {

// Compares components, not characters: against "/d/logs", "/d/logs/a" gives "a" and passes, while
// "/d/logs2" gives "../logs2" and fails. The base itself gives "." and counts as within.
bool within(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto relative = path.lexically_relative(base.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

//! The page's own log files: "frontend" or "error", a window suffix, ".log".
bool page_log_name(const std::string& name) {
  for (std::string_view stem : {"frontend", "error"}) {
    if (!name.starts_with(stem) || !name.ends_with(".log")) continue;
    // The subtraction cannot wrap, because neither stem can overlap ".log". "frontend-main.log"
    // leaves 17 - 8 - 4 = 5 characters, "-main"; "frontend.log" leaves none.
    std::string_view rest(name.data() + stem.size(), name.size() - stem.size() - 4);
    if (rest.empty()) return true;
    if (rest.front() != '-' || rest.size() == 1) continue;
    bool plain = std::ranges::all_of(rest.substr(1), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    if (plain) return true;
  }
  return false;
}

//! The path with its existing part resolved, so that a link to one of the folders is seen too.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  auto real = std::filesystem::weakly_canonical(path, error);
  return error ? path : real;
}

}  // namespace

bool is_program_file(const std::filesystem::path& path) {
  const std::string webview(app_context::WEBVIEW_DATA_FOLDER);
  for (const auto& candidate : {path, resolved(path)}) {
    if (auto config = config_dir(); config && (within(candidate, *config) || within(candidate, resolved(*config))))
      return true;
    for (auto dir : {data_dir(), cache_dir()}) {
      if (!dir) continue;
      for (const auto& base : {*dir, resolved(*dir)}) {
        if (within(candidate, base / webview) || within(candidate, base / "custom_fonts")) return true;
        if (within(candidate, base / "logs")) {
          auto relative = candidate.lexically_relative(base / "logs");
          // The folder itself may be looked at and created; inside it only the page's logs.
          if (relative == ".") continue;
          // "logs/error.log" leaves one component with an accepted name and gets through;
          // "logs/backend.log" is caught by its name and "logs/old/error.log" by its two
          // components.
          if (std::distance(relative.begin(), relative.end()) != 1 || !page_log_name(relative.string())) return true;
        }
      }
    }
  }
  return false;
}

Result<std::filesystem::path> resolve_env_path(std::string_view path) {
  auto refused = [&] {
    return std::unexpected(Error(fmt::format("拒绝访问应用数据目录之外的路径: {}", path), ErrorKind::Refused)
                               .with_key("path_outside_data_at", {std::string(path)}));
  };
  std::filesystem::path relative{std::string(path)};
  // System calls read a path only up to its first NUL, so a text with one inside would be checked
  // as one path and opened as another.
  if (relative.is_absolute() || path.find('\0') != std::string_view::npos) return refused();
  for (const auto& part : relative)
    if (part == "..") return refused();
  auto data = data_dir();
  if (!data)
    return std::unexpected(Error("获取应用数据目录失败", std::move(data).error()).with_key("data_folder_unknown"));
  auto resolved = (*data / relative).lexically_normal();
  // With the data directory at "/d/tessaline", normalising turns "" and "." into "/d/tessaline/"
  // and "a/" into "/d/tessaline/a/". parent_path takes off the trailing slash, so the checks below
  // see one spelling.
  if (!resolved.has_filename() && resolved != *data) resolved = resolved.parent_path();
  if (!inside_without_links(resolved, *data)) return refused();
  if (is_program_file(resolved))
    return std::unexpected(Error(fmt::format("拒绝访问程序自身的文件: {}", path), ErrorKind::Refused)
                               .with_key("program_file_refused", {std::string(path)}));
  return resolved;
}

Error os_error(int error_number) {
  return Error(fmt::format("{} (os error {})", std::strerror(error_number), error_number), ErrorKind::Io)
      .with_key("os_error", {std::strerror(error_number), std::to_string(error_number)});
}

}  // namespace tessaline::utils
