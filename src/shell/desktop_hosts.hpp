#pragma once
// The desktop as commands reach it: in the window shell, its windows and GTK's native dialogs; in
// browser mode, the one page and, with test hooks on, the dialog answers that tests queue.
#include <memory>

#include "services/desktop/desktop_host.hpp"
#include "utils/error.hpp"

namespace tessaline::shell {

class WindowShell;
class BrowserPlatform;
class BrowserFiles;

struct ScreenBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenBox&) const = default;
};

//! A window box moved and shrunk as little as needed to lie wholly inside `area` (a monitor's
//! work area): a window dropped near an edge or past it stays where the user can reach it.
ScreenBox fit_into(ScreenBox window, const ScreenBox& area);

class GtkWindowHost final : public services::desktop::WindowHost {
 public:
  explicit GtkWindowHost(std::weak_ptr<WindowShell> windows) : windows_(std::move(windows)) {}

  utils::Status build_window(const services::desktop::WindowSpec& spec) override;
  utils::Status show_window(std::string_view label) override;
  utils::Status close_window(std::string_view label) override;
  bool has_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;

 private:
  std::weak_ptr<WindowShell> windows_;
};

//! GtkFileChooserNative and GtkMessageDialog, shown without an owner window.
class GtkDialogHost final : public services::desktop::DialogHost {
 public:
  utils::Result<std::vector<std::filesystem::path>> open_files(
      const services::desktop::OpenFileRequest& request) override;
  utils::Result<std::optional<std::filesystem::path>> save_file(
      const services::desktop::SaveFileRequest& request) override;
  utils::Result<std::optional<std::size_t>> show_message(const services::desktop::MessageRequest& request) override;
};

//! Browser mode's only page is "main"; no other window can be opened.
class BrowserWindowHost final : public services::desktop::WindowHost {
 public:
  utils::Status build_window(const services::desktop::WindowSpec& spec) override;
  utils::Status show_window(std::string_view label) override;
  utils::Status close_window(std::string_view label) override;
  bool has_window(std::string_view label) override { return label == "main"; }
  std::vector<std::string> window_labels() override { return {"main"}; }
};

//! A browser has no dialogs of the program's: a save goes to a file the browser then downloads, a
//! file to open comes from the page's own picker (`receive_file`). With test hooks on, a queued
//! answer (a path, a list of paths or a button index, null for a cancelled dialog) comes first.
class BrowserDialogHost final : public services::desktop::DialogHost {
 public:
  BrowserDialogHost(BrowserPlatform& platform, std::shared_ptr<BrowserFiles> files)
      : platform_(platform), files_(std::move(files)) {}

  utils::Result<std::vector<std::filesystem::path>> open_files(
      const services::desktop::OpenFileRequest& request) override;
  utils::Result<std::optional<std::filesystem::path>> save_file(
      const services::desktop::SaveFileRequest& request) override;
  utils::Result<std::optional<std::size_t>> show_message(const services::desktop::MessageRequest& request) override;
  utils::Result<std::filesystem::path> receive_file(std::string_view name, ipc::BodyPipe& body) override;
  std::optional<std::string> download_of(const std::filesystem::path& path) const override;

 private:
  BrowserPlatform& platform_;
  std::shared_ptr<BrowserFiles> files_;
};

}  // namespace tessaline::shell
