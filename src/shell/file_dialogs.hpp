#pragma once
// The file dialogs that command bodies ask for, shown by the transport's plugin platform: GTK's
// native chooser in the window, the test hooks' queued answers in browser mode.
#include "ipc/file_dialogs.hpp"
#include "shell/plugins.hpp"

namespace tessaline::shell {

class PlatformFileDialogs final : public ipc::FileDialogs {
 public:
  explicit PlatformFileDialogs(PluginPlatform& platform) : platform_(platform) {}
  void show(ipc::FileDialogRequest request, std::string window_label, Done done) override;

 private:
  PluginPlatform& platform_;
};

//! A platform's dialog answer (null, a path, a list of paths, or {"location": text} for a choice
//! that is no file-system path) as the bodies read it.
ipc::FileDialogAnswer file_dialog_answer(const ipc::CommandResult& answered);

}  // namespace tessaline::shell
