/*
 * Answers the plugins' platform requests with no desktop behind them. Each request calls its
 * `done` once, on the caller's thread, before it returns. What the test hooks store sits behind
 * one mutex, which the small accessors take and let go, so no `done` runs with it held and a
 * callback may call back in. `test_hooks_` is const and is therefore read without the lock.
 */
#include "shell/browser_platform.hpp"
#include "utils/error.hpp"

namespace tessaline::shell {

namespace {

constexpr std::string_view NO_CLIPBOARD = "浏览器模式下没有系统剪贴板";
constexpr std::string_view NO_DIALOG = "浏览器模式下没有文件对话框";

utils::Error no_clipboard() {
  return utils::Error(std::string(NO_CLIPBOARD), utils::ErrorKind::Unsupported).with_key("browser_no_clipboard");
}

utils::Error cannot_open(const std::string& target) {
  return utils::Error(fmt::format("浏览器模式下无法交给系统打开: {}", target), utils::ErrorKind::Unsupported)
      .with_key("browser_cannot_open_at", {target});
}

}  // namespace

void BrowserPlatform::write_clipboard_text(std::string text, Done done) {
  if (!test_hooks_) return done(std::unexpected(no_clipboard()));
  set_clipboard_text(std::move(text));
  done(utils::Json(nullptr));
}

void BrowserPlatform::read_clipboard_text(Done done) {
  if (!test_hooks_) return done(std::unexpected(no_clipboard()));
  auto text = clipboard_text();
  // Only an unset clipboard is an error; an empty string counts as a text and is answered as one.
  if (!text) return done(std::unexpected(utils::Error::not_found("剪贴板中没有文本").with_key("clipboard_empty")));
  done(utils::Json(std::move(*text)));
}

void BrowserPlatform::set_app_theme(std::optional<std::string>, Done done) {
  // The page follows its own colour scheme; a browser has no application theme to set.
  done(utils::Json(nullptr));
}

void BrowserPlatform::open_uri(std::string uri, Done done) { done(std::unexpected(cannot_open(uri))); }

void BrowserPlatform::open_path(std::filesystem::path real_path, Done done) {
  done(std::unexpected(cannot_open(real_path.string())));
}

void BrowserPlatform::open_dialog(DialogOptions, std::string, Done done) {
  auto answer = next_dialog_answer();
  if (!answer) return done(std::unexpected(std::move(answer).error()));
  done(std::move(*answer));
}

utils::Result<utils::Json> BrowserPlatform::next_dialog_answer() {
  if (!test_hooks_)
    return std::unexpected(
        utils::Error(std::string(NO_DIALOG), utils::ErrorKind::Unsupported).with_key("browser_no_dialog"));
  std::lock_guard lock(mutex_);
  // With nothing queued this fails at once instead of waiting for a test to add an answer.
  if (dialog_answers_.empty()) return std::unexpected(utils::Error("没有排队的对话框答复"));
  auto answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

// Draws on the same queue as next_dialog_answer(), oldest first, so an answer taken by one is gone
// for the other.
std::optional<utils::Json> BrowserPlatform::take_queued_answer() {
  if (!test_hooks_) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (dialog_answers_.empty()) return std::nullopt;
  auto answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

void BrowserPlatform::set_clipboard_text(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  clipboard_ = std::move(text);
}

// Returns a copy, since a reference would be read after the lock is gone.
std::optional<std::string> BrowserPlatform::clipboard_text() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

void BrowserPlatform::queue_dialog_answer(utils::Json answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}

}  // namespace tessaline::shell
