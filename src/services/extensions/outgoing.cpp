/*
 * Sends the extensions' two kinds of HTTP request and turns each outcome into a result or a keyed
 * error. Both paths refuse other schemes first, build a fresh client from the current limits,
 * assemble the headers, send, and then sort the failures. The limits are process-wide state behind
 * a mutex and are read anew for each request. Error texts pass through describe() and the success
 * log through redact_url(), so that user-info, paths and queries in the configured URL stay out of
 * them.
 */
#include "services/extensions/outgoing.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "utils/base64.hpp"
#include "utils/error.hpp"
#include "utils/http_client.hpp"
#include "utils/logger.hpp"
#include "utils/unicode_text.hpp"
#include "utils/utf8.hpp"

namespace tessaline::services::extensions {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::extensions";

// Guards current_limits; outgoing_limits() and set_outgoing_limits() are its two users, and both
// copy the whole struct under the lock.
std::mutex limits_mutex;
OutgoingLimits current_limits;

//! Only http and https: anything else (file:, gopher:, ...) would let the page reach what a
//! browser may not.
bool allowed_scheme(std::string_view url) {
  auto lower = utils::to_lower_text(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

//! The client's text, with the URL itself replaced by its redacted form.
std::string describe(const utils::Error& error, std::string_view url) {
  std::string text = error.message();
  // An empty search text would be found at every position, so it must not reach the loop.
  if (!url.empty()) {
    auto redacted = redact_url(url);
    // The search resumes behind the inserted text. A URL that is only scheme and host equals its
    // redacted form, and searching again from the same position would never end.
    for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at + redacted.size()))
      text.replace(at, url.size(), redacted);
  }
  return text;
}

// Builds a client for each request, so changed time limits apply from the next one. The size limit
// is not part of the client; callers put it on the request.
utils::Result<utils::HttpClient> make_client() {
  auto limits = outgoing_limits();
  return utils::HttpClient::build(
      utils::HttpClientSettings{.timeout = limits.timeout, .connect_timeout = limits.connect_timeout});
}

//! ISO-8859-1 bytes as UTF-8; every byte is one character.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // The unsigned type matters: where char is signed, 0xE9 would be negative and pass the ASCII
  // test below.
  for (unsigned char byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      // The top two bits go into the lead byte and the low six into the continuation byte: 0xE9
      // gives 0xC3 0xA9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// Returns the body as UTF-8. The Latin-1 names and us-ascii are converted byte by byte; another
// charset, or none, goes to sanitize_utf8().
std::string body_text(const utils::HttpResponse& response) {
  if (auto type = response.header("Content-Type")) {
    auto lower = utils::to_lower_text(*type);
    if (auto at = lower.find("charset="); at != std::string::npos) {
      // Skips the 8 characters of "charset=", then cuts at the next parameter and strips quotes:
      // charset="ISO-8859-1"; x=1 ends up as iso-8859-1.
      auto charset = lower.substr(at + 8);
      if (auto end = charset.find_first_of("; "); end != std::string::npos) charset.resize(end);
      if (charset.size() >= 2 && charset.front() == '"') charset = charset.substr(1, charset.size() - 2);
      if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1" || charset == "us-ascii")
        return latin1_to_utf8(response.body);
    }
  }
  return utils::sanitize_utf8(response.body);
}

// Gives nothing for an unknown scheme or a missing credential; the request then goes out without
// this header instead of failing. Scheme names are matched exactly, in lower case. For basic,
// "user" and "pass" are joined as user:pass and encoded to dXNlcjpwYXNz.
std::optional<std::string> authorization(const APIAuthentication& auth) {
  const auto& credentials = auth.credentials;
  if (auth.auth_type == "basic") {
    auto user = credentials.find("username");
    auto password = credentials.find("password");
    if (user == credentials.end() || password == credentials.end()) return std::nullopt;
    return "Basic " + utils::base64_encode(user->second + ":" + password->second);
  }
  if (auth.auth_type == "bearer") {
    auto token = credentials.find("token");
    if (token == credentials.end()) return std::nullopt;
    return "Bearer " + token->second;
  }
  return std::nullopt;
}

}  // namespace

OutgoingLimits outgoing_limits() {
  std::lock_guard lock(limits_mutex);
  return current_limits;
}

void set_outgoing_limits(OutgoingLimits limits) {
  std::lock_guard lock(limits_mutex);
  current_limits = limits;
}

std::string redact_url(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "<invalid URL>";
  auto rest = url.substr(scheme_end + 3);
  // The authority is cut off before the search for '@', so one in the path or query does not
  // count. The last '@' is taken, so a password containing that sign is removed whole. From
  // u:p@host:8443/v1?k=1 after the scheme, host:8443 remains.
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  return fmt::format("{}://{}", url.substr(0, scheme_end), authority);
}

std::string webhook_signature(std::string_view body, std::string_view secret) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest.data(), &length);
  std::string text = "sha256=";
  // The padding keeps two digits per byte, 0x0a giving "0a". The 32 bytes of SHA-256 make 64
  // digits, 71 characters with the prefix.
  for (unsigned int index = 0; index < length; ++index) text += fmt::format("{:02x}", digest[index]);
  return text;
}

