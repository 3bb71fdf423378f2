/*
 * Builds the detail attached to a server's refusal and searches the server's words for a position
 * in the statement. http_refusal reduces a raw body to words and code through http_peer, while
 * peer_refusal takes them ready-made; both end in peer_said, which stores the text and then runs
 * the place finders on it. A finder moves on to the next occurrence of its lead when the rest does
 * not fit, and writes to the detail only once it has read both a line and a column.
 */
#include "database/connections/peer_detail.hpp"

#include <cctype>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

namespace tessaline::database {

namespace {

struct Number {
  int value = 0;
  std::size_t end = 0;
};

//! The decimal number at `at` in `text`, with where it ends.
std::optional<Number> number_at(std::string_view text, std::size_t at) {
  // from_chars would accept a minus sign, so a digit is demanded first. The cast is needed because
  // isdigit is undefined for a negative char, which a byte of non-ASCII text can be.
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
  Number number;
  auto [end, failed] = std::from_chars(text.data() + at, text.data() + text.size(), number.value);
  // A number too large for int, such as 99999999999, counts as no number.
  if (failed != std::errc()) return std::nullopt;
  number.end = static_cast<std::size_t>(end - text.data());
  return number;
}

// Keeps a lead from matching the tail of a longer word: in "offline 3:4" the "line " follows an f
// and is refused.
bool word_starts(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  const char before = text[at - 1];
  return !(std::isalnum(static_cast<unsigned char>(before)) || before == '_');
}

//! "at line L, char C"
bool influxql_place(utils::PeerDetail& detail) {
  constexpr std::string_view LEAD = "at line ";
  const std::string_view words = detail.text;
  for (auto at = words.find(LEAD); at != std::string_view::npos; at = words.find(LEAD, at + 1)) {
    if (!word_starts(words, at)) continue;
    auto line = number_at(words, at + LEAD.size());
    if (!line || words.substr(line->end, 7) != ", char ") continue;
    auto column = number_at(words, line->end + 7);
    if (!column) continue;
    detail.line = line->value;
    detail.column = column->value;
    return true;
  }
  return false;
}

//! "@L:C" or "@L:C-L:C"
bool flux_place(utils::PeerDetail& detail) {
  const std::string_view words = detail.text;
  for (auto at = words.find('@'); at != std::string_view::npos; at = words.find('@', at + 1)) {
    auto line = number_at(words, at + 1);
    if (!line || line->end >= words.size() || words[line->end] != ':') continue;
    auto column = number_at(words, line->end + 1);
    if (!column) continue;
    detail.line = line->value;
    detail.column = column->value;
    // The range end is optional: "@1:8-1:12" sets all four fields, while "@1:8-" keeps 1 and 8 and
    // leaves the end fields untouched.
    if (column->end < words.size() && words[column->end] == '-') {
      auto end_line = number_at(words, column->end + 1);
      if (end_line && end_line->end < words.size() && words[end_line->end] == ':') {
        if (auto end_column = number_at(words, end_line->end + 1)) {
          detail.end_line = end_line->value;
          detail.end_column = end_column->value;
        }
      }
    }
    return true;
  }
  return false;
}

//! "line L:C", C from 0
bool iotdb_place(utils::PeerDetail& detail) {
  constexpr std::string_view LEAD = "line ";
  const std::string_view words = detail.text;
  for (auto at = words.find(LEAD); at != std::string_view::npos; at = words.find(LEAD, at + 1)) {
    if (!word_starts(words, at)) continue;
    auto line = number_at(words, at + LEAD.size());
    if (!line || line->end >= words.size() || words[line->end] != ':') continue;
    auto column = number_at(words, line->end + 1);
    if (!column) continue;
    detail.line = line->value;
    detail.column = column->value + 1;
    return true;
  }
  return false;
}

//! "Line: L, Column: C", as InfluxDB 3's SQL parser places a fault
bool sql_place(utils::PeerDetail& detail) {
  constexpr std::string_view LEAD = "Line: ";
  const std::string_view words = detail.text;
  for (auto at = words.find(LEAD); at != std::string_view::npos; at = words.find(LEAD, at + 1)) {
    if (!word_starts(words, at)) continue;
    auto line = number_at(words, at + LEAD.size());
    if (!line || words.substr(line->end, 10) != ", Column: ") continue;
    auto column = number_at(words, line->end + 10);
    if (!column) continue;
    detail.line = line->value;
    detail.column = column->value;
    return true;
  }
  return false;
}

}  // namespace

void place_from_words(utils::PeerDetail& detail) {
  // Stops at the first form that fits. The last result is dropped, since no finder is left to try.
  if (!influxql_place(detail) && !flux_place(detail) && !sql_place(detail)) iotdb_place(detail);
}

utils::PeerDetail peer_said(int http_status, std::string code, std::string words) {
  utils::PeerDetail detail;
  detail.http_status = http_status;
  detail.code = std::move(code);
  detail.text = std::move(words);
  place_from_words(detail);
  return detail;
}

utils::PeerDetail http_peer(int http_status, std::string_view body) {
  std::string words(body);
  std::string code;
  // Parsing without exceptions turns a body that is not JSON into a discarded value, which is no
  // object, so it falls to the CSV test.
  if (auto document = nlohmann::json::parse(body, nullptr, false); document.is_object()) {
    for (const char* member : {"error", "message"}) {
      auto found = document.find(member);
      if (found != document.end() && found->is_string()) {
        words = found->get<std::string>();
        break;
      }
    }
    if (auto found = document.find("code"); found != document.end() && found->is_string())
      code = found->get<std::string>();
  } else if (words.starts_with("error\n")) {
    words.erase(0, 6);
  }
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
  // Must follow the trimming, as a trailing newline would hide the closing quote. The size test
  // stops a lone quote from counting as both ends.
  if (words.size() >= 2 && words.front() == '"' && words.back() == '"') words = words.substr(1, words.size() - 2);
  return peer_said(http_status, std::move(code), std::move(words));
}

utils::Error http_refusal(std::string text, int http_status, std::string_view body, utils::ErrorKind kind) {
  if (http_status == 401) kind = utils::ErrorKind::Authentication;
  return utils::Error(std::move(text), kind).with_peer(http_peer(http_status, body));
}

utils::Error peer_refusal(std::string text, int http_status, std::string words, utils::ErrorKind kind,
                          std::string code) {
  if (http_status == 401) kind = utils::ErrorKind::Authentication;
  return utils::Error(std::move(text), kind).with_peer(peer_said(http_status, std::move(code), std::move(words)));
}

}  // namespace tessaline::database
