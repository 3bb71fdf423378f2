#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command.hpp"

namespace tessaline::app {

class TaskRuntime;

//! Routes page calls to the command table. Holds no state of its own beyond what it was given.
class Dispatcher {
 public:
  Dispatcher(const ipc::CommandTable& table, ipc::CommandEnv env, TaskRuntime& runtime);

  //! True when the name is a command: the call then belongs to it and is answered by it.
  //! Asynchronous commands start as a task of their own and nothing has run when this returns.
  bool dispatch_command(ipc::Call& call);

  //! What a shell does with every non-plugin call: dispatch it or refuse an unknown name.
  void submit(ipc::Call call);

  //! The argument keys the command reads (for decode_arguments); null for an unknown name.
  const std::vector<std::string>* argument_keys(std::string_view command) const;

 private:
  const ipc::CommandTable& table_;
  ipc::CommandEnv env_;
  TaskRuntime& runtime_;
};

//! Sends a command result to the page: the value as JSON, or the error text.
void answer_call(ipc::Responder& responder, ipc::CommandResult result);

}  // namespace tessaline::app
