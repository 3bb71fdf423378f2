/*
 * Converts between the InfluxDB 2.x API's JSON and the program's bucket and organisation
 * structures: readers for one entry or a list, and the rule array that a change sends back. Text
 * is read through optional_text_member, which checks the entry's shape before the value, so a
 * malformed document yields empty members instead of an exception. No state is kept, so the
 * functions can be called in any order.
 */
#include "database/influxdb/v2_answers.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/http_client.hpp"

namespace tessaline::database::influxdb {

std::string text_member(const nlohmann::json& entry, const char* key) {
  return optional_text_member(entry, key).value_or(std::string());
}

std::optional<std::string> optional_text_member(const nlohmann::json& entry, const char* key) {
  if (!entry.is_object()) return std::nullopt;
  auto found = entry.find(key);
  if (found == entry.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::vector<std::string> names_of(const std::vector<nlohmann::json>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries)
    if (auto name = optional_text_member(entry, "name")) names.push_back(std::move(*name));
  return names;
}

BucketInfo bucket_of(const nlohmann::json& entry) {
  BucketInfo info;
  info.id = text_member(entry, "id");
  info.name = text_member(entry, "name");
  info.org_id = text_member(entry, "orgID");
  info.org_name = text_member(entry, "org");
  info.description = optional_text_member(entry, "description");
  info.created_at = optional_text_member(entry, "createdAt");
  info.updated_at = optional_text_member(entry, "updatedAt");
  if (!entry.is_object()) return info;
  // Only the first rule counts. A missing, mistyped or empty array leaves the retention period
  // unset.
  if (auto rules = entry.find("retentionRules");
      rules != entry.end() && rules->is_array() && !rules->empty() && rules->front().is_object()) {
    const auto& rule = rules->front();
    if (auto every = rule.find("everySeconds"); every != rule.end()) {
      // The JSON parser stores non-negative integers as unsigned, so 3600 takes this branch, and a
      // value above INT64_MAX leaves the period unset instead of wrapping negative. A fraction
      // matches neither branch.
      if (every->is_number_unsigned()) {
        auto value = every->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) info.retention_period = static_cast<std::int64_t>(value);
      } else if (every->is_number_integer()) {
        info.retention_period = every->get<std::int64_t>();
      }
    }
  }
  return info;
}

OrganizationInfo organization_of(const nlohmann::json& entry) {
  return OrganizationInfo{text_member(entry, "id"), text_member(entry, "name"),
                          optional_text_member(entry, "description"), optional_text_member(entry, "createdAt"),
                          optional_text_member(entry, "updatedAt")};
}

nlohmann::json retention_rules(std::optional<std::int64_t> period) {
  // A period of 3600 gives [{"everySeconds":3600,"type":"expire"}].
  return nlohmann::json::array({{{"everySeconds", period.value_or(0)}, {"type", "expire"}}});
}

std::string status_words(long status) {
  auto reason = utils::reason_phrase(status);
  return fmt::format("{} {}", status, reason.empty() ? std::string_view("<unknown status code>") : reason);
}

bool header_safe(std::string_view value) {
  // The byte is taken as unsigned: as a signed char, the bytes of UTF-8 text would be negative and
  // count as control characters.
  return std::ranges::none_of(value, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace tessaline::database::influxdb
