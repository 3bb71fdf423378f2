#pragma once
// A test peer run as a child process: started with its standard input on a pipe (closing it asks
// the peer to stop), its first line of output read for the port it listens on, and ended by its
// process id when the test is done.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "peers/script_peer.hpp"
#include "support/source_dir.hpp"

extern char** environ;

namespace tessaline::testing {

//! Runs a shell command and answers the last line it printed; throws when it fails.
inline std::string last_output_line(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 4096> chunk{};
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) output += chunk.data();
  int status = ::pclose(pipe);
  if (status != 0) throw std::runtime_error(command + " failed: " + output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  auto newline = output.rfind('\n');
  return newline == std::string::npos ? output : output.substr(newline + 1);
}

//! Runs a shell command and answers everything it printed, whether or not it succeeded.
inline std::string command_output(const std::string& command) {
  std::string output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
  ::pclose(pipe);
  return output;
}

//! The Python of the test peers' environment, created on first use (tests/peers/setup_peer_venv.sh).
inline const std::string& peer_python() {
  static const std::string python =
      last_output_line("TESSALINE_PEER_CACHE='" + peer_cache_dir() + "' bash '" + std::string(TESSALINE_SOURCE_DIR) +
                       "/tests/peers/setup_peer_venv.sh'");
  return python;
}

class PeerProcess {
 public:
  //! Starts `arguments` and waits up to `startup` for a first output line "PORT <n>".
  explicit PeerProcess(const std::vector<std::string>& arguments,
                       std::chrono::milliseconds startup = std::chrono::seconds(60)) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    stdin_ = input[1];
    stdout_ = output[0];
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + arguments.front());
    }
    auto line = read_line(startup);
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("peer did not report its port: " + line);
    port_ = static_cast<unsigned short>(std::stoi(line.substr(5)));
  }

  ~PeerProcess() { stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  unsigned short port() const { return port_; }

  void stop() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      // A peer busy with a stalled call gets a moment, then is ended.
      for (int attempt = 0; attempt < 20; ++attempt) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
      }
    }
    if (stdout_ >= 0) ::close(stdout_);
    stdout_ = -1;
  }

 private:
  std::string read_line(std::chrono::milliseconds limit) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return line;
      pollfd poll_entry{stdout_, POLLIN, 0};
      if (::poll(&poll_entry, 1, static_cast<int>(left.count())) <= 0) return line;
      char character = 0;
      if (::read(stdout_, &character, 1) != 1) return line;
      if (character == '\n') return line;
      line += character;
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  unsigned short port_ = 0;
};

}  // namespace tessaline::testing
