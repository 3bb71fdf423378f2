#include "app/dispatcher.hpp"

#include "app/runtime.hpp"
#include "ipc/arguments.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::app {

Dispatcher::Dispatcher(const ipc::CommandTable& table, ipc::CommandEnv env, TaskRuntime& runtime)
    : table_(table), env_(env), runtime_(runtime) {}

void answer_call(ipc::Responder& responder, ipc::CommandResult result) {
  if (result) {
    responder.resolve(std::move(*result).take_text());
  } else {
    responder.reject(result.error().render());
  }
}

namespace {

void run_command(const ipc::CommandEntry& entry, ipc::Call& call, ipc::CommandEnv& env) {
  auto responder = call.responder;
  bool answered = false;
  run_guarded(
      [&] {
        auto result = entry.handler(call, env);
        answered = true;
        answer_call(*responder, std::move(result));
      },
      [&](const char* what) {
        report_task_failure(entry.name.c_str(), what);
        // A body that threw still gets an answer, so the page's call never hangs.
        if (!answered) responder->reject(fmt::format("内部错误: {}", what));
      });
}

}  // namespace

bool Dispatcher::dispatch_command(ipc::Call& call) {
  const auto* entry = table_.find(call.command);
  if (entry == nullptr) return false;
  if (entry->kind == ipc::CommandKind::Synchronous) {
    run_command(*entry, call, env_);
    return true;
  }
  runtime_.spawn([entry, call = std::move(call), env = env_]() mutable { run_command(*entry, call, env); });
  return true;
}

void Dispatcher::submit(ipc::Call call) {
  // Arguments that did not come through the shells' reader get the same bound.
  if (!call.args_bounded && utils::json_deeper_than(call.args)) {
    call.responder->reject(ipc::too_deep_text());
    return;
  }
  if (dispatch_command(call)) return;
  call.responder->reject(fmt::format("Command {} not found", call.command));
}

}  // namespace tessaline::app
