#pragma once
// What command bodies and services may ask of the shell, whichever shell runs (window or browser
// mode). Lower floors talk to the page only through this interface.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tessaline::ipc {

class ShellHandle {
 public:
  virtual ~ShellHandle() = default;
  //! Broadcast to every web view of the application.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  //! Only to the web views of the window with this label.
  virtual void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) = 0;
  //! Ends the event loop; the process exits with `code`.
  virtual void request_exit(int code) = 0;
  //! Runs `task` on the task runtime after `delay`, without holding a thread meanwhile.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  //! Runs blocking work (file system, menus) off the command threads.
  virtual void run_blocking(std::function<void()> task) = 0;
};

}  // namespace tessaline::ipc
