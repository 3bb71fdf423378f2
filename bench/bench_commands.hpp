#pragma once
// What the C++ benches share: the clock, the process's memory figures, and calling a command
// through the program's own dispatcher and command table, as the shells do.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "ipc/command.hpp"
#include "support/fake_shell.hpp"

namespace tessaline::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

//! A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline std::size_t status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::strtoul(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}
//! Starts the peak resident size afresh (Linux: "5" into clear_refs).
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

//! Answers a call into a promise.
class Waiter final : public ipc::Responder {
 public:
  void resolve(std::string text) override { answer_.set_value({true, std::move(text)}); }
  void reject(std::string text) override { answer_.set_value({false, std::move(text)}); }
  std::future<std::pair<bool, std::string>> future() { return answer_.get_future(); }

 private:
  std::promise<std::pair<bool, std::string>> answer_;
};

//! The command table behind a dispatcher; `call` answers (succeeded, answer text).
struct Commands {
  app::TaskRuntime runtime{4, 1};
  testing::FakeShell shell;
  ipc::StateRegistry state;
  app::Dispatcher dispatcher{app::command_table(), ipc::CommandEnv{state, shell}, runtime};

  std::pair<bool, std::string> call(std::string name, nlohmann::json args) {
    auto waiter = std::make_shared<Waiter>();
    auto answer = waiter->future();
    ipc::Call call;
    call.command = std::move(name);
    call.args = std::move(args);
    call.responder = waiter;
    dispatcher.submit(std::move(call));
    return answer.get();
  }
};

}  // namespace tessaline::bench
