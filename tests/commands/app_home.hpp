#pragma once
// A temporary HOME with the XDG folders inside it, and the program's command table behind the IPC
// harness, for the commands that work on the user's files.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "services/file_grants.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"

namespace tessaline::testing {

class AppHome {
 public:
  explicit AppHome(const std::string& data_folder = ".local/share")
      : home_("HOME", root_.path().string()),
        data_home_("XDG_DATA_HOME", (root_.path() / data_folder).string()),
        cache_home_("XDG_CACHE_HOME", (root_.path() / ".cache").string()),
        config_home_("XDG_CONFIG_HOME", (root_.path() / ".config").string()),
        ipc_({.worker_threads = 4}) {
    grants_ = ipc_.manage(std::make_shared<services::FileGrants>());
  }

  const std::filesystem::path& root() const { return root_.path(); }
  //! The application data directory, which need not exist yet.
  std::filesystem::path data() const { return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "tessaline"; }
  std::filesystem::path logs() const { return data() / "logs"; }
  IpcHarness& ipc() { return ipc_; }
  services::FileGrants& grants() { return *grants_; }

  Answer call(std::string name, utils::Json args = utils::Json::object()) {
    return ipc_.call(std::move(name), std::move(args));
  }

  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

 private:
  TempDir root_;
  ScopedEnv home_;
  ScopedEnv data_home_;
  ScopedEnv cache_home_;
  ScopedEnv config_home_;
  IpcHarness ipc_;
  std::shared_ptr<services::FileGrants> grants_;
};

}  // namespace tessaline::testing
