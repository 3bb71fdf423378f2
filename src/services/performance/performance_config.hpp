#pragma once
// The performance view's monitoring configuration, kept in the configuration folder so that an
// accepted change is what the next read answers, also after a restart.
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "utils/error.hpp"

namespace tessaline::services {

class MonitoringConfigStore {
 public:
  static constexpr const char* FILE_NAME = "performance-monitoring.json";

  //! `path` empty: the configuration folder's file.
  explicit MonitoringConfigStore(std::optional<std::filesystem::path> path = std::nullopt);

  static nlohmann::ordered_json defaults();
  nlohmann::ordered_json current();
  //! Merges the given keys into the configuration and saves it; refuses an unknown key or value.
  utils::Result<nlohmann::ordered_json> update(const nlohmann::json& change);

 private:
  std::optional<std::filesystem::path> path();

  std::mutex mutex_;
  std::optional<std::filesystem::path> path_;
};

}  // namespace tessaline::services
