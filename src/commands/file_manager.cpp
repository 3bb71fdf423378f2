/*
 * Starts xdg-open on a folder and leaves a detached thread waiting for it, so the caller returns
 * at once and the finished child does not stay a zombie.
 */
#include "commands/file_manager.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "utils/error.hpp"
#include "utils/file_ops.hpp"
#include "utils/signal_stack.hpp"

extern char** environ;

namespace tessaline::commands {

utils::Status open_in_file_manager(const std::filesystem::path& directory) {
  std::string program = "xdg-open";
  std::string argument = directory.native();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  // posix_spawnp returns the error number rather than setting errno.
  int failed = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
  if (failed != 0) return std::unexpected(utils::Error(utils::os_cause(failed), utils::ErrorKind::Io));
  std::thread([child] {
    utils::install_thread_signal_stack();
    int status = 0;
    // Retried on EINTR, else a signal would leave the child unreaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tessaline::commands
