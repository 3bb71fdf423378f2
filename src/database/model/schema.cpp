/*
 * Ties the schema records to the JSON keys they are read and written under. Each definition builds
 * one static codec on first use and returns that same object from then on. A codec pairs member
 * pointers with key strings, so renaming a member leaves the JSON unchanged, while changing a
 * string changes what the other side sees. Key style differs between records, some camelCase and
 * some snake_case, so a key should not be derived from its member's name.
 */
#include "database/model/schema.hpp"

#include "utils/record_fields.hpp"

namespace tessaline::database {

// The names stand in the order of the enumerators, so a new one needs its name at the same
// position. The fifth entry belongs to Unknown and repeats "String" on purpose.
TESSALINE_ENUM(FieldType) {
  static const utils::EnumCodec codec{"Float", "Integer", "String", "Boolean", "String"};
  return codec;
}

// The type is keyed "field_type" and holds one of the names above; last_value is free-form JSON,
// as its type depends on the field.
TESSALINE_RECORD(FieldInfo) {
  using R = FieldInfo;
  static const utils::RecordCodec codec{
      "FieldInfo",
      utils::field<&R::name>("name"),
      utils::field<&R::field_type>("field_type"),
      utils::field<&R::last_value>("last_value"),
  };
  return codec;
}

// The cardinality is a number of its own, not worked out here from the length of values.
TESSALINE_RECORD(TagInfo) {
  using R = TagInfo;
  static const utils::RecordCodec codec{
      "TagInfo",
      utils::field<&R::name>("name"),
      utils::field<&R::values>("values"),
      utils::field<&R::cardinality>("cardinality"),
  };
  return codec;
}

// Uses camelCase keys, unlike RetentionPolicyConfig below, so the JSON of one does not fit the
// other: "shardGroupDuration" and "replicaN" here are "shard_duration" and "replica_n" there. The
// flag is "default" in both, a C++ keyword that cannot name a member.
TESSALINE_RECORD(RetentionPolicy) {
  using R = RetentionPolicy;
  static const utils::RecordCodec codec{
      "RetentionPolicy",
      utils::field<&R::name>("name"),
      utils::field<&R::duration>("duration"),
      utils::field<&R::shard_group_duration>("shardGroupDuration"),
      utils::field<&R::replica_n>("replicaN"),
      utils::field<&R::is_default>("default"),
  };
  return codec;
}

// Shard duration, replica count and default flag are optionals, which keeps "not given" apart from
// a given 0 or false.
TESSALINE_RECORD(RetentionPolicyConfig) {
  using R = RetentionPolicyConfig;
  static const utils::RecordCodec codec{
      "RetentionPolicyConfig",
      utils::field<&R::name>("name"),
      utils::field<&R::database>("database"),
      utils::field<&R::duration>("duration"),
      utils::field<&R::shard_duration>("shard_duration"),
      utils::field<&R::replica_n>("replica_n"),
      utils::field<&R::is_default>("default"),
  };
  return codec;
}

// Nests the codecs of TagInfo and FieldInfo, so a key changed in those changes here too.
TESSALINE_RECORD(TableSchema) {
  using R = TableSchema;
  static const utils::RecordCodec codec{
      "TableSchema",
      utils::field<&R::tags>("tags"),
      utils::field<&R::fields>("fields"),
  };
  return codec;
}

// Lists fields before tags, the reverse of TableSchema.
TESSALINE_RECORD(Measurement) {
  using R = Measurement;
  static const utils::RecordCodec codec{
      "Measurement",
      utils::field<&R::name>("name"),
      utils::field<&R::fields>("fields"),
      utils::field<&R::tags>("tags"),
      utils::field<&R::last_write>("last_write"),
      utils::field<&R::series_count>("series_count"),
  };
  return codec;
}

// Nested policies keep their camelCase keys inside this snake_case record.
TESSALINE_RECORD(DatabaseInfo) {
  using R = DatabaseInfo;
  static const utils::RecordCodec codec{
      "DatabaseInfo",
      utils::field<&R::name>("name"),
      utils::field<&R::retention_policies>("retention_policies"),
      utils::field<&R::measurements>("measurements"),
      utils::field<&R::created_at>("created_at"),
  };
  return codec;
}

// The entries do not follow the order of the struct, which is harmless because each names its
// member. series_count starts at 0, not absent, so code that has no count must reset it and fill
// in the reason.
TESSALINE_RECORD(DatabaseStats) {
  using R = DatabaseStats;
  static const utils::RecordCodec codec{
      "DatabaseStats",
      utils::field<&R::name>("name"),
      utils::field<&R::size>("size"),
      utils::field<&R::series_count>("series_count"),
      utils::field<&R::series_count_reason>("series_count_reason"),
      utils::field<&R::measurement_count>("measurement_count"),
      utils::field<&R::retention_policies>("retention_policies"),
      utils::field<&R::last_write>("last_write"),
      utils::field<&R::size_estimated>("size_estimated"),
      utils::field<&R::disk_bytes>("disk_bytes"),
      utils::field<&R::disk_bytes_reason>("disk_bytes_reason"),
      utils::field<&R::disk_bytes_reason_key, utils::Presence::Optional, utils::Omit::WhenAbsent>(
          "disk_bytes_reason_key"),
      utils::field<&R::series_count_reason_key, utils::Presence::Optional, utils::Omit::WhenAbsent>(
          "series_count_reason_key"),
  };
  return codec;
}

// The times are plain strings here, passed on as text, whereas DatabaseInfo holds a parsed time
// under "created_at".
TESSALINE_RECORD(OrganizationInfo) {
  using R = OrganizationInfo;
  static const utils::RecordCodec codec{
      "OrganizationInfo",
      utils::field<&R::id>("id"),
      utils::field<&R::name>("name"),
      utils::field<&R::description>("description"),
      utils::field<&R::created_at>("createdAt"),
      utils::field<&R::updated_at>("updatedAt"),
  };
  return codec;
}

// The period is in seconds, so seven days is 604800; an absent one stays distinct from 0.
TESSALINE_RECORD(CreateBucketRequest) {
  using R = CreateBucketRequest;
  static const utils::RecordCodec codec{
      "CreateBucketRequest",
      utils::field<&R::name>("name"),
      utils::field<&R::org_id>("orgId"),
      utils::field<&R::retention_period>("retentionPeriod"),
      utils::field<&R::description>("description"),
  };
  return codec;
}

// Shares the keys "name", "orgId", "retentionPeriod" and "description" with CreateBucketRequest;
// change them in both places.
TESSALINE_RECORD(BucketInfo) {
  using R = BucketInfo;
  static const utils::RecordCodec codec{
      "BucketInfo",
      utils::field<&R::id>("id"),
      utils::field<&R::name>("name"),
      utils::field<&R::org_id>("orgId"),
      utils::field<&R::org_name>("orgName"),
      utils::field<&R::retention_period>("retentionPeriod"),
      utils::field<&R::description>("description"),
      utils::field<&R::created_at>("createdAt"),
      utils::field<&R::updated_at>("updatedAt"),
  };
  return codec;
}

}  // namespace tessaline::database
