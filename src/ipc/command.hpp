#pragma once
// IPC commands: the call a page makes, the table of command bodies, and the one way a body is
// declared. A body is a plain function whose parameters are read in declaration order: a shared
// state object (std::shared_ptr<T>), a shell handle (ShellHandle&, const CallInfo&), the call's raw
// body (CallBody), its answer sent in pieces (AnswerStream), or a page argument decoded from its camelCase key
// (std::optional<T> for optional ones).
//
// A body returns nothing, a JSON value, JsonText, a declared record (or a vector of them), or any
// of these inside utils::Result<T> / utils::Status / CommandResult. A failure is a utils::Error,
// rendered once when the call is answered (kind prefix and causes), or a plain text shown as it
// stands.
#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ipc/shell_handle.hpp"
#include "ipc/state_registry.hpp"
#include "utils/call_cancel.hpp"
#include "utils/error.hpp"
#include "utils/json_decode.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::utils {
class TextFileReader;
}  // namespace tessaline::utils

namespace tessaline::ipc {

//! An answer already written as JSON text, sent unchanged: for records whose keys must keep their
//! declared order (a JSON value's objects sort their keys).
struct JsonText {
  std::string text;
};

//! A text file's content as the answer's JSON string, read as the answer is written (a long file
//! goes to the page in pieces, never held whole).
struct FileText {
  std::shared_ptr<utils::TextFileReader> file;
  //! Put before the cause when reading the file fails after all.
  std::string failure;
};

//! What a body answers with: a JSON value, JSON text written by the record codec, or a text file.
class CommandValue {
 public:
  CommandValue(utils::Json value) : value_(std::move(value)) {}
  CommandValue(JsonText text) : value_(std::move(text)) {}
  CommandValue(FileText text) : value_(std::move(text)) {}
  //! A declared record, written in its declared key order.
  template <utils::Record R>
  CommandValue(const R& record) : value_(JsonText{utils::to_json_text(record)}) {}
  template <utils::Record R>
  CommandValue(const std::vector<R>& records) : value_(JsonText{records_text(records)}) {}

  //! The answer as the page receives it (a value's invalid UTF-8 is replaced).
  std::string dump() const;
  //! The same text, moving an answer given as text instead of copying it (large results).
  std::string take_text() &&;
  //! The value, or nullptr for an answer given as text.
  const utils::Json* json() const { return std::get_if<utils::Json>(&value_); }
  //! The text file, or nullptr for other answers.
  const FileText* file_text() const { return std::get_if<FileText>(&value_); }

 private:
  template <utils::Record R>
  static std::string records_text(const std::vector<R>& records) {
    std::string text = "[";
    for (std::size_t index = 0; index < records.size(); ++index) {
      if (index > 0) text += ',';
      text += utils::to_json_text(records[index]);
    }
    text += ']';
    return text;
  }

  std::variant<utils::Json, JsonText, FileText> value_;
};

//! Why a call is rejected: an error of the program's operations, or a text shown as it stands.
class CommandError {
 public:
  CommandError(utils::Error error) : error_(std::move(error)) {}
  CommandError(std::string text) : error_(std::move(text)) {}
  CommandError(const char* text) : error_(std::string(text)) {}

  const utils::Error& error() const noexcept { return error_; }
  //! The text the page receives.
  std::string render() const { return error_.render(); }
  //! Compares the text the page receives.
  friend bool operator==(const CommandError& error, std::string_view text) { return error.render() == text; }
  template <class Stream>
  friend Stream& operator<<(Stream& stream, const CommandError& error) {
    return stream << error.render();
  }

 private:
  utils::Error error_;
};

//! A command's result: the value for the page, or the error it is rejected with.
using CommandResult = std::expected<CommandValue, CommandError>;

class Responder {
 public:
  virtual ~Responder() = default;
  //! `json_text` is the serialised answer value (after pieces: the answer's last piece).
  virtual void resolve(std::string json_text) = 0;
  //! After pieces were sent, the answer is cut off instead (the page's reading of it fails).
  virtual void reject(std::string error_text) = 0;
  //! Rejects with the error's text; a transport that can also sends the error's record
  //! (`failure_record_text`) beside it.
  virtual void fail(const utils::Error& error) { reject(error.render()); }
  //! Whether the answer may go out in pieces while the command runs.
  virtual bool streams() const { return false; }
  //! The answer's next piece; the first goes out with the success head. Waits while the
  //! transport holds much it has not sent; false once the page has gone.
  virtual bool send_piece(std::string /*piece*/) { return false; }
  //! The same for a piece held elsewhere (a kept file's answer), sent from where it is where the
  //! transport can.
  virtual bool send_shared_piece(std::shared_ptr<const std::string> piece) { return send_piece(*piece); }
  //! Raised once the page gave the call up, where the transport can tell; null where it cannot.
  virtual utils::GivenUpFlag given_up() const { return nullptr; }
};

//! A body's way to send its answer in pieces as it is written (a large query answer). The
//! body's returned text is the answer's last piece; a failure after the first piece is written
//! into the answer by the body itself, as the transport can no longer refuse the call.
class AnswerStream {
 public:
  AnswerStream() = default;
  explicit AnswerStream(std::shared_ptr<Responder> responder) : responder_(std::move(responder)) {}
  //! Whether the call's transport sends pieces as they come.
  bool available() const { return responder_ && responder_->streams(); }
  bool send(std::string piece) { return responder_->send_piece(std::move(piece)); }

