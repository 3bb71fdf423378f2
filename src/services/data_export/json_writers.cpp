/*
 * Turns an answer into pretty JSON in two forms, both built up in a string that goes to the part
 * file whenever it reaches BUFFER_BYTES. The array of rows depends on the final header, so its
 * rows are spooled first and laid out once the answer has ended. The whole-result form needs no
 * shared header and writes each series as its pieces come, leaving arrays and objects open for the
 * next series or `finish` to close. In both, `finish` writes the last held text before it commits
 * the file.
 */
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "database/model/json_writer.hpp"
#include "services/data_export/file_series_writer.hpp"

namespace tessaline::services::data_export {

namespace fs = std::filesystem;

using namespace detail;

namespace {

//! The JSON text held so far written to the file and let go.
utils::Status write_held(ExportFile& file, std::string& text) {
  // On failure the text is kept and the export ends with the file's own error text.
  if (!file.write(text)) return std::unexpected(fail("写入文件失败", "export_write_failed", file.error()));
  text.clear();
  return {};
}

// The constructor opens the outer array and `finish` closes it, so an answer without rows still
// gives a valid, empty array. The header is ignored because names are not written; only the
// placement decides where values stand.
class JsonRowsFormat final : public FlatFormat {
 public:
  explicit JsonRowsFormat(ExportFile file) : file_(std::move(file)), writer_(text_, 2) { writer_.begin_array(); }
  utils::Status header(const std::vector<std::string>&) override { return {}; }
  utils::Status row(const FlatPlacement& placement, database::RowRef row, std::size_t columns) override {
    writer_.begin_array();
    // A place without a value becomes null, so later values stay under their columns. With `fit`
    // false, a row laid out as it is keeps every cell: three cells under two columns give three
    // values.
    for_each_flat_cell(
        placement, row, columns, false, [&](const std::string& text) { writer_.string(text); },
        [&](const database::CellRef& cell) { writer_.cell(cell); }, [&] { writer_.null(); });
    writer_.end_array();
    if (text_.size() >= BUFFER_BYTES) return written();
    return {};
  }
  utils::Result<std::uint64_t> finish() override {
    writer_.end_array();
    TESSALINE_RETURN_IF_ERROR(written());
    return file_.commit();
  }

 private:
  utils::Status written() { return write_held(file_, text_); }
  ExportFile file_;
  std::string text_;
  // Writes into `text_`, so it must be declared after it; the constructor already opens the array
  // through it.
  database::JsonWriter writer_;
};

//! The pretty JSON of the whole result, each series written as its rows come.
class ResultJsonWriter final : public FileSeriesWriter {
 public:
  ResultJsonWriter(ExportFile file, const ExportControl& control)
      : FileSeriesWriter(std::move(file), control), writer_(text_, 2) {}

  utils::Status rows(const database::Series& piece, std::size_t series) override {
    // A piece with the current number only adds to the open "values" array. For pieces numbered 0,
    // 0, 1 the first opens series 0, the second appends, and the third closes series 0 and opens
    // series 1.
    if (!current_ || *current_ != series) {
      if (!current_) {
        writer_.begin_object();
        writer_.key("results");
        writer_.begin_array();
        writer_.begin_object();
        writer_.key("series");
        writer_.begin_array();
      } else {
        end_series();
      }
      current_ = series;
      // Kept because "tags" is written after the values, when this piece may be long gone.
      tags_ = piece.tags;
      writer_.begin_object();
      writer_.key("name");
      writer_.string(piece.name);
      writer_.key("columns");
      writer_.begin_array();
      for (const auto& column : piece.columns) writer_.string(column);
      writer_.end_array();
      writer_.key("values");
      writer_.begin_array();
    }
    for (database::RowRef row : piece.values) {
      writer_.begin_array();
      for (auto cell : row) writer_.cell(cell);
      writer_.end_array();
      if (text_.size() >= BUFFER_BYTES) TESSALINE_RETURN_IF_ERROR(written());
      TESSALINE_RETURN_IF_ERROR(counted());
    }
    return {};
  }

  utils::Result<std::uint64_t> finish(const database::QueryResult& result) override {
    // Closes the last series and the "series" array, but leaves the result item open for its
    // "error" below.
    if (current_) {
      end_series();
      writer_.end_array();
    } else {
      writer_.begin_object();
      writer_.key("results");
      writer_.begin_array();
      if (!result.results.empty()) {
        writer_.begin_object();
        writer_.key("series");
        // No series came: an empty list stays [] and an absent one stays null.
        if (result.results.front().series) {
          writer_.begin_array();
          writer_.end_array();
        } else {
          writer_.null();
        }
      }
    }
    if (!result.results.empty()) {
      const auto& error = result.results.front().error;
      writer_.key("error");
      error ? writer_.string(*error) : writer_.null();
      writer_.end_object();
    }
    writer_.end_array();
    writer_.key("executionTime");
    result.execution_time ? writer_.unsigned_integer(*result.execution_time) : writer_.null();
    writer_.key("rowCount");
    // The rows actually written, not a count taken from `result`.
    writer_.unsigned_integer(rows_written_);
    writer_.key("error");
    result.error ? writer_.string(*result.error) : writer_.null();
    // Unlike the fields above, which become null, this key is left out when absent.
    if (result.columns) {
      writer_.key("columns");
      writer_.begin_array();
      for (const auto& column : *result.columns) writer_.string(column);
      writer_.end_array();
    }
    writer_.end_object();
    // Must come before `committed`, which looks for a cancel one last time and then renames the
    // file as it stands.
    TESSALINE_RETURN_IF_ERROR(written());
    return committed();
  }

 private:
  // Expects the "values" array to be open. Absent tags give null, while a present but empty map
  // gives {}.
  void end_series() {
    writer_.end_array();
    writer_.key("tags");
    if (tags_) {
      writer_.begin_object();
      for (const auto& [key, value] : *tags_) {
        writer_.key(key);
        writer_.string(value);
      }
      writer_.end_object();
    } else {
      writer_.null();
    }
    writer_.end_object();
  }
  utils::Status written() { return write_held(file_, text_); }

  std::optional<std::size_t> current_;
  std::optional<std::map<std::string, std::string>> tags_;
  std::string text_;
  database::JsonWriter writer_;
};

}  // namespace

// The part file is created before any row is taken in, so an unusable target fails at once. The
// format owns that file, and `control` goes to the spooling writer because the format does not
// look at it.
utils::Result<std::unique_ptr<SeriesWriter>> open_json_rows(const fs::path& target, const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  return open_spooled(target, std::make_unique<JsonRowsFormat>(std::move(*file)), control);
}

utils::Result<std::unique_ptr<SeriesWriter>> open_result_json(const fs::path& target, const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  return std::make_unique<ResultJsonWriter>(std::move(*file), control);
}

}  // namespace tessaline::services::data_export
