#pragma once
// The writers behind the export commands. Every series of an answer is written, laid out as the
// page's result grid shows them: one header over all series (their columns together, in the
// order first seen), led by a "measurement" column when the series have several names and by
// their tag keys, each row under its series' name and tag values. Files: CSV (RFC 4180), a JSON
// array of rows, SQL INSERT statements (one table per series), an Excel workbook, or the whole
// result as JSON. Each is written into a temporary file beside the target and renamed over it
// only once complete, so a failed export never destroys the user's earlier file.
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/model/query_result.hpp"
#include "utils/error.hpp"

namespace tessaline::services::data_export {

//! A file being written: bytes go to "<target>.<random>.part" in the target's folder; `commit`
//! flushes it to disk and renames it over the target. Dropped without commit, the part file is removed.
class ExportFile {
 public:
  //! Fails with "<failure>: {}" ("创建文件失败: {}" unless told otherwise), under the page's `key`
  //! of that text, when the folder is missing or not writable, or the target is not a regular file.
  static utils::Result<ExportFile> create(const std::filesystem::path& target,
                                          std::string_view failure = "创建文件失败",
                                          std::string_view key = "export_create_failed");
  ExportFile(ExportFile&& other) noexcept;
  ExportFile& operator=(ExportFile&&) = delete;
  ~ExportFile();

  //! Buffered; false with the system's text in `error()` when the disk refused it.
  bool write(std::string_view bytes);
  bool flush();
  const std::string& error() const { return error_; }
  //! Bytes written so far, buffered ones included.
  std::uint64_t offset() const { return offset_; }
  //! Where the bytes go until `commit`, for a library that writes the file by its name.
  const std::filesystem::path& part_path() const { return part_; }
  //! The size of the finished file, or the failing step's error.
  utils::Result<std::uint64_t> commit();
  //! Removes the part file now rather than when dropped.
  void discard();

 private:
  ExportFile(std::filesystem::path target, std::filesystem::path part, int fd);
  std::filesystem::path target_, part_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
  std::uint64_t offset_ = 0;
};

//! What a long export reports and obeys. `progress` hears the phase ("writing", then "saving"
//! while a file laid out at the end is written) and the rows written so far, every PROGRESS_ROWS
//! rows and at the end; once `cancelled` is set the writer stops with CANCELLED_TEXT and leaves
//! the target as it was.
struct ExportControl {
  const std::atomic<bool>* cancelled = nullptr;
  std::function<void(std::string_view phase, std::uint64_t rows)> progress;

  bool stopped() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
  void report(std::string_view phase, std::uint64_t rows) const {
    if (progress) progress(phase, rows);
  }
};
inline constexpr std::uint64_t PROGRESS_ROWS = 10000;
inline constexpr std::string_view CANCELLED_TEXT = "导出已取消";

//! The exports running now, by the id the page gave them, so that the page can stop one.
class ExportJobs {
 public:
  //! The flag of a new export; an id already running gets a fresh flag of its own.
  std::shared_ptr<std::atomic<bool>> start(const std::string& id);
  void finish(const std::string& id, const std::shared_ptr<std::atomic<bool>>& flag);
  //! True when an export of that id was running. A cancel of an id not running yet is kept (the
  //! last few), so that an export the page stops just as it starts begins stopped.
  bool cancel(const std::string& id);

 private:
  static constexpr std::size_t KEPT_CANCELS = 64;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
  std::deque<std::string> early_cancels_;
};

//! The exports of this process, table and query exports alike: one cancel call stops either.
ExportJobs& running_exports();

//! One export registered under its id (none when the id is empty) while it runs; its control
//! obeys a cancel of that id and hands progress to `progress`.
class RunningExport {
 public:
  RunningExport(std::string id, std::function<void(std::string_view phase, std::uint64_t rows)> progress);
  ~RunningExport();
  RunningExport(const RunningExport&) = delete;
  RunningExport& operator=(const RunningExport&) = delete;
  const ExportControl& control() const { return control_; }

 private:
  std::string id_;
  std::shared_ptr<std::atomic<bool>> flag_;
  ExportControl control_;
};

//! The first series of the first result item, or nullptr.
const database::Series* first_series(const database::QueryResult& result);

//! The column that names each row's series when the series have several names.
inline constexpr std::string_view MEASUREMENT_COLUMN = "measurement";

//! Where a series' values stand under a flat header.
struct FlatPlacement {
  //! Per lead column: the series' name or its value of that tag; nothing where it has no such tag.
  std::vector<std::optional<std::string>> lead;
  //! The row's cells as they are, when the series has exactly the header's columns.
  bool as_is = true;
  //! Otherwise, per column of the header: the row's cell that holds it (-1: none).
  std::vector<std::ptrdiff_t> place;
};

//! The one header over every series of an answer, as the result grid builds it: "measurement"
//! first when the series have more than one name (and none has a column of that name), then the
//! tag keys of every series (first seen first, those that are also a column left out), then the
//! columns of every series, first seen first. Built series by series, in the answer's order.
class FlatLayout {
 public:
  struct Slot {
    enum class Kind : std::uint8_t { Name, Tag, Column };
    Kind kind;
    std::string key;
    bool operator==(const Slot&) const = default;
  };

