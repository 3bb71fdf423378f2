/*
 * Keeps emitted events and exit codes in lists that a test reads as copies, under one mutex. Tasks
 * are really run, on threads of their own, so they may overlap with the test and with one another.
 */
#pragma once
// A shell that records what commands ask of it.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/shell_handle.hpp"

namespace tessaline::testing {

class FakeShell final : public ipc::ShellHandle {
 public:
  struct Emitted {
    std::string label;
    std::string event;
    nlohmann::json payload;
  };

  // Goes through emit_to, so both kinds of event land in one list in the order they came.
  void emit(std::string_view event, const nlohmann::json& payload) override { emit_to("", event, payload); }
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(label), std::string(event), payload});
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    // Detached, so nothing waits for the task: whatever it captures must stay alive until it has
    // run.
    std::thread([delay, task = std::move(task)] {
      std::this_thread::sleep_for(delay);
      task();
    }).detach();
  }
  void run_blocking(std::function<void()> task) override { std::thread(std::move(task)).detach(); }

  std::vector<Emitted> emitted() {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  std::vector<int> exit_codes() {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }

 private:
  std::mutex mutex_;
  std::vector<Emitted> emitted_;
  std::vector<int> exit_codes_;
};

}  // namespace tessaline::testing
