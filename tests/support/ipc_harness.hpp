#pragma once
// Calls commands by name with JSON arguments, as the page does, through a real dispatcher and task
// runtime: the program's command table by default, a fake shell unless the test brings a real one,
// and a state registry the test fills with the objects its commands need.
//
//   testing::IpcHarness ipc;
//   ipc.manage(std::make_shared<services::LockedDetector>(...));
//   auto answer = ipc.call("detect_database_version", {{"request", ...}});
//   EXPECT_TRUE(answer.resolved) << answer.text;
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "ipc/command.hpp"
#include "utils/failure_record.hpp"
#include "ipc/state_registry.hpp"
#include "support/fake_shell.hpp"

namespace tessaline::testing {

//! What a call was answered with.
struct Answer {
  bool resolved = false;
  std::string text;        //!< JSON text when resolved, error text when rejected
  std::size_t pieces = 0;  //!< pieces of a streamed answer sent before its last, which ends `text`
  bool cut_off = false;    //!< a streamed answer ended by a rejection
  std::string record;      //!< the failure's record as the page reads it from the shells' failure header
  std::string header;      //!< that header as sent
};

//! The record as the page's reader makes it of the failure header (frontend/src/core/api/failure.ts):
//! the outer `message` is the answer's text; each cause's `message` is rebuilt from the texts of
//! the links from it on, as the back end renders them.
inline std::string page_failure_record(const std::string& header, const std::string& text) {
  auto record = utils::Json::parse(header, nullptr, false);
  if (!record.is_object()) return header;
  record["message"] = text;
  auto& causes = record["causes"];
  for (std::size_t from = 0; from < causes.size(); ++from) {
    std::string message;
    for (std::size_t at = from; at < causes.size(); ++at) {
      const auto& link = causes[at];
      if (at > from) message += ": ";
      message += link.value("lead", "");
      if (!link.value("bare", false)) message += link.value("text", "");
      if (link.value("quiet", false)) break;
    }
    causes[from]["message"] = message;
  }
  return record.dump();
}

//! Expects a streamed answer's closing failure to be the one the whole call was refused with: its
//! text, and the kind and key of each of its links as the failure header has them.
inline void expect_streamed_failure(const utils::Json& failure, const Answer& refused) {
  ASSERT_TRUE(failure.is_object()) << failure.dump();
  EXPECT_EQ(failure.value("message", ""), refused.text);
  auto record = utils::Json::parse(refused.record, nullptr, false);
  ASSERT_TRUE(record.is_object()) << refused.record;
  auto links = [](const utils::Json& value) {
    std::vector<std::pair<std::string, std::string>> out{{value.value("kind", ""), value.value("key", "")}};
    for (const auto& cause : value["causes"]) out.emplace_back(cause.value("kind", ""), cause.value("key", ""));
    return out;
  };
  EXPECT_EQ(links(failure), links(record));
}

//! The answer to `name` parsed, expected resolved (null when it was rejected).
inline utils::Json resolved_value(const std::string& name, const Answer& answer) {
  EXPECT_TRUE(answer.resolved) << name << ": " << answer.text;
  return answer.resolved ? utils::Json::parse(answer.text) : utils::Json();
}

//! A responder that keeps the first answer and counts them all, so that tests can wait for one.
class AnswerRecorder final : public ipc::Responder {
 public:
  //! `streams`: takes the answer in pieces, as the shells do.
  explicit AnswerRecorder(bool streams = false) : streams_(streams) {}

  void resolve(std::string json_text) override {
    store({true, std::exchange(streamed_, std::string()) + json_text, pieces_, false, {}, {}});
  }
  void reject(std::string error_text) override {
    store({false,
           pieces_ > 0 ? std::exchange(streamed_, std::string()) : std::move(error_text),
           pieces_,
           pieces_ > 0,
           {},
           {}});
  }
  void fail(const utils::Error& error) override {
    if (pieces_ > 0) return reject({});
    auto header = utils::failure_record_text(error);
    auto text = error.render();
    auto record = page_failure_record(header, text);
    store({false, std::move(text), 0, false, std::move(record), std::move(header)});
  }
  bool streams() const override { return streams_; }
  bool send_piece(std::string piece) override {
    std::lock_guard lock(mutex_);
    streamed_ += piece;
    ++pieces_;
    return true;
  }

  //! The first answer, waiting up to `limit` for it.
  std::optional<Answer> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return answer_.has_value(); });
    return answer_;
  }
  //! The first answer if one came, without waiting.
  std::optional<Answer> answer() {
    std::lock_guard lock(mutex_);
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
  bool streams_;
  std::string streamed_;
  std::size_t pieces_ = 0;
};