  //! Takes the answer's next series in; true when the header changed with it.
  bool add(const database::Series& series);
  //! The lead column's name for the series' names (MEASUREMENT_COLUMN unless told otherwise).
  void name_column(std::string column) { name_column_ = std::move(column); }
  const std::vector<Slot>& slots() const { return slots_; }
  std::vector<std::string> header() const;
  std::size_t width() const { return slots_.size(); }
  std::size_t lead_width() const { return slots_.size() - columns_.size(); }
  const std::string& first_name() const { return first_name_; }
  FlatPlacement place(const database::Series& series) const;

 private:
  void derive();
  std::string name_column_{MEASUREMENT_COLUMN};
  bool any_series_ = false;
  bool several_names_ = false;
  std::string first_name_;
  std::vector<std::string> columns_;
  std::unordered_map<std::string, std::size_t> column_index_;
  std::vector<std::string> tag_keys_;
  std::unordered_map<std::string, std::size_t> seen_tags_;
  std::vector<Slot> slots_;
};

struct CsvStyle {
  std::string delimiter = ",";
  bool include_headers = true;
  //! Every text cell in double quotes, needed or not (the table export's form).
  bool quote_all_text = false;
  //! One cell per header column, shorter rows padded and longer ones cut (the query export's form).
  bool fit_to_columns = true;
  //! An empty line for a header without names (the table export's form); otherwise nothing.
  bool empty_header_line = false;
};

//! A value as plain text: nothing for null, "true"/"false", a number's JSON text, a text's
//! content, the compact JSON text of an array or object.
void append_cell_text(std::string& out, const database::CellRef& cell);

//! `text` as one CSV field: quoted, inner quotes doubled, when it holds a comma, the delimiter, a
//! double quote, CR or LF (or always, with `force`).
void append_csv_field(std::string& out, std::string_view text, std::string_view delimiter, bool force = false);

//! The texts written into a file, in the page's language: the workbook's sheets are "<sheet>1",
//! "<sheet>2" and so on.
struct ExportTexts {
  std::string sheet = "Sheet";
};
//! "zh-CN" (any "zh"): Chinese; anything else: English.
ExportTexts export_texts(std::string_view language);

//! A writer fed an answer piece by piece, as the server answers: `rows` for each piece of each
//! series in order (the piece holds its series' name, tags and columns and the rows not given
//! before; `series` numbers the series of the whole answer from 0, and every series comes at
//! least once, one without rows as a piece without rows), then `finish` with the result as it
//! ended, which answers the finished file's size. Dropped before `finish`, it leaves the target
//! as it was.
class SeriesWriter {
 public:
  virtual ~SeriesWriter() = default;
  virtual utils::Status rows(const database::Series& piece, std::size_t series) = 0;
  virtual utils::Result<std::uint64_t> finish(const database::QueryResult& result) = 0;
  //! Before the first rows: what the series' names are, as the column that holds them is headed
  //! (a Flux answer's are its results, not measurements).
  virtual void name_series_by(std::string column) { (void)column; }
  //! Whether the rows go under one flat header, where a row of several statements needs the
  //! statement's number beside it (the SQL and JSON-results forms keep each series apart).
  virtual bool flat() const { return false; }
  std::uint64_t rows_written() const { return rows_written_; }

