#pragma once
// The shell's plugins as the page calls them ("plugin:<plugin>|<command>"): the access check,
// argument decoding and scope checks are shared by both transports; what touches the desktop
// (clipboard, dialogs, launching) goes through a PluginPlatform of each transport.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_dirs.hpp"
#include "ipc/command.hpp"

namespace tessaline::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  std::optional<std::string> title;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

class PluginPlatform {
 public:
  //! Called exactly once, on any thread.
  using Done = std::function<void(ipc::CommandResult)>;
  virtual ~PluginPlatform() = default;
  virtual void write_clipboard_text(std::string text, Done done) = 0;
  virtual void read_clipboard_text(Done done) = 0;
  //! "light", "dark", or nothing for the system's choice.
  virtual void set_app_theme(std::optional<std::string> theme, Done done) = 0;
  //! `uri` has passed the plugin's allow-list; it is handed to the system's default handler.
  virtual void open_uri(std::string uri, Done done) = 0;
  //! `real_path` has passed the plugin's scope.
  virtual void open_path(std::filesystem::path real_path, Done done) = 0;
  //! Answers a path, a list of paths (`multiple`), or null when the user cancels.
  virtual void open_dialog(DialogOptions options, std::string window_label, Done done) = 0;
};

class Plugins {
 public:
  Plugins(PluginPlatform& platform, AppDirs dirs);

  //! Checks one plugin call and runs it; the answer goes through the call's responder.
  //! `local_page`: the call comes from a page this shell served itself.
  void handle(ipc::Call call, bool local_page);

  //! A link that the web view does not follow: handed to the system when the opener's URL scope
  //! admits it. True when it was handed over.
  bool open_link(std::string_view uri);

  const AppDirs& dirs() const { return dirs_; }

 private:
  using Done = PluginPlatform::Done;
  struct Admitted;
  void listen(Admitted& call, Done done);
  void unlisten(Admitted& call, Done done);
  void write_text(Admitted& call, Done done);
  void read_text(Admitted& call, Done done);
  void set_app_theme(Admitted& call, Done done);
  void shell_open(Admitted& call, Done done);
  void open_url(Admitted& call, Done done);
  void open_path(Admitted& call, Done done);
  void dialog_open(Admitted& call, Done done);
  void resolve_directory(Admitted& call, Done done);
  void join_paths(Admitted& call, Done done);

  PluginPlatform& platform_;
  AppDirs dirs_;
  std::atomic<std::uint32_t> next_listener_id_{1};
};

}  // namespace tessaline::shell
