/*
 * Reads CSV as an import source in two passes. In the first, the text is cut into pieces of whole
 * records, each piece is surveyed and the surveys are merged, and settle then gives each column
 * one kind. After rewind the text is cut again and convert writes the rows with those kinds, which
 * is why they survive rewind although the header is read anew. With column mappings, MappedColumns
 * settles the kinds and writes the rows instead. survey and convert are const and return their
 * results, so what the pieces share changes only in merge and settle.
 */
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "services/data_write/mapped_columns.hpp"
#include "services/data_write/text_sources.hpp"

namespace tessaline::services::data_write {

using utils::Error;
using utils::Result;
using utils::Status;

namespace {

// What one piece showed. A shape marks the filled columns other than time ones, kept with a line
// that had it, because whether a row has a field is known only once settle has told tags from
// fields.
struct CsvSurvey final : PieceSurvey {
  std::vector<Observed> columns;
  std::map<std::vector<bool>, std::uint64_t> shapes;
};

class CsvSource final : public ImportSource {
 public:
  CsvSource(std::unique_ptr<TextReader> reader, SourceOptions options)
      : reader_(std::move(reader)), options_(std::move(options)) {
    mapped_.mappings = options_.mappings;
  }

  std::optional<std::string> measurement() const override { return options_.measurement; }
  void use_destination(Destination destination) override {
    destination_ = std::move(destination);
    // settle reads `destination_` without mappings and `mapped_` with them, so both are set, and
    // this must come before settle.
    mapped_.destination = destination_;
  }

  Status rewind() override {
    TESSALINE_RETURN_IF_ERROR(reader_->rewind());
    // Makes next_piece read the header again. `observed_`, `shapes_` and the settled kinds stay,
    // since convert needs the kinds.
    started_ = false;
    timeless_.reset();
    return {};
  }

  Result<std::optional<Piece>> next_piece() override {
    if (!started_) TESSALINE_RETURN_IF_ERROR(read_header());
    // Taken before cutting, because `cutter_` moves its line count on with each record it reads.
    const auto first_line = cutter_.line();
    auto piece = cut_piece(
        *reader_, options_.piece_rows,
        [&](std::string_view buffer, std::size_t from, bool at_end) -> Result<std::optional<std::size_t>> {
          // With a null record this only finds where the record ends. When none is read, `cutter_`
          // keeps its line, so the same record can be tried again with more text.
          std::size_t position = from;
          TESSALINE_ASSIGN_OR_RETURN(bool read, cutter_.next(buffer, position, at_end, nullptr));
          if (!read) return std::nullopt;
          return position;
        },
        nullptr, [&] { return too_long("行", cutter_.line()); });
    if (piece && *piece) (*piece)->first_line = first_line;
    return piece;
  }

  std::unique_ptr<PieceSurvey> survey(const Piece& piece) const override {
    if (!mapped_.mappings.empty()) return survey_mapped(piece);
    auto survey = std::make_unique<CsvSurvey>();
    survey->columns.resize(columns_.size());
    CsvReader reader(separator_, piece.first_line);
    CsvRecord record;
    std::size_t position = 0;
    std::vector<bool> shape(columns_.size());
    std::vector<bool> last_shape;
    while (true) {
      // A piece holds whole records, so its end is passed as the end of the text.
      auto read = reader.next(piece.text, position, true, &record);
      if (!read || !*read) break;
      const auto line = reader.record_line();
      if (record.blank()) continue;
      if (record.cells.size() != columns_.size()) {
        survey->note_fault(line, column_count_error(line));
        continue;
      }
      std::fill(shape.begin(), shape.end(), false);
      bool timed = false;
      for (std::size_t column = 0; column < columns_.size(); ++column) {
        const auto cell = record.cells[column];
        if (cell.empty()) continue;
        if (time_columns_[column]) {
          timed = true;
          // A time that cannot be read is a fault, yet the row's other cells still count for their
          // columns, and the row is not noted as timeless.
          if (auto time = import_time(cell, options_); !time) survey->note_fault(line, row_error(line, time.error()));
          continue;
        }
        survey->columns[column].note(look_of(cell), line, cell);
        shape[column] = true;
      }
      if (!timed) survey->note_timeless(line);
      // A run of rows with one shape is noted once, with the line of its first row. `last_shape`
      // starts empty and so differs from the first row's shape.
      if (shape != last_shape) {
        note_shape(survey->shapes, shape, line);
        last_shape = shape;
      }
    }
    return survey;
  }

  Status merge(PieceSurvey& piece) override {
    // survey returns a MappedSurvey exactly when there are mappings, so the type tells which path
    // made it; any other is a CsvSurvey.
    if (auto* mapped = dynamic_cast<MappedSurvey*>(&piece)) {
      observed_.resize(mapped_.mappings.size());
      for (std::size_t column = 0; column < observed_.size(); ++column)
        observed_[column].merge(mapped->observed[column]);
      return {};
    }
    auto& survey = static_cast<CsvSurvey&>(piece);
    TESSALINE_RETURN_IF_ERROR(timeless_.merge(survey, options_, "行"));
    observed_.resize(columns_.size());
    for (std::size_t column = 0; column < columns_.size(); ++column) observed_[column].merge(survey.columns[column]);
    for (const auto& [shape, line] : survey.shapes) note_shape(shapes_, shape, line);
    return {};
  }

