#pragma once
// How the listing commands read names out of a statement's result.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/model/query_result.hpp"

namespace tessaline::commands::database {

enum class SeriesScope {
  First,  //!< only the first series: for statements that answer one
  All,    //!< every series of the first statement: listings across measurements answer one series each
};

//! The text cells at `column` of the rows of the first statement's result, in row order, duplicates
//! kept; rows too short for the column or whose cell is not a string are skipped. A result that
//! carries its rows as one table (`columns` and `data`) is read as one series.
std::vector<std::string> collect_column_texts(const ::tessaline::database::QueryResult& result, std::size_t column,
                                              SeriesScope scope = SeriesScope::First);
//! The same for the column of that name in each series (InfluxQL answers, whose columns a newer
//! server may add to); a series without it gives nothing.
std::vector<std::string> collect_column_texts(const ::tessaline::database::QueryResult& result, std::string_view column,
                                              SeriesScope scope = SeriesScope::First);

//! The column names and rows of the first series of the first statement, or of the one table a
//! result carries in `columns` and `data` (2.x/3.x answers); nothing when there is neither.
struct SeriesView {
  const std::vector<std::string>* columns;
  const ::tessaline::database::Rows* rows;
};
std::optional<SeriesView> first_series(const ::tessaline::database::QueryResult& result);

//! How many rows the first series of the first statement holds (0 without one), whatever their
//! cells; a result carrying one table counts that table's rows.
std::size_t first_series_row_count(const ::tessaline::database::QueryResult& result);

//! A count cell: an integer number, or a text of digits with at most one leading "+"; nothing
//! for any other cell (a fraction, a negative text, null).
std::optional<std::int64_t> count_cell(const ::tessaline::database::CellRef& cell);

//! The counts of the first row of a "SELECT COUNT(*)" answer (every cell but the time column). Each is the
//! number of values of one field; how many points they make is not known from them alone.
std::vector<std::int64_t> field_counts(const ::tessaline::database::QueryResult& result);

//! The points that the counts of "SELECT COUNT(*)" stand for: at least the largest count, and
//! exactly that only when there is one count (points that carry different fields are not told
//! apart by per-field counts), so several counts give an estimate.
struct PointCount {
  std::int64_t points = 0;
  bool estimated = false;
};
PointCount point_count(const ::tessaline::database::QueryResult& counted);

//! The same for an IoTDB result, whose column is found by name (the first of `names` present,
//! compared without letter case), so that a time column in front never shifts it. Without such a
//! column the first column other than "Time" is read.
std::vector<std::string> collect_iotdb_column_texts(const ::tessaline::database::QueryResult& result,
                                                    const std::vector<std::string_view>& names);

//! The names without the server's internal ones (those starting with "_internal"); `removed`
//! receives how many were taken out.
std::vector<std::string> without_internal_databases(std::vector<std::string> names, std::size_t& removed);

//! ["a", "b"]: each name double-quoted with `"`, `\` and control characters escaped.
std::string debug_list(const std::vector<std::string>& names);

}  // namespace tessaline::commands::database
