#pragma once
// Records that describe the schema of a database: fields, tags, retention policies, buckets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaline::database {

enum class FieldType { Float, Integer, String, Boolean };

//! A field type as a server names it; `Other` for names that are none of the four.
enum class FieldTypeCode : std::uint8_t { Float = 0, Integer = 1, String = 2, Boolean = 3, Other = 4 };

struct FieldInfo {
  std::string name;
  FieldType field_type = FieldType::Float;
  std::optional<nlohmann::json> last_value;
};

struct TagInfo {
  std::string name;
  std::vector<std::string> values;
  std::uint64_t cardinality = 0;
};

struct RetentionPolicy {
  std::string name;
  std::string duration;
  std::string shard_group_duration;  //!< "shardGroupDuration"
  std::uint32_t replica_n = 0;       //!< "replicaN"
  bool is_default = false;           //!< "default"
};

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

}  // namespace tessaline::database
