#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace tessaline::ipc {
class StateRegistry;
class ShellHandle;
}  // namespace tessaline::ipc

namespace tessaline::utils {
class EncryptionService;
class PersistenceManager;
class Error;
}  // namespace tessaline::utils

namespace tessaline::app {

class MainWindowOps;

//! The folders set-up works in, or why each could not be determined (the step that needs a
//! folder reports that itself and start-up goes on).
struct SetupDirs {
  utils::Result<std::filesystem::path> config_dir;      //!< config.json and the state files
  utils::Result<std::filesystem::path> logs_dir;        //!< backend.log
  utils::Result<std::filesystem::path> local_data_dir;  //!< video_previews
};

//! What set-up builds its objects with; the defaults are the program's own, tests replace them.
struct SetupServices {
  //! The window labelled "main", or null when the shell has none (browser mode).
  MainWindowOps* main_window = nullptr;
  //! The stored-secret cipher, self-tested; the key comes from the environment.
  std::function<std::expected<utils::EncryptionService, utils::Error>()> create_encryption_service;
  std::function<std::expected<utils::PersistenceManager, utils::Error>()> create_persistence_manager;
};

//! Status of a start that set-up cannot continue, after the crash report.
inline constexpr int SETUP_FAILURE_STATUS = 101;

//! For a step without whose object the program cannot run: the crash hook's report of the failure
//! and its cause (stderr, the crash log, and the log once it runs), then the process ends with
//! SETUP_FAILURE_STATUS. Without a cause the failure text stands alone.
[[noreturn]] void end_startup(std::string_view failure, std::string_view cause = {},
                              const std::source_location& location = std::source_location::current());

//! Runs once on the main thread before any IPC call is taken: creates and registers the shared
//! state objects, in order. A step the program cannot run without ends the process with
//! SETUP_FAILURE_STATUS after a crash report.
void setup_app(ipc::StateRegistry& state, ipc::ShellHandle& shell, const SetupDirs& dirs,
               const SetupServices& services = {});

}  // namespace tessaline::app
