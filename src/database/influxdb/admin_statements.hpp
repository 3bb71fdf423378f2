#pragma once
// The InfluxQL statements of the schema explorer's administration and listing commands. Every name
// goes through the one identifier quoting; durations must be InfluxQL duration literals, so that no
// text from outside can end a statement and start another.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/model/schema.hpp"
#include "utils/error.hpp"

namespace tessaline::database::influxdb {

//! CREATE RETENTION POLICY ... DURATION d REPLICATION n [SHARD DURATION s] [DEFAULT]; n is 1 when
//! the configuration names none.
utils::Result<std::string> create_retention_policy_statement(const RetentionPolicyConfig& config);
//! ALTER RETENTION POLICY ... DURATION d [SHARD DURATION s] [REPLICATION n] [DEFAULT].
utils::Result<std::string> alter_retention_policy_statement(const RetentionPolicyConfig& config);
std::string drop_retention_policy_statement(std::string_view policy, std::string_view database);

std::string create_database_statement(std::string_view name);
std::string drop_database_statement(std::string_view name);
std::string drop_measurement_statement(std::string_view measurement);

//! Without a measurement the server answers one series per measurement.
std::string show_field_keys_statement(std::string_view database, const std::optional<std::string>& measurement);
std::string show_tag_keys_statement(std::string_view database, const std::optional<std::string>& measurement);
//! The values of a tag key over all time, without ON (the database goes with the request).
std::string show_all_tag_values_statement(std::string_view tag_key, const std::optional<std::string>& measurement);
std::string show_tag_values_statement(std::string_view database, std::string_view tag_key,
                                      const std::optional<std::string>& measurement);

std::string show_measurements_statement(std::string_view database);
std::string show_retention_policies_statement(std::string_view database);
std::string show_series_statement(std::string_view database);
std::string count_statement(std::string_view measurement);

//! The canned queries of a table view by type ("SELECT", "COUNT", "FIRST", "LAST", exact case);
//! nothing for any other type.
std::optional<std::string> table_query_statement(std::string_view query_type, std::string_view measurement,
                                                 std::optional<std::uint32_t> limit);
//! The oldest (or newest) point of a measurement with its real time.
std::string edge_point_statement(std::string_view measurement, bool newest);
std::string preview_statement(std::string_view measurement, std::int64_t limit);

}  // namespace tessaline::database::influxdb
