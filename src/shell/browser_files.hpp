#pragma once
// Browser mode's files. A web page cannot be told a path on this machine, nor hand one over: a save
// goes to a folder of its own below the cache, from where the browser server streams it once to the
// browser's download, by a random token; a file the page's own picker chose arrives as a call's body
// and is kept where the page's file commands may read it. Nothing here outlives a day, nor the next
// start of the program.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace tessaline::ipc {
class BodyPipe;
}

namespace tessaline::shell {

class BrowserFiles {
 public:
  //! Files live below `root`, which is emptied now: what an earlier run left is gone.
  explicit BrowserFiles(std::filesystem::path root);

  struct Download {
    std::filesystem::path path;
    std::string name;  //!< what the browser saves it as
  };

  //! A new file to write what the page saves as `name`, and its token.
  utils::Result<std::pair<std::filesystem::path, std::string>> new_download(std::string_view name);
  //! The token of a path `new_download` gave, if it is one.
  std::optional<std::string> token_of(const std::filesystem::path& path) const;
  //! The file of `token`, taken once: a second request of the token finds nothing.
  std::optional<Download> take_download(std::string_view token);
  //! A download sent or broken off: its file goes, with its folder.
  void finished(const Download& download);

  //! Keeps the file `name` that the page sends as `body`; the path the page's commands then use.
  utils::Result<std::filesystem::path> receive(std::string_view name, ipc::BodyPipe& body);

  //! The name as a file of its own folder: the last path segment, without control characters,
  //! at most 200 bytes; "download" when nothing is left.
  static std::string safe_name(std::string_view name);

 private:
  struct Slot {
    std::filesystem::path path;
    std::string name;
    std::chrono::steady_clock::time_point created;
  };
  //! Removes what is older than a day; with `mutex_` held.
  void sweep_locked();
  utils::Result<std::filesystem::path> new_folder(std::string_view kind, const std::string& token);

  const std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::map<std::string, Slot, std::less<>> downloads_;
  std::map<std::string, Slot, std::less<>> uploads_;
};

}  // namespace tessaline::shell
