/*
 * Turns query result pieces into a script of INSERT statements, one per row. The first piece of a
 * series builds the statement's opening and the quoted tag values; each row then copies both, adds
 * its cells and goes to the export file. That cached text is rebuilt only when the series index
 * changes, and finishing commits the file.
 */
#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "database/model/json_writer.hpp"
#include "services/data_export/file_series_writer.hpp"

namespace tessaline::services::data_export {

namespace fs = std::filesystem;

using namespace detail;

namespace {

void append_sql_literal(std::string& out, std::string_view text) {
  out.push_back('\'');
  for (char c : text) {
    // A quote inside the text is doubled so that it doesn't end the literal: O'Brien becomes
    // 'O''Brien'.
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

void append_sql_value(std::string& out, const database::CellRef& cell) {
  switch (cell.kind()) {
    case database::CellKind::Null:
      out.append("NULL");
      return;
    case database::CellKind::Boolean:
      out.append(cell.boolean() ? "TRUE" : "FALSE");
      return;
    case database::CellKind::Text:
    case database::CellKind::Json:
      append_sql_literal(out, cell.text());
      return;
    default: {
      // The number formatter may add nothing for a cell; comparing the length before and after
      // detects that, and NULL keeps the value list complete.
      const auto mark = out.size();
      append_number(out, cell);
      if (out.size() == mark) out.append("NULL");
    }
  }
}

//! One INSERT per row into the table of its series' name, its tag values first.
class SqlWriter final : public FileSeriesWriter {
 public:
  SqlWriter(ExportFile file, const ExportControl& control) : FileSeriesWriter(std::move(file), control) {}

  utils::Status rows(const database::Series& piece, std::size_t series) override {
    // Later pieces of the same series reuse the column list and width taken from its first piece.
    if (!current_ || *current_ != series) {
      current_ = series;
      width_ = piece.columns.size();
      tag_values_.clear();
      prefix_ = "INSERT INTO " + sql_identifier(piece.name.empty() ? "measurement" : piece.name) + " (";
      bool first = true;
      if (piece.tags)
        for (const auto& [key, value] : *piece.tags) {
          // A tag of a column's name is that column.
          if (std::ranges::find(piece.columns, key) != piece.columns.end()) continue;
          if (!std::exchange(first, false)) prefix_.append(", ");
          prefix_.append(sql_identifier(key));
          // Testing for emptiness works as a separator check because even an empty tag value is
          // stored as two quotes.
          if (!tag_values_.empty()) tag_values_.append(", ");
          append_sql_literal(tag_values_, value);
        }
      for (const auto& column : piece.columns) {
        if (!std::exchange(first, false)) prefix_.append(", ");
        prefix_.append(sql_identifier(column));
      }
      prefix_.append(") VALUES (");
    }
    for (database::RowRef row : piece.values) {
      line_ = prefix_;
      line_.append(tag_values_);
      // Each row gives exactly width_ values to match the column list: with three columns, a row
      // of two cells ends in NULL, and cells past the third are left out.
      for (std::size_t i = 0; i < width_; ++i) {
        if (i > 0 || !tag_values_.empty()) line_.append(", ");
        if (i < row.size())
          append_sql_value(line_, row[i]);
        else
          line_.append("NULL");
      }
      line_.append(");\n");
      if (!file_.write(line_)) return std::unexpected(fail("写入 SQL 语句失败", "export_sql_failed", file_.error()));
      TESSALINE_RETURN_IF_ERROR(counted());
    }
    return {};
  }

  utils::Result<std::uint64_t> finish(const database::QueryResult&) override { return committed(); }

 private:
  std::optional<std::size_t> current_;
  std::size_t width_ = 0;
  std::string prefix_, tag_values_, line_;
};

}  // namespace

utils::Result<std::unique_ptr<SeriesWriter>> open_sql(const fs::path& target, const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  return std::make_unique<SqlWriter>(std::move(*file), control);
}

}  // namespace tessaline::services::data_export
