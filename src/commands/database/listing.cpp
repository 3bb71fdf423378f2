/*
 * Reduces query results to plain text lists, counts and log text. A result holds either statements
 * with series or one flat table, and for_each_series and first_series hide that difference,
 * reading only the first statement. The text collectors build on the former; point_count goes
 * through field_counts and count_cell on the latter. A SeriesView points into the result it came
 * from, so that result must outlive it.
 */
#include "commands/database/listing.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "database/model/series_columns.hpp"
#include "utils/quoted_path.hpp"

namespace tessaline::commands::database {
namespace {

using ::tessaline::database::CellKind;
using ::tessaline::database::CellRef;
using ::tessaline::database::QueryResult;
using ::tessaline::database::Rows;
using ::tessaline::database::Series;

//! Calls `visit(columns, rows)` for the series of the first statement in scope.
template <class Visit>
void for_each_series(const QueryResult& result, SeriesScope scope, Visit&& visit) {
  // Once there are statements the flat table is not consulted, even if the first statement has no
  // series.
  if (!result.results.empty()) {
    const auto& series = result.results.front().series;
    if (!series) return;
    for (const Series& one : *series) {
      visit(one.columns, one.values);
      if (scope == SeriesScope::First) return;
    }
    return;
  }
  // The fallback column list is a temporary that ends with this call, so a visitor must not keep a
  // reference to it.
  if (const Rows* rows = result.data.rows()) visit(result.columns.value_or(std::vector<std::string>{}), *rows);
}

bool same_letters(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// Short rows and non-text cells are skipped, so a text's position in the list need not match its
// row number.
void append_texts(const Rows& rows, std::size_t column, std::vector<std::string>& texts) {
  for (auto row : rows)
    if (row.size() > column && row[column].is_text()) texts.emplace_back(row[column].text());
}

}  // namespace

std::optional<SeriesView> first_series(const QueryResult& result) {
  // Static because the returned view keeps a pointer to it.
  static const std::vector<std::string> NO_COLUMNS;
  if (!result.results.empty()) {
    const auto& series = result.results.front().series;
    if (!series || series->empty()) return std::nullopt;
    return SeriesView{&series->front().columns, &series->front().values};
  }
  if (const Rows* rows = result.data.rows()) return SeriesView{result.columns ? &*result.columns : &NO_COLUMNS, rows};
  return std::nullopt;
}

std::size_t first_series_row_count(const QueryResult& result) {
  auto series = first_series(result);
  return series ? series->rows->size() : 0;
}

std::optional<std::int64_t> count_cell(const CellRef& cell) {
  if (cell.kind() == CellKind::Integer) return cell.integer();
  // Values above the signed maximum would not fit: 9223372036854775807 passes, one more gives no
  // count.
  if (cell.kind() == CellKind::Unsigned) {
    if (cell.unsigned_integer() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return cell.integer();
  }
  if (!cell.is_text()) return std::nullopt;
  std::string_view text = cell.text();
  // from_chars accepts no leading plus, so one is removed: "+42" gives 42, while "-5" and "1.0"
  // fail the digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::int64_t> field_counts(const QueryResult& result) {
  std::vector<std::int64_t> counts;
  auto series = first_series(result);
  if (!series || series->rows->empty()) return counts;
  auto row = series->rows->front();
  for (std::size_t column = 0; column < row.size(); ++column) {
    // The time column may hold an integer and would pass for a count. The bounds check covers rows
    // wider than the column list.
    if (column < series->columns->size() && same_letters((*series->columns)[column], "time")) continue;
    if (auto count = count_cell(row[column])) counts.push_back(*count);
  }
  return counts;
}

std::vector<std::string> collect_column_texts(const QueryResult& result, std::size_t column, SeriesScope scope) {
  std::vector<std::string> texts;
  for_each_series(result, scope,
                  [&](const std::vector<std::string>&, const Rows& rows) { append_texts(rows, column, texts); });
  return texts;
}

std::vector<std::string> collect_column_texts(const QueryResult& result, std::string_view column, SeriesScope scope) {
  std::vector<std::string> texts;
  for_each_series(result, scope, [&](const std::vector<std::string>& columns, const Rows& rows) {
    // Looked up per series, since column order may differ; a series without the column adds
    // nothing.
    if (auto at = ::tessaline::database::column_index(columns, column)) append_texts(rows, *at, texts);
  });
  return texts;
}

std::vector<std::string> collect_iotdb_column_texts(const QueryResult& result,
                                                    const std::vector<std::string_view>& names) {
  std::vector<std::string> texts;
  for_each_series(result, SeriesScope::All, [&](const std::vector<std::string>& columns, const Rows& rows) {
    std::optional<std::size_t> column;
    // Earlier names take priority over column position: names {b, a} on columns [a, b] choose b.
    for (std::string_view name : names) {
      auto found = std::ranges::find_if(columns, [&](const std::string& c) { return same_letters(c, name); });
      if (found != columns.end()) {
        column = static_cast<std::size_t>(found - columns.begin());
        break;
      }
    }
    if (!column) {
      // If every column is "Time", the index lands one past the last name; with no names at all it
      // is 0, so the first cell of each row is read.
      auto first = std::ranges::find_if(columns, [](const std::string& c) { return c != "Time"; });
      column = static_cast<std::size_t>(first - columns.begin());
    }
    append_texts(rows, *column, texts);
  });
  return texts;
}

PointCount point_count(const QueryResult& counted) {
  auto counts = field_counts(counted);
  if (counts.empty()) return PointCount{};
  // Points may lack some fields, so the largest count is only a lower bound: one point with just a
  // and another with just b count 1 and 1, yet there are two.
  return PointCount{.points = *std::ranges::max_element(counts), .estimated = counts.size() > 1};
}

std::vector<std::string> without_internal_databases(std::vector<std::string> names, std::size_t& removed) {
  auto before = names.size();
  // Matches by prefix, so a name such as "_internal_x" goes too.
  std::erase_if(names, [](const std::string& name) { return name.starts_with("_internal"); });
  removed = before - names.size();
  return names;
}

std::string debug_list(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (index > 0) text += ", ";
    text += utils::quoted_text(names[index]);
  }
  text.push_back(']');
  return text;
}

}  // namespace tessaline::commands::database
