/*
 * Shapes query series into flat tables and text for the export writers. FlatLayout merges the
 * names, tags and columns of the series it is given into one header, and its place maps a single
 * series onto that header. SpooledWriter uses both: a later series can still add a column, so rows
 * wait in a RowSpool and are replayed in finish, once the header is final. write_result drives a
 * writer over an answer already in memory, while write_text puts finished text straight into an
 * ExportFile. The remaining functions format cells, CSV fields, identifiers and sizes.
 */
#include "services/data_export/export_writers.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "database/model/json_writer.hpp"
#include "services/data_export/file_series_writer.hpp"

namespace tessaline::services::data_export {

namespace fs = std::filesystem;
using database::CellKind;
using database::CellRef;
using database::QueryResult;
using database::RowRef;
using database::Rows;
using database::Series;

using namespace detail;

// Appends the cell as JSON and takes it back if that came out as null, so the field stays empty.
// Only the text after mark is compared: "1," followed by null is cut back to "1,".
void detail::append_number(std::string& out, const CellRef& cell) {
  const auto mark = out.size();
  database::append_json_cell(out, cell);
  if (std::string_view(out).substr(mark) == "null") out.resize(mark);
}

// The pointer leads into result and lives no longer than it. Only the first result is looked at,
// so the answer is null when that one has no series, even if a later one does.
const Series* first_series(const QueryResult& result) {
  if (result.results.empty() || !result.results.front().series || result.results.front().series->empty())
    return nullptr;
  return &result.results.front().series->front();
}

// Returns whether the header changed, in which case placements made earlier no longer fit. After
// cpu with (time, usage), adding mem with (time, used) gives the columns time, usage, used and, as
// the names now differ, a name slot.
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
  // derive only appends, so the slots have to be emptied first; the old ones are kept for the
  // comparison.
  auto before = std::exchange(slots_, {});
  derive();
  return slots_ != before;
}

// Orders the slots as name, tags, columns; place relies on the name and tag slots coming first. A
// column wins over a tag or the series name of the same key, so no header appears twice. A tag
// keyed like the name column is dropped as well.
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

// Fits one series to the header as it stands now. lead gets the series' fixed texts, with no value
// for a tag it lacks, and place gets the source index of each layout column, or -1 where the
// series has none. For the layout (time, usage, used), a series with (time, used) yields 0, -1, 1.
// When the columns match exactly, as_is is set and place stays empty.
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
  // Walks backwards so that the first of several equal names is written last and wins: for (a, b,
  // a), a maps to 0.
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

// A comma forces quotes even when the delimiter is something else, and the delimiter itself may be
// longer than one character. Quotes inside are doubled: a"b becomes "a""b". With force, an empty
// text is written as a pair of quotes.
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
  // Only the first two letters count, in either case, so "zh-CN" and "ZH" both match. Any other
  // language gets the default texts.
  if (language.size() >= 2 && (language[0] == 'z' || language[0] == 'Z') && (language[1] == 'h' || language[1] == 'H'))
    return ExportTexts{.sheet = "工作表"};
  return ExportTexts{};
}

std::uint64_t saturating_count(double value) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(value > 0)) return 0;
  // The bound is 2^64, which a double holds exactly, unlike the largest 64-bit integer. Casting a
  // value at or above it would be undefined.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Stops at the largest value instead of wrapping round to a small product.
std::uint64_t saturating_product(std::uint64_t rows, std::uint64_t bytes_per_row) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(rows, bytes_per_row, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

std::string formatted_size(std::uint64_t bytes) {
  static constexpr std::string_view UNITS[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Stops at the last unit, so larger sizes stay in TB: 1536 bytes give "1.50 KB", and 5120 TB
  // stay "5120.00 TB".
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.2f} {}", value, UNITS[unit]);
}

// Wraps the name in double quotes and doubles those inside, so that a quote in the name cannot end
// the identifier early.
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

//! Rows set aside as they come and written once every series is known, under the last header.
class SpooledWriter final : public SeriesWriter {
 public:
  SpooledWriter(std::unique_ptr<FlatFormat> format, RowSpool spool, const ExportControl& control)
      : format_(std::move(format)), spool_(std::move(spool)), control_(control) {}

  void name_series_by(std::string column) override { layout_.name_column(std::move(column)); }
  bool flat() const override { return true; }

  utils::Status rows(const Series& piece, std::size_t series) override {
    // New series have to arrive in rising order of number, since a number below the size counts as
    // known. Only the first piece's name, columns and tags are kept. This comes before the check
    // for empty values, so a series without rows still adds its columns to the header.
    if (series >= shapes_.size()) {
      shapes_.resize(series + 1);
      shapes_[series] = Series{piece.name, piece.columns, Rows(), piece.tags};
      layout_.add(piece);
    }
    if (piece.values.empty()) return {};
    // Cut so that a cancel is heard within a piece, as the writers that write at once hear it.
    for (std::size_t begin = 0; begin < piece.values.size();) {
      // Ends each cut on a multiple of PROGRESS_ROWS counted over the whole export. If that were
      // 1000, with 900 rows written, a piece of 250 would be cut into 100 and 150, with the check
      // for a cancel between them.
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
    // The header is final only now, as no further series can come, and it has to go out before the
    // first replayed row.
    TESSALINE_RETURN_IF_ERROR(format_->header(layout_.header()));
    std::vector<std::optional<FlatPlacement>> placements(shapes_.size());
    // The number of value columns, without the name and tag slots that each placement carries in
    // lead.
    const std::size_t columns = layout_.width() - layout_.lead_width();
    std::uint64_t written = 0;
    TESSALINE_RETURN_IF_ERROR(spool_.replay([&](const Rows& rows, std::size_t series) -> utils::Status {
      auto& placement = placements[series];
      // Worked out once per series, at its first replayed rows; the layout no longer changes, so
      // it holds for the rest.
      if (!placement) placement = layout_.place(shapes_[series]);
      for (RowRef row : rows) {
        TESSALINE_RETURN_IF_ERROR(format_->row(*placement, row, columns));
        // The replay counts its rows afresh, because rows_written_ already stands at the total.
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
  // Name, columns and tags by series number, without rows. A number that was skipped leaves an
  // empty entry, for which no rows are replayed.
  std::vector<Series> shapes_;
};

}  // namespace

utils::Result<std::unique_ptr<SeriesWriter>> open_spooled(const fs::path& target, std::unique_ptr<FlatFormat> format,
                                                          const ExportControl& control) {
  auto spool = RowSpool::create(target.parent_path());
  if (!spool) return std::unexpected(std::move(spool).error());
  return std::make_unique<SpooledWriter>(std::move(format), std::move(*spool), control);
}

// Numbers the series across all results, so results with two and one series give 0, 1 and 2. The
// first failed write returns without calling finish.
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
  // Flushing here reports a failed write as such; left to commit, it would come back as a flush
  // failure. commit then finds the buffer empty. On an early return, the file's destructor removes
  // the part file and the target stays untouched.
  if (!file->write(text) || !file->flush())
    return std::unexpected(fail("写入文件失败", "export_write_failed", file->error()));
  return file->commit();
}

}  // namespace tessaline::services::data_export
