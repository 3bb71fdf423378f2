#pragma once
// What commands may ask of the desktop beyond events: windows by label and the native dialogs.
// The window shell carries them out on its loop's thread; browser mode has one page and no
// dialogs, except the answers that tests queue through its test hooks. Every call may come from
// any thread but the loop's, and waits for its answer.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/body_pipe.hpp"
#include "utils/error.hpp"

namespace tessaline::services::desktop {

//! A new web-view window on the application's own page; size and position in logical pixels.
struct WindowSpec {
  std::string label;
  std::string url;  //!< relative to the page, such as "/?detached_tab=..."
  std::string title;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  //! Builds the window without showing it; fails with the reason, a label in use among others.
  virtual utils::Status build_window(const WindowSpec& spec) = 0;
  //! Shows a built window and loads its page.
  virtual utils::Status show_window(std::string_view label) = 0;
  virtual utils::Status close_window(std::string_view label) = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
};

struct FileFilterSpec {
  std::string name;
  std::vector<std::string> extensions;  //!< without the dot; "*" admits every file
};

struct OpenFileRequest {
  std::optional<std::string> title;
  std::vector<FileFilterSpec> filters;
  bool multiple = false;
};

struct SaveFileRequest {
  std::optional<std::string> title;
  std::optional<std::filesystem::path> directory;
  std::optional<std::string> file_name;
  std::vector<FileFilterSpec> filters;
};

struct MessageRequest {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  //!< captions, first to last; none: one OK button
  std::size_t default_button = 0;
  bool warning = false;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  //! The chosen files, none when the user cancelled; fails when no dialog can be shown.
  virtual utils::Result<std::vector<std::filesystem::path>> open_files(const OpenFileRequest& request) = 0;
  //! The chosen path, or nothing when the user cancelled.
  virtual utils::Result<std::optional<std::filesystem::path>> save_file(const SaveFileRequest& request) = 0;
  //! The index of the button pressed, or nothing when the box was closed another way.
  virtual utils::Result<std::optional<std::size_t>> show_message(const MessageRequest& request) = 0;

  //! Where a page without dialogs (browser mode) chooses with its own picker: the chosen file `name`,
  //! sent as `body`, kept where the page's file commands may read it. The window has its dialogs.
  virtual utils::Result<std::filesystem::path> receive_file(std::string_view /*name*/, ipc::BodyPipe& body) {
    body.abandon();
    return std::unexpected(
        utils::Error("窗口中由系统的文件对话框选择文件", utils::ErrorKind::Unsupported).with_key("window_uses_dialog"));
  }
  //! The browser download a save dialog's answer stands for, if it stands for one (browser mode).
  virtual std::optional<std::string> download_of(const std::filesystem::path& /*path*/) const { return std::nullopt; }
};

}  // namespace tessaline::services::desktop
