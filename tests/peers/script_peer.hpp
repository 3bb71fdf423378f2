#pragma once
// A test server driven by its tests/peers/{script}.sh (start FOLDER [flags], stop FOLDER), which
// writes the peer's details to FOLDER/peer. Under ctest the run's shared server is used
// (TESSALINE_PEERS/{name}); otherwise the first test that needs one starts it in a temporary
// folder, stopped when the test process ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "support/source_dir.hpp"

namespace tessaline::testing {

//! Where the peers' scripts keep their downloads, builds and Python environment, as the process
//! found it when it started: tests that give themselves a home of their own (HOME, XDG_CACHE_HOME)
//! still start their peers from the installed ones.
inline std::string starting_peer_cache_dir() {
  if (const char* set = std::getenv("TESSALINE_PEER_CACHE")) return set;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME")) return std::string(xdg) + "/tessaline-peers";
  if (const char* home = std::getenv("HOME")) return std::string(home) + "/.cache/tessaline-peers";
  return {};
}
inline const std::string PEER_CACHE_DIR = starting_peer_cache_dir();

inline std::string peer_cache_dir() { return PEER_CACHE_DIR; }

template <class Peer>
class ScriptPeer {
 public:
  //! Reads FOLDER/peer; nothing when it is missing or malformed.
  using Reader = std::optional<Peer> (*)(const std::filesystem::path& folder);

  //! `name` is the shared folder's name under TESSALINE_PEERS; `flags` go to "start" as they are.
  ScriptPeer(std::string script, std::string name, std::string flags, Reader read)
      : script_(std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/" + script + ".sh"),
        name_(std::move(name)),
        flags_(std::move(flags)),
        read_(read) {}

  ~ScriptPeer() {
    if (own_.empty()) return;
    run("stop '" + own_.string() + "'");
    std::error_code ignored;
    std::filesystem::remove_all(own_, ignored);
  }

  //! The shared server, else one of our own when `startable`; nothing when neither is there.
  const std::optional<Peer>& get(bool startable) {
    std::lock_guard lock(mutex_);
    if (cached_) return *cached_;
    if (const char* folder = std::getenv("TESSALINE_PEERS")) cached_ = read_(std::filesystem::path(folder) / name_);
    if ((!cached_ || !*cached_) && startable) {
      own_ = std::filesystem::temp_directory_path() / ("tessaline-" + name_ + "-" + std::to_string(::getpid()));
      cached_ =
          run("start '" + own_.string() + "'" + (flags_.empty() ? "" : " " + flags_)) ? read_(own_) : std::nullopt;
    }
    if (!cached_) cached_ = std::optional<Peer>();
    return *cached_;
  }

 private:
  bool run(const std::string& arguments) const {
    std::string command =
        "TESSALINE_PEER_CACHE='" + peer_cache_dir() + "' bash '" + script_ + "' " + arguments + " >&2";
    return std::system(command.c_str()) == 0;
  }

  std::string script_;
  std::string name_;
  std::string flags_;
  Reader read_;
  std::mutex mutex_;
  std::optional<std::optional<Peer>> cached_;
  std::filesystem::path own_;
};

}  // namespace tessaline::testing
