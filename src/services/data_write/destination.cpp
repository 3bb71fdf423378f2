/*
 * Asks the server what the target of an import already holds and gathers the answer as field kinds
 * and tag names. Both lookups take a statement from the client's own statement writer, send it
 * through `ask` and walk the answer with `for_each_named_row`, whose callbacks copy the cells they
 * keep. A failed query is not passed on: the lookup returns what it had gathered up to then, so a
 * caller cannot tell an absent table from a failed query.
 */
#include "services/data_write/destination.hpp"

#include <algorithm>
#include <vector>

#include "utils/logger.hpp"

namespace tessaline::services::data_write {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::services::data_write";

using database::QueryResult;
using database::StatementLanguage;

//! Calls `visit(series name, row, column index of each of `names`)` for every row of every series.
template <class Visit>
void for_each_named_row(const QueryResult& result, std::initializer_list<std::string_view> names, Visit&& visit) {
  for (const auto& item : result.results) {
    if (!item.series) continue;
    for (const auto& series : *item.series) {
      // Positions are looked up anew for each series, as column order may differ between them. A
      // missing name ends the search early, `at` stays shorter than `names`, and the series is
      // skipped.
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
          // A row that is too short, or has a cell that is not text in a wanted column, is dropped
          // whole, so `visit` can index `cells` by the order of `names` without checking.
          if (column >= row.size() || !row[column].is_text()) break;
          cells.push_back(row[column].text());
        }
        if (cells.size() == at.size()) visit(std::string_view(series.name), cells);
      }
    }
  }
}

utils::Result<QueryResult> ask(const database::DatabaseClient& client, const database::KindStatement& statement,
                               std::string_view database) {
  auto answer = client.execute_query(statement.text, database, statement.language);
  if (!answer) TESSALINE_LOG_WARN("读取目标字段类型失败，按数据本身决定类型: {}", answer.error().render());
  return answer;
}

}  // namespace

int influx_generation(const database::DatabaseClient& client) {
  // A client with no language of its own falls back to the IoTDB value and so ends at 0.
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
  const auto statements = client.statements().destination_statements(database, measurement);
  if (!statements) return destination;
  const auto& listed = statements->fields;
  auto fields = ask(client, listed.statement, database);
  if (!fields) return destination;
  for_each_named_row(*fields, {listed.field_column, listed.type_column}, [&](std::string_view, const auto& cells) {
    // A type that `parse_field_kind` does not know leaves its field out, as if the server had not
    // listed it.
    if (auto kind = parse_field_kind(cells[1])) destination.fields.emplace(std::string(cells[0]), *kind);
  });
  const auto& keys = statements->tags;
  auto tags = ask(client, keys.statement, database);
  // The fields found above are kept when only the tag query fails.
  if (!tags) return destination;
  for_each_named_row(*tags, {keys.key_column}, [&](std::string_view, const auto& cells) {
    // Where the listing mixes in underscored columns, they are not taken as tags; elsewhere a
    // leading underscore is part of a real tag name.
    if (!(keys.lists_underscored_columns && cells[0].starts_with('_'))) destination.tags.emplace(cells[0]);
  });
  return destination;
}

FieldKinds lookup_field_kinds(const database::DatabaseClient& client, std::string_view database,
                              const std::set<std::string>& measurements) {
  FieldKinds kinds;
  if (measurements.empty()) return kinds;
  const auto listed = client.statements().field_type_listing(database, measurements);
  if (!listed) return kinds;
  auto fields = ask(client, listed->statement, database);
  if (!fields) return kinds;
  const auto keep = [&](std::string_view table, std::string_view field, std::string_view type) {
    // Keeps out tables the caller did not ask about, should the answer list more.
    if (!measurements.contains(std::string(table))) return;
    if (auto kind = parse_field_kind(type)) kinds[std::string(table)].emplace(std::string(field), *kind);
  };
  // With no table column in the answer, the series name says which table a row belongs to.
  if (listed->table_column.empty())
    for_each_named_row(*fields, {listed->field_column, listed->type_column},
                       [&](std::string_view series, const auto& cells) { keep(series, cells[0], cells[1]); });
  else
    for_each_named_row(*fields, {listed->table_column, listed->field_column, listed->type_column},
                       [&](std::string_view, const auto& cells) { keep(cells[0], cells[1], cells[2]); });
  return kinds;
}

}  // namespace tessaline::services::data_write