// An answer with an error status is still a result, with success false. Errors are kept for a
// refused scheme, a client that cannot be built and a request that fails.
utils::Result<ApiTestResult> call_api_integration(const APIIntegration& integration) {
  auto fail = [](std::string_view why, utils::ErrorKind kind, std::string key, std::vector<std::string> args) {
    return std::unexpected(
        utils::Error(fmt::format("API 连接测试失败: {}", why), kind).with_key(std::move(key), std::move(args)));
  };
  if (!allowed_scheme(integration.endpoint))
    return fail("only http and https URLs are allowed", utils::ErrorKind::InvalidInput, "api_scheme_refused", {});
  auto client = make_client();
  if (!client)
    return std::unexpected(utils::Error("API 连接测试失败", std::move(client).error()).with_key("api_test_failed"));
  utils::HttpRequest request;
  request.method = utils::HttpMethod::Get;
  request.url = integration.endpoint;
  if (auto header = authorization(integration.authentication)) request.headers.emplace_back("Authorization", *header);
  for (const auto& [name, value] : integration.headers) request.headers.emplace_back(name, value);
  // Kept on the request so that the error text below names the limit that was really applied,
  // 1048576 bytes by default.
  request.max_response_bytes = outgoing_limits().max_response_bytes;
  // No redirect is followed: the answer of the endpoint itself is the test, and the credentials
  // stay with its host.
  auto response = client->send(request);
  if (!response) {
    if (utils::http_failure(response.error()) == utils::HttpFailure::TooLarge)
      return fail(fmt::format("the answer is larger than {} bytes", request.max_response_bytes),
                  response.error().kind(), "api_answer_too_large", {std::to_string(request.max_response_bytes)});
    // The library's words, with the endpoint's credentials masked.
    auto why = describe(response.error(), integration.endpoint);
    return fail(why, response.error().kind(), "api_test_failed_because", {why});
  }
  return ApiTestResult{.body = body_text(*response), .status = response->status, .success = response->is_success()};
}

utils::Status post_webhook(const WebhookConfig& webhook, std::string_view event, const utils::Json& payload) {
  // Logs as well as builds the error, so it serves only the cases where no answer counts as
  // received. The too-large and bad-status failures below return without logging here.
  auto fail = [](std::string_view why, utils::ErrorKind kind, std::string key, std::vector<std::string> args) {
    auto text = fmt::format("Webhook 发送错误: {}", why);
    TESSALINE_LOG_ERROR("{}", text);
    return std::unexpected(utils::Error(std::move(text), kind).with_key(std::move(key), std::move(args)));
  };
  if (!allowed_scheme(webhook.url))
    return fail("only http and https URLs are allowed", utils::ErrorKind::InvalidInput, "webhook_scheme_refused", {});
  auto client = make_client();
  if (!client) {
    auto failure = utils::Error::wrap("Webhook 发送错误", std::move(client).error()).with_key("webhook_send_error");
    TESSALINE_LOG_ERROR("{}", failure);
    return std::unexpected(std::move(failure));
  }

  // With event "x" and payload {"a":1} the text is {"data":{"a":1},"event":"x","timestamp":"..."}.
  // Invalid UTF-8 in a string is replaced while dumping; the default handler would throw.
  utils::Json body_value = utils::Json::object();
  body_value["data"] = payload;
  body_value["event"] = std::string(event);
  body_value["timestamp"] = utils::format_rfc3339(utils::utc_now());
  // The one text both signed and sent; objects keep their keys in byte order.
  const std::string body = body_value.dump(-1, ' ', false, utils::Json::error_handler_t::replace);

  utils::HttpRequest request;
  request.method = utils::HttpMethod::Post;
  request.url = webhook.url;
  // Header names ignore case, so the check does too. A type configured on the webhook wins, and
  // the JSON default is added only when there is none.
  bool has_content_type = false;
  for (const auto& [name, value] : webhook.headers) {
    request.headers.emplace_back(name, value);
    if (utils::to_lower_text(name) == "content-type") has_content_type = true;
  }
  // An empty secret signs nothing: anyone could compute that "signature".
  if (webhook.secret && !webhook.secret->empty())
    request.headers.emplace_back("X-Webhook-Signature", webhook_signature(body, *webhook.secret));
  if (!has_content_type) request.headers.emplace_back("Content-Type", "application/json");
  // Must be the very string that was signed: the receiver computes the HMAC over the bytes it
  // gets, and any later change would break the match.
  request.body = body;
  request.max_response_bytes = outgoing_limits().max_response_bytes;
  // Only the status matters; the body is read (to its limit) and dropped.
  request.sink = [](std::string_view) -> utils::Status { return {}; };

  auto response = client->send(request);
  if (!response) {
    if (utils::http_failure(response.error()) == utils::HttpFailure::TooLarge)
      return std::unexpected(
          utils::Error(fmt::format("Webhook 发送失败: the answer is larger than {} bytes", request.max_response_bytes),
                       response.error().kind())
              .with_key("webhook_answer_too_large", {std::to_string(request.max_response_bytes)}));
    auto why = describe(response.error(), webhook.url);
    return fail(why, response.error().kind(), "webhook_send_error_because", {why});
  }
  if (!response->is_success()) {
    // A code without a known phrase, say 599, reads "599 <unknown status code>". The number is
    // also attached as the peer's status, so callers need not parse the text.
    auto phrase = utils::reason_phrase(response->status);
    auto status =
        fmt::format("{} {}", response->status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
    return std::unexpected(utils::Error(fmt::format("Webhook 发送失败: {}", status))
                               .with_key("webhook_refused", {status})
                               .with_peer({.http_status = static_cast<int>(response->status)}));
  }

  TESSALINE_LOG_INFO("Webhook 发送成功: {}", redact_url(webhook.url));
  return {};
}

}  // namespace tessaline::services::extensions