  std::vector<RowFault> settle(const FieldKinds&) override {
    std::vector<RowFault> faults;
    if (!mapped_.mappings.empty()) {
      observed_.resize(mapped_.mappings.size());
      mapped_.settle(observed_);
      return faults;
    }
    // If no piece was merged, `observed_` is still empty, and the loop below needs an entry for
    // each column.
    observed_.resize(columns_.size());
    kinds_.assign(columns_.size(), ColumnKind{});
    for (std::size_t column = 0; column < columns_.size(); ++column) {
      if (time_columns_[column]) continue;
      kinds_[column] = decide_column(observed_[column], columns_[column], destination_, Hint::Cells);
      const auto& seen = observed_[column];
      if (std::none_of(seen.first.begin(), seen.first.end(), [](std::uint64_t line) { return line != 0; })) continue;
      // A name the line cannot carry fails at the header, once a row fills its column.
      LineBuilder probe;
      (void)probe.start("m");
      auto named = kinds_[column].tag ? probe.add_tag(columns_[column], "x") : probe.add_string(columns_[column], "x");
      if (!named) faults.push_back({header_line_, row_error(header_line_, named.error())});
      if (auto [line, cell] = first_misfit(seen, kinds_[column]); line != 0)
        faults.push_back({line, row_error(line, misfit_error(columns_[column], kinds_[column].field, cell))});
    }
    // With columns host and value, a row that fills only host has the shape {true, false}. If host
    // settled as a tag, no field is left and the line gets a fault. Time columns are never marked,
    // so a row with only a time fails too.
    for (const auto& [shape, line] : shapes_) {
      bool field = false;
      for (std::size_t column = 0; column < shape.size() && !field; ++column)
        field = shape[column] && !kinds_[column].tag;
      if (!field) faults.push_back({line, no_number_error(line)});
    }
    // The faults were gathered by column and then by shape, not by line.
    return sorted_by_line(std::move(faults));
  }

  Converted convert(const Piece& piece) const override {
    Converted out;
    LineBuilder builder(&out.body);
    builder.limit_line_bytes(MAX_LINE_BYTES);
    CsvReader reader(separator_, piece.first_line);
    CsvRecord record;
    std::size_t position = 0;
    while (true) {
      auto read = reader.next(piece.text, position, true, &record);
      if (!read || !*read) break;
      const auto line = reader.record_line();
      if (record.blank()) continue;
      auto fault = [&](Error error) {
        // The builder writes into `out.body` itself, so a row that fails half-way has to be
        // discarded before the next one starts.
        builder.discard();
        out.faults.push_back({line, std::move(error)});
      };
      if (!mapped_.mappings.empty()) {
        // With mappings but no header, a row of any width is passed on; a header fixes the width.
        if (!options_.has_header || record.cells.size() == columns_.size()) {
          if (auto written =
                  mapped_.import_row_to_line(builder, record.cells, options_, nullptr, line, row_index(line));
              !written) {
            fault(row_error(line, written.error()));
          } else {
            ++out.lines;
          }
        } else {
          fault(column_count_error(line));
        }
        continue;
      }
      // write_row looks up `time_columns_` and `kinds_` by cell position, so the width must be
      // checked first.
      if (record.cells.size() != columns_.size()) {
        fault(column_count_error(line));
        continue;
      }
      auto written = write_row(builder, record.cells, row_index(line));
      if (!written) {
        fault(written.error().key() == NO_NUMBER_MARKER ? no_number_error(line) : row_error(line, written.error()));
        continue;
      }
      ++out.lines;
    }
    return out;
  }

  std::uint64_t total_bytes() const override { return reader_->total(); }

