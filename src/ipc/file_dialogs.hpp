#pragma once
// Native file dialogs as command bodies ask for them. The shell shows the dialog on its own thread
// and answers once it is closed; a body that needs the answer waits for it on its worker thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::ipc {

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;  //!< without the point; "*" is any file
};

struct FileDialogRequest {
  enum class Action { Open, Save };
  Action action = Action::Open;
  std::string title{};
  std::vector<FileDialogFilter> filters{};
  //! The name proposed in a save dialog.
  std::optional<std::string> file_name{};
  std::optional<std::filesystem::path> directory{};
  bool multiple = false;
};

//! How a dialog was closed: cancelled (nothing chosen), with file-system paths, or with a location
//! that is no file-system path (a URL); or why no dialog could be shown.
struct FileDialogAnswer {
  std::vector<std::filesystem::path> paths{};
  std::optional<std::string> location{};
  std::optional<std::string> error{};

  bool cancelled() const { return paths.empty() && !location && !error; }
};

class FileDialogs {
 public:
  using Done = std::function<void(FileDialogAnswer)>;
  virtual ~FileDialogs() = default;
  //! Shows the dialog over the window with this label; `done` is called exactly once, on any thread.
  virtual void show(FileDialogRequest request, std::string window_label, Done done) = 0;

  //! The same, waiting on the calling thread until the dialog is closed.
  FileDialogAnswer ask(FileDialogRequest request, std::string window_label);
};

}  // namespace tessaline::ipc
