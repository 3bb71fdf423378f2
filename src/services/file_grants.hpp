#pragma once
// Which paths the page's plain file commands may touch: a file that a native dialog of this
// program returned during this session, or a path inside the program's data or cache directory
// (no "..", no symbolic link below the directory). Anything else is refused, so that script
// running in the page cannot read or replace the user's other files.
#include <expected>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace tessaline::services {

class FileGrants {
 public:
  //! Remembers a path a file dialog answered, for the rest of the session.
  void grant(const std::filesystem::path& path);
  bool granted(const std::filesystem::path& path) const;

  //! The path to work on, or "拒绝访问未经对话框选择的路径: {}" (the path as given).
  std::expected<std::filesystem::path, std::string> check(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> granted_;
};

}  // namespace tessaline::services
