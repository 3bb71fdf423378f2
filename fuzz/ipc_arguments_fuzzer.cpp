// The arguments of an IPC call as the program reads them: the body through the shells' one reader,
// then every parameter of the command through the command table's own handlers, which stop before
// the body runs. An input whose first line names a command is that command's body; any other input
// is given to every command. No command body runs, so nothing reaches a peer or a file; the home
// and state folders point into a temporary folder all the same.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "fuzz_input.hpp"
#include "ipc/arguments.hpp"
#include "ipc/command.hpp"
#include "services/query/query_execution.hpp"

namespace {

using namespace tessaline;

class NoShell final : public ipc::ShellHandle {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
  void request_exit(int) override {}
  void run_after(std::chrono::milliseconds, std::function<void()>) override {}
  void run_blocking(std::function<void()>) override {}
};

//! `call` holds the arguments; only its command changes between calls (nothing reading them
//! changes them).
void read_arguments(const ipc::CommandEntry& entry, ipc::Call& call, ipc::StateRegistry& state, NoShell& shell) {
  call.command = entry.name;
  const utils::Json& args = call.args;
  ipc::CommandEnv env{state, shell};
  auto result = entry.handler(call, env);
  // The batch command reads its request's members in its body: up to the connection lookup, which
  // finds none here.
  if (result && entry.name == "execute_batch_queries") {
    auto batch = services::query::run_batch(
        *args.find("request"), {},
        [](std::string_view) -> utils::Result<std::shared_ptr<const services::query::StatementClient>> {
          return std::unexpected(utils::Error(std::string("no connections")));
        });
    fuzz::require(!batch && !batch.error().render().empty(), "a batch without a connection is refused with a reason");
  }
  if (result) {
    fuzz::require(result->json() != nullptr && result->json()->is_null(), "arguments read answer null");
  } else {
    // Every refusal names the parameter and the command.
    const std::string text = result.error().render();
    fuzz::require(text.starts_with("invalid args `"), "a refused argument is named");
    fuzz::require(text.find(entry.name) != std::string::npos, "a refused argument names its command");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/ipc_arguments_fuzz.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 0;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
    setenv(name, folder, 1);
  unsetenv("TESSALINE_PEERS");
  (void)app::command_table();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ipc::CommandTable& table = app::command_table();
  static ipc::StateRegistry state;
  static NoShell shell;
  static const std::vector<const ipc::CommandEntry*> every = [] {
    std::vector<const ipc::CommandEntry*> entries;
    for (const auto& name : table.names()) entries.push_back(table.find(name));
    return entries;
  }();
  std::string_view input = fuzz::as_text(data, size);
  const ipc::CommandEntry* only = nullptr;
  if (auto line_end = input.find('\n'); line_end != std::string_view::npos) {
    only = table.find(input.substr(0, line_end));
    if (only != nullptr) input.remove_prefix(line_end + 1);
  }
  // As the browser endpoint and the window transport read a call's body.
  auto args = ipc::decode_arguments(input);
  if (!args) {
    fuzz::require(!args.error().render().empty(), "a refused body says why");
    return 0;
  }
  ipc::Call call;
  call.args = std::move(*args);
  call.args_bounded = true;
  call.arguments_only = true;
  if (only != nullptr) {
    // As the shells read it for this command: the same verdict, and the members it reads alike.
    auto kept = ipc::decode_arguments(input, &only->keys);
    fuzz::require(kept.has_value(), "a body read whole is read for its command's keys too");
    if (call.args.is_object()) {
      for (const auto& key : only->keys)
        fuzz::require(
            kept->contains(key) == call.args.contains(key) && (!kept->contains(key) || (*kept)[key] == call.args[key]),
            "a member the command reads is read as in the whole body");
      call.args = std::move(*kept);
    }
    read_arguments(*only, call, state, shell);
    return 0;
  }
  for (const auto* entry : every) read_arguments(*entry, call, state, shell);
  return 0;
}
