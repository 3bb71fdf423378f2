/*
 * Turns the rows of schema answers into field and retention policy records. The `next_*` readers
 * share one pattern: they ask the cursor once where their columns stand, then take rows off its
 * front until one fits. Their only state between calls is that cursor, so a caller repeats the
 * call until it gives nothing, and the rows must outlive the cursor. `column_texts` needs no
 * cursor and walks whole answers.
 */
#include "database/influxdb/influx_rows.hpp"

#include <cctype>

namespace tessaline::database::influxdb {

FieldType parse_field_type_name(std::string_view type_name) {
  // ASCII lower-casing is enough: no other character lower-cases into these names.
  std::string lowered(type_name);
  // `std::tolower` is undefined for negative values, which a plain `char` can hold for non-ASCII
  // bytes, hence the cast.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered == "float" || lowered == "double") return FieldType::Float;
  if (lowered == "int" || lowered == "long" || lowered == "integer") return FieldType::Integer;
  if (lowered == "text" || lowered == "string") return FieldType::String;
  if (lowered == "bool" || lowered == "boolean") return FieldType::Boolean;
  return FieldType::Unknown;
}

std::vector<std::string> column_texts(const std::vector<QueryResultItem>& results, std::string_view column) {
  std::vector<std::string> texts;
  for (const auto& item : results) {
    if (!item.series) continue;
    for (const auto& series : *item.series) {
      // Looked up anew for each series, as each carries its own column list.
      const auto at = column_index(series.columns, column);
      if (!at) continue;
      for (auto row : series.values)
        if (auto text = text_in(row, at)) texts.emplace_back(*text);
    }
  }
  return texts;
}

std::optional<FieldEntry> next_field_from_row(RowCursor& rows) {
  namespace column = influxql_column;
  const auto name_at = rows.column(column::FIELD_KEY, 0), type_at = rows.column(column::FIELD_TYPE, 1);
  while (!rows.empty()) {
    RowRef row = rows.front();
    // Taken off before any test, so a row passed over cannot hold up the loop or come back in the
    // next call.
    rows.pop_front();
    if (!rows.named() && row.size() < 2) continue;
    auto name = text_in(row, name_at);
    if (!name) continue;
    // The fallback text matches no known name, so it parses to `FieldType::Unknown`.
    auto type_name = text_in(row, type_at).value_or("unknown");
    return FieldEntry{std::string(*name), parse_field_type_name(type_name)};
  }
  return std::nullopt;
}

std::optional<FieldInfo> next_field_key_info(RowCursor& rows) {
  namespace column = influxql_column;
  const auto name_at = rows.column(column::FIELD_KEY, 0), type_at = rows.column(column::FIELD_TYPE, 1);
  while (!rows.empty()) {
    RowRef row = rows.front();
    rows.pop_front();
    auto name = text_in(row, name_at);
    if (!name) continue;
    // Unlike `next_field_from_row`, case counts here: "INTEGER" stays Float, where that reader
    // gives Integer. A row without a type is kept too.
    FieldType type = FieldType::Float;
    if (auto type_name = text_in(row, type_at)) {
      if (*type_name == "integer")
        type = FieldType::Integer;
      else if (*type_name == "string")
        type = FieldType::String;
      else if (*type_name == "boolean")
        type = FieldType::Boolean;
    }
    return FieldInfo{std::string(*name), type, std::nullopt};
  }
  return std::nullopt;
}

std::optional<RetentionPolicy> next_retention_policy_row(RowCursor& rows) {
  namespace column = influxql_column;
  const auto name_at = rows.column(column::NAME, 0), duration_at = rows.column(column::DURATION, 1),
             shard_at = rows.column(column::SHARD_GROUP_DURATION, 2), replicas_at = rows.column(column::REPLICA_N, 3),
             default_at = rows.column(column::DEFAULT, 4);
  while (!rows.empty()) {
    RowRef row = rows.front();
    rows.pop_front();
    if (!rows.named() && row.size() < 5) continue;
    auto name = text_in(row, name_at), duration = text_in(row, duration_at), shard = text_in(row, shard_at);
    auto replicas = cell_in(row, replicas_at);
    if (!name || !duration || !shard || !replicas) continue;
    // A count of -1 drops the whole row before the unsigned read below.
    bool non_negative_integer =
        replicas->kind() == CellKind::Unsigned || (replicas->kind() == CellKind::Integer && replicas->integer() >= 0);
    if (!non_negative_integer) continue;
    auto is_default = cell_in(row, default_at);
    // The mask keeps the low 32 bits of the count: 4294967297 would give 1.
    return RetentionPolicy{std::string(*name), std::string(*duration), std::string(*shard),
                           static_cast<std::uint32_t>(replicas->unsigned_integer() & 0xFFFFFFFFu),
                           is_default && is_default->is_boolean() && is_default->boolean()};
  }
  return std::nullopt;
}

}  // namespace tessaline::database::influxdb
