/*
 * Pins the exact JSON text that the schema records are written as, and the records or error texts
 * that come out when JSON is read into them. Writing is compared as a whole string, so key order,
 * key spelling and explicit nulls all count. Reading yields either a record or an error, and the
 * table-driven tests fold both outcomes into one expected string per row. The tests share no
 * state, so they can run in any order.
 */
#include "database/model/schema.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "utils/record_codec.hpp"

namespace tessaline::database {
namespace {

using nlohmann::json;

TEST(SchemaRecordsTest, RecordsAreWrittenWithTheirKeysInDeclaredOrder) {
  // Key spelling is part of the contract: this record is written with shardGroupDuration and
  // replicaN, while the config record further down is read with snake_case keys.
  EXPECT_EQ(utils::to_json_text(RetentionPolicy{"p1", "0s", "168h0m0s", 1, true}),
            R"({"name":"p1","duration":"0s","shardGroupDuration":"168h0m0s","replicaN":1,"default":true})");
  // An empty optional is written as an explicit null; the key is not dropped.
  EXPECT_EQ(utils::to_json_text(FieldInfo{"usage", FieldType::Float, std::nullopt}),
            R"({"name":"usage","field_type":"Float","last_value":null})");
  // last_value holds a JSON value, so the number 5 stays a number and is not quoted.
  EXPECT_EQ(utils::to_json_text(FieldInfo{"n", FieldType::Integer, json(5)}),
            R"({"name":"n","field_type":"Integer","last_value":5})");
  EXPECT_EQ(utils::to_json_text(TagInfo{"host", {}, 0}), R"({"name":"host","values":[],"cardinality":0})");
  EXPECT_EQ(utils::to_json_text(TagInfo{"host", {"a", "b"}, 2}),
            R"({"name":"host","values":["a","b"],"cardinality":2})");
}

TEST(SchemaRecordsTest, DatabaseViewRecordsWriteEveryKeyInOrder) {
  EXPECT_EQ(utils::to_json_text(TableSchema{}), R"({"tags":[],"fields":[]})");
  // The empty lists come out as [] but the empty created_at, the last pair of braces, comes out as
  // null.
  EXPECT_EQ(utils::to_json_text(DatabaseInfo{"db1", {}, {Measurement{"cpu", {}, {}, std::nullopt, std::nullopt}}, {}}),
            R"({"name":"db1","retention_policies":[],"measurements":[{"name":"cpu","fields":[],"tags":[],)"
            R"("last_write":null,"series_count":null}],"created_at":null})");
  // Six values are given and ten keys appear: size_estimated falls back to false, and the two disk
  // keys and series_count_reason to null. The written order is also not the order of the values,
  // since the fourth one, 2, lands in measurement_count, after series_count_reason.
  EXPECT_EQ(
      utils::to_json_text(DatabaseStats{"db1", 4, 3, 2, {RetentionPolicy{"autogen", "0s", "168h0m0s", 1, true}}, {}}),
      R"({"name":"db1","size":4,"series_count":3,"series_count_reason":null,"measurement_count":2,)"
      R"("retention_policies":[{"name":"autogen",)"
      R"("duration":"0s","shardGroupDuration":"168h0m0s","replicaN":1,"default":true}],"last_write":null,)"
      R"("size_estimated":false,"disk_bytes":null,"disk_bytes_reason":null})");
  EXPECT_EQ(utils::to_json_text(OrganizationInfo{"o1", "my org", std::nullopt, "2024-01-01T00:00:00Z", std::nullopt}),
            R"({"id":"o1","name":"my org","description":null,"createdAt":"2024-01-01T00:00:00Z","updatedAt":null})");
  // Zero and the empty string are values here: retentionPeriod stays 0 and orgName stays "", while
  // the absent optionals become null.
  EXPECT_EQ(utils::to_json_text(BucketInfo{"b1", "bk", "o1", "", 0, std::nullopt, std::nullopt, std::nullopt}),
            R"({"id":"b1","name":"bk","orgId":"o1","orgName":"","retentionPeriod":0,"description":null,)"
            R"("createdAt":null,"updatedAt":null})");
}

TEST(SchemaRecordsTest, CreateBucketRequestReadsItsFourFields) {
  struct Row {
    const char* name;
    // A braced list of pairs that each start with a string becomes a JSON object, so the rows that
    // need an array spell out json::array.
    json input;
    std::string expected;
  };
  // Shows a record as JSON text for comparison. The json type sorts object keys, so description
  // comes first in the expected strings whatever order is used here.
  auto shown = [](const CreateBucketRequest& r) {
    json value = {{"name", r.name}, {"orgId", r.org_id}};
    // A default json() is null, which makes an optional without a value visible in the text.
    value["retentionPeriod"] = r.retention_period ? json(*r.retention_period) : json();
    value["description"] = r.description ? json(*r.description) : json();
    return value.dump();
  };
  // The period must fit a signed 64-bit integer: 9223372036854775807 is accepted, and one more is
  // still an integer but an "invalid value", whereas 3600.5 is an "invalid type". An array is read
  // by position as name, orgId, retentionPeriod, description and needs all four places, even
  // though the last two may be null.
  const Row rows[] = {
      {"required only",
       {{"name", "b"}, {"orgId", "o"}},
       R"({"description":null,"name":"b","orgId":"o","retentionPeriod":null})"},
      {"extra key ignored",
       {{"name", "b"}, {"orgId", "o"}, {"orgName", "x"}, {"description", ""}},
       R"({"description":"","name":"b","orgId":"o","retentionPeriod":null})"},
      {"largest period",
       {{"name", "b"}, {"orgId", "o"}, {"retentionPeriod", 9223372036854775807LL}},
       R"({"description":null,"name":"b","orgId":"o","retentionPeriod":9223372036854775807})"},
      {"fractional period",
       {{"name", "b"}, {"orgId", "o"}, {"retentionPeriod", 3600.5}},
       "invalid type: floating point `3600.5`, expected i64"},
      {"too large period",
       {{"name", "b"}, {"orgId", "o"}, {"retentionPeriod", 9223372036854775808ULL}},
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"no orgId", {{"name", "b"}}, "missing field `orgId`"},
      {"array of four", json::array({"b", "o", 60, nullptr}),
       R"({"description":null,"name":"b","orgId":"o","retentionPeriod":60})"},
      {"array of two", json::array({"b", "o"}),
       "invalid length 2, expected struct CreateBucketRequest with 4 elements"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = utils::from_json_value<CreateBucketRequest>(row.input);
    // Reading the error is valid only on failure, so the conditional picks the side that exists.
    EXPECT_EQ(read ? shown(*read) : read.error().render(), row.expected);
  }
}

TEST(SchemaRecordsTest, UnknownFieldTypesAreShownAsStrings) {
  struct Row {
    const char* name;
    FieldType type;
    const char* written;
  };
  // Unknown shares the written name "String" with FieldType::String, so writing it loses the
  // difference.
  const Row rows[] = {
      {"float", FieldType::Float, R"("Float")"},
      {"integer", FieldType::Integer, R"("Integer")"},
      {"string", FieldType::String, R"("String")"},
      {"boolean", FieldType::Boolean, R"("Boolean")"},
      {"a type none of these", FieldType::Unknown, R"("String")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(utils::to_json_text(FieldInfo{"f", row.type, std::nullopt}),
              std::string(R"({"name":"f","field_type":)") + row.written + R"(,"last_value":null})");
  }
  // What is written reads back as a string; the refusal lists each written name once.
  EXPECT_EQ(utils::from_json_text<FieldInfo>(R"({"name":"f","field_type":"String","last_value":null})")->field_type,
            FieldType::String);
  // "Unknown" is an enumerator but not a name the reader accepts.
  auto refused = utils::from_json_text<FieldInfo>(R"({"name":"f","field_type":"Unknown","last_value":null})");
  ASSERT_FALSE(refused.has_value());
  // The search text runs on into " at", so a further name after `Boolean` would fail the test,
  // while the position that follows is left open.
  EXPECT_NE(refused.error().render().find("expected one of `Float`, `Integer`, `String`, `Boolean` at"),
            std::string::npos)
      << refused.error().render();
}

// One case for the config reader: a label for the trace, the JSON to read and the single string
// that covers success and failure alike.
struct ConfigRow {
  const char* name;
  json input;
  std::string expected;  // the record as a JSON value's text, or the error text
};

TEST(SchemaRecordsTest, RetentionPolicyConfigReadsObjectsAndArraysWithTheReaderTexts) {
  auto shown = [](const RetentionPolicyConfig& c) {
    // The keys are sorted in the dumped text, so the expected rows start with database.
    json value = {{"name", c.name}, {"database", c.database}, {"duration", c.duration}};
    value["shard_duration"] = c.shard_duration ? json(*c.shard_duration) : json();
    value["replica_n"] = c.replica_n ? json(*c.replica_n) : json();
    value["default"] = c.is_default ? json(*c.is_default) : json();
    return value.dump();
  };
  // The reader checks shape and type, not meaning: an empty duration and a replica_n of 0 both
  // pass. replica_n must fit 32 unsigned bits, so 4294967295 is accepted and -1 is refused. With
  // several required fields absent, the error names the first in field order: an object holding
  // only database reports name. Arrays need exactly six places, and too few and too many give
  // different texts.
  const ConfigRow rows[] = {
      {"required fields only",
       {{"name", "p"}, {"database", "db"}, {"duration", "1h"}},
       R"({"database":"db","default":null,"duration":"1h","name":"p","replica_n":null,"shard_duration":null})"},
      {"every field",
       {{"name", "p"},
        {"database", "db"},
        {"duration", "1h"},
        {"shard_duration", "30m"},
        {"replica_n", 4294967295u},
        {"default", true}},
       R"({"database":"db","default":true,"duration":"1h","name":"p","replica_n":4294967295,"shard_duration":"30m"})"},
      {"camelCase keys are skipped",
       {{"name", "p"}, {"database", "db"}, {"duration", "1h"}, {"replicaN", 2}, {"shardDuration", "1h"}},
       R"({"database":"db","default":null,"duration":"1h","name":"p","replica_n":null,"shard_duration":null})"},
      {"nulls are no value",
       {{"name", "p"}, {"database", "db"}, {"duration", ""}, {"replica_n", nullptr}, {"default", nullptr}},
       R"({"database":"db","default":null,"duration":"","name":"p","replica_n":null,"shard_duration":null})"},
      {"replica_n 0",
       {{"name", "p"}, {"database", "db"}, {"duration", "1h"}, {"replica_n", 0}},
       R"({"database":"db","default":null,"duration":"1h","name":"p","replica_n":0,"shard_duration":null})"},
      {"missing database", {{"name", "p"}, {"duration", "1h"}}, "missing field `database`"},
      {"only database", {{"database", "db"}}, "missing field `name`"},
      {"empty object", json::object(), "missing field `name`"},
      {"negative replica_n",
       {{"name", "p"}, {"database", "db"}, {"duration", "1h"}, {"replica_n", -1}},
       "invalid value: integer `-1`, expected u32"},
      {"fractional replica_n",
       {{"name", "p"}, {"database", "db"}, {"duration", "1h"}, {"replica_n", 1.5}},
       "invalid type: floating point `1.5`, expected u32"},
      {"default as text",
       {{"name", "p"}, {"database", "db"}, {"duration", "1h"}, {"default", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
      {"array of six", json::array({"p", "db", "1h", nullptr, nullptr, nullptr}),
       R"({"database":"db","default":null,"duration":"1h","name":"p","replica_n":null,"shard_duration":null})"},
      {"array of three", json::array({"p", "db", "1h"}),
       "invalid length 3, expected struct RetentionPolicyConfig with 6 elements"},
      {"array of seven", json::array({"p", "db", "1h", nullptr, nullptr, nullptr, 1}),
       "invalid length 7, expected fewer elements in array"},
      {"a string", "p", "invalid type: string \"p\", expected struct RetentionPolicyConfig"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = utils::from_json_value<RetentionPolicyConfig>(row.input);
    EXPECT_EQ(read ? shown(*read) : read.error().render(), row.expected);
  }
}

TEST(SchemaRecordsTest, RetentionPolicyConfigRefusesADuplicateKey) {
  // The duplicate has to come as text, because a parsed json object holds one value per key and
  // the second name would be gone before the record reader saw it.
  auto read = utils::from_json_text<RetentionPolicyConfig>(R"({"name":"p","name":"q","database":"d","duration":"1h"})");
  ASSERT_FALSE(read);
  // Only the start is compared, which leaves the rest of the message open.
  EXPECT_TRUE(read.error().render().starts_with("duplicate field `name`")) << read.error().render();
}

}  // namespace
}  // namespace tessaline::database
