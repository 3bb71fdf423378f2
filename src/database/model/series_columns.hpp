#pragma once
// Cells of a series found by the name of their column. Servers add columns to their answers (a
// newer InfluxDB 1.x has two more before "default" in SHOW RETENTION POLICIES), so a reader that
// knows what it wants asks by name and passes over what it does not know.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/model/rows.hpp"

namespace tessaline::database {

//! Where the first column called `name` stands; nothing when the series has none.
inline std::optional<std::size_t> column_index(const std::vector<std::string>& columns, std::string_view name) {
  auto found = std::ranges::find(columns, name);
  if (found == columns.end()) return std::nullopt;
  return static_cast<std::size_t>(found - columns.begin());
}

//! The row's cell in that column; nothing for a missing column or a row too short to reach it.
inline std::optional<CellRef> cell_in(RowRef row, std::optional<std::size_t> column) {
  if (!column || *column >= row.size()) return std::nullopt;
  return row[*column];
}

//! The same, only when the cell is a text.
inline std::optional<std::string_view> text_in(RowRef row, std::optional<std::size_t> column) {
  auto cell = cell_in(row, column);
  if (!cell || !cell->is_text()) return std::nullopt;
  return cell->text();
}

}  // namespace tessaline::database
