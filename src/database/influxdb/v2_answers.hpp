#pragma once
// Reading the InfluxDB 2.x HTTP API's organisation and bucket documents, shared by the direct 2.x
// client and the driver-based administration. Missing or mistyped members read as empty.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/model/schema.hpp"

namespace tessaline::database::influxdb {

//! The text member `key` of an object, or "" when it is absent or no text.
std::string text_member(const nlohmann::json& entry, const char* key);
std::optional<std::string> optional_text_member(const nlohmann::json& entry, const char* key);
//! The "name" of every entry that has a text one.
std::vector<std::string> names_of(const std::vector<nlohmann::json>& entries);
//! A bucket document; the retention period from its first rule's "everySeconds".
BucketInfo bucket_of(const nlohmann::json& entry);
OrganizationInfo organization_of(const nlohmann::json& entry);

//! The rules of a new or changed bucket. No period is an infinite one: a 2.x server leaves the
//! retention as it was when a change sends no rule, so the change says 0 ("never expire").
nlohmann::json retention_rules(std::optional<std::int64_t> period);

//! "404 Not Found"; a code without a standard phrase reads "599 <unknown status code>".
std::string status_words(long status);

//! A header value may not carry control characters: a token holding a line break would add
//! headers of its own.
bool header_safe(std::string_view value);

}  // namespace tessaline::database::influxdb
