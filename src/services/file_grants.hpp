#pragma once
// Which paths the page's plain file commands may touch: a file that a native dialog of this
// program returned during this session, or a path inside the program's data or cache directory
// (no "..", no symbolic link below the directory). Anything else is refused, so that script
// running in the page cannot read or replace the user's other files; the program's own files are
// refused even there, so that it cannot change the program's state or its logs either.
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <map>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace tessaline::services {

//! What a command does with a path: a file chosen in an open dialog may only be read.
enum class FileAccess { Read, Write };

class FileGrants {
 public:
  //! Remembers a path a file dialog answered, for the rest of the session: Write for a save
  //! dialog's answer (which may also be read), Read for an open dialog's.
  void grant(const std::filesystem::path& path, FileAccess access = FileAccess::Write);
  bool granted(const std::filesystem::path& path, FileAccess access = FileAccess::Read) const;

  //! The path to work on, or "拒绝访问未经对话框选择的路径: {}" (the path as given), or
  //! "拒绝访问程序自身的文件: {}" for the program's own files (state files, its logs, its fonts),
  //! whatever a dialog answered.
  utils::Result<std::filesystem::path> check(std::string_view path, FileAccess access = FileAccess::Read) const;

  //! The command that read a chosen file has done with it: where the shell made a copy of the
  //! page's file (browser mode), the copy goes. The page's own files stay.
  void done_with(const std::filesystem::path& path) const;
  //! What done_with tells the shell; set once at start-up.
  void on_done(std::function<void(const std::filesystem::path&)> release);

 private:
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, FileAccess> granted_;
  std::function<void(const std::filesystem::path&)> release_;
};

}  // namespace tessaline::services