 private:
  std::shared_ptr<Responder> responder_;
};

class BodyPipe;

//! The raw body a call carries instead of an argument (see body_pipe.hpp); null for other calls.
struct CallBody {
  std::shared_ptr<BodyPipe> pipe;
};

struct Call {
  std::string command;
  utils::Json args = utils::Json::object();
  bool bytes_payload = false;  //!< raw bytes were sent instead of a JSON object
  std::string window_label;
  std::shared_ptr<Responder> responder;
  bool args_bounded = false;       //!< `args` came through decode_arguments, which bounds the nesting
  std::shared_ptr<BodyPipe> body;  //!< a raw body arriving as the command runs
  //! Read the page's arguments as the body would take them, then answer null without running it
  //! (shared state is not looked up): for checking what a call's arguments decode to.
  bool arguments_only = false;
};

//! The calling window, for bodies that need it.
struct CallInfo {
  std::string_view command;
  std::string_view window_label;
};

struct CommandEnv {
  StateRegistry& state;
  ShellHandle& shell;
};

enum class CommandKind { Asynchronous, Synchronous };

//! A handler decodes its parameters and runs its body; the dispatcher decides on which thread.
using CommandHandler = std::function<CommandResult(Call&, CommandEnv&)>;

struct CommandEntry {
  std::string name;
  CommandKind kind;
  CommandHandler handler;
  //! The argument keys its parameters are read from; the handler reads no other.
  std::vector<std::string> keys;
};

namespace command_detail {

// The argument reader's fuzz build: every handler reads its parameters and stops, so the bodies,
// and the state they are given, are left out of it (it links without the rest of the program).
#ifdef TESSALINE_ARGUMENTS_ONLY
inline constexpr bool ARGUMENTS_ONLY = true;
#else
inline constexpr bool ARGUMENTS_ONLY = false;
#endif

template <class T>
struct is_shared_ptr : std::false_type {};
template <class T>
struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

//! A body's returned value as the call's result.
template <class Returned>
CommandResult to_result(Returned&& returned) {
  using R = std::decay_t<Returned>;
  if constexpr (std::is_same_v<R, CommandResult>) {
    return std::forward<Returned>(returned);
  } else if constexpr (is_expected<R>::value) {
    if (!returned) return std::unexpected(CommandError(std::forward<Returned>(returned).error()));
    if constexpr (std::is_void_v<typename R::value_type>) {
      return utils::Json(nullptr);
    } else {
      return CommandValue(*std::forward<Returned>(returned));
    }
  } else {
    return CommandValue(std::forward<Returned>(returned));
  }
}

template <class F>
struct callable_traits : callable_traits<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) const> {
  using args = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class... A>
struct callable_traits<R (*)(A...)> {
  using args = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);
//! The refusal of an argument: the text above, keyed with the argument and the command, and the
//! reason under it (named once, in the text).
utils::Error invalid_args_error(std::string_view key, std::string_view command, utils::Error reason);
utils::Error invalid_args_error(std::string_view key, std::string_view command, std::string detail);
std::string missing_state(std::string_view key, std::string_view command);

//! One parameter, read from the call; the first failure ends the call.
template <class P>
utils::Result<P> read_parameter(std::string_view key, Call& call, CommandEnv& env) {
  if constexpr (is_shared_ptr<P>::value) {
    if constexpr (ARGUMENTS_ONLY) {
      return P{};
    } else {
      if (call.arguments_only) return P{};
      auto object = env.state.get<typename P::element_type>();
      if (!object) return std::unexpected(utils::Error(missing_state(key, call.command)));
      return object;
    }
  } else if constexpr (std::is_same_v<P, ShellHandle*>) {
    return &env.shell;
  } else if constexpr (std::is_same_v<P, CallInfo>) {
    return CallInfo{call.command, call.window_label};
  } else if constexpr (std::is_same_v<P, CallBody>) {
    return CallBody{call.body};
  } else if constexpr (std::is_same_v<P, AnswerStream>) {
    return call.arguments_only ? AnswerStream() : AnswerStream(call.responder);
  } else {
    if (call.bytes_payload)
      return std::unexpected(
          invalid_args_error(key, call.command,
                             fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                         call.command, key)));
    const utils::Json* value = nullptr;
    if (call.args.is_object()) {
      auto found = call.args.find(key);
      if (found != call.args.end()) value = &*found;
    }
    if constexpr (is_optional<P>::value) {
      if (value == nullptr || value->is_null()) return P{};
    } else {
      if (value == nullptr)
        return std::unexpected(invalid_args_error(
            key, call.command, fmt::format("command {} missing required key {}", call.command, key)));
    }
    auto decoded = utils::Decoder<P>::decode(*value);
    if (!decoded) return std::unexpected(invalid_args_error(key, call.command, std::move(decoded).error()));
    return std::move(*decoded);
  }
}

template <class Tuple, std::size_t... I, class Body>
CommandResult invoke_body(Body& body, const std::array<std::string_view, sizeof...(I)>& keys, Call& call,
                          CommandEnv& env, std::index_sequence<I...>) {
  std::tuple<std::optional<std::tuple_element_t<I, Tuple>>...> values;
  std::optional<utils::Error> failure;
  // Left to right, stopping at the first parameter that cannot be read.
  bool ok = ([&]() -> bool {
    auto read = read_parameter<std::tuple_element_t<I, Tuple>>(keys[I], call, env);
    if (!read) {
      failure.emplace(std::move(read).error());
      return false;
    }
    std::get<I>(values).emplace(std::move(*read));
    return true;
  }() && ...);
  if (!ok) return std::unexpected(CommandError(std::move(*failure)));
  if constexpr (ARGUMENTS_ONLY) {
    return utils::Json(nullptr);
  } else {
    if (call.arguments_only) return utils::Json(nullptr);
    using Returned = std::invoke_result_t<Body&, std::tuple_element_t<I, Tuple>...>;
    if constexpr (std::is_void_v<Returned>) {
      body(std::move(*std::get<I>(values))...);
      return utils::Json(nullptr);
    } else {
      return to_result(body(std::move(*std::get<I>(values))...));
    }
  }
}

}  // namespace command_detail

