#pragma once
// The one error of the program's own operations: a kind, the exact text the user reads, a message
// key with its arguments (for the page to translate), the peer's own detail (HTTP status, its
// words, its code, where in a statement it failed) and the error that caused it. The text is
// rendered once, at the edge (a command's answer); callers wrap an error by adding their own text
// outside it, never by rendering it into a new text.
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tessaline::utils {

enum class ErrorKind : std::uint8_t {
  Connection,
  Authentication,
  Query,
  Write,
  Unsupported,
  Configuration,
  Network,
  Timeout,
  InvalidInput,
  NotFound,
  Io,
  Internal,
  //! Refused by the program's own controller (an access list, a guard), not by a peer.
  Refused,
};

//! The detail of a failure to connect that was refused, or whose host was unreachable.
inline constexpr std::string_view CONNECT_REFUSED = "refused";
inline constexpr std::string_view CONNECT_UNREACHABLE = "unreachable";

//! What a peer itself said about a failure; every member is empty or 0 where it said nothing.
struct PeerDetail {
  int http_status = 0;
  //! The peer's own code (an IoTDB status code, an object store's error code).
  std::string code;
  //! The peer's own words, as it sent them.
  std::string text;
  //! Where in the statement the peer places the failure: 1-based line and column, 0 when not given.
  int line = 0;
  int column = 0;
  int end_line = 0;
  int end_column = 0;

  bool empty() const noexcept { return http_status == 0 && code.empty() && text.empty() && line == 0; }
};

class Error {
 public:
  //! A plain error of the program's own operations; its text is shown as it stands.
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Internal)
      : message_(std::move(message)), kind_(kind) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), kind_(cause.kind_), cause_(std::make_shared<const Error>(std::move(cause))) {}

  //! `text` outside `cause`: the cause's kind is kept, and the cause renders after the text.
  static Error wrap(std::string text, Error cause) { return Error(std::move(text), std::move(cause)); }
  //! As above, rendered with `kind`'s prefix ("查询错误: {text}: {cause}"); the error keeps the
  //! cause's kind unless the cause says no more than Internal.
  static Error wrap(ErrorKind kind, std::string text, Error cause) {
    Error error(std::move(text), std::move(cause));
    error.classified_ = true;
    error.label_ = kind;
    if (error.kind_ == ErrorKind::Internal) error.kind_ = kind;
    return error;
  }

  //! `text` of `kind`, whatever the cause's, outside `cause`: rendered without a prefix, the cause
  //! after the text ("{text}: {cause}").
  static Error wrap_as(ErrorKind kind, std::string text, Error cause) {
    Error error(std::move(text), std::move(cause));
    error.kind_ = kind;
    return error;
  }

  //! The database layer's classified errors: rendered with their kind's prefix ("查询错误: {}";
  //! a timeout renders as "超时错误" alone).
  static Error connection(std::string message) { return classified(ErrorKind::Connection, std::move(message)); }
  static Error authentication(std::string message) { return classified(ErrorKind::Authentication, std::move(message)); }
  static Error query(std::string message) { return classified(ErrorKind::Query, std::move(message)); }
  static Error write(std::string message) { return classified(ErrorKind::Write, std::move(message)); }
  static Error unsupported(std::string message) { return classified(ErrorKind::Unsupported, std::move(message)); }
  static Error configuration(std::string message) { return classified(ErrorKind::Configuration, std::move(message)); }
  static Error network(std::string message) { return classified(ErrorKind::Network, std::move(message)); }
  static Error timeout() { return classified(ErrorKind::Timeout, {}); }
  static Error internal(std::string message) { return classified(ErrorKind::Internal, std::move(message)); }

  //! Unprefixed kinds: the text is the exact text the user reads.
  static Error invalid_input(std::string message) { return Error(std::move(message), ErrorKind::InvalidInput); }
  static Error not_found(std::string message) { return Error(std::move(message), ErrorKind::NotFound); }
  //! An operating-system failure: `reason` (strerror's text) becomes the cause.
  static Error io(std::string message, std::string reason) {
    return Error(std::move(message), Error(std::move(reason), ErrorKind::Io));
  }

  ErrorKind kind() const noexcept { return kind_; }
  //! Whether the kind's prefix is part of the rendering.
  bool classified() const noexcept { return classified_; }
  //! The kind whose prefix this link renders with (its kind, unless wrapped with another).
  ErrorKind label() const noexcept { return classified_ ? label_ : kind_; }
  //! The outer message alone, as shown where causes are left out.
  const std::string& message() const noexcept { return message_; }
  //! nullptr when this error has no cause.
  const Error* cause() const noexcept { return cause_.get(); }
  const std::string& detail() const noexcept { return detail_; }
  Error&& with_detail(std::string detail) && {
    detail_ = std::move(detail);
    return std::move(*this);
  }
  //! The page's key of this link's text (in its "backend" messages) and the values it fills in.
  const std::string& key() const noexcept { return key_; }
  const std::vector<std::string>& args() const noexcept { return args_; }
  Error&& with_key(std::string key, std::vector<std::string> args = {}) && {
    key_ = std::move(key);
    args_ = std::move(args);
    return std::move(*this);
  }
  //! What the peer said, on this link; nullptr when it said nothing here.
  const PeerDetail* peer() const noexcept { return peer_.get(); }
  //! The first peer detail of the chain, outermost first; nullptr when none was given.
  const PeerDetail* peer_in_chain() const noexcept;
  Error&& with_peer(PeerDetail peer) && {
    peer_ = std::make_shared<const PeerDetail>(std::move(peer));
    return std::move(*this);
  }
  //! The text stops at this link: the causes still travel with the error, but are not rendered.
  Error&& quiet_causes() && {
    quiet_causes_ = true;
    return std::move(*this);
  }
  bool causes_quiet() const noexcept { return quiet_causes_; }

  //! A copy whose every text (each link's message, and the peer's words) went through `change`;
  //! the kinds, keys, places and causes stay (a secret masked in every text of the chain).
  template <class Change>
  Error with_texts(const Change& change) const {
    Error copy = *this;
    copy.message_ = change(std::string_view(message_));
    if (peer_) {
      auto said = *peer_;
      said.text = change(std::string_view(said.text));
      copy.peer_ = std::make_shared<const PeerDetail>(std::move(said));
    }
    if (cause_) copy.cause_ = std::make_shared<const Error>(cause_->with_texts(change));
    return copy;
  }

  //! Every message of the chain, outermost first, joined by ": ".
  std::string chain_text() const;
  //! What the user reads: the outer text, then the causes' texts, each after ": "; every
  //! classified one with its kind's prefix ("解析查询结果失败: 查询错误: ...").
  std::string render() const;
  //! Compares what the user reads.
  friend bool operator==(const Error& error, std::string_view text) { return error.render() == text; }
  //! Writes what the user reads (for test messages and streams).
  //! Answers what the stream's own << answers (a std::ostream& for a gtest message's stream).
  template <class Stream>
  friend decltype(auto) operator<<(Stream& stream, const Error& error) {
    return stream << error.render();
  }

 private:
  static Error classified(ErrorKind kind, std::string message) {
    Error error(std::move(message), kind);
    error.classified_ = true;
    error.label_ = kind;
    return error;
  }

  std::string message_;
  ErrorKind kind_;
  ErrorKind label_ = ErrorKind::Internal;
  bool classified_ = false;
  bool quiet_causes_ = false;
  std::string detail_;
  std::string key_;
  std::vector<std::string> args_;
  std::shared_ptr<const PeerDetail> peer_;
  std::shared_ptr<const Error> cause_;  // immutable, so copies may share it
};

