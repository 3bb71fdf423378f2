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

//! "{strerror} (os error {n})" for an errno value.
Error os_error(int error_number);

}  // namespace tessaline::utils
