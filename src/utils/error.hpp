#pragma once
// The one error of the program's own operations: a kind, the exact text the user reads, an
// optional detail (for example the HTTP failure class) and the error that caused it. The text is
// rendered once, at the edge (a command's answer); callers wrap an error by adding their own text
// outside it.
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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
};

class Error {
 public:
  //! A plain error of the program's own operations; its text is shown as it stands.
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Internal)
      : message_(std::move(message)), kind_(kind) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), kind_(cause.kind_), cause_(std::make_shared<const Error>(std::move(cause))) {}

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
  //! The outer message alone, as shown where causes are left out.
  const std::string& message() const noexcept { return message_; }
  //! nullptr when this error has no cause.
  const Error* cause() const noexcept { return cause_.get(); }
  const std::string& detail() const noexcept { return detail_; }
  Error&& with_detail(std::string detail) && {
    detail_ = std::move(detail);
    return std::move(*this);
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
    return error;
  }

  std::string message_;
  ErrorKind kind_;
  bool classified_ = false;
  std::string detail_;
  std::shared_ptr<const Error> cause_;  // immutable, so copies may share it
};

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
