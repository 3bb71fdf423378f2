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

//! Takes an answer in pieces as the shells' transports do, sending them on (here: counting and
//! dropping them); keeps the last piece, which ends the answer.
class StreamWaiter final : public ipc::Responder {
 public:
  struct Answer {
    bool ok = false;
    std::string last;       //!< the last piece, or the whole answer when it came whole
    std::size_t bytes = 0;  //!< of the whole answer
    std::size_t pieces = 0;
  };
  void resolve(std::string text) override { finish(true, std::move(text)); }
  void reject(std::string text) override { finish(false, std::move(text)); }
  bool streams() const override { return true; }
  bool send_piece(std::string piece) override {
    bytes_ += piece.size();
    ++pieces_;
    return true;
  }
  std::future<Answer> future() { return answer_.get_future(); }

 private:
  void finish(bool ok, std::string text) {
    const std::size_t bytes = bytes_ + text.size();
    answer_.set_value({ok, std::move(text), bytes, pieces_});
  }
  std::size_t bytes_ = 0;
  std::size_t pieces_ = 0;
  std::promise<Answer> answer_;
};

//! The command table behind a dispatcher; `call` answers (succeeded, answer text).
struct Commands {
  app::TaskRuntime runtime{4, 1};
  testing::FakeShell shell;
  ipc::StateRegistry state;
  app::Dispatcher dispatcher{app::command_table(), ipc::CommandEnv{state, shell}, runtime};

  std::pair<bool, std::string> call(std::string name, nlohmann::json args) {
    return submit(std::make_shared<Waiter>(), std::move(name), std::move(args));
  }
  //! The same call answered as a transport that streams takes it.
  StreamWaiter::Answer call_streamed(std::string name, nlohmann::json args) {
    return submit(std::make_shared<StreamWaiter>(), std::move(name), std::move(args));
  }

 private:
  template <class W>
  auto submit(std::shared_ptr<W> waiter, std::string name, nlohmann::json args) -> decltype(waiter->future().get()) {
    auto answer = waiter->future();
    ipc::Call call;
    call.command = std::move(name);
    call.args = std::move(args);
    call.responder = std::move(waiter);
    dispatcher.submit(std::move(call));
    return answer.get();
  }
};

}  // namespace tessaline::bench
