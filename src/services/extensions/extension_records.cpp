/*
 * Ties the members of each extension record to fixed field names through one RecordCodec per type,
 * and swaps secrets for a mask and back. masked() works on a copy and overwrites secret values
 * with MASKED_SECRET, leaving the names in place. restore_masked() takes a record that may carry
 * that mask, looks up the stored record's values by name, and removes masks that nothing could
 * replace. Both directions rest on the same constant: a value equal to it counts as "unchanged",
 * not as a real secret.
 */
#include "services/extensions/extension_records.hpp"

#include <algorithm>
#include <array>

#include "utils/record_fields.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::services::extensions {

using utils::field;
using utils::RecordCodec;

// The codec is a function-local static: built on the first call, safely even when several threads
// arrive together, and shared by later calls. The same holds for the record functions below. The
// quoted names are independent of the C++ member names, so renaming a member leaves the field name
// as it was.
TESSALINE_RECORD(PluginPermission) {
  static const RecordCodec codec{"PluginPermission", field<&PluginPermission::permission_type>("permission_type"),
                                 field<&PluginPermission::scope>("scope"),
                                 field<&PluginPermission::description>("description")};
  return codec;
}

TESSALINE_RECORD(PluginHook) {
  static const RecordCodec codec{"PluginHook", field<&PluginHook::event>("event"),
                                 field<&PluginHook::handler>("handler"), field<&PluginHook::priority>("priority")};
  return codec;
}

TESSALINE_RECORD(Plugin) {
  static const RecordCodec codec{"Plugin",
                                 field<&Plugin::id>("id"),
                                 field<&Plugin::name>("name"),
                                 field<&Plugin::version>("version"),
                                 field<&Plugin::description>("description"),
                                 field<&Plugin::author>("author"),
                                 field<&Plugin::enabled>("enabled"),
                                 field<&Plugin::config>("config"),
                                 field<&Plugin::permissions>("permissions"),
                                 field<&Plugin::hooks>("hooks")};
  return codec;
}

TESSALINE_RECORD(APIAuthentication) {
  static const RecordCodec codec{"APIAuthentication", field<&APIAuthentication::auth_type>("auth_type"),
                                 field<&APIAuthentication::credentials>("credentials")};
  return codec;
}

TESSALINE_RECORD(APIIntegration) {
  static const RecordCodec codec{"APIIntegration",
                                 field<&APIIntegration::id>("id"),
                                 field<&APIIntegration::name>("name"),
                                 field<&APIIntegration::integration_type>("integration_type"),
                                 field<&APIIntegration::endpoint>("endpoint"),
                                 field<&APIIntegration::authentication>("authentication"),
                                 field<&APIIntegration::headers>("headers"),
                                 field<&APIIntegration::enabled>("enabled")};
  return codec;
}

TESSALINE_RECORD(RetryPolicy) {
  static const RecordCodec codec{"RetryPolicy", field<&RetryPolicy::max_retries>("max_retries"),
                                 field<&RetryPolicy::backoff_multiplier>("backoff_multiplier"),
                                 field<&RetryPolicy::max_backoff_time>("max_backoff_time")};
  return codec;
}

TESSALINE_RECORD(WebhookConfig) {
  static const RecordCodec codec{"WebhookConfig",
                                 field<&WebhookConfig::id>("id"),
                                 field<&WebhookConfig::name>("name"),
                                 field<&WebhookConfig::url>("url"),
                                 field<&WebhookConfig::events>("events"),
                                 field<&WebhookConfig::headers>("headers"),
                                 field<&WebhookConfig::secret>("secret"),
                                 field<&WebhookConfig::enabled>("enabled"),
                                 field<&WebhookConfig::retry_policy>("retry_policy")};
  return codec;
}

TESSALINE_RECORD(AutomationTrigger) {
  static const RecordCodec codec{"AutomationTrigger", field<&AutomationTrigger::trigger_type>("trigger_type"),
                                 field<&AutomationTrigger::config>("config")};
  return codec;
}

// The member is operator_ because operator is a C++ keyword; the field name carries no underscore.
TESSALINE_RECORD(AutomationCondition) {
  static const RecordCodec codec{"AutomationCondition", field<&AutomationCondition::condition_type>("condition_type"),
                                 field<&AutomationCondition::operator_>("operator"),
                                 field<&AutomationCondition::value>("value"),
                                 field<&AutomationCondition::field>("field")};
  return codec;
}

TESSALINE_RECORD(AutomationAction) {
  static const RecordCodec codec{"AutomationAction", field<&AutomationAction::action_type>("action_type"),
                                 field<&AutomationAction::config>("config")};
  return codec;
}

