#include "shell/app_dirs.hpp"

#include "utils/paths.hpp"

namespace tessaline::shell {

namespace {

// Without any home folder the scopes fall back to a folder below "/" that we never create.
std::filesystem::path or_unreachable(const std::expected<std::filesystem::path, utils::Error>& dir, const char* name) {
  return dir ? *dir : std::filesystem::path("/nonexistent-tessaline") / name;
}

}  // namespace

AppDirs resolve_app_dirs() {
  AppDirs dirs;
  dirs.config = or_unreachable(utils::config_dir(), "config");
  dirs.data = or_unreachable(utils::data_dir(), "data");
  dirs.cache = or_unreachable(utils::cache_dir(), "cache");
  dirs.local_data = dirs.cache;
  dirs.log = or_unreachable(utils::logs_dir(), "logs");
  return dirs;
}

}  // namespace tessaline::shell
