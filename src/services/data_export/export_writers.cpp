#include "services/data_export/export_writers.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "database/model/json_writer.hpp"
#include "services/data_export/export_failures.hpp"

namespace tessaline::services::data_export {

namespace fs = std::filesystem;
using database::CellKind;
using database::CellRef;
using database::QueryResult;
using database::RowRef;
using database::Rows;
using database::Series;

using namespace detail;

namespace {

//! A number's JSON text; empty for a value the JSON writer would write as null (NaN, infinity).
void append_number(std::string& out, const CellRef& cell) {
  const auto mark = out.size();
  database::append_json_cell(out, cell);
  if (std::string_view(out).substr(mark) == "null") out.resize(mark);
}

}  // namespace

const Series* first_series(const QueryResult& result) {
  if (result.results.empty() || !result.results.front().series || result.results.front().series->empty())
    return nullptr;
  return &result.results.front().series->front();
}

bool FlatLayout::add(const Series& series) {
  if (!any_series_) {
    any_series_ = true;
    first_name_ = series.name;
  } else if (series.name != first_name_) {
    several_names_ = true;
  }
  for (const auto& column : series.columns)
    if (column_index_.try_emplace(column, columns_.size()).second) columns_.push_back(column);
  if (series.tags)
    for (const auto& [key, value] : *series.tags)
      if (seen_tags_.try_emplace(key, tag_keys_.size()).second) tag_keys_.push_back(key);
  auto before = std::exchange(slots_, {});
  derive();
  return slots_ != before;
}

void FlatLayout::derive() {
  using Kind = Slot::Kind;
  const std::string& measurement = name_column_;
  const bool column_named = column_index_.contains(measurement);
  if (several_names_ && !column_named) slots_.push_back({Kind::Name, measurement});
  for (const auto& key : tag_keys_)
    if (key != measurement && !column_index_.contains(key)) slots_.push_back({Kind::Tag, key});
  for (const auto& column : columns_) slots_.push_back({Kind::Column, column});
}

std::vector<std::string> FlatLayout::header() const {
  std::vector<std::string> names;
  names.reserve(slots_.size());
  for (const auto& slot : slots_) names.push_back(slot.key);
  return names;
}

FlatPlacement FlatLayout::place(const Series& series) const {
  FlatPlacement placement;
  const std::size_t lead = lead_width();
  for (std::size_t index = 0; index < lead; ++index) {
    const auto& slot = slots_[index];
    if (slot.kind == Slot::Kind::Name) {
      placement.lead.emplace_back(series.name);
    } else if (series.tags) {
      auto found = series.tags->find(slot.key);
      placement.lead.push_back(found == series.tags->end() ? std::nullopt : std::optional(found->second));
    } else {
      placement.lead.emplace_back();
    }
  }
  placement.as_is = series.columns == columns_;
  if (placement.as_is) return placement;
  // The first of the series' columns of each name, as the grid places them.
  std::unordered_map<std::string_view, std::ptrdiff_t> own;
  for (std::size_t index = series.columns.size(); index-- > 0;)
    own[series.columns[index]] = static_cast<std::ptrdiff_t>(index);
  placement.place.reserve(columns_.size());
  for (const auto& column : columns_) {
    auto found = own.find(column);
    placement.place.push_back(found == own.end() ? -1 : found->second);
  }
  return placement;
}

void append_cell_text(std::string& out, const CellRef& cell) {
  switch (cell.kind()) {
    case CellKind::Null:
      return;
    case CellKind::Boolean:
      out.append(cell.boolean() ? "true" : "false");
      return;
    case CellKind::Text:
    case CellKind::Json:
      out.append(cell.text());
      return;
    default:
      append_number(out, cell);
  }
}

void append_csv_field(std::string& out, std::string_view text, std::string_view delimiter, bool force) {
  bool quote = force || text.find_first_of(",\"\r\n") != std::string_view::npos ||
               (!delimiter.empty() && text.find(delimiter) != std::string_view::npos);
  if (!quote) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

ExportTexts export_texts(std::string_view language) {
  if (language.size() >= 2 && (language[0] == 'z' || language[0] == 'Z') && (language[1] == 'h' || language[1] == 'H'))
    return ExportTexts{.sheet = "工作表"};
  return ExportTexts{};
}

std::uint64_t saturating_count(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::uint64_t saturating_product(std::uint64_t rows, std::uint64_t bytes_per_row) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(rows, bytes_per_row, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

std::string formatted_size(std::uint64_t bytes) {
  static constexpr std::string_view UNITS[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.2f} {}", value, UNITS[unit]);
}

std::string sql_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}
namespace {

void append_csv_cell(std::string& out, const CellRef& cell, const CsvStyle& style) {
  switch (cell.kind()) {
    case CellKind::Null:
      return;
    case CellKind::Boolean:
      out.append(cell.boolean() ? "true" : "false");
      return;
    case CellKind::Text:
      append_csv_field(out, cell.text(), style.delimiter, style.quote_all_text);
      return;
    case CellKind::Json:
      append_csv_field(out, cell.text(), style.delimiter);
      return;
    default:
      append_number(out, cell);
  }
}

void append_sql_literal(std::string& out, std::string_view text) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

void append_sql_value(std::string& out, const CellRef& cell) {
  switch (cell.kind()) {
    case CellKind::Null:
      out.append("NULL");
      return;
    case CellKind::Boolean:
      out.append(cell.boolean() ? "TRUE" : "FALSE");
      return;
    case CellKind::Text:
    case CellKind::Json:
      append_sql_literal(out, cell.text());
      return;
    default: {
      const auto mark = out.size();
      append_number(out, cell);
      if (out.size() == mark) out.append("NULL");
    }
  }
}

//! The lines of a CSV file.
struct CsvLines {
  CsvStyle style;

  //! The header line, or nothing when none is written.
  bool header(std::string& out, const std::vector<std::string>& names) const {
    if (!style.include_headers) return false;
    if (names.empty() && !style.empty_header_line) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out.append(style.delimiter);
      append_csv_field(out, names[i], style.delimiter);
    }
    out.push_back('\n');
    return true;
  }
  void row(std::string& out, const FlatPlacement& placement, RowRef row, std::size_t columns) const {
    bool first = true;
    auto separate = [&] {
      if (!std::exchange(first, false)) out.append(style.delimiter);
    };
    for_each_flat_cell(
        placement, row, columns, style.fit_to_columns,
        [&](const std::string& text) {
          separate();
          append_csv_field(out, text, style.delimiter, style.quote_all_text);
        },
        [&](const CellRef& cell) {
          separate();
          append_csv_cell(out, cell, style);
        },
        separate);
    out.push_back('\n');
  }
};

//! The common part of the file writers: the part file, the row count and its reports.
class FileSeriesWriter : public SeriesWriter {
 protected:
  FileSeriesWriter(ExportFile file, const ExportControl& control) : file_(std::move(file)), control_(control) {}

  //! Counts a row; every PROGRESS_ROWS rows reports them, or stops when told to.
  utils::Status counted(std::string_view phase = "writing") {
    if (++rows_written_ % PROGRESS_ROWS != 0) return {};
    if (control_.stopped()) return std::unexpected(cancelled());
    control_.report(phase, rows_written_);
    return {};
  }
  utils::Status not_stopped(std::string_view phase) const {
    if (control_.stopped()) return std::unexpected(cancelled());
    control_.report(phase, rows_written_);
    return {};
  }
  utils::Result<std::uint64_t> committed() {
    TESSALINE_RETURN_IF_ERROR(not_stopped("writing"));
    return file_.commit();
  }

  ExportFile file_;
  ExportControl control_;
};

//! Whether a CSV line can be cut back into its fields: one character that no unquoted number or
//! boolean holds (every text that holds it is quoted).
bool splittable(std::string_view delimiter) {
  if (delimiter.size() != 1) return false;
  const char c = delimiter.front();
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

  utils::Status rows(const Series& piece, std::size_t series) override {
    if (!current_ || *current_ != series) {
      current_ = series;
      const bool changed = layout_.add(piece);
      if (runs_.empty()) {
        line_.clear();
        if (lines_.header(line_, layout_.header()) && !file_.write(line_))
          return std::unexpected(fail("写入表头失败", "export_header_failed", file_.error()));
        runs_.push_back(Run{file_.offset(), layout_.slots()});
      } else if (changed) {
        runs_.push_back(Run{file_.offset(), layout_.slots()});
      }
      placement_ = layout_.place(piece);
    }
    const std::size_t columns = layout_.width() - layout_.lead_width();
    for (RowRef row : piece.values) {
      line_.clear();
      lines_.row(line_, placement_, row, columns);
      if (!file_.write(line_)) return std::unexpected(fail("写入数据行失败", "export_row_failed", file_.error()));
      TESSALINE_RETURN_IF_ERROR(counted());
    }
    return {};
  }

  utils::Result<std::uint64_t> finish(const QueryResult&) override {
    if (runs_.empty()) {
      line_.clear();
      if (lines_.header(line_, {}) && !file_.write(line_))
        return std::unexpected(fail("写入表头失败", "export_header_failed", file_.error()));
      return committed();
    }
    if (runs_.size() == 1) return committed();
    TESSALINE_RETURN_IF_ERROR(not_stopped("saving"));
    TESSALINE_ASSIGN_OR_RETURN(auto rewritten, rewrite());
    file_.discard();
    return rewritten.commit();
  }

 private:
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
    if (!file_.flush()) return std::unexpected(fail("写入数据行失败", "export_row_failed", file_.error()));
    auto fresh = ExportFile::create(target_);
    if (!fresh) return std::unexpected(std::move(fresh).error());
    line_.clear();
    if (lines_.header(line_, layout_.header()) && !fresh->write(line_))
      return std::unexpected(fail("写入表头失败", "export_header_failed", fresh->error()));
    int fd = ::open(file_.part_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(fail("写入数据行失败", "export_row_failed", system_text(errno)));
    std::string name;
    append_csv_field(name, layout_.first_name(), lines_.style.delimiter, lines_.style.quote_all_text);
    auto status = [&]() -> utils::Status {
      if (::lseek(fd, static_cast<off_t>(runs_.front().begin), SEEK_SET) < 0)
        return std::unexpected(fail("写入数据行失败", "export_row_failed", system_text(errno)));
      std::string data;
      std::size_t at = 0;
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
              data.erase(0, at);
              scan -= at;
              at = 0;
              char chunk[1 << 16];
              auto got = ::read(fd, chunk, sizeof chunk);
              if (got < 0 && errno == EINTR) continue;
              if (got <= 0) return std::unexpected(fail("写入数据行失败", "export_row_failed", file_incomplete()));
              data.append(chunk, static_cast<std::size_t>(got));
            }
            char c = data[scan++];
            if (c == '"') quoted = !quoted;
            if (c == '\n' && !quoted) break;
          }
          std::string_view line(data.data() + at, scan - at);
          offset += line.size();
          at = scan;
          if (same) {
            if (!fresh->write(line))
              return std::unexpected(fail("写入数据行失败", "export_row_failed", fresh->error()));
            continue;
          }
          line.remove_suffix(1);
          fields_.clear();
          split(line);
          line_.clear();
          for (std::size_t index = 0; index < sources.size(); ++index) {
            if (index > 0) line_.append(lines_.style.delimiter);
            const auto& source = sources[index];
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
    fields_.push_back(line.substr(start));
  }

  fs::path target_;
  CsvLines lines_;
  FlatLayout layout_;
  FlatPlacement placement_;
  std::optional<std::size_t> current_;
  std::vector<Run> runs_;
  std::string line_;
  std::vector<std::string_view> fields_;
};

}  // namespace

namespace {

//! Rows set aside as they come and written once every series is known, under the last header.
class SpooledWriter final : public SeriesWriter {
 public:
  SpooledWriter(std::unique_ptr<FlatFormat> format, RowSpool spool, const ExportControl& control)
      : format_(std::move(format)), spool_(std::move(spool)), control_(control) {}

  void name_series_by(std::string column) override { layout_.name_column(std::move(column)); }
  bool flat() const override { return true; }

  utils::Status rows(const Series& piece, std::size_t series) override {
    if (series >= shapes_.size()) {
      shapes_.resize(series + 1);
      shapes_[series] = Series{piece.name, piece.columns, Rows(), piece.tags};
      layout_.add(piece);
    }
    if (piece.values.empty()) return {};
    // Cut so that a cancel is heard within a piece, as the writers that write at once hear it.
    for (std::size_t begin = 0; begin < piece.values.size();) {
      const std::size_t end = std::min(piece.values.size(), begin + (PROGRESS_ROWS - rows_written_ % PROGRESS_ROWS));
      TESSALINE_RETURN_IF_ERROR(spool_.add(piece.values, series, begin, end));
      rows_written_ += end - begin;
      begin = end;
      if (rows_written_ % PROGRESS_ROWS == 0) {
        if (control_.stopped()) return std::unexpected(cancelled());
        control_.report("writing", rows_written_);
      }
    }
    return {};
  }

  utils::Result<std::uint64_t> finish(const QueryResult&) override {
    if (control_.stopped()) return std::unexpected(cancelled());
    control_.report("writing", rows_written_);
    control_.report("saving", rows_written_);
    TESSALINE_RETURN_IF_ERROR(format_->header(layout_.header()));
    std::vector<std::optional<FlatPlacement>> placements(shapes_.size());
    const std::size_t columns = layout_.width() - layout_.lead_width();
    std::uint64_t written = 0;
    TESSALINE_RETURN_IF_ERROR(spool_.replay([&](const Rows& rows, std::size_t series) -> utils::Status {
      auto& placement = placements[series];
      if (!placement) placement = layout_.place(shapes_[series]);
      for (RowRef row : rows) {
        TESSALINE_RETURN_IF_ERROR(format_->row(*placement, row, columns));
        if (++written % PROGRESS_ROWS == 0 && control_.stopped()) return std::unexpected(cancelled());
      }
      return {};
    }));
    if (control_.stopped()) return std::unexpected(cancelled());
    return format_->finish();
  }

 private:
  std::unique_ptr<FlatFormat> format_;
  RowSpool spool_;
  ExportControl control_;
  FlatLayout layout_;
  std::vector<Series> shapes_;
};

class CsvFormat final : public FlatFormat {
 public:
  CsvFormat(ExportFile file, const CsvStyle& style) : file_(std::move(file)), lines_{style} {}
  utils::Status header(const std::vector<std::string>& names) override {
    line_.clear();
    if (lines_.header(line_, names) && !file_.write(line_))
      return std::unexpected(fail("写入表头失败", "export_header_failed", file_.error()));
    return {};
  }
  utils::Status row(const FlatPlacement& placement, RowRef row, std::size_t columns) override {
    line_.clear();
    lines_.row(line_, placement, row, columns);
    if (!file_.write(line_)) return std::unexpected(fail("写入数据行失败", "export_row_failed", file_.error()));
    return {};
  }
  utils::Result<std::uint64_t> finish() override { return file_.commit(); }

 private:
  ExportFile file_;
  CsvLines lines_;
  std::string line_;
};

class JsonRowsFormat final : public FlatFormat {
 public:
  explicit JsonRowsFormat(ExportFile file) : file_(std::move(file)), writer_(text_, 2) { writer_.begin_array(); }
  utils::Status header(const std::vector<std::string>&) override { return {}; }
  utils::Status row(const FlatPlacement& placement, RowRef row, std::size_t columns) override {
    writer_.begin_array();
    for_each_flat_cell(
        placement, row, columns, false, [&](const std::string& text) { writer_.string(text); },
        [&](const CellRef& cell) { writer_.cell(cell); }, [&] { writer_.null(); });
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
  utils::Status written() {
    if (!file_.write(text_)) return std::unexpected(fail("写入文件失败", "export_write_failed", file_.error()));
    text_.clear();
    return {};
  }
  ExportFile file_;
  std::string text_;
  database::JsonWriter writer_;
};

//! One INSERT per row into the table of its series' name, its tag values first.
class SqlWriter final : public FileSeriesWriter {
 public:
  SqlWriter(ExportFile file, const ExportControl& control) : FileSeriesWriter(std::move(file), control) {}

  utils::Status rows(const Series& piece, std::size_t series) override {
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
          if (!tag_values_.empty()) tag_values_.append(", ");
          append_sql_literal(tag_values_, value);
        }
      for (const auto& column : piece.columns) {
        if (!std::exchange(first, false)) prefix_.append(", ");
        prefix_.append(sql_identifier(column));
      }
      prefix_.append(") VALUES (");
    }
    for (RowRef row : piece.values) {
      line_ = prefix_;
      line_.append(tag_values_);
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

  utils::Result<std::uint64_t> finish(const QueryResult&) override { return committed(); }

 private:
  std::optional<std::size_t> current_;
  std::size_t width_ = 0;
  std::string prefix_, tag_values_, line_;
};

//! The pretty JSON of the whole result, each series written as its rows come.
class ResultJsonWriter final : public FileSeriesWriter {
 public:
  ResultJsonWriter(ExportFile file, const ExportControl& control)
      : FileSeriesWriter(std::move(file), control), writer_(text_, 2) {}

  utils::Status rows(const Series& piece, std::size_t series) override {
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
    for (RowRef row : piece.values) {
      writer_.begin_array();
      for (auto cell : row) writer_.cell(cell);
      writer_.end_array();
      if (text_.size() >= BUFFER_BYTES) TESSALINE_RETURN_IF_ERROR(written());
      TESSALINE_RETURN_IF_ERROR(counted());
    }
    return {};
  }

  utils::Result<std::uint64_t> finish(const QueryResult& result) override {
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
    writer_.unsigned_integer(rows_written_);
    writer_.key("error");
    result.error ? writer_.string(*result.error) : writer_.null();
    if (result.columns) {
      writer_.key("columns");
      writer_.begin_array();
      for (const auto& column : *result.columns) writer_.string(column);
      writer_.end_array();
    }
    writer_.end_object();
    TESSALINE_RETURN_IF_ERROR(written());
    return committed();
  }

 private:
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
  utils::Status written() {
    if (!file_.write(text_)) return std::unexpected(fail("写入文件失败", "export_write_failed", file_.error()));
    text_.clear();
    return {};
  }

  std::optional<std::size_t> current_;
  std::optional<std::map<std::string, std::string>> tags_;
  std::string text_;
  database::JsonWriter writer_;
};

}  // namespace

utils::Result<std::unique_ptr<SeriesWriter>> open_spooled(const fs::path& target, std::unique_ptr<FlatFormat> format,
                                                          const ExportControl& control) {
  auto spool = RowSpool::create(target.parent_path());
  if (!spool) return std::unexpected(std::move(spool).error());
  return std::make_unique<SpooledWriter>(std::move(format), std::move(*spool), control);
}

utils::Result<std::unique_ptr<SeriesWriter>> open_csv(const fs::path& target, const CsvStyle& style,
                                                      const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  if (splittable(style.delimiter)) return std::make_unique<CsvWriter>(std::move(*file), target, style, control);
  // Lines this delimiter cannot cut apart again are written once the header is known.
  return open_spooled(target, std::make_unique<CsvFormat>(std::move(*file), style), control);
}

utils::Result<std::unique_ptr<SeriesWriter>> open_json_rows(const fs::path& target, const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  return open_spooled(target, std::make_unique<JsonRowsFormat>(std::move(*file)), control);
}

utils::Result<std::unique_ptr<SeriesWriter>> open_sql(const fs::path& target, const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  return std::make_unique<SqlWriter>(std::move(*file), control);
}

utils::Result<std::unique_ptr<SeriesWriter>> open_result_json(const fs::path& target, const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  return std::make_unique<ResultJsonWriter>(std::move(*file), control);
}

utils::Result<std::uint64_t> write_result(utils::Result<std::unique_ptr<SeriesWriter>> opened,
                                          const QueryResult& result) {
  if (!opened) return std::unexpected(std::move(opened).error());
  auto& writer = **opened;
  std::size_t number = 0;
  for (const auto& item : result.results) {
    if (!item.series) continue;
    for (const auto& series : *item.series) TESSALINE_RETURN_IF_ERROR(writer.rows(series, number++));
  }
  return writer.finish(result);
}

utils::Result<std::uint64_t> write_text(std::string_view text, const fs::path& target) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  if (!file->write(text) || !file->flush())
    return std::unexpected(fail("写入文件失败", "export_write_failed", file->error()));
  return file->commit();
}

}  // namespace tessaline::services::data_export
