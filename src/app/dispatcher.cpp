#include "app/dispatcher.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "app/runtime.hpp"
#include "ipc/arguments.hpp"
#include "utils/error.hpp"
#include "utils/file_ops.hpp"
#include "utils/free_memory.hpp"
#include "utils/json_depth.hpp"
#include "utils/json_text.hpp"

namespace tessaline::app {

Dispatcher::Dispatcher(const ipc::CommandTable& table, ipc::CommandEnv env, TaskRuntime& runtime)
    : table_(table), env_(env), runtime_(runtime) {}

void answer_call(ipc::Responder& responder, ipc::CommandResult result) {
  if (result) {
    responder.resolve(std::move(*result).take_text());
  } else {
    responder.fail(result.error().error());
  }
}

namespace {

// A long text answer goes out in pieces of about this much text, once it is over two of them:
// below the allocator's mapping threshold, so a piece reuses the memory of one already sent
// instead of mapping (and faulting in) fresh pages.
constexpr std::size_t TEXT_PIECE_BYTES = std::size_t{256} << 10;

//! Sends a long text answer (a file or a log read back) in pieces, each escaped while the page
//! takes the one before, instead of escaping it whole before the page gets its first byte; a text
//! file is read a piece at a time too. Only off the loop's thread: a piece waits for room while
//! the loop sends the one before. False when the answer is not a long text.
bool answer_in_pieces(ipc::Responder& responder, const ipc::CommandResult& result, bool off_loop) {
  const ipc::FileText* file = result ? result->file_text() : nullptr;
  const utils::Json* value = result ? result->json() : nullptr;
  const auto* text = value != nullptr ? value->get_ptr<const std::string*>() : nullptr;
  if (text == nullptr && file == nullptr) return false;
  const std::size_t size = text != nullptr ? text->size() : static_cast<std::size_t>(file->file->size());
  const bool pieces = off_loop && size > 2 * TEXT_PIECE_BYTES && responder.streams();
  // Only a file is answered here when it goes whole: its reading may still fail.
  if (!pieces && file == nullptr) return false;
  if (file != nullptr && file->file->answer()) {
    // Kept whole: it goes as it is, without a copy where the transport can.
    const auto& answer = file->file->answer();
    if (!pieces) {
      responder.resolve(*answer);
    } else if (!responder.send_shared_piece(answer)) {
      responder.reject("the page stopped reading the answer");
    } else {
      responder.resolve(std::string());
    }
    return true;
  }
  std::size_t at = 0;
  // Appends the next piece of the text, escaped; its length, 0 at the end.
  auto append_next = [&](std::string& out) -> utils::Result<std::size_t> {
    if (file != nullptr) return file->file->append_json_piece(out, TEXT_PIECE_BYTES);
    const std::size_t cut = utils::json_text_cut(*text, std::min(text->size(), at + TEXT_PIECE_BYTES));
    std::string_view read = std::string_view(*text).substr(at, cut - at);
    at = cut;
    utils::append_json_string_content(out, read);
    return read.size();
  };
  if (file != nullptr) file->file->rewind();
  std::string piece = "\"";
  if (!pieces) piece.reserve(size + size / 8 + 2);
  for (;;) {
    // A piece goes once it is long enough and more text follows; the next is read into a fresh one
    // (a file's piece read ahead may become it whole).
    const bool full = pieces && piece.size() >= TEXT_PIECE_BYTES;
    std::string fresh;
    auto read = append_next(full ? fresh : piece);
    if (!read) {
      // Failed after all (the file went away meanwhile): refused, or cut off once begun.
      responder.fail(utils::Error::wrap(file->failure, std::move(read).error()));
      return true;
    }
    if (*read == 0) break;
    if (full) {
      // The page went away: the answer is cut off.
      if (!responder.send_piece(std::exchange(piece, std::move(fresh)))) {
        responder.reject("the page stopped reading the answer");
        return true;
      }
    }
  }
  piece.push_back('"');
  responder.resolve(std::move(piece));
  return true;
}

void run_command(const ipc::CommandEntry& entry, ipc::Call& call, ipc::CommandEnv& env) {
  auto responder = call.responder;
  bool answered = false;
  const bool off_loop = entry.kind == ipc::CommandKind::Asynchronous;
  // The body's own requests end when the page gives the call up.
  utils::ScopedGivenUpFlag given_up(responder->given_up());
  run_guarded(
      [&] {
        auto result = entry.handler(call, env);
        answered = true;
        if (!answer_in_pieces(*responder, result, off_loop)) answer_call(*responder, std::move(result));
        // Long argument arrays (an import's rows) were built in parts; they go the same way.
        if (off_loop) ipc::release_arguments(call.args);
        // Whatever the call left free is handed back once calls pause.
        utils::release_free_memory_soon();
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
  call.responder->fail(utils::Error(fmt::format("Command {} not found", call.command), utils::ErrorKind::NotFound)
                           .with_key("command_not_found", {call.command}));
}

const std::vector<std::string>* Dispatcher::argument_keys(std::string_view command) const {
  const auto* entry = table_.find(command);
  return entry != nullptr ? &entry->keys : nullptr;
}

}  // namespace tessaline::app
