/*
 * Stands in for the desktop's windows and dialogs. The window half keeps a list of labels that
 * building, closing and removing change and that lookups read; the dialog half logs requests and
 * plays back queued answers. A test sets failures or queues answers, runs its command, then reads
 * the records. The public methods lock a mutex, since commands may run on other threads than the
 * test.
 */
#pragma once
// Windows and dialogs that record what commands ask of them and answer as the test says.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "services/desktop/desktop_host.hpp"
#include "utils/error.hpp"

namespace tessaline::testing {

class FakeWindowHost final : public services::desktop::WindowHost {
 public:
  FakeWindowHost() : labels_{"main"} {}

  utils::Status build_window(const services::desktop::WindowSpec& spec) override {
    std::lock_guard lock(mutex_);
    // A failure text refuses the build before anything is recorded, and keeps refusing until the
    // test clears it.
    if (!build_failure.empty()) return std::unexpected(utils::Error(build_failure));
    for (const auto& label : labels_)
      if (label == spec.label)
        return std::unexpected(utils::Error("a window labelled " + spec.label + " exists already"));
    built_.push_back(spec);
    labels_.push_back(spec.label);
    return {};
  }
  utils::Status show_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    if (!show_failure.empty()) return std::unexpected(utils::Error(show_failure));
    shown_.emplace_back(label);
    return {};
  }
  utils::Status close_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    // An unknown label is no error: nothing is erased, yet the request is still recorded.
    std::erase(labels_, std::string(label));
    closed_.emplace_back(label);
    return {};
  }
  bool has_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    for (const auto& known : labels_)
      if (known == label) return true;
    return false;
  }
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mutex_);
    return labels_;
  }

  // Drops a window without adding to closed_, so a test can tell this from a close that a command
  // asked for.
  void remove(std::string_view label) {
    std::lock_guard lock(mutex_);
    std::erase(labels_, std::string(label));
  }
  std::vector<services::desktop::WindowSpec> built() {
    std::lock_guard lock(mutex_);
    return built_;
  }
  std::vector<std::string> closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Read under the lock but set without it, so set these before a command can reach the host.
  std::string build_failure;
  std::string show_failure;

 private:
  std::mutex mutex_;
  std::vector<std::string> labels_;
  std::vector<services::desktop::WindowSpec> built_;
  std::vector<std::string> shown_;
  std::vector<std::string> closed_;
};

//! Each dialog takes the next queued answer: chosen paths (none: cancelled), or a pressed button.
class FakeDialogHost final : public services::desktop::DialogHost {
 public:
  utils::Result<std::vector<std::filesystem::path>> open_files(
      const services::desktop::OpenFileRequest& request) override {
    std::lock_guard lock(mutex_);
    opened.push_back(request);
    return next_paths();
  }
  utils::Result<std::optional<std::filesystem::path>> save_file(
      const services::desktop::SaveFileRequest& request) override {
    std::lock_guard lock(mutex_);
    saved.push_back(request);
    auto paths = next_paths();
    // An empty queue and a queued empty choice both mean cancelled. Of several paths the first is
    // used, and the rest go with the entry.
    if (paths.empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>(paths.front());
  }
  utils::Result<std::optional<std::size_t>> show_message(const services::desktop::MessageRequest& request) override {
    std::lock_guard lock(mutex_);
    messages.push_back(request);
    if (presses_.empty()) return std::optional<std::size_t>{};
    auto pressed = presses_.front();
    presses_.pop_front();
    return pressed;
  }

  void choose(std::vector<std::filesystem::path> paths) {
    std::lock_guard lock(mutex_);
    choices_.push_back(std::move(paths));
  }
  // A queued nullopt takes a turn: after press(nullopt) and press(1), the first message gives
  // nullopt and the second gives 1.
  void press(std::optional<std::size_t> button) {
    std::lock_guard lock(mutex_);
    presses_.push_back(button);
  }

  // Filled under the lock but read without it, so look at these once the dialogs have been
  // answered.
  std::vector<services::desktop::OpenFileRequest> opened;
  std::vector<services::desktop::SaveFileRequest> saved;
  std::vector<services::desktop::MessageRequest> messages;

 private:
  // Call with mutex_ held. Open and save dialogs share this queue, so choices are used up in the
  // order the dialogs come.
  std::vector<std::filesystem::path> next_paths() {
    if (choices_.empty()) return {};
    auto paths = std::move(choices_.front());
    choices_.pop_front();
    return paths;
  }

  std::mutex mutex_;
  std::deque<std::vector<std::filesystem::path>> choices_;
  std::deque<std::optional<std::size_t>> presses_;
};

}  // namespace tessaline::testing
