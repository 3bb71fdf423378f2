/*
 * Writes query results as CSV, in one of two ways chosen by the delimiter. When a finished line
 * can be cut back into fields, CsvWriter writes rows as they come and notes the file offset
 * wherever a later series changes the header. If that happened, finish() copies the rows into a
 * new file under the final header, moving the fields of older lines to their new places. For other
 * delimiters CsvFormat only formats lines, and the spooled writer calls it once the header is
 * known. Both share CsvLines, so their lines look the same.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "database/model/json_writer.hpp"
#include "services/data_export/file_series_writer.hpp"

namespace tessaline::services::data_export {

namespace fs = std::filesystem;

using namespace detail;

namespace {

// Null writes nothing at all, so it reads as an empty field. Only text follows the quote-all
// setting; JSON is quoted by the default rule, and kinds not named here go to append_number.
void append_csv_cell(std::string& out, const database::CellRef& cell, const CsvStyle& style) {
  switch (cell.kind()) {
    case database::CellKind::Null:
      return;
    case database::CellKind::Boolean:
      out.append(cell.boolean() ? "true" : "false");
      return;
    case database::CellKind::Text:
      append_csv_field(out, cell.text(), style.delimiter, style.quote_all_text);
      return;
    case database::CellKind::Json:
      append_csv_field(out, cell.text(), style.delimiter);
      return;
    default:
      append_number(out, cell);
  }
}

//! The lines of a CSV file.
struct CsvLines {
  CsvStyle style;

  //! The header line, or nothing when none is written.
  bool header(std::string& out, const std::vector<std::string>& names) const {
    // False leaves the buffer untouched, so callers skip the write. Without names, a style with
    // empty_header_line still gets a line holding just the line feed.
    if (!style.include_headers) return false;
    if (names.empty() && !style.empty_header_line) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out.append(style.delimiter);
      append_csv_field(out, names[i], style.delimiter);
    }
    out.push_back('\n');
    return true;
  }
  void row(std::string& out, const FlatPlacement& placement, database::RowRef row, std::size_t columns) const {
    bool first = true;
    // Puts the delimiter before every field but the first. It must run for empty places too: the
    // values 1, nothing, 3 give "1,,3".
    auto separate = [&] {
      if (!std::exchange(first, false)) out.append(style.delimiter);
    };
    // The callbacks take a ready text, a cell, and a place with nothing in it, for which the
    // separator alone is enough.
    for_each_flat_cell(
        placement, row, columns, style.fit_to_columns,
        [&](const std::string& text) {
          separate();
          append_csv_field(out, text, style.delimiter, style.quote_all_text);
        },
        [&](const database::CellRef& cell) {
          separate();
          append_csv_cell(out, cell, style);
        },
        separate);
    out.push_back('\n');
  }
};

//! Whether a CSV line can be cut back into its fields: one character that no unquoted number or
//! boolean holds (every text that holds it is quoted).
bool splittable(std::string_view delimiter) {
  // "," and ";" pass. "||" fails for its length, "-" because a number may hold it, and "e" because
  // it occurs in "true".
  if (delimiter.size() != 1) return false;
  const char c = delimiter.front();
  // std::isalnum is undefined for negative values, which a plain char may have, hence the unsigned
  // byte.
  auto byte = static_cast<unsigned char>(c);
  return !(std::isalnum(byte) || c == '.' || c == '+' || c == '-' || c == '"' || c == '\r' || c == '\n' ||
           byte >= 0x80);
}

//! CSV written as the rows come, under the header known so far. A later series that changes the
//! header starts a new run of lines; at the end the runs under an older header are rewritten
//! under the last one (the fields cut apart again and placed by what each column holds).
class CsvWriter final : public FileSeriesWriter {
 public:
  CsvWriter(ExportFile file, const fs::path& target, const CsvStyle& style, const ExportControl& control)
      : FileSeriesWriter(std::move(file), control), target_(target), lines_{style} {}

  void name_series_by(std::string column) override { layout_.name_column(std::move(column)); }
  bool flat() const override { return true; }

  utils::Status rows(const database::Series& piece, std::size_t series) override {
    // The layout is touched only when the series number changes; further pieces of the same series
    // reuse the placement.
    if (!current_ || *current_ != series) {
      current_ = series;
      const bool changed = layout_.add(piece);
      if (runs_.empty()) {
        line_.clear();
        if (lines_.header(line_, layout_.header()) && !file_.write(line_))
          return std::unexpected(fail("写入表头失败", "export_header_failed", file_.error()));
        // Taken after the header was written, so the first run begins at the first row and a
        // rewrite skips the old header.
        runs_.push_back(Run{file_.offset(), layout_.slots()});
      } else if (changed) {
        // No second header goes into the file; the new run only records from which offset the
        // lines follow other slots.
        runs_.push_back(Run{file_.offset(), layout_.slots()});
      }
      // Needed for each new series, even under an unchanged header, since its columns may sit in
      // other places.
      placement_ = layout_.place(piece);
    }
    const std::size_t columns = layout_.width() - layout_.lead_width();
    for (database::RowRef row : piece.values) {
      line_.clear();
      lines_.row(line_, placement_, row, columns);
      if (!file_.write(line_)) return std::unexpected(fail("写入数据行失败", "export_row_failed", file_.error()));
      TESSALINE_RETURN_IF_ERROR(counted());
    }
    return {};
  }

  utils::Result<std::uint64_t> finish(const database::QueryResult&) override {
    // No rows() call came, so there are no column names and at most an empty header line is
    // written.
    if (runs_.empty()) {
      line_.clear();
      if (lines_.header(line_, {}) && !file_.write(line_))
        return std::unexpected(fail("写入表头失败", "export_header_failed", file_.error()));
      return committed();
    }
    // One run means the header never changed after it was written, so the file is already right.
    if (runs_.size() == 1) return committed();
    TESSALINE_RETURN_IF_ERROR(not_stopped("saving"));
    TESSALINE_ASSIGN_OR_RETURN(auto rewritten, rewrite());
    // Only now, because the rewrite reads its rows from this file.
    file_.discard();
    return rewritten.commit();
  }

 private:
  // A stretch of lines under one header. It ends where the next run begins, the last one at the
  // end of the file.
  struct Run {
    std::uint64_t begin;
    std::vector<FlatLayout::Slot> slots;
  };
  //! Where each field of the final header comes from in a line of a run.
  struct Source {
    std::ptrdiff_t field = -1;  // the line's field, or none
    bool name = false;          // the answer's first series' name
  };

  utils::Result<ExportFile> rewrite() {
    // The rows are read back through a separate descriptor, which does not see bytes still held in
    // the writer's buffer.
    if (!file_.flush()) return std::unexpected(fail("写入数据行失败", "export_row_failed", file_.error()));
    auto fresh = ExportFile::create(target_);
    if (!fresh) return std::unexpected(std::move(fresh).error());
    line_.clear();
    if (lines_.header(line_, layout_.header()) && !fresh->write(line_))
      return std::unexpected(fail("写入表头失败", "export_header_failed", fresh->error()));
    int fd = ::open(file_.part_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(fail("写入数据行失败", "export_row_failed", system_text(errno)));
    std::string name;
    // Formatted once as a finished field, quoted like the text cells, so that it can be appended
    // as it is.
    append_csv_field(name, layout_.first_name(), lines_.style.delimiter, lines_.style.quote_all_text);
    // Wrapped in a lambda so that every early return still reaches the close below.
    auto status = [&]() -> utils::Status {
      if (::lseek(fd, static_cast<off_t>(runs_.front().begin), SEEK_SET) < 0)
        return std::unexpected(fail("写入数据行失败", "export_row_failed", system_text(errno)));
      std::string data;
      std::size_t at = 0;
      // Between lines, data[at] is the byte at this file offset; the offset, not the buffer,
      // decides where a run ends.
      std::uint64_t offset = runs_.front().begin;
      for (std::size_t run = 0; run < runs_.size(); ++run) {
        const std::uint64_t end = run + 1 < runs_.size() ? runs_[run + 1].begin : file_.offset();
        const auto sources = sources_of(runs_[run].slots);
        const bool same = runs_[run].slots == layout_.slots();
        while (offset < end) {
          // One whole line of the run: a line feed outside quotes ends it.
          std::size_t scan = at;
          bool quoted = false;
          for (;;) {
            if (scan == data.size()) {
              // Drops the lines already used and keeps the unfinished one. With at 60000 and scan
              // 65536, the line's first 5536 bytes move to the front and scan goes on at 5536.
              data.erase(0, at);
              scan -= at;
              at = 0;
              char chunk[1 << 16];
              auto got = ::read(fd, chunk, sizeof chunk);
              if (got < 0 && errno == EINTR) continue;
              // The run's end is not reached yet, so an end of file here means the file is shorter
              // than what was written.
              if (got <= 0) return std::unexpected(fail("写入数据行失败", "export_row_failed", file_incomplete()));
              data.append(chunk, static_cast<std::size_t>(got));
            }
            char c = data[scan++];
            // A doubled quote inside a quoted field flips this twice and so leaves it as it was.
            if (c == '"') quoted = !quoted;
            if (c == '\n' && !quoted) break;
          }
          std::string_view line(data.data() + at, scan - at);
          offset += line.size();
          at = scan;
          // Lines already under the final header are copied whole, line feed included.
          if (same) {
            if (!fresh->write(line))
              return std::unexpected(fail("写入数据行失败", "export_row_failed", fresh->error()));
            continue;
          }
          line.remove_suffix(1);
          fields_.clear();
          // The fields are views into data, which stays put until the next refill; line_ can
          // therefore be cleared and rebuilt from them.
          split(line);
          line_.clear();
          for (std::size_t index = 0; index < sources.size(); ++index) {
            if (index > 0) line_.append(lines_.style.delimiter);
            const auto& source = sources[index];
            // A column the run did not know gets neither branch and stays empty between its
            // delimiters.
            if (source.name)
              line_.append(name);
            else if (source.field >= 0 && static_cast<std::size_t>(source.field) < fields_.size())
              line_.append(fields_[static_cast<std::size_t>(source.field)]);
          }
          line_.push_back('\n');
          if (!fresh->write(line_)) return std::unexpected(fail("写入数据行失败", "export_row_failed", fresh->error()));
        }
      }
      return {};
    }();
    ::close(fd);
    if (!status) return std::unexpected(std::move(status).error());
    return std::move(*fresh);
  }

  // Answers one source per final column. From a run with slots a, b to a final header a, b, c the
  // fields are 0, 1, none, so "1,2" becomes "1,2,". With a name column in front, the same line
  // starts with the first series' name.
  std::vector<Source> sources_of(const std::vector<FlatLayout::Slot>& from) const {
    std::vector<Source> sources;
    for (const auto& slot : layout_.slots()) {
      Source source;
      auto found = std::ranges::find(from, slot);
      if (found != from.end())
        source.field = found - from.begin();
      else
        // A run without the name column is of series that all had the first series' name.
        source.name = slot.kind == FlatLayout::Slot::Kind::Name;
      sources.push_back(source);
    }
    return sources;
  }

  //! The raw fields of one line (quotes kept), cut at the delimiter outside quotes.
  void split(std::string_view line) {
    const std::string_view delimiter = lines_.style.delimiter;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t at = 0; at < line.size();) {
      if (line[at] == '"') {
        quoted = !quoted;
        ++at;
      } else if (!quoted && line.compare(at, delimiter.size(), delimiter) == 0) {
        fields_.push_back(line.substr(start, at - start));
        at += delimiter.size();
        start = at;
      } else {
        ++at;
      }
    }
    // The rest after the last delimiter is a field as well, even when empty, so a line always
    // yields at least one.
    fields_.push_back(line.substr(start));
  }

  // Kept because a rewrite creates a second export file for the same target.
  fs::path target_;
  CsvLines lines_;
  FlatLayout layout_;
  FlatPlacement placement_;
  // The series the placement belongs to; empty until the first piece arrives.
  std::optional<std::size_t> current_;
  std::vector<Run> runs_;
  std::string line_;
  std::vector<std::string_view> fields_;
};

// Turns a header and rows into lines without tracking runs, as it is given the names before the
// rows.
class CsvFormat final : public FlatFormat {
 public:
  CsvFormat(ExportFile file, const CsvStyle& style) : file_(std::move(file)), lines_{style} {}
  utils::Status header(const std::vector<std::string>& names) override {
    line_.clear();
    if (lines_.header(line_, names) && !file_.write(line_))
      return std::unexpected(fail("写入表头失败", "export_header_failed", file_.error()));
    return {};
  }
  utils::Status row(const FlatPlacement& placement, database::RowRef row, std::size_t columns) override {
    line_.clear();
    lines_.row(line_, placement, row, columns);
    if (!file_.write(line_)) return std::unexpected(fail("写入数据行失败", "export_row_failed", file_.error()));
    return {};
  }
  // Nothing is left to rewrite, so the file is committed directly.
  utils::Result<std::uint64_t> finish() override { return file_.commit(); }

 private:
  ExportFile file_;
  CsvLines lines_;
  std::string line_;
};

}  // namespace

utils::Result<std::unique_ptr<SeriesWriter>> open_csv(const fs::path& target, const CsvStyle& style,
                                                      const ExportControl& control) {
  // Created before the choice, so a target that cannot be written fails here, ahead of any rows.
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  if (splittable(style.delimiter)) return std::make_unique<CsvWriter>(std::move(*file), target, style, control);
  // Lines this delimiter cannot cut apart again are written once the header is known.
  return open_spooled(target, std::make_unique<CsvFormat>(std::move(*file), style), control);
}

}  // namespace tessaline::services::data_export
