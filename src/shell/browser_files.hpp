#pragma once
// Browser mode's files. A web page cannot be told a path on this machine, nor hand one over: a save
// goes to a folder of its own below the cache, from where the browser server streams it to the
// browser's download, by a random token; a file the page's own picker chose arrives as a call's body
// and is kept where the page's file commands may read it. Each lasts only as long as the page needs
// it: a download until the browser has fetched it whole, a chosen file until the command that read it
// has done, both until the page has gone, the program ends, or a day at most. Together they take at
// most a bound of space; nothing of an earlier run outlives the next start.
#include <chrono>
#include <cstdint>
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
  //! What the kept files may take together: two of the largest chosen files.
  static constexpr std::uint64_t SPACE_BOUND = std::uint64_t{10} << 30;
  //! A download the browser broke off can be asked for again this long.
  static constexpr std::chrono::minutes REFETCH_WINDOW{5};

  //! Files live below `root`, which is emptied now: what an earlier run left is gone.
  explicit BrowserFiles(std::filesystem::path root, std::uint64_t space_bound = SPACE_BOUND);

  struct Download {
    std::filesystem::path path;
    std::string name;  //!< what the browser saves it as
    std::string token;
  };

  //! A new file to write what the page saves as `name`, and its token; refused while the kept files
  //! take the whole bound.
  utils::Result<std::pair<std::filesystem::path, std::string>> new_download(std::string_view name);
  //! The token of a path `new_download` gave, if it is one.
  std::optional<std::string> token_of(const std::filesystem::path& path) const;
  //! The file of `token`, while it is not being sent: a second request of the token meanwhile, or
  //! once it was sent whole, finds nothing.
  std::optional<Download> take_download(std::string_view token);
  //! A download sent whole: its file goes, with its folder. One broken off stays for REFETCH_WINDOW.
  void finished(const Download& download, bool whole);

  //! Keeps the file `name` that the page sends as `body`; the path the page's commands then use.
  //! Refused, unread, when it would take the kept files past the bound.
  utils::Result<std::filesystem::path> receive(std::string_view name, ipc::BodyPipe& body);
  //! The page has done with a chosen file: its copy goes, if `path` is one.
  void release(const std::filesystem::path& path);

  //! The page has gone: chosen files and downloads not being sent go.
  void page_gone();
  //! Everything goes (the program ends).
  void remove_all();
  //! Removes downloads whose time to be fetched again has passed, and what is older than a day.
  void sweep();

  //! The space the kept files take now, with what chosen files still arriving announced.
  std::uint64_t space_used() const;

  //! The name as a file of its own folder: the last path segment, without control characters,
  //! at most 200 bytes; "download" when nothing is left.
  static std::string safe_name(std::string_view name);

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    std::filesystem::path path;
    std::string name;
    Clock::time_point created;
    bool sending = false;                    //!< a download the browser is fetching now
    std::optional<Clock::time_point> until;  //!< a broken-off download: fetchable again till then
    std::uint64_t arriving = 0;              //!< a chosen file still arriving: its announced size
  };
  //! With `mutex_` held.
  void sweep_locked();
  std::uint64_t space_used_locked() const;
  utils::Error over_bound(std::uint64_t adding) const;
  utils::Result<std::filesystem::path> new_folder(std::string_view kind, const std::string& token);

  const std::filesystem::path root_;
  const std::uint64_t space_bound_;
  mutable std::mutex mutex_;
  std::map<std::string, Slot, std::less<>> downloads_;
  std::map<std::string, Slot, std::less<>> uploads_;
};

}  // namespace tessaline::shell
