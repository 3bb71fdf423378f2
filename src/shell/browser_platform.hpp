#pragma once
// The plugins' desktop side in browser mode: there is no desktop to reach, so each answers a clear
// error, except where test hooks are on. Then the clipboard is a text held here and file dialogs
// answer from a queue that the test fills, so flows that use them can run headless.
#include <deque>
#include <mutex>
#include <optional>

#include "shell/plugins.hpp"
#include "utils/error.hpp"

namespace tessaline::shell {

class BrowserPlatform final : public PluginPlatform {
 public:
  explicit BrowserPlatform(bool test_hooks) : test_hooks_(test_hooks) {}

  bool test_hooks() const { return test_hooks_; }

  void write_clipboard_text(std::string text, Done done) override;
  void read_clipboard_text(Done done) override;
  void set_app_theme(std::optional<std::string> theme, Done done) override;
  void open_uri(std::string uri, Done done) override;
  void open_path(std::filesystem::path real_path, Done done) override;
  void open_dialog(DialogOptions options, std::string window_label, Done done) override;

  //! Test hooks: the clipboard's text, and the next answers of file dialogs (a path, a list of
  //! paths, or null for a cancelled dialog).
  void set_clipboard_text(std::optional<std::string> text);
  std::optional<std::string> clipboard_text() const;
  void queue_dialog_answer(utils::Json answer);
  //! The next queued answer, for any dialog; fails without test hooks or an answer.
  utils::Result<utils::Json> next_dialog_answer();
  //! The next queued answer, if the test hooks are on and one is queued.
  std::optional<utils::Json> take_queued_answer();

 private:
  const bool test_hooks_;
  mutable std::mutex mutex_;
  std::optional<std::string> clipboard_;
  std::deque<utils::Json> dialog_answers_;
};

}  // namespace tessaline::shell