 protected:
  std::uint64_t rows_written_ = 0;
};

utils::Result<std::unique_ptr<SeriesWriter>> open_csv(const std::filesystem::path& target, const CsvStyle& style,
                                                      const ExportControl& control = {});
//! The rows as one pretty JSON array of arrays (no names), each under the flat header.
utils::Result<std::unique_ptr<SeriesWriter>> open_json_rows(const std::filesystem::path& target,
                                                            const ExportControl& control = {});
//! One "INSERT INTO "<series name>" (<tag keys>, <columns>) VALUES (...);" per row.
utils::Result<std::unique_ptr<SeriesWriter>> open_sql(const std::filesystem::path& target,
                                                      const ExportControl& control = {});
//! An Excel workbook, every cell a text cell: the flat header in bold white on blue (when there
//! are any names) and the rows below it; past SHEET_ROWS rows the next rows go on the next sheet
//! under the same header. Rows stream to disk (the writer's constant-memory mode), so memory
//! stays flat however many rows there are. Fails with "写入列标题失败: {}", "写入数据失败: {}"
//! (a cell past the format's limits, such as a text longer than 32,767 characters) or
//! "保存Excel文件失败: {}".
utils::Result<std::unique_ptr<SeriesWriter>> open_xlsx(const std::filesystem::path& target,
                                                       const ExportControl& control = {},
                                                       const ExportTexts& texts = {});
//! The pretty JSON of a whole query result, every series of the one statement written with its
//! rows as they come: "results", "executionTime", "rowCount" (the rows written), "error" and
//! "columns". "data" is left out: it would repeat every row.
utils::Result<std::unique_ptr<SeriesWriter>> open_result_json(const std::filesystem::path& target,
                                                              const ExportControl& control = {});

//! What a writer laid out at the end writes (a workbook, JSON rows): the header once every series
//! is known, then each row under it.
class FlatFormat {
 public:
  virtual ~FlatFormat() = default;
  virtual utils::Status header(const std::vector<std::string>& names) = 0;
  //! `columns`: the header's width less its lead columns.
  virtual utils::Status row(const FlatPlacement& placement, database::RowRef row, std::size_t columns) = 0;
  //! After the last row: the finished file's size.
  virtual utils::Result<std::uint64_t> finish() = 0;
};

//! A writer that sets the rows aside beside `target` as they come and hands them to `format`
//! once the answer has ended, every series placed under the last header.
utils::Result<std::unique_ptr<SeriesWriter>> open_spooled(const std::filesystem::path& target,
                                                          std::unique_ptr<FlatFormat> format,
                                                          const ExportControl& control);

//! Calls `lead(text)` for each lead value of the placement, `cell(value)` for each value of the
//! row under the header's columns and `missing()` for each place without a value. With `fit` a
//! row laid out as it is gets exactly `columns` values; without, every value it has.
template <class Lead, class Cell, class Missing>
void for_each_flat_cell(const FlatPlacement& placement, database::RowRef row, std::size_t columns, bool fit,
                        Lead&& lead, Cell&& cell, Missing&& missing) {
  for (const auto& value : placement.lead) {
    if (value)
      lead(*value);
    else
      missing();
  }
  if (placement.as_is) {
    const std::size_t count = fit ? columns : row.size();
    for (std::size_t index = 0; index < count; ++index) {
      if (index < row.size())
        cell(row[index]);
      else
        missing();
    }
    return;
  }
  for (auto at : placement.place) {
    if (at < 0 || static_cast<std::size_t>(at) >= row.size())
      missing();
    else
      cell(row[static_cast<std::size_t>(at)]);
  }
}

//! Feeds a whole result to a writer just opened, as a streamed query would; the file's size.
utils::Result<std::uint64_t> write_result(utils::Result<std::unique_ptr<SeriesWriter>> opened,
                                          const database::QueryResult& result);

//! A whole text (such as a result's pretty JSON) as the file's content.
utils::Result<std::uint64_t> write_text(std::string_view text, const std::filesystem::path& target);

//! The largest number of rows one worksheet holds, its header row included.
inline constexpr std::uint64_t SHEET_ROWS = 1048576;

//! A count read as a floating-point number, saturating: negative and NaN give 0, anything past
//! the largest unsigned 64-bit value gives that value, fractions are cut off.
std::uint64_t saturating_count(double value);
//! rows × bytes per row, the largest value instead of wrapping around.
std::uint64_t saturating_product(std::uint64_t rows, std::uint64_t bytes_per_row);
//! "1.14 MB": two decimals and a unit of B, KB, MB, GB or TB.
std::string formatted_size(std::uint64_t bytes);

//! An SQL identifier: double quotes, inner ones doubled.
std::string sql_identifier(std::string_view name);

//! Rows set aside in an unnamed file beside the target until the layout of the file is known:
//! each piece with its series number, read back in the same order and pieces.
class RowSpool {
 public:
  static utils::Result<RowSpool> create(const std::filesystem::path& folder);
  RowSpool(RowSpool&& other) noexcept;
  RowSpool& operator=(RowSpool&&) = delete;
  ~RowSpool();
  //! Rows `begin` up to `end` of `rows`, of that series.
  utils::Status add(const database::Rows& rows, std::size_t series, std::size_t begin = 0, std::size_t end = SIZE_MAX);
  //! Calls `visit(rows, series)` for every piece added, in order.
  utils::Status replay(const std::function<utils::Status(const database::Rows&, std::size_t)>& visit);

 private:
  explicit RowSpool(int fd) : fd_(fd) {}
  bool flush();
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace tessaline::services::data_export
