#pragma once
// The shell as commands see it: events to the pages, exit requests, timers. Each transport
// (browser mode, windows) registers as an event target.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/shell_handle.hpp"

typedef struct _GMainLoop GMainLoop;

namespace tessaline::app {
class TaskRuntime;
}

namespace tessaline::shell {

class EventTarget {
 public:
  virtual ~EventTarget() = default;
  //! `label` empty means every page of this target.
  virtual void deliver(std::string_view label, std::string_view event, const std::string& payload_json) = 0;
};

class Shell final : public ipc::ShellHandle {
 public:
  Shell(app::TaskRuntime& runtime, GMainLoop* loop);

  void add_event_target(std::weak_ptr<EventTarget> target);

  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  void request_exit(int code) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void run_blocking(std::function<void()> task) override;

  int exit_code() const { return exit_code_.load(); }

 private:
  void broadcast(std::string_view label, std::string_view event, const nlohmann::json& payload);

  app::TaskRuntime& runtime_;
  GMainLoop* loop_;
  std::atomic<int> exit_code_{0};
  std::mutex targets_mutex_;
  std::vector<std::weak_ptr<EventTarget>> targets_;
};

}  // namespace tessaline::shell
