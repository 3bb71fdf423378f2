#pragma once
// The extensions' outgoing requests: the integration test GET and the webhook POST. Both accept
// only http and https, follow no redirect (so credentials never reach another host), and are
// bounded in time and in the size of the answer they read.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "services/extensions/extension_records.hpp"
#include "utils/error.hpp"

namespace tessaline::services::extensions {

struct OutgoingLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{30'000};
  //! Largest answer body read; a longer one ends the request.
  std::uint64_t max_response_bytes = std::uint64_t{1} << 20;
};

OutgoingLimits outgoing_limits();
//! Tests shorten the time limits with this.
void set_outgoing_limits(OutgoingLimits limits);

//! "scheme://host[:port]": what logs may show of a URL (no user-info, path or query).
std::string redact_url(std::string_view url);

//! "sha256=" and the lower-case hex HMAC-SHA256 of `body` keyed with `secret`.
std::string webhook_signature(std::string_view body, std::string_view secret);

struct ApiTestResult {
  std::string body;
  long status = 0;
  bool success = false;
};

//! One authenticated GET of the integration's endpoint; fails with "API 连接测试失败: {}".
utils::Result<ApiTestResult> call_api_integration(const APIIntegration& integration);

//! One signed POST of the event to the webhook; fails with "Webhook 发送错误: {}" (not sent, already
//! logged) or "Webhook 发送失败: {}" (answered outside 2xx).
utils::Status post_webhook(const WebhookConfig& webhook, std::string_view event, const utils::Json& payload);

}  // namespace tessaline::services::extensions
