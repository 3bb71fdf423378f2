#pragma once
// The writers behind the export commands: the rows of a result's first series as CSV (RFC 4180),
// a JSON array of rows, or SQL INSERT statements, written into a temporary file beside the target
// and renamed over it only once complete, so a failed export never destroys the user's earlier file.
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "database/model/query_result.hpp"
#include "utils/error.hpp"

namespace tessaline::services::data_export {

//! A file being written: bytes go to "<target>.<random>.part" in the target's folder; `commit`
//! flushes it to disk and renames it over the target. Dropped without commit, the part file is removed.
class ExportFile {
 public:
  //! Fails with "<failure>: {}" ("创建文件失败: {}" unless told otherwise) when the folder is
  //! missing or not writable, or the target is not a regular file.
  static utils::Result<ExportFile> create(const std::filesystem::path& target,
                                          std::string_view failure = "创建文件失败");
  ExportFile(ExportFile&& other) noexcept;
  ExportFile& operator=(ExportFile&&) = delete;
  ~ExportFile();

  //! Buffered; false with the system's text in `error()` when the disk refused it.
  bool write(std::string_view bytes);
  bool flush();
  const std::string& error() const { return error_; }
  //! Where the bytes go until `commit`, for a library that writes the file by its name.
  const std::filesystem::path& part_path() const { return part_; }
  //! The size of the finished file, or the failing step's error.
  utils::Result<std::uint64_t> commit();

 private:
  ExportFile(std::filesystem::path target, std::filesystem::path part, int fd);
  std::filesystem::path target_, part_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

//! What a long export reports and obeys. `progress` hears the phase ("writing", then "saving" for
//! a workbook) and the rows written so far, every PROGRESS_ROWS rows and at the end; once
//! `cancelled` is set the writer stops with CANCELLED_TEXT and leaves the target as it was.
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

struct CsvStyle {
  std::string delimiter = ",";
  bool include_headers = true;
  //! Every text cell in double quotes, needed or not (the table export's form).
  bool quote_all_text = false;
  //! One cell per column name, shorter rows padded and longer ones cut (the query export's form).
  bool fit_to_columns = true;
};

//! A value as plain text: nothing for null, "true"/"false", a number's JSON text, a text's
//! content, the compact JSON text of an array or object.
void append_cell_text(std::string& out, const database::CellRef& cell);

//! `text` as one CSV field: quoted, inner quotes doubled, when it holds a comma, the delimiter, a
//! double quote, CR or LF (or always, with `force`).
void append_csv_field(std::string& out, std::string_view text, std::string_view delimiter, bool force = false);

//! A writer fed a result's first series piece by piece, as the server answers: `rows` for each
//! piece in order (each holding the series' name and columns and the rows not given before), then
//! `finish` with the series as it ended (its columns, maybe without rows; nullptr when there was
//! no series), which answers the finished file's size. Dropped before `finish`, it leaves the
//! target as it was.
class SeriesWriter {
 public:
  virtual ~SeriesWriter() = default;
  virtual utils::Status rows(const database::Series& piece) = 0;
  virtual utils::Result<std::uint64_t> finish(const database::Series* last) = 0;
  std::uint64_t rows_written() const { return rows_written_; }

 protected:
  std::uint64_t rows_written_ = 0;
};

utils::Result<std::unique_ptr<SeriesWriter>> open_csv(const std::filesystem::path& target, const CsvStyle& style,
                                                      const ExportControl& control = {});
utils::Result<std::unique_ptr<SeriesWriter>> open_json_rows(const std::filesystem::path& target,
                                                            const ExportControl& control = {});
utils::Result<std::unique_ptr<SeriesWriter>> open_sql(const std::filesystem::path& target,
                                                      const ExportControl& control = {});
//! The workbook of `write_xlsx`, piece by piece.
utils::Result<std::unique_ptr<SeriesWriter>> open_xlsx(const std::filesystem::path& target,
                                                       const ExportControl& control = {});

//! The pretty JSON of a whole query result, its first series' rows written piece by piece as they
//! come: "results" (the first item with its first series only), "executionTime", "rowCount" (the
//! rows written), "error" and "columns". "data" is left out: it would repeat every row.
class ResultJsonWriter {
 public:
  static utils::Result<std::unique_ptr<ResultJsonWriter>> open(const std::filesystem::path& target,
                                                               const ExportControl& control = {});
  ~ResultJsonWriter();
  utils::Status rows(const database::Series& piece);
  //! `result` as the query ended (its first series without the rows handed over); the file's size.
  utils::Result<std::uint64_t> finish(const database::QueryResult& result);
  std::uint64_t rows_written() const;

 private:
  struct Impl;
  explicit ResultJsonWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

//! Each writer answers the size of the file written, or the error; the target is unchanged on failure.
utils::Result<std::uint64_t> write_csv(const database::Series* series, const CsvStyle& style,
                                       const std::filesystem::path& target, const ExportControl& control = {});
//! The rows as a pretty JSON array of arrays; integers exact.
utils::Result<std::uint64_t> write_json_rows(const database::Series* series, const std::filesystem::path& target);
//! A whole text (such as a result's pretty JSON) as the file's content.
utils::Result<std::uint64_t> write_text(std::string_view text, const std::filesystem::path& target);
//! One "INSERT INTO "<series name>" (...) VALUES (...);" per row, names and values quoted as SQL wants.
utils::Result<std::uint64_t> write_sql(const database::Series* series, const std::filesystem::path& target,
                                       const ExportControl& control = {});

//! The largest number of rows one worksheet holds, its header row included.
inline constexpr std::uint64_t SHEET_ROWS = 1048576;

struct WorkbookWritten {
  std::uint64_t rows = 0;       //!< data rows, headers not counted
  std::uint64_t file_size = 0;  //!< bytes of the finished file
};

//! The rows as an Excel workbook, every cell a text cell: "Sheet1" with the column names in bold
//! white on blue (when there are any) and the rows below; past SHEET_ROWS rows the next rows go
//! on "Sheet2" under the same header, and so on. Rows stream to disk as they are written (the
//! writer's constant-memory mode), so memory stays flat however many rows there are. Fails with
//! "写入列标题失败: {}", "写入数据失败: {}" (a cell past the format's limits, such as a text
//! longer than 32,767 characters) or "保存Excel文件失败: {}".
utils::Result<WorkbookWritten> write_xlsx(const database::Series* series, const std::filesystem::path& target,
                                          const ExportControl& control = {});

//! A count read as a floating-point number, saturating: negative and NaN give 0, anything past
//! the largest unsigned 64-bit value gives that value, fractions are cut off.
std::uint64_t saturating_count(double value);
//! rows × bytes per row, the largest value instead of wrapping around.
std::uint64_t saturating_product(std::uint64_t rows, std::uint64_t bytes_per_row);
//! "1.14 MB": two decimals and a unit of B, KB, MB, GB or TB.
std::string formatted_size(std::uint64_t bytes);

//! An SQL identifier: double quotes, inner ones doubled.
std::string sql_identifier(std::string_view name);

}  // namespace tessaline::services::data_export
