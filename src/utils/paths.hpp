#pragma once
// The application's directories, resolved by the XDG base-directory rules; one resolver for every
// subsystem. The resolvers do not touch the disk; ensure_private_dir creates.
//   config: $XDG_CONFIG_HOME/tessaline, else ~/.config/tessaline (state files, connections)
//   data:   $XDG_DATA_HOME/tessaline,   else ~/.local/share/tessaline (fonts)
//   logs:   the data directory's "logs"
//   cache:  $XDG_CACHE_HOME/tessaline,  else ~/.cache/tessaline (local data: video previews)
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/error.hpp"
#include "utils/quoted_path.hpp"

namespace tessaline::utils {

//! Fails with "无法获取系统配置目录" when neither XDG_CONFIG_HOME nor a home directory is known.
std::expected<std::filesystem::path, Error> config_dir();
//! Fails with "无法获取系统数据目录".
std::expected<std::filesystem::path, Error> data_dir();
//! Fails with "无法获取系统数据目录".
std::expected<std::filesystem::path, Error> logs_dir();
//! Fails with "无法获取系统缓存目录".
std::expected<std::filesystem::path, Error> cache_dir();

//! Creates the directory and its missing parents with mode 0700; an existing one is left as it is.
//! The error is the I/O error; callers add their own text.
std::expected<void, Error> ensure_private_dir(const std::filesystem::path& directory);

//! The data directory's "custom_fonts", created (0700, with its parents) when nothing is at that
//! path. Fails with "Failed to get app data dir: {}" or "Failed to create fonts directory: {}".
Result<std::filesystem::path> custom_fonts_dir();

//! A page's path for the data-directory file commands: relative, without "..", and reaching no
//! symbolic link below the data directory; the empty text names the data directory itself. Fails
//! with "获取应用数据目录失败: {}" when the directory is unknown, with "拒绝访问程序自身的文件: {}" for
//! the program's own files (is_program_file), and with "拒绝访问应用数据目录之外的路径: {}" (the path as
//! given) for any other path.
Result<std::filesystem::path> resolve_env_path(std::string_view path);

//! Whether `path` (absolute, lexically normal) lies inside `base` or is `base`, and no existing
//! entry from `base` down to it is a symbolic link.
bool inside_without_links(const std::filesystem::path& path, const std::filesystem::path& base);

//! Whether `path` (absolute, lexically normal) is one of the program's own files, which the page's
//! file commands never touch: anything in the configuration directory (the state files, their
//! temporary and set-aside copies), the web engine's folders, the fonts folder, and the logs
//! folder but for the page's own logs ("frontend.log", "error.log", "frontend-<window>.log", ...).
bool is_program_file(const std::filesystem::path& path);

//! "{strerror} (os error {n})" for an errno value.
Error os_error(int error_number);

}  // namespace tessaline::utils