//! The kind's name in a failure record ("network", "not_found").
std::string_view error_kind_name(ErrorKind kind) noexcept;

//! The prefix of a classified kind ("查询错误: "); empty for the unprefixed kinds.
std::string_view error_kind_prefix(ErrorKind kind) noexcept;

//! The rendered text, for test messages and diagnostics.
std::ostream& operator<<(std::ostream& out, const Error& error);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

}  // namespace tessaline::utils

//! `{}` of an error writes what the user reads, as render() does.
template <>
struct fmt::formatter<tessaline::utils::Error> : fmt::formatter<std::string_view> {
  auto format(const tessaline::utils::Error& error, format_context& context) const {
    return fmt::formatter<std::string_view>::format(error.render(), context);
  }
};

#define TESSALINE_CONCAT_INNER_(a, b) a##b
#define TESSALINE_CONCAT_(a, b) TESSALINE_CONCAT_INNER_(a, b)

//! Evaluates `expr` (an std::expected); on failure returns its error from the enclosing function.
#define TESSALINE_RETURN_IF_ERROR(expr)                                                   \
  do {                                                                                    \
    auto&& tessaline_status_ = (expr);                                                    \
    if (!tessaline_status_) return std::unexpected(std::move(tessaline_status_).error()); \
  } while (false)

#define TESSALINE_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr)       \
  auto result = (expr);                                           \
  if (!result) return std::unexpected(std::move(result).error()); \
  lhs = std::move(result).value()

//! `lhs = *expr`, or returns the error of `expr` from the enclosing function. A statement: never
//! the body of an unbraced `if`.
#define TESSALINE_ASSIGN_OR_RETURN(lhs, expr) \
  TESSALINE_ASSIGN_OR_RETURN_IMPL_(TESSALINE_CONCAT_(tessaline_result_, __LINE__), lhs, expr)
