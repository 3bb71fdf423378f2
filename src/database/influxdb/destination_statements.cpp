/*
 * Builds the statements that ask a server which field types and tag keys it already holds,
 * together with the names of the answer columns to read them from. Nothing is sent here: the
 * caller gets text, language and column names, chosen by the server's generation. The 1.x road
 * uses InfluxQL SHOW statements and the 2.x road uses Flux, where one measurement and several
 * share the same field query. An empty optional means there is nothing to ask.
 */
#include "database/influxdb/destination_statements.hpp"

#include <fmt/format.h>

#include "database/influxdb/flux.hpp"
#include "database/influxdb/influxql.hpp"

namespace tessaline::database::influxdb {
namespace {

//! The earliest time a 2.x range takes: one nanosecond clear of the 64-bit range's end.
constexpr std::string_view ALL_TIME = "time(v: -9223372036854775806)";

KindStatement influxql(std::string text) {
  return KindStatement{.text = std::move(text), .language = StatementLanguage::InfluxQL};
}
KindStatement flux(std::string text) {
  return KindStatement{.text = std::move(text), .language = StatementLanguage::Flux};
}

//! Flux that gives one row per field of the chosen measurements: its measurement, its name and the
//! type of its last value (a bucket's fields are typed per series; the last value says which).
std::string flux_field_kinds(std::string_view bucket, std::string_view filter) {
  // last() gives a row per series, so a field stored under many tag sets comes back many times;
  // group() merges the tables and unique() keeps one row per key. The line break inside the key
  // keeps measurement "a" with field "bc" apart from "ab" with "c". If series of one field differ
  // in type, only one of the types is kept. Doubled braces are literal braces to fmt, and each
  // single pair takes an argument.
  return fmt::format(
      "import \"types\"\n"
      "from(bucket: {}) |> range(start: {}) |> filter(fn: (r) => {}) |> last()\n"
      "  |> map(fn: (r) => ({{_measurement: r._measurement, _field: r._field, key: r._measurement + \"\\n\" + "
      "r._field,\n"
      "    kind:\n"
      "      if types.isType(v: r._value, type: \"int\") then \"integer\"\n"
      "      else if types.isType(v: r._value, type: \"uint\") then \"unsigned\"\n"
      "      else if types.isType(v: r._value, type: \"float\") then \"float\"\n"
      "      else if types.isType(v: r._value, type: \"bool\") then \"boolean\" else \"string\"}}))\n"
      "  |> group() |> unique(column: \"key\")",
      flux_string(bucket), ALL_TIME, filter);
}

// Joins one comparison per name with "or": two names give two comparisons and a single "or". Names
// pass through flux_string because they become part of the Flux text.
std::string flux_measurement_filter(const std::set<std::string>& measurements) {
  std::string filter;
  for (const auto& name : measurements) {
    if (!filter.empty()) filter += " or ";
    filter += "r._measurement == " + flux_string(name);
  }
  return filter;
}

}  // namespace

std::optional<DestinationStatements> destination_statements(int generation, std::string_view database,
                                                            std::string_view measurement) {
  // The 1.x text never mentions the database, so that argument goes unused in this branch.
  if (generation == 1) {
    const auto from = influxql_identifier(measurement);
    return DestinationStatements{.fields = {.statement = influxql("SHOW FIELD KEYS FROM " + from),
                                            .field_column = "fieldKey",
                                            .type_column = "fieldType"},
                                 .tags = {.statement = influxql("SHOW TAG KEYS FROM " + from), .key_column = "tagKey"}};
  }
  // The tag key answer also lists system columns such as _start and _measurement, which are not
  // tags; lists_underscored_columns marks that.
  if (generation == 2) {
    const std::set<std::string> names{std::string(measurement)};
    return DestinationStatements{
        .fields = {.statement = flux(flux_field_kinds(database, flux_measurement_filter(names))),
                   .field_column = "_field",
                   .type_column = "kind"},
        .tags = {.statement = flux(fmt::format("import \"influxdata/influxdb/schema\"\n"
                                               "schema.measurementTagKeys(bucket: {}, measurement: {}, start: {})",
                                               flux_string(database), flux_string(measurement), ALL_TIME)),
                 .key_column = "_value",
                 .lists_underscored_columns = true}};
  }
  return std::nullopt;
}

std::optional<FieldTypeListing> field_type_listing(int generation, std::string_view database,
                                                   const std::set<std::string>& measurements) {
  // Without a FROM clause the statement covers the whole database, so the measurements argument is
  // not read and no table_column is set.
  if (generation == 1)
    return FieldTypeListing{
        .statement = influxql("SHOW FIELD KEYS"), .field_column = "fieldKey", .type_column = "fieldType"};
  // The limit is inclusive: 100 names still make a statement, 101 give an empty optional.
  if (generation == 2 && measurements.size() <= MAX_FILTERED_MEASUREMENTS)
    return FieldTypeListing{.statement = flux(flux_field_kinds(database, flux_measurement_filter(measurements))),
                            .field_column = "_field",
                            .type_column = "kind",
                            .table_column = "_measurement"};
  return std::nullopt;
}

// The text names no database, so the request that carries it has to select "_internal".
KindStatement internal_database_check() { return influxql("SHOW MEASUREMENTS"); }

}  // namespace tessaline::database::influxdb
