#include "services/data_write/destination.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "database/statement_readers.hpp"
#include "utils/logger.hpp"

namespace tessaline::services::data_write {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::services::data_write";

using database::QueryResult;
using database::StatementLanguage;

std::string flux_string(std::string_view text) {
  return database::statement_reader(StatementLanguage::Flux).literal(text);
}

//! Calls `visit(series name, row, column index of each of `names`)` for every row of every series.
template <class Visit>
void for_each_named_row(const QueryResult& result, std::initializer_list<std::string_view> names, Visit&& visit) {
  for (const auto& item : result.results) {
    if (!item.series) continue;
    for (const auto& series : *item.series) {
      std::vector<std::size_t> at;
      for (auto name : names) {
        auto found = std::find(series.columns.begin(), series.columns.end(), name);
        if (found == series.columns.end()) break;
        at.push_back(static_cast<std::size_t>(found - series.columns.begin()));
      }
      if (at.size() != names.size()) continue;
      for (auto row : series.values) {
        std::vector<std::string_view> cells;
        for (auto column : at) {
          if (column >= row.size() || !row[column].is_text()) break;
          cells.push_back(row[column].text());
        }
        if (cells.size() == at.size()) visit(std::string_view(series.name), cells);
      }
    }
  }
}

//! The earliest time a 2.x range takes: one nanosecond clear of the 64-bit range's end.
constexpr std::string_view ALL_TIME = "time(v: -9223372036854775806)";

//! Flux that gives one row per field of the chosen measurements: its measurement, its name and the
//! type of its last value (a bucket's fields are typed per series; the last value says which).
std::string flux_field_kinds(std::string_view bucket, std::string_view filter) {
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

std::string flux_measurement_filter(const std::set<std::string>& measurements) {
  std::string filter;
  for (const auto& name : measurements) {
    if (!filter.empty()) filter += " or ";
    filter += "r._measurement == " + flux_string(name);
  }
  return filter;
}

utils::Result<QueryResult> ask(const database::DatabaseClient& client, const std::string& statement,
                               std::string_view database, database::StatementLanguage language) {
  auto answer = client.execute_query(statement, database, language);
  if (!answer) TESSALINE_LOG_WARN("读取目标字段类型失败，按数据本身决定类型: {}", answer.error().render());
  return answer;
}

}  // namespace

int influx_generation(const database::DatabaseClient& client) {
  switch (client.own_language().value_or(StatementLanguage::IoTDBSql)) {
    case StatementLanguage::InfluxQL:
      return 1;
    case StatementLanguage::Flux:
      return 2;
    case StatementLanguage::SQL:
      return 3;
    case StatementLanguage::IoTDBSql:
      break;
  }
  return 0;
}

Destination lookup_destination(const database::DatabaseClient& client, std::string_view database,
                               std::string_view measurement) {
  Destination destination;
  const int generation = influx_generation(client);
  if (generation == 1) {
    const auto from = database::statement_reader(StatementLanguage::InfluxQL).identifier(measurement);
    auto fields = ask(client, "SHOW FIELD KEYS FROM " + from, database, database::StatementLanguage::InfluxQL);
    if (!fields) return destination;
    for_each_named_row(*fields, {"fieldKey", "fieldType"}, [&](std::string_view, const auto& cells) {
      if (auto kind = parse_field_kind(cells[1])) destination.fields.emplace(std::string(cells[0]), *kind);
    });
    auto tags = ask(client, "SHOW TAG KEYS FROM " + from, database, database::StatementLanguage::InfluxQL);
    if (!tags) return destination;
    for_each_named_row(*tags, {"tagKey"},
                       [&](std::string_view, const auto& cells) { destination.tags.emplace(cells[0]); });
  } else if (generation == 2) {
    const std::set<std::string> names{std::string(measurement)};
    auto fields = ask(client, flux_field_kinds(database, flux_measurement_filter(names)), database,
                      database::StatementLanguage::Flux);
    if (!fields) return destination;
    for_each_named_row(*fields, {"_field", "kind"}, [&](std::string_view, const auto& cells) {
      if (auto kind = parse_field_kind(cells[1])) destination.fields.emplace(std::string(cells[0]), *kind);
    });
    auto tags = ask(client,
                    fmt::format("import \"influxdata/influxdb/schema\"\nschema.measurementTagKeys(bucket: {}, "
                                "measurement: {}, start: {})",
                                flux_string(database), flux_string(measurement), ALL_TIME),
                    database, database::StatementLanguage::Flux);
    if (!tags) return destination;
    for_each_named_row(*tags, {"_value"}, [&](std::string_view, const auto& cells) {
      if (!cells[0].starts_with('_')) destination.tags.emplace(cells[0]);
    });
  }
  return destination;
}

FieldKinds lookup_field_kinds(const database::DatabaseClient& client, std::string_view database,
                              const std::set<std::string>& measurements) {
  FieldKinds kinds;
  if (measurements.empty()) return kinds;
  const int generation = influx_generation(client);
  if (generation == 1) {
    auto fields = ask(client, "SHOW FIELD KEYS", database, database::StatementLanguage::InfluxQL);
    if (!fields) return kinds;
    for_each_named_row(*fields, {"fieldKey", "fieldType"}, [&](std::string_view series, const auto& cells) {
      if (!measurements.contains(std::string(series))) return;
      if (auto kind = parse_field_kind(cells[1])) kinds[std::string(series)].emplace(std::string(cells[0]), *kind);
    });
  } else if (generation == 2 && measurements.size() <= MAX_LOOKED_UP_MEASUREMENTS) {
    auto fields = ask(client, flux_field_kinds(database, flux_measurement_filter(measurements)), database,
                      database::StatementLanguage::Flux);
    if (!fields) return kinds;
    for_each_named_row(*fields, {"_measurement", "_field", "kind"}, [&](std::string_view, const auto& cells) {
      if (auto kind = parse_field_kind(cells[2])) kinds[std::string(cells[0])].emplace(std::string(cells[1]), *kind);
    });
  }
  return kinds;
}

}  // namespace tessaline::services::data_write
