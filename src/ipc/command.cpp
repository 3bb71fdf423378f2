/*
 * Turns command answers into text, words the refusals of arguments and keeps the command table. An
 * answer is a JSON value, ready JSON text or a text file; dump writes out whichever it holds,
 * while take_text moves ready text instead of copying it. The table groups entries by name length,
 * and add and find apply the same length limits, which keep the index inside the array.
 */
#include "ipc/command.hpp"

#include <cstdio>
#include <cstdlib>

#include "utils/file_ops.hpp"
#include "utils/json_text.hpp"

namespace tessaline::ipc {

namespace command_detail {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

utils::Error invalid_args_error(std::string_view key, std::string_view command, utils::Error reason) {
  auto text = invalid_args(key, command, reason.render());
  return utils::Error(std::move(text), std::move(reason))
      .with_key("invalid_args", {std::string(key), std::string(command)})
      .quiet_causes();
}

utils::Error invalid_args_error(std::string_view key, std::string_view command, std::string detail) {
  return invalid_args_error(key, command, utils::Error::invalid_input(std::move(detail)));
}

std::string missing_state(std::string_view key, std::string_view command) {
  return fmt::format("state `{}` required by command `{}` is not available", key, command);
}

}  // namespace command_detail

std::string CommandValue::take_text() && {
  if (auto* text = std::get_if<JsonText>(&value_)) return std::move(text->text);
  return dump();
}

std::string CommandValue::dump() const {
  if (const auto* text = std::get_if<JsonText>(&value_)) return text->text;
  if (const auto* file = std::get_if<FileText>(&value_)) {
    if (file->file->answer()) return *file->file->answer();
    // What can be read of it; the dispatcher answers a failure to read as the call's failure.
    std::string out = "\"";
    // Room for the two quotes and an eighth more for escapes: 1000 bytes reserve 1127. Heavier
    // escaping only makes the string grow.
    out.reserve(file->file->size() + file->file->size() / 8 + 2);
    // Starts from the top, so a second dump does not continue where the last read stopped.
    file->file->rewind();
    for (;;) {
      auto piece = file->file->append_json_piece(out, std::size_t{1} << 20);
      if (!piece || *piece == 0) break;
    }
    out.push_back('"');
    return out;
  }
  const auto& value = std::get<utils::Json>(value_);
  // A whole file or log read back is one long text: escape it a run at a time.
  if (const auto* text = value.get_ptr<const std::string*>()) {
    std::string out;
    utils::append_json_string(out, *text);
    return out;
  }
  // Compact, with non-ASCII text left as it is. The replace handler matters: the default one
  // throws on invalid UTF-8.
  return value.dump(-1, ' ', false, utils::Json::error_handler_t::replace);
}

void CommandTable::add(std::string_view name, CommandKind kind, CommandHandler handler, std::vector<std::string> keys) {
  if (name.size() < MIN_NAME_LENGTH || name.size() > MAX_NAME_LENGTH || find(name) != nullptr) {
    // A bad table is a build defect; stop at start-up rather than answer wrongly later.
    std::fprintf(stderr, "invalid or duplicate command name: %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  by_length_[name.size()].push_back(CommandEntry{std::string(name), kind, std::move(handler), std::move(keys)});
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  if (name.size() < MIN_NAME_LENGTH || name.size() > MAX_NAME_LENGTH) return nullptr;
  // The pointer returned points into the bucket's vector, so a later add of a name of the same
  // length may invalidate it.
  for (const auto& entry : by_length_[name.size()])
    if (entry.name == name) return &entry;
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> all;
  // Names come out shortest first, and in order of registration within one length.
  for (const auto& bucket : by_length_)
    for (const auto& entry : bucket) all.push_back(entry.name);
  return all;
}

}  // namespace tessaline::ipc
