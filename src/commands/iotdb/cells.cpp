/*
 * Turns result cells into text and finds a result's columns by name. first_table points into the
 * first series of the first result and copies nothing, so the QueryResult must outlive the
 * ResultTable. A column index found through the table is then passed with a row to
 * iotdb_cell_to_string, which answers nullopt for a null cell, keeping it apart from empty text.
 */
#include "commands/iotdb/cells.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "utils/error.hpp"

namespace tessaline::commands::iotdb {
namespace {

//! The shortest text that reads back as `value`: plain from 1e-5 up to 1e16, else with an exponent.
std::string float_text(double value) {
  // Zero lies below the plain range tested further down and would come out as "0e0"; signbit is
  // needed because -0.0 == 0.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const bool negative = scientific.front() == '-';
  if (negative) scientific.remove_prefix(1);
  const auto e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  // Without the point only the significant digits remain: 0.0012 is "1.2e-03" here, which leaves
  // "12".
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  int exponent = 0;
  std::from_chars(scientific.data() + e + 1, scientific.data() + scientific.size(), exponent);
  const double magnitude = std::fabs(value);
  std::string text = negative ? "-" : "";
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    if (exponent >= 0) {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        // The ".0" keeps a whole value recognisable as floating point: 2 becomes "2.0".
        text += digits + std::string(whole - digits.size(), '0') + ".0";
      } else {
        text += digits.substr(0, whole) + "." + digits.substr(whole);
      }
    } else {
      // For 0.0012 the exponent is -3, so two zeros go between the point and "12".
      text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
  } else {
    text += digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    // The exponent is printed as an integer, without padding: 2.5e-07 becomes "2.5e-7".
    text += fmt::format("e{}", exponent);
  }
  return text;
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool same_name(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(left[index]) != lower(right[index])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> iotdb_cell_to_string(::tessaline::database::RowRef row, std::size_t index) {
  if (index >= row.size()) return std::nullopt;
  auto cell = row[index];
  switch (cell.kind()) {
    case ::tessaline::database::CellKind::Null:
      return std::nullopt;
    case ::tessaline::database::CellKind::Boolean:
      return cell.boolean() ? "true" : "false";
    case ::tessaline::database::CellKind::Integer:
      return std::to_string(cell.integer());
    case ::tessaline::database::CellKind::Unsigned:
      return std::to_string(cell.unsigned_integer());
    case ::tessaline::database::CellKind::Float:
      return float_text(cell.number());
    case ::tessaline::database::CellKind::Text:
    case ::tessaline::database::CellKind::Json:
      return std::string(cell.text());
  }
  return std::nullopt;
}

std::optional<std::size_t> ResultTable::column(std::initializer_list<std::string_view> names) const {
  if (!columns) return std::nullopt;
  // The order of the names is their priority: a match for an earlier name wins even if a later
  // name matches a column further left.
  for (auto name : names)
    for (std::size_t index = 0; index < columns->size(); ++index)
      if (same_name((*columns)[index], name)) return index;
  return std::nullopt;
}

std::optional<std::size_t> ResultTable::column_or(std::initializer_list<std::string_view> names,
                                                  std::size_t position) const {
  if (auto found = column(names)) return found;
  // The fallback position is checked against the width too, so an index returned here is within
  // the columns.
  if (columns && position < columns->size()) return position;
  return std::nullopt;
}

ResultTable first_table(const ::tessaline::database::QueryResult& result) {
  if (result.results.empty() || !result.results[0].series || result.results[0].series->empty()) return {};
  const auto& series = result.results[0].series->front();
  // Both pointers are set together, so a caller that found a column may dereference rows, though
  // there may be no row in it.
  return ResultTable{.columns = &series.columns, .rows = &series.values};
}

}  // namespace tessaline::commands::iotdb
