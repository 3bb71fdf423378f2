#pragma once
// Records that describe the schema of a database: fields, tags, retention policies, buckets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::database {

//! The value type of a field, as a server names it; `Unknown` for names that are none of the four.
//! Written as the member's name ("Float", "Integer", "String", "Boolean"); `Unknown` is written
//! "String": a type the four names do not cover is shown as a string, never as a number.
enum class FieldType : std::uint8_t { Float, Integer, String, Boolean, Unknown };
TESSALINE_ENUM(FieldType);

struct FieldInfo {
  std::string name;
  FieldType field_type = FieldType::Float;
  std::optional<nlohmann::json> last_value;
};
TESSALINE_RECORD(FieldInfo);

struct TagInfo {
  std::string name;
  std::vector<std::string> values;
  std::uint64_t cardinality = 0;
};
TESSALINE_RECORD(TagInfo);

struct RetentionPolicy {
  std::string name;
  std::string duration;
  std::string shard_group_duration;  //!< "shardGroupDuration"
  std::uint32_t replica_n = 0;       //!< "replicaN"
  bool is_default = false;           //!< "default"
};
TESSALINE_RECORD(RetentionPolicy);

//! What the page asks a retention policy to be created or altered with (snake_case keys). Texts
//! are kept as sent; the statement builders check them.
struct RetentionPolicyConfig {
  std::string name;
  std::string database;
  std::string duration;
  std::optional<std::string> shard_duration;
  std::optional<std::uint32_t> replica_n;
  std::optional<bool> is_default;  //!< "default"
};
TESSALINE_RECORD(RetentionPolicyConfig);

//! The fields and tags of one measurement; "tags" first.
struct TableSchema {
  std::vector<TagInfo> tags;
  std::vector<FieldInfo> fields;
};
TESSALINE_RECORD(TableSchema);

//! One measurement of a database as the database views list it.
struct Measurement {
  std::string name;
  std::vector<FieldInfo> fields;
  std::vector<TagInfo> tags;
  std::optional<utils::UtcTime> last_write;
  std::optional<std::uint64_t> series_count;
};
TESSALINE_RECORD(Measurement);

struct DatabaseInfo {
  std::string name;
  std::vector<RetentionPolicy> retention_policies;
  std::vector<Measurement> measurements;
  std::optional<utils::UtcTime> created_at;
};
TESSALINE_RECORD(DatabaseInfo);

struct DatabaseStats {
  std::string name;
  std::uint64_t size = 0;  //!< data points counted
  //! The series the server lists; absent with the reason where it lists none.
  std::optional<std::uint64_t> series_count = 0;
  std::uint64_t measurement_count = 0;
  std::vector<RetentionPolicy> retention_policies;
  std::optional<utils::UtcTime> last_write;
  //! True when `size` is a lower bound rather than the exact number of points.
  bool size_estimated = false;
  //! The bytes the server reports the database takes on disk; absent with the reason why.
  std::optional<std::uint64_t> disk_bytes;
  std::optional<std::string> disk_bytes_reason;
  //! Why `series_count` is absent.
  std::optional<std::string> series_count_reason;
  //! The reasons' keys for the page ({key, args, failure?}), beside them; absent without a reason.
  std::optional<nlohmann::json> disk_bytes_reason_key{};
  std::optional<nlohmann::json> series_count_reason_key{};
};
TESSALINE_RECORD(DatabaseStats);

struct OrganizationInfo {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> created_at;  //!< "createdAt", as the server wrote it
  std::optional<std::string> updated_at;  //!< "updatedAt"
};
TESSALINE_RECORD(OrganizationInfo);

//! What the page asks a bucket to be created with.
struct CreateBucketRequest {
  std::string name;
  std::string org_id;                            //!< "orgId"
  std::optional<std::int64_t> retention_period;  //!< "retentionPeriod", seconds
  std::optional<std::string> description;
};
TESSALINE_RECORD(CreateBucketRequest);

struct BucketInfo {
  std::string id;
  std::string name;
  std::string org_id;                            //!< "orgId"
  std::string org_name;                          //!< "orgName"
  std::optional<std::int64_t> retention_period;  //!< seconds
  std::optional<std::string> description;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};
TESSALINE_RECORD(BucketInfo);

}  // namespace tessaline::database
