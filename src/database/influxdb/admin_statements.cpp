/*
 * Composes InfluxQL texts for administration, listing and table queries; nothing here sends them.
 * Names pass through influxql_identifier and durations through checked_duration before they enter
 * a statement, and a new statement must do the same. The two retention policy builders return an
 * error for a bad duration instead of a partial statement, and table_query_statement gives nothing
 * for an unknown type.
 */
#include "database/influxdb/admin_statements.hpp"

#include <fmt/format.h>

#include "database/influxdb/influxql.hpp"

namespace tessaline::database::influxdb {
namespace {

// Durations stand bare in a statement, where identifier quoting cannot help, so the text is
// checked and then passed on unchanged.
utils::Result<std::string> checked_duration(const std::string& text) {
  if (!is_influxql_duration(text))
    return std::unexpected(
        utils::Error::invalid_input(fmt::format("无效的时长: '{}'", text)).with_key("duration_invalid", {text}));
  return text;
}

//! Without a database no ON: the server takes it from the request (InfluxDB 3 refuses ON).
std::string on_and_from(std::string_view database, const std::optional<std::string>& measurement) {
  // Each part brings its own leading space, so callers append it straight to a keyword: db and cpu
  // give " ON db FROM cpu" with the names quoted, and neither gives an empty string.
  std::string clause = database.empty() ? std::string() : fmt::format(" ON {}", influxql_identifier(database));
  if (measurement) clause += fmt::format(" FROM {}", influxql_identifier(*measurement));
  return clause;
}

}  // namespace

// InfluxQL takes the clauses of a CREATE in this order. Policy rp on db with duration 30d, shard
// duration 1d, no replica_n and is_default true ends in DURATION 30d REPLICATION 1 SHARD DURATION
// 1d DEFAULT.
utils::Result<std::string> create_retention_policy_statement(const RetentionPolicyConfig& config) {
  TESSALINE_ASSIGN_OR_RETURN(auto duration, checked_duration(config.duration));
  std::string statement = fmt::format("CREATE RETENTION POLICY {} ON {} DURATION {}", influxql_identifier(config.name),
                                      influxql_identifier(config.database), duration);
  // Every InfluxDB 1.x requires the clause in a CREATE; one copy is what the server would keep.
  statement += fmt::format(" REPLICATION {}", config.replica_n.value_or(1));
  if (config.shard_duration) {
    TESSALINE_ASSIGN_OR_RETURN(auto shard_duration, checked_duration(*config.shard_duration));
    statement += fmt::format(" SHARD DURATION {}", shard_duration);
  }
  if (config.is_default.value_or(false)) statement += " DEFAULT";
  return statement;
}

// DURATION is written even when only another setting changes, so the caller must then pass the
// current one. Shard duration and replication go in only when set; a fallback of 1 as in the
// CREATE would overwrite the policy's present replication.
utils::Result<std::string> alter_retention_policy_statement(const RetentionPolicyConfig& config) {
  TESSALINE_ASSIGN_OR_RETURN(auto duration, checked_duration(config.duration));
  std::string statement = fmt::format("ALTER RETENTION POLICY {} ON {} DURATION {}", influxql_identifier(config.name),
                                      influxql_identifier(config.database), duration);
  if (config.shard_duration) {
    TESSALINE_ASSIGN_OR_RETURN(auto shard_duration, checked_duration(*config.shard_duration));
    statement += fmt::format(" SHARD DURATION {}", shard_duration);
  }
  if (config.replica_n) statement += fmt::format(" REPLICATION {}", *config.replica_n);
  // False and unset both add nothing: InfluxQL can make a policy the default but has no clause
  // that takes this away.
  if (config.is_default.value_or(false)) statement += " DEFAULT";
  return statement;
}

std::string drop_retention_policy_statement(std::string_view policy, std::string_view database) {
  return fmt::format("DROP RETENTION POLICY {} ON {}", influxql_identifier(policy), influxql_identifier(database));
}

std::string create_database_statement(std::string_view name) {
  return fmt::format("CREATE DATABASE {}", influxql_identifier(name));
}

std::string drop_database_statement(std::string_view name) {
  return fmt::format("DROP DATABASE {}", influxql_identifier(name));
}

// InfluxQL has no ON for this statement, so the request itself must carry the database.
std::string drop_measurement_statement(std::string_view measurement) {
  return fmt::format("DROP MEASUREMENT {}", influxql_identifier(measurement));
}

std::string show_field_keys_statement(std::string_view database, const std::optional<std::string>& measurement) {
  return "SHOW FIELD KEYS" + on_and_from(database, measurement);
}

std::string show_tag_keys_statement(std::string_view database, const std::optional<std::string>& measurement) {
  return "SHOW TAG KEYS" + on_and_from(database, measurement);
}

std::string show_tag_values_statement(std::string_view database, std::string_view tag_key,
                                      const std::optional<std::string>& measurement) {
  return fmt::format("SHOW TAG VALUES{} WITH KEY = {}", on_and_from(database, measurement),
                     influxql_identifier(tag_key));
}

std::string show_all_tag_values_statement(std::string_view tag_key, const std::optional<std::string>& measurement) {
  // The earliest time a point can have: without a range InfluxDB 3 lists the last day's values only.
  return fmt::format("SHOW TAG VALUES{} WITH KEY = {} WHERE time >= '1677-09-21T00:12:43.145224194Z'",
                     on_and_from({}, measurement), influxql_identifier(tag_key));
}

std::string show_measurements_statement(std::string_view database) {
  return fmt::format("SHOW MEASUREMENTS ON {}", influxql_identifier(database));
}

std::string show_retention_policies_statement(std::string_view database) {
  return fmt::format("SHOW RETENTION POLICIES ON {}", influxql_identifier(database));
}

std::string show_series_statement(std::string_view database) {
  return fmt::format("SHOW SERIES ON {}", influxql_identifier(database));
}

// COUNT(*) answers one count per field, of its non-null values, not a single number of rows.
std::string count_statement(std::string_view measurement) {
  return fmt::format("SELECT COUNT(*) FROM {}", influxql_identifier(measurement));
}

std::optional<std::string> table_query_statement(std::string_view query_type, std::string_view measurement,
                                                 std::optional<std::uint32_t> limit) {
  auto table = influxql_identifier(measurement);
  // Newest points first; a limit of 100 ends the text with LIMIT 100. The other types ignore the
  // limit.
  if (query_type == "SELECT") {
    std::string statement = fmt::format("SELECT * FROM {} ORDER BY time DESC", table);
    if (limit) statement += fmt::format(" LIMIT {}", *limit);
    return statement;
  }
  if (query_type == "COUNT") return fmt::format("SELECT COUNT(*) FROM {}", table);
  if (query_type == "FIRST") return fmt::format("SELECT FIRST(*) FROM {}", table);
  if (query_type == "LAST") return fmt::format("SELECT LAST(*) FROM {}", table);
  return std::nullopt;
}

// Sorts and cuts instead of using FIRST(*) or LAST(*), which pick per field and so may mix values
// of different points.
std::string edge_point_statement(std::string_view measurement, bool newest) {
  return fmt::format("SELECT * FROM {} ORDER BY time {} LIMIT 1", influxql_identifier(measurement),
                     newest ? "DESC" : "ASC");
}

// Without ORDER BY InfluxQL answers in ascending time, so this shows the oldest points, unlike the
// SELECT of table_query_statement.
std::string preview_statement(std::string_view measurement, std::int64_t limit) {
  return fmt::format("SELECT * FROM {} LIMIT {}", influxql_identifier(measurement), limit);
}

}  // namespace tessaline::database::influxdb