TESSALINE_RECORD(AutomationRule) {
  static const RecordCodec codec{"AutomationRule",
                                 field<&AutomationRule::id>("id"),
                                 field<&AutomationRule::name>("name"),
                                 field<&AutomationRule::description>("description"),
                                 field<&AutomationRule::trigger>("trigger"),
                                 field<&AutomationRule::conditions>("conditions"),
                                 field<&AutomationRule::actions>("actions"),
                                 field<&AutomationRule::enabled>("enabled"),
                                 field<&AutomationRule::last_executed>("last_executed"),
                                 field<&AutomationRule::execution_count>("execution_count")};
  return codec;
}

// Matches by substring in the lower-cased name, so "X-Api-Key" is caught by "key" and
// "Authorization" by "auth", while "Content-Type" matches no word. The test errs towards hiding:
// "Author" also contains "auth" and is masked. That costs little, because restoring looks at the
// value and not at the name.
bool is_secret_header(std::string_view name) {
  auto lower = utils::to_lower_text(name);
  static constexpr std::array WORDS = {std::string_view("auth"),      std::string_view("cookie"),
                                       std::string_view("token"),     std::string_view("secret"),
                                       std::string_view("key"),       std::string_view("password"),
                                       std::string_view("signature"), std::string_view("session")};
  for (auto word : WORDS)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

namespace {

// Only values change. The names must survive, since same_names() later compares them with the
// stored ones.
void mask_headers(TextMap& headers) {
  for (auto& [name, value] : headers)
    if (is_secret_header(name)) value = std::string(MASKED_SECRET);
}

// Also used for credentials, hence no call to is_secret_header(). A value the user typed anew
// differs from the mask and is kept. A masked name absent from the store keeps its mask, so
// drop_masked() has to run afterwards.
void restore_headers(TextMap& headers, const TextMap& stored) {
  for (auto& [name, value] : headers) {
    if (value != MASKED_SECRET) continue;
    if (auto found = stored.find(name); found != stored.end()) value = found->second;
  }
}

// TextMap is sorted by key, so walking both maps in step compares the sets of names; values are
// ignored. Names a, b against a, c differ, as do maps of different size. The comparison is
// case-sensitive.
bool same_names(const TextMap& one, const TextMap& other) {
  return std::ranges::equal(one, other, [](const auto& a, const auto& b) { return a.first == b.first; });
}

//! A mask the store cannot stand in for is no secret of the page's: it is not sent at all.
void drop_masked(TextMap& values) {
  // Removes the whole entry, name included, so that the eight asterisks are never sent or saved as
  // if they were a value.
  std::erase_if(values, [](const auto& entry) { return entry.second == MASKED_SECRET; });
}

}  // namespace

// Takes the record by value, so the caller's original keeps its secrets. With username "alice" and
// password "pw", the result shows "alice" and the mask.
APIIntegration masked(APIIntegration record) {
  for (auto& [name, value] : record.authentication.credentials)
    // The user name says who, not how; everything else a scheme reads is a secret.
    if (name != "username") value = std::string(MASKED_SECRET);
  mask_headers(record.headers);
  return record;
}

WebhookConfig masked(WebhookConfig record) {
  // Tests presence, not content: an empty string is masked too, while an absent secret stays
  // absent, so a list still shows whether one is set.
  if (record.secret) record.secret = std::string(MASKED_SECRET);
  mask_headers(record.headers);
  return record;
}

// Edits record in place; stored may be null for a record that is not in the store. If the endpoint
// was changed and the token still holds the mask, the token entry is removed, while a newly typed
// token stays.
void restore_masked(APIIntegration& record, const APIIntegration* stored) {
  // The stored secrets go only where they were stored for: the same endpoint, scheme and headers.
  if (stored == nullptr || record.endpoint != stored->endpoint ||
      record.authentication.auth_type != stored->authentication.auth_type ||
      !same_names(record.headers, stored->headers)) {
    drop_masked(record.authentication.credentials);
    drop_masked(record.headers);
    return;
  }
  // Restoring must come before dropping, because the mask is what marks the entries to fill.
  // Credential names are not part of the check above, so one unknown to the store can still be
  // masked here and is then dropped.
  restore_headers(record.authentication.credentials, stored->authentication.credentials);
  restore_headers(record.headers, stored->headers);
  drop_masked(record.authentication.credentials);
  drop_masked(record.headers);
}

// The same rule as for integrations, with the URL and header names as the condition. Other fields,
// such as events or the retry policy, may change without losing the secret.
void restore_masked(WebhookConfig& record, const WebhookConfig* stored) {
  if (stored == nullptr || record.url != stored->url || !same_names(record.headers, stored->headers)) {
    // An absent secret compares unequal to the mask, so no separate presence test is needed. After
    // the reset, post_webhook() sends no signature.
    if (record.secret == MASKED_SECRET) record.secret.reset();
    drop_masked(record.headers);
    return;
  }
  // If the stored record has no secret, this assigns the empty optional, so the mask does not
  // survive here either.
  if (record.secret == MASKED_SECRET) record.secret = stored->secret;
  restore_headers(record.headers, stored->headers);
  drop_masked(record.headers);
}

}  // namespace tessaline::services::extensions