//! A call as a shell hands it on, answered into `recorder`.
inline ipc::Call make_call(std::string command, utils::Json args, std::string label,
                           std::shared_ptr<AnswerRecorder> recorder, bool bytes_payload = false) {
  ipc::Call call;
  call.command = std::move(command);
  call.args = std::move(args);
  call.bytes_payload = bytes_payload;
  call.window_label = std::move(label);
  call.responder = std::move(recorder);
  return call;
}

//! What an IpcHarness is built on; unset members get the harness's own.
struct IpcOptions {
  //! The table to call into; the program's own when unset.
  const ipc::CommandTable* table = nullptr;
  //! A real shell; the harness's fake shell when unset.
  ipc::ShellHandle* shell = nullptr;
  //! A runtime shared with other parts of the test; a runtime of the harness's own when unset.
  app::TaskRuntime* runtime = nullptr;
  std::size_t worker_threads = 4;
  std::size_t blocking_threads = 1;
  //! How long `call` waits for an answer.
  std::chrono::milliseconds answer_limit = std::chrono::seconds(30);
};

//! How a harness call reaches the dispatcher.
struct CallOptions {
  std::string window_label = "main";
  bool bytes_payload = false;
  bool streams = false;  //!< the answer may come in pieces
};

class IpcHarness {
 public:
  using Options = IpcOptions;

  IpcHarness() : IpcHarness(Options{}) {}
  explicit IpcHarness(Options options)
      : options_(options),
        own_runtime_(options.runtime == nullptr
                         ? std::make_unique<app::TaskRuntime>(options.worker_threads, options.blocking_threads)
                         : nullptr),
        runtime_(options.runtime != nullptr ? *options.runtime : *own_runtime_),
        table_(options.table != nullptr ? *options.table : app::command_table()) {
    if (options.shell != nullptr) use_shell(*options.shell);
  }
  IpcHarness(const IpcHarness&) = delete;
  IpcHarness& operator=(const IpcHarness&) = delete;

  //! Hands an object to the commands (the first of a type stays); gives it back for the test.
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> object) {
    state_.manage(object);
    return object;
  }
  //! Registers `object` under the interface type `Interface` (for example a host the commands
  //! reach through its base class).
  template <class Interface, class T>
  std::shared_ptr<T> manage_as(std::shared_ptr<T> object) {
    state_.manage<Interface>(object);
    return object;
  }

  //! Sends calls to `shell` from now on; for real shells that need the runtime to be built.
  void use_shell(ipc::ShellHandle& shell) {
    dispatcher_ = std::make_unique<app::Dispatcher>(table_, ipc::CommandEnv{state_, shell}, runtime_);
  }

  //! Calls `name` and waits for its answer: the answer's JSON text, or the error text.
  Answer call(std::string name, utils::Json args = utils::Json::object(), CallOptions call_options = {}) {
    auto recorder = submit(name, std::move(args), std::move(call_options));
    auto answer = recorder->wait(options_.answer_limit);
    EXPECT_TRUE(answer.has_value()) << name << " gave no answer";
    return answer.value_or(Answer{});
  }
  //! Calls `name`, expects it resolved and gives its answer parsed (null when it was rejected).
  utils::Json value(const std::string& name, utils::Json args = utils::Json::object()) {
    return resolved_value(name, call(name, std::move(args)));
  }
  //! Sends a call without waiting; the recorder receives its answer.
  std::shared_ptr<AnswerRecorder> submit(std::string name, utils::Json args = utils::Json::object(),
                                         CallOptions call_options = {}) {
    auto recorder = std::make_shared<AnswerRecorder>(call_options.streams);
    dispatcher().submit(make_call(std::move(name), std::move(args), std::move(call_options.window_label), recorder,
                                  call_options.bytes_payload));
    return recorder;
  }

  app::Dispatcher& dispatcher() {
    // Tests call from several threads at once: one dispatcher, made once.
    std::lock_guard lock(dispatcher_mutex_);
    if (!dispatcher_) use_shell(fake_shell_);
    return *dispatcher_;
  }
  FakeShell& fake_shell() { return fake_shell_; }
  ipc::StateRegistry& state() { return state_; }
  app::TaskRuntime& runtime() { return runtime_; }

 private:
  Options options_;
  // Declared before the runtime so that they outlive the tasks it still runs when it stops.
  ipc::StateRegistry state_;
  FakeShell fake_shell_;
  std::unique_ptr<app::TaskRuntime> own_runtime_;
  app::TaskRuntime& runtime_;
  const ipc::CommandTable& table_;
  std::mutex dispatcher_mutex_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace tessaline::testing