class CommandTable {
 public:
  //! `keys` names the parameters in order (page keys are camelCase; shell handles take any name).
  template <class Body, std::size_t N = command_detail::callable_traits<std::decay_t<Body>>::arity>
  void add_async(std::string_view name, const char* const (&keys)[N], Body body) {
    add(name, CommandKind::Asynchronous, make_handler<N>(keys, std::move(body)), {std::begin(keys), std::end(keys)});
  }
  template <class Body>
  void add_async(std::string_view name, Body body) {
    static_assert(command_detail::callable_traits<std::decay_t<Body>>::arity == 0);
    add(name, CommandKind::Asynchronous, make_handler<0>({}, std::move(body)), {});
  }
  template <class Body>
  void add_sync(std::string_view name, Body body) {
    static_assert(command_detail::callable_traits<std::decay_t<Body>>::arity == 0,
                  "synchronous commands take no parameters");
    add(name, CommandKind::Synchronous, make_handler<0>({}, std::move(body)), {});
  }

  //! Exact, case-sensitive lookup among the names of the same length.
  const CommandEntry* find(std::string_view name) const;
  std::vector<std::string> names() const;

  static constexpr std::size_t MIN_NAME_LENGTH = 9;
  static constexpr std::size_t MAX_NAME_LENGTH = 40;

 private:
  template <std::size_t N, class Body>
  static CommandHandler make_handler(std::array<std::string_view, N> keys, Body body) {
    using Args = typename command_detail::callable_traits<std::decay_t<Body>>::args;
    return [keys, body = std::move(body)](Call& call, CommandEnv& env) mutable -> CommandResult {
      return command_detail::invoke_body<Args>(body, keys, call, env, std::make_index_sequence<N>{});
    };
  }
  template <std::size_t N, class Body>
  static CommandHandler make_handler(const char* const (&keys)[N], Body body) {
    std::array<std::string_view, N> views;
    for (std::size_t index = 0; index < N; ++index) views[index] = keys[index];
    return make_handler<N>(views, std::move(body));
  }
  void add(std::string_view name, CommandKind kind, CommandHandler handler, std::vector<std::string> keys);

  std::array<std::vector<CommandEntry>, MAX_NAME_LENGTH + 1> by_length_;
};

}  // namespace tessaline::ipc
