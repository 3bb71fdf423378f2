#pragma once
// A responder that keeps the answer so tests can wait for it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "ipc/command.hpp"

namespace tessaline::testing {

struct Answer {
  bool resolved = false;
  std::string text;  //!< JSON text when resolved, error text when rejected
};

class RecordingResponder final : public ipc::Responder {
 public:
  void resolve(std::string json_text) override { store({true, std::move(json_text)}); }
  void reject(std::string error_text) override { store({false, std::move(error_text)}); }

  std::optional<Answer> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return answer_.has_value(); });
    return answer_;
  }
  int answers() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  void store(Answer answer) {
    std::lock_guard lock(mutex_);
    ++count_;
    if (!answer_) answer_ = std::move(answer);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Answer> answer_;
  int count_ = 0;
};

}  // namespace tessaline::testing
