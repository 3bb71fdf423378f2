#pragma once
// The extension records (plugins, API integrations, webhooks, automation rules) and their four
// in-memory stores. The stores live as long as the program and are never saved.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/guarded.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services::extensions {

using JsonMap = std::map<std::string, utils::Json>;
using TextMap = std::map<std::string, std::string>;

struct PluginPermission {
  std::string permission_type;
  std::string scope;
  std::string description;
};
TESSALINE_RECORD(PluginPermission);

struct PluginHook {
  std::string event;
  std::string handler;
  std::int32_t priority = 0;
};
TESSALINE_RECORD(PluginHook);

struct Plugin {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::string author;
  bool enabled = false;
  JsonMap config;
  std::vector<PluginPermission> permissions;
  std::vector<PluginHook> hooks;
};
TESSALINE_RECORD(Plugin);

struct APIAuthentication {
  std::string auth_type;
  TextMap credentials;
};
TESSALINE_RECORD(APIAuthentication);

struct APIIntegration {
  std::string id;
  std::string name;
  std::string integration_type;
  std::string endpoint;
  APIAuthentication authentication;
  TextMap headers;
  bool enabled = false;
};
TESSALINE_RECORD(APIIntegration);

struct RetryPolicy {
  std::uint32_t max_retries = 0;
  double backoff_multiplier = 0;
  std::uint64_t max_backoff_time = 0;
};
TESSALINE_RECORD(RetryPolicy);

struct WebhookConfig {
  std::string id;
  std::string name;
  std::string url;
  std::vector<std::string> events;
  TextMap headers;
  std::optional<std::string> secret;
  bool enabled = false;
  RetryPolicy retry_policy;
};
TESSALINE_RECORD(WebhookConfig);

struct AutomationTrigger {
  std::string trigger_type;
  JsonMap config;
};
TESSALINE_RECORD(AutomationTrigger);

struct AutomationCondition {
  std::string condition_type;
  std::string operator_;
  utils::Json value;
  std::optional<std::string> field;
};
TESSALINE_RECORD(AutomationCondition);

struct AutomationAction {
  std::string action_type;
  JsonMap config;
};
TESSALINE_RECORD(AutomationAction);

struct AutomationRule {
  std::string id;
  std::string name;
  std::string description;
  AutomationTrigger trigger;
  std::vector<AutomationCondition> conditions;
  std::vector<AutomationAction> actions;
  bool enabled = false;
  std::optional<utils::UtcTime> last_executed;
  std::uint64_t execution_count = 0;
};
TESSALINE_RECORD(AutomationRule);

//! One map from id to record behind one lock that a failed holder leaves broken.
template <class R>
struct ExtensionStore {
  utils::Guarded<std::unordered_map<std::string, R>> records;
};

//! pluginStorage
struct PluginStorage : ExtensionStore<Plugin> {};
//! apiStorage
struct ApiStorage : ExtensionStore<APIIntegration> {};
//! webhookStorage
struct WebhookStorage : ExtensionStore<WebhookConfig> {};
//! automationStorage
struct AutomationStorage : ExtensionStore<AutomationRule> {};

//! What list answers show in place of a secret; a record sent back with it keeps the stored value.
inline constexpr std::string_view MASKED_SECRET = "********";

//! Whether a header of this name carries a secret (authorization, cookies, keys, tokens).
bool is_secret_header(std::string_view name);
//! The record as lists show it: credentials, secret-bearing header values masked.
APIIntegration masked(APIIntegration record);
WebhookConfig masked(WebhookConfig record);
//! Puts the stored secrets back where `record` carries the mask, so that a listed record sent
//! back (to test or to save) still works; only when `record` goes where `stored` went (the same
//! endpoint or URL, authentication scheme and header names). A mask left over is removed.
void restore_masked(APIIntegration& record, const APIIntegration* stored);
void restore_masked(WebhookConfig& record, const WebhookConfig* stored);

}  // namespace tessaline::services::extensions
