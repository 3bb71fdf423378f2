#pragma once
// The one-shot tasks that set-up starts and never waits for: the video server, and the front
// end's port with its health check and, when the environment asks for it, the embedded server.
// Each logs its outcome; none can fail start-up.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tessaline::ipc {
class ShellHandle;
}
namespace tessaline::services {
class PortManager;
}

namespace tessaline::app {

inline constexpr std::uint16_t FRONTEND_DEFAULT_PORT = 14222;

//! Keeps the records of a task that ends before the logger runs until it does, so that no
//! outcome of start-up is lost.
class DeferredLog {
 public:
  //! Writes the record now once the logger runs, else when it starts.
  void write(std::function<void()> record);
  //! The logger runs: the kept records are written, in order.
  void ready();

 private:
  std::mutex mutex_;
  bool ready_ = false;
  std::vector<std::function<void()>> kept_;
};

void start_video_server_task(DeferredLog& log);
//! Records "frontend" (on `default_port` when it is free) and starts its health check, then sets
//! up the embedded server when ENABLE_EMBEDDED_SERVER is exactly "true", announcing its port.
void startup_port_task(ipc::ShellHandle& app, services::PortManager& ports,
                       std::uint16_t default_port = FRONTEND_DEFAULT_PORT);

}  // namespace tessaline::app
