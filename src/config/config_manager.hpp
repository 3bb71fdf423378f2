#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "utils/error.hpp"

namespace tessaline::config {

//! The configuration file's path and the record read from it.
class ConfigManager {
 public:
  //! Makes sure the configuration directory exists and reads "config.json" in it, or takes the
  //! default record when there is none. Nothing is written. Fails with "创建配置管理器失败", the
  //! step that failed below it, and the system's or the reader's reason below that.
  static utils::Result<ConfigManager> create(const utils::Result<std::filesystem::path>& config_dir);

  const std::filesystem::path& path() const { return path_; }
  const AppConfig& config() const { return config_; }

 private:
  ConfigManager(std::filesystem::path path, AppConfig config) : path_(std::move(path)), config_(std::move(config)) {}
  std::filesystem::path path_;
  AppConfig config_;
};

}  // namespace tessaline::config
