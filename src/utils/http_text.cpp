// The words of HTTP itself: header lookup, reason phrases and percent-encoding, apart from the
// transfer machinery.
#include "utils/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace tessaline::utils {
namespace {

// The lengths must match too, so "Content" does not equal "Content-Type". Only the case of the
// letters is ignored.
bool iequals(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) {
    // `tolower` is undefined for negative values other than EOF, and a byte above 127 is negative
    // where `char` is signed, so both sides go through `unsigned char`.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// Searched from front to back, so the order serves the reader only. The element type has to stay
// in step with the projection in `reason_phrase`, which names this exact pair type.
constexpr std::pair<long, std::string_view> REASON_PHRASES[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// The view points into this response's `headers`: it must not outlive the response or a change to
// that list. A header that is present but empty gives an empty view, while a missing one gives
// `nullopt`, so callers can tell the two apart.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return std::string_view(value);
  return std::nullopt;
}

std::string HttpResponse::status_text() const {
  auto reason = reason_phrase(status);
  // A code without a phrase is written as the bare number, with no trailing space: 404 gives "404
  // Not Found", 299 gives "299".
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

std::string_view reason_phrase(long status) {
  // The projection compares the code alone. The result views a string literal, so it stays valid
  // for the whole run.
  const auto* found = std::ranges::find(REASON_PHRASES, status, &std::pair<long, std::string_view>::first);
  return found == std::end(REASON_PHRASES) ? std::string_view() : found->second;
}

// "/" is encoded as well, so "a/b" becomes "a%2Fb": a path whose separators must survive has to be
// encoded segment by segment. A "%" already in the text becomes "%25", so encoding twice changes
// the result.
std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  // The worst case is three characters for each byte, so the string does not grow again in the
  // loop.
  encoded.reserve(text.size() * 3);
  // Taken as unsigned so that the shift below gives an index from 0 to 15; a negative `char` would
  // index before the start of `HEX`.
  for (unsigned char byte : text) {
    // ASCII ranges, not isalnum: under some locales bytes above 127 count as letters.
    bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      encoded.push_back(static_cast<char>(byte));
    } else {
      encoded.push_back('%');
      // High half first: byte 0xE9 gives index 14, then 9, and so "%E9".
      encoded.push_back(HEX[byte >> 4]);
      encoded.push_back(HEX[byte & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace tessaline::utils
