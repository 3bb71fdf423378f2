#pragma once
// Browser mode's page storage. A page served on a new port each start has a new origin and with it
// an empty web storage; the page keeps its own (theme, tabs, favourites, panel sizes, the guide's
// first start) in this file instead, so that it survives the program's restarts as the window's does.
// The page reads it whole once at start and sends each change as a patch.
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "utils/error.hpp"

namespace tessaline::shell {

class PageStorage {
 public:
  static constexpr const char* FILE_NAME = "page_storage.json";

  //! The entries live in `file`; it is read at the first use.
  explicit PageStorage(std::filesystem::path file);

  //! Every entry, an object of texts; empty when nothing was kept yet. A file that cannot be read
  //! is set aside (so that the next change does not silently overwrite it) and counts as empty.
  nlohmann::json entries();

  //! Applies {"set": {key: text}, "remove": [key], "clear": bool} (clear first, then remove, then
  //! set) and writes the file. Fails on a patch of another shape, leaving the entries as they were.
  utils::Status apply(const nlohmann::json& patch);

 private:
  void load_locked();

  std::filesystem::path file_;
  std::mutex mutex_;
  bool loaded_ = false;
  nlohmann::json entries_ = nlohmann::json::object();
};

}  // namespace tessaline::shell
