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

Json link_record(const Error& link) {
  Json record = {
      {"kind", error_kind_name(link.kind())},
      {"text", cut(link.message())},
  };
  // The short codes of how a request failed ("refused", "timed_out", "tls_untrusted"); a longer
  // detail is a description for the logs.
  if (const auto& reason = link.detail();
      !reason.empty() && reason.size() <= 40 && reason.find(' ') == std::string::npos)
    record["reason"] = reason;
  if (!link.key().empty()) {
    record["key"] = link.key();
    auto& args = record["args"] = Json::array();
    for (const auto& arg : link.args()) args.push_back(cut(arg));
  }
  return record;
}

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

std::string failure_record_text(const Error& error) {
  // ASCII only: a header carries no raw UTF-8 safely.
  return failure_record(error).dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace tessaline::utils
