#include "database/influxdb/influx_rows.hpp"

#include <cctype>

namespace tessaline::database::influxdb {

FieldType parse_field_type_name(std::string_view type_name) {
  // ASCII lower-casing is enough: no other character lower-cases into these names.
  std::string lowered(type_name);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered == "float" || lowered == "double") return FieldType::Float;
  if (lowered == "int" || lowered == "long" || lowered == "integer") return FieldType::Integer;
  if (lowered == "text" || lowered == "string") return FieldType::String;
  if (lowered == "bool" || lowered == "boolean") return FieldType::Boolean;
  return FieldType::Unknown;
}

std::optional<FieldEntry> next_field_from_row(RowCursor& rows) {
  while (!rows.empty()) {
    RowRef row = rows.front();
    rows.pop_front();
    if (row.size() < 2 || !row[0].is_text()) continue;
    auto type_name = row[1].is_text() ? row[1].text() : std::string_view("unknown");
    return FieldEntry{std::string(row[0].text()), parse_field_type_name(type_name)};
  }
  return std::nullopt;
}

std::optional<FieldInfo> next_field_key_info(RowCursor& rows) {
  while (!rows.empty()) {
    RowRef row = rows.front();
    rows.pop_front();
    if (row.empty() || !row[0].is_text()) continue;
    FieldType type = FieldType::Float;
    if (row.size() > 1 && row[1].is_text()) {
      const auto name = row[1].text();
      if (name == "integer")
        type = FieldType::Integer;
      else if (name == "string")
        type = FieldType::String;
      else if (name == "boolean")
        type = FieldType::Boolean;
    }
    return FieldInfo{std::string(row[0].text()), type, std::nullopt};
  }
  return std::nullopt;
}

std::optional<RetentionPolicy> next_retention_policy_row(RowCursor& rows) {
  while (!rows.empty()) {
    RowRef row = rows.front();
    rows.pop_front();
    if (row.size() < 5 || !row[0].is_text() || !row[1].is_text() || !row[2].is_text()) continue;
    const CellRef replicas = row[3];
    bool non_negative_integer =
        replicas.kind() == CellKind::Unsigned || (replicas.kind() == CellKind::Integer && replicas.integer() >= 0);
    if (!non_negative_integer) continue;
    return RetentionPolicy{std::string(row[0].text()), std::string(row[1].text()), std::string(row[2].text()),
                           static_cast<std::uint32_t>(replicas.unsigned_integer() & 0xFFFFFFFFu),
                           row[4].is_boolean() && row[4].boolean()};
  }
  return std::nullopt;
}

}  // namespace tessaline::database::influxdb
