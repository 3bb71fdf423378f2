#include "database/model/schema.hpp"

#include "utils/record_fields.hpp"

namespace tessaline::database {

TESSALINE_ENUM(FieldType) {
  static const utils::EnumCodec codec{"Float", "Integer", "String", "Boolean"};
  return codec;
}

FieldType field_type_from_code(FieldTypeCode code) {
  switch (code) {
    case FieldTypeCode::Float:
      return FieldType::Float;
    case FieldTypeCode::Integer:
      return FieldType::Integer;
    case FieldTypeCode::Boolean:
      return FieldType::Boolean;
    case FieldTypeCode::String:
    case FieldTypeCode::Other:
      break;
  }
  return FieldType::String;
}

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

}  // namespace tessaline::database
