#include "utils/failure_record.hpp"

#include <nlohmann/json.hpp>

namespace tessaline::utils {

namespace {

// A header stays well below what a browser or WebKit accepts: longer texts are cut, on a
// character's boundary (the whole text is the answer's body anyway).
constexpr std::size_t TEXT_LIMIT = 4096;

std::string cut(std::string_view text) {
  if (text.size() <= TEXT_LIMIT) return std::string(text);
  std::size_t end = TEXT_LIMIT;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// A link's own fields, each text as `shown` gives it.
template <class Shown>
Json link_fields(const Error& link, Shown&& shown) {
  Json record = {
      {"kind", error_kind_name(link.kind())},
      {"text", shown(link.message())},
  };
  // The short codes of how a request failed ("refused", "timed_out", "tls_untrusted"); a longer
  // detail is a description for the logs.
  if (const auto& reason = link.detail();
      !reason.empty() && reason.size() <= 40 && reason.find(' ') == std::string::npos)
    record["reason"] = reason;
  if (!link.key().empty()) {
    record["key"] = link.key();
    auto& args = record["args"] = Json::array();
    for (const auto& arg : link.args()) args.push_back(shown(arg));
  }
  return record;
}

Json link_record(const Error& link) { return link_fields(link, cut); }

Json detail_record(const PeerDetail& peer) {
  Json detail = Json::object();
  if (peer.http_status != 0) detail["status"] = peer.http_status;
  if (!peer.code.empty()) detail["code"] = peer.code;
  if (!peer.text.empty()) detail["server"] = cut(peer.text);
  if (peer.line > 0) {
    detail["line"] = peer.line;
    detail["column"] = peer.column;
    if (peer.end_line > 0) {
      detail["end_line"] = peer.end_line;
      detail["end_column"] = peer.end_column;
    }
  }
  return detail;
}

}  // namespace

Json failure_record(const Error& error) {
  Json record = link_record(error);
  record["message"] = cut(error.render());
  auto& causes = record["causes"] = Json::array();
  for (const Error* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
    causes.push_back(link_record(*cause));
    // What this cause and the ones under it render as, for a page that names the outer text itself.
    causes.back()["message"] = cut(cause->render());
  }
  if (const auto* peer = error.peer_in_chain()) record["detail"] = detail_record(*peer);
  return record;
}

Json fault_record(std::uint64_t line, const Error& error) {
  Json record = failure_record(error);
  record["line"] = line;
  return record;
}

namespace {

// The header's texts, measured as they are sent (escaped, in ASCII): one text at most, and all of
// them together, so that the header stays under 8 KB whatever the texts hold.
constexpr std::size_t HEADER_TEXT_LIMIT = 1024;
constexpr std::size_t HEADER_TEXTS_LIMIT = 6144;
constexpr std::size_t HEADER_CAUSES_LIMIT = 16;
constexpr std::string_view CUT_MARK = "\u2026";  // sent as "\u2026": six characters

//! One code point of valid UTF-8 at `at` (its length), or 0 for a byte that starts none.
std::size_t code_point_length(std::string_view text, std::size_t at) {
  auto byte = static_cast<unsigned char>(text[at]);
  std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t next = 1; next < length; ++next)
    if ((static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80) return 0;
  return length;
}

//! The length of one code point in an ASCII JSON string: "\n", "\u0001", "\ud83d\ude00" ...
std::size_t escaped_length(std::string_view point) {
  auto byte = static_cast<unsigned char>(point[0]);
  if (point.size() == 4) return 12;  // a surrogate pair
  if (point.size() > 1 || byte == 0x7F) return 6;
  if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t')
    return 2;
  return byte < 0x20 ? 6 : 1;
}

//! The text as it can be sent in `room` escaped characters: bytes that are no UTF-8 become U+FFFD,
//! and a text that does not fit is cut on a character and ends in "\u2026".
std::string fitted(std::string_view text, std::size_t& room) {
  const std::size_t limit = std::min(room, HEADER_TEXT_LIMIT);
  std::string out;
  std::size_t used = 0;
  std::size_t at = 0;
  bool cut = false;
  while (at < text.size()) {
    auto length = code_point_length(text, at);
    std::string_view sent = length == 0 ? std::string_view("\xEF\xBF\xBD") : text.substr(at, length);
    auto cost = escaped_length(sent);
    if (used + cost > limit) {
      cut = true;
      break;
    }
    out += sent;
    used += cost;
    at += std::max<std::size_t>(length, 1);
  }
  if (cut) {
    // Room for the mark: characters are taken off the end until it fits.
    constexpr std::size_t MARK = 6;
    while (!out.empty() && used + MARK > limit) {
      std::size_t last = out.size() - 1;
      while (last > 0 && (static_cast<unsigned char>(out[last]) & 0xC0) == 0x80) --last;
      used -= escaped_length(std::string_view(out).substr(last));
      out.resize(last);
    }
    if (used + MARK <= limit) {
      out += CUT_MARK;
      used += MARK;
    }
  }
  room -= std::min(room, used);
  return out;
}

// A link of the header: its own texts once, and how it renders (its kind's prefix, a text left
// out of the rendering, the causes cut off after it), from which the page rebuilds every
// `message` of the full record.
Json header_link(const Error& link, std::size_t& room) {
  Json record = link_fields(link, [&](std::string_view text) { return fitted(text, room); });
  if (link.classified()) {
    record["lead"] = error_kind_prefix(link.label());
    if (link.label() == ErrorKind::Timeout) record["bare"] = true;
  }
  if (link.causes_quiet()) record["quiet"] = true;
  return record;
}

}  // namespace

std::string failure_record_text(const Error& error) {
  std::size_t room = HEADER_TEXTS_LIMIT;
  Json record = header_link(error, room);
  auto& causes = record["causes"] = Json::array();
  for (const Error* cause = error.cause(); cause != nullptr && causes.size() < HEADER_CAUSES_LIMIT;
       cause = cause->cause())
    causes.push_back(header_link(*cause, room));
  if (const auto* peer = error.peer_in_chain()) {
    auto detail = detail_record(*peer);
    if (!peer->text.empty()) detail["server"] = fitted(peer->text, room);
    record["detail"] = std::move(detail);
  }
  // ASCII only: a header carries no raw UTF-8 safely.
  return record.dump(-1, ' ', true, Json::error_handler_t::replace);
}

KeyedReason failed_reason(std::string key, const Error& failure) {
  return {.key = std::move(key), .args = {}, .failure = std::make_shared<const Error>(failure)};
}

Json keyed_reason_json(const KeyedReason& reason) {
  Json out = {{"key", reason.key}, {"args", reason.args}};
  if (reason.failure) out["failure"] = failure_record(*reason.failure);
  return out;
}

}  // namespace tessaline::utils
