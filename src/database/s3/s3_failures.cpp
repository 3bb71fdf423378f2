// How a request to the store fails, as records: the way it failed before the store answered
// (refused, timed out, broke off), the store's own error document, an answer that is no answer.
#include "database/s3/s3_api.hpp"
#include "database/s3/s3_api_internal.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include <fmt/format.h>

#include "database/connections/peer_detail.hpp"

namespace tessaline::database::s3 {

using utils::Error;
using utils::ErrorKind;

namespace detail {

// The page's key of each way a request can fail before the store answers it.
Error keyed(Error error) {
  const auto display = std::string_view(error.message());
  if (display == TIMEOUT_FAILURE) return std::move(error).with_key("store_timed_out");
  if (display == DISPATCH_FAILURE) return std::move(error).with_key("store_unreachable");
  if (display == RESPONSE_FAILURE) return std::move(error).with_key("store_answer_unreadable");
  if (display == CONSTRUCTION_FAILURE) return std::move(error).with_key("store_request_unbuilt");
  if (display == STREAMING_FAILURE) return std::move(error).with_key("store_answer_broke_off");
  return error;
}

Error failure(std::string_view display, std::string description, ErrorKind kind) {
  return keyed(Error(std::string(display), kind).with_detail(std::move(description)));
}

// The store's words as a user reads them: a message of a few lines, a code of a word.
constexpr std::size_t SHOWN_MESSAGE = 512;
constexpr std::size_t SHOWN_CODE = 64;

std::string readable(std::string_view text, std::size_t limit);

// A failure's display text with its reason under it: the system's words or what was wrong with
// the answer ("connection refused: ...", "malformed answer at line 3: ...").
Error failure_because(std::string_view display, Error reason, ErrorKind kind) {
  auto description = fmt::format("{}: {}", display, reason.render());
  return keyed(Error::wrap_as(kind, std::string(display), std::move(reason)).with_detail(std::move(description)));
}

Error service_failure(std::string_view whole_code, std::string_view whole_message, long status) {
  auto code = readable(whole_code, SHOWN_CODE);
  auto message = readable(whole_message, SHOWN_MESSAGE);
  return failure(SERVICE_FAILURE, fmt::format("{}: {}: {} (HTTP status {})", SERVICE_FAILURE, code, message, status),
                 ErrorKind::Query)
      .with_peer(database::peer_said(static_cast<int>(status), std::move(code), std::move(message)));
}

Error response_failure(std::string_view why) {
  return failure_because(RESPONSE_FAILURE,
                         Error(std::string(why), ErrorKind::Query)
                             .with_key("store_answer_unexpected", {std::string(why)})
                             .with_detail("unexpected"),
                         ErrorKind::Query);
}

Error malformed_answer(std::string_view body, std::ptrdiff_t offset, std::string_view what) {
  auto at = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(body.size())));
  auto line = std::to_string(1 + std::count(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  return failure_because(RESPONSE_FAILURE,
                         Error(fmt::format("malformed answer at line {}: {}", line, what), ErrorKind::Query)
                             .with_key("store_answer_malformed", {line, std::string(what)})
                             .with_detail("malformed"),
                         ErrorKind::Query);
}

Error oversized_answer(std::uint64_t limit) {
  auto mib = std::to_string(limit >> 20);
  return failure_because(RESPONSE_FAILURE,
                         Error(fmt::format("the answer is larger than {} MiB", mib), ErrorKind::Query)
                             .with_key("store_answer_too_large", {mib})
                             .with_detail("too_large"),
                         ErrorKind::Query);
}

// A text of the store's cut to what a user reads, on a character's boundary.
std::string readable(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\u2026";
}

}  // namespace detail

namespace {

struct TransportCause {
  std::string_view code;   // the record's short reason
  std::string_view words;  // what it means, before the library's own text
  std::string_view key;
};

// How a request failed on its way, from the HTTP client's class of failure and the system's words.
TransportCause transport_cause(const Error& error) {
  const auto& text = error.message();
  auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
  switch (utils::http_failure(error)) {
    case utils::HttpFailure::TimedOut:
      return {"timed_out", "", "store_cause_timed_out"};
    case utils::HttpFailure::TlsUntrusted:
      return {"tls_untrusted", "certificate not trusted", "store_cause_tls_untrusted"};
    case utils::HttpFailure::TlsHandshake:
      return {"tls_handshake", "TLS handshake failed", "store_cause_tls_handshake"};
    case utils::HttpFailure::NotHttp:
      if (has("reset")) return {"reset", "connection reset", "store_cause_reset"};
      if (has("Empty reply")) return {"closed", "connection closed without an answer", "store_cause_closed"};
      return {"not_http", "not an HTTP answer", "store_cause_not_http"};
    default:
      break;
  }
  if (error.detail() == utils::CONNECT_REFUSED || has("refused"))
    return {"refused", "connection refused", "store_cause_refused"};
  if (error.detail() == utils::CONNECT_UNREACHABLE || has("unreachable") || has("No route"))
    return {"unreachable", "host unreachable", "store_cause_unreachable"};
  if (has("resolve")) return {"name_not_resolved", "name not found", "store_cause_name_not_resolved"};
  if (has("reset")) return {"reset", "connection reset", "store_cause_reset"};
  return {"other", "", "store_cause_other"};
}

}  // namespace

namespace detail {

Error from_http_error(const Error& error, bool body_started) {
  auto http_failure = utils::http_failure(error);
  if (http_failure == utils::HttpFailure::Body) return error;  // the caller's own file or sink
  if (http_failure == utils::HttpFailure::TooLarge) return response_failure(error.message());
  // Names the refused certificate and the setting that trusts it.
  if (http_failure == utils::HttpFailure::TlsUntrusted) return error;
  auto cause = transport_cause(error);
  auto reason = Error(cause.words.empty() ? error.message() : fmt::format("{}: {}", cause.words, error.message()),
                      http_failure == utils::HttpFailure::TimedOut ? ErrorKind::Timeout : ErrorKind::Network)
                    .with_key(std::string(cause.key), {error.message()})
                    .with_detail(std::string(cause.code));
  if (http_failure == utils::HttpFailure::TimedOut)
    return failure_because(TIMEOUT_FAILURE, std::move(reason), ErrorKind::Timeout);
  return failure_because(body_started ? STREAMING_FAILURE : DISPATCH_FAILURE, std::move(reason), ErrorKind::Network);
}

}  // namespace detail

std::string failure_description(const Error& error) {
  return error.detail().empty() ? error.chain_text() : error.detail();
}

std::string service_error_code(const Error& error) {
  auto answer = service_answer(error);
  return answer ? std::move(answer->code) : std::string();
}

std::optional<ServiceAnswer> service_answer(const Error& error) {
  // The detail service_failure() wrote: "service error: CODE: MESSAGE (HTTP status N)".
  if (error.message() != SERVICE_FAILURE) return std::nullopt;
  std::string_view detail = error.detail();
  std::string prefix = fmt::format("{}: ", SERVICE_FAILURE);
  constexpr std::string_view STATUS = " (HTTP status ";
  auto status_at = detail.rfind(STATUS);
  if (!detail.starts_with(prefix) || status_at == std::string_view::npos || !detail.ends_with(')')) return std::nullopt;
  ServiceAnswer answer;
  auto digits = detail.substr(status_at + STATUS.size());
  digits.remove_suffix(1);
  auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), answer.status);
  if (failed != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  auto body = detail.substr(prefix.size(), status_at - prefix.size());
  auto colon = body.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  answer.code = std::string(body.substr(0, colon));
  answer.message = std::string(body.substr(colon + 2));
  return answer;
}

std::string store_reason(const Error& error) {
  auto answer = service_answer(error);
  if (!answer) return error.message();
  if (answer->message.empty()) return fmt::format("{} (HTTP {})", answer->code, answer->status);
  return fmt::format("{}: {} (HTTP {})", answer->code, answer->message, answer->status);
}

}  // namespace tessaline::database::s3