 private:
  //! Skips blank lines before the header, finds the separator from the header line, and reads the
  //! header (or, without one, names the columns from the first row).
  Status read_header() {
    started_ = true;
    TESSALINE_ASSIGN_OR_RETURN(auto first, skip_blank_csv_lines(*reader_, options_.separator));
    separator_ = first.separator;
    const auto line = first.line;
    cutter_ = CsvReader(separator_, line);
    CsvRecord record;
    while (true) {
      std::size_t position = reader_->position;
      // A copy, so that without a header neither `cutter_` nor the reader's position moves, and
      // the first row is cut again as data. With a header both are moved past it.
      CsvReader peek = cutter_;
      TESSALINE_ASSIGN_OR_RETURN(bool read, peek.next(reader_->buffer(), position, reader_->at_end(), &record));
      if (read) {
        if (options_.has_header) {
          columns_.assign(record.cells.begin(), record.cells.end());
          header_line_ = peek.record_line();
          cutter_ = peek;
          reader_->position = position;
        } else {
          columns_.clear();
          for (std::size_t column = 0; column < record.cells.size(); ++column)
            columns_.push_back(fmt::format("field{}", column));
          header_line_ = 0;
        }
        break;
      }
      if (reader_->at_end()) return std::unexpected(csv_empty_error());
      // Stops an unfinished first record, such as one with an unclosed quote, from drawing in more
      // text once it is past the limit.
      if (reader_->buffer().size() - reader_->position > MAX_RECORD_BYTES) return std::unexpected(too_long("行", line));
      TESSALINE_RETURN_IF_ERROR(reader_->more());
    }
    time_columns_.clear();
    for (const auto& name : columns_) time_columns_.push_back(is_time_key(name));
    // Once: the second pass reads the header again, and must keep the kinds the first settled.
    if (!mapped_.mappings.empty() && !prepared_) mapped_.prepare();
    prepared_ = true;
    // A measurement that cannot start a line fails here, before any row is cut.
    LineBuilder probe;
    return probe.start(options_.measurement);
  }

  std::unique_ptr<PieceSurvey> survey_mapped(const Piece& piece) const {
    auto survey = std::make_unique<MappedSurvey>();
    survey->observed.resize(mapped_.mappings.size());
    CsvReader reader(separator_, piece.first_line);
    CsvRecord record;
    std::size_t position = 0;
    // Rows are written here only to find their faults and fill `observed`; the text is cleared
    // before each row and never handed on.
    std::string scratch;
    LineBuilder builder(&scratch);
    while (true) {
      auto read = reader.next(piece.text, position, true, &record);
      if (!read || !*read) break;
      const auto line = reader.record_line();
      if (record.blank()) continue;
      if (options_.has_header && record.cells.size() != columns_.size()) {
        survey->note_fault(line, column_count_error(line));
        continue;
      }
      scratch.clear();
      if (auto written =
              mapped_.import_row_to_line(builder, record.cells, options_, &survey->observed, line, row_index(line));
          !written)
        survey->note_fault(line, row_error(line, written.error()));
    }
    return survey;
  }

  //! A row's place among the rows, by its line: lines only grow, so places stay apart.
  std::uint64_t row_index(std::uint64_t line) const { return line > header_line_ ? line - header_line_ - 1 : 0; }

  //! One row by the settled column kinds; an error with an empty text when it has no field.
  Status write_row(LineBuilder& builder, const std::vector<std::string_view>& cells, std::uint64_t index) const {
    // The cells are gone through twice, because line protocol wants tags before fields while the
    // columns may come in any order: under value,host with host a tag, the row 1,a writes host
    // first. Empty cells are left out.
    TESSALINE_RETURN_IF_ERROR(builder.start(options_.measurement));
    for (std::size_t column = 0; column < cells.size(); ++column) {
      if (cells[column].empty()) continue;
      if (time_columns_[column]) {
        TESSALINE_ASSIGN_OR_RETURN(auto time, import_time(cells[column], options_));
        builder.set_timestamp(time);
      } else if (kinds_[column].tag) {
        TESSALINE_RETURN_IF_ERROR(builder.add_tag(columns_[column], cells[column]));
      }
    }
    for (std::size_t column = 0; column < cells.size(); ++column)
      if (!cells[column].empty() && !time_columns_[column] && !kinds_[column].tag)
        TESSALINE_RETURN_IF_ERROR(write_cell(builder, columns_[column], cells[column], kinds_[column]));
    // The caller names the line: this marker is told by its key, never shown.
    if (!builder.has_fields())
      return std::unexpected(Error("", utils::ErrorKind::InvalidInput).with_key(NO_NUMBER_MARKER));
    give_row_time(builder, options_, index);
    builder.finish();
    return {};
  }

  std::unique_ptr<TextReader> reader_;
  SourceOptions options_;
  bool started_ = false;
  bool prepared_ = false;
  char separator_ = ',';
  // Only finds where records end; its line count gives each piece its `first_line`.
  CsvReader cutter_;
  std::vector<std::string> columns_;
  std::vector<bool> time_columns_;
  std::uint64_t header_line_ = 1;
  Destination destination_;
  // One entry per column, or per mapping when there are mappings.
  std::vector<Observed> observed_;
  std::map<std::vector<bool>, std::uint64_t> shapes_;
  // By column index, filled by settle and read by convert; a time column keeps the default kind,
  // which is not looked at.
  std::vector<ColumnKind> kinds_;
  MappedColumns mapped_;
  TimelessRows timeless_;
};

}  // namespace

std::unique_ptr<ImportSource> csv_source(std::unique_ptr<TextReader> reader, SourceOptions options) {
  return std::make_unique<CsvSource>(std::move(reader), std::move(options));
}

}  // namespace tessaline::services::data_write
