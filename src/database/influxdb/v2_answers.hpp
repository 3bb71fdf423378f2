#pragma once
// Reading the InfluxDB 2.x HTTP API's organisation and bucket documents, shared by the direct 2.x
// client and the driver-based administration. Missing or mistyped members read as empty.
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

//! A header value may not carry control characters: a token holding a line break would add
//! headers of its own.
bool header_safe(std::string_view value);

}  // namespace tessaline::database::influxdb
