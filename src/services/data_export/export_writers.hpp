#pragma once
// The writers behind the export commands: the rows of a result's first series as CSV (RFC 4180),
// a JSON array of rows, or SQL INSERT statements, written into a temporary file beside the target
// and renamed over it only once complete, so a failed export never destroys the user's earlier file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "database/model/query_result.hpp"

namespace tessaline::services::data_export {

//! A file being written: bytes go to "<target>.<random>.part" in the target's folder; `commit`
//! flushes it to disk and renames it over the target. Dropped without commit, the part file is removed.
class ExportFile {
 public:
  //! Fails with "创建文件失败: {}" when the folder is missing or not writable, or the target is
  //! not a regular file.
  static std::expected<ExportFile, std::string> create(const std::filesystem::path& target);
  ExportFile(ExportFile&& other) noexcept;
  ExportFile& operator=(ExportFile&&) = delete;
  ~ExportFile();

  //! Buffered; false with the system's text in `error()` when the disk refused it.
  bool write(std::string_view bytes);
  bool flush();
  const std::string& error() const { return error_; }
  //! The size of the finished file, or the failing step's text.
  std::expected<std::uint64_t, std::string> commit();

 private:
  ExportFile(std::filesystem::path target, std::filesystem::path part, int fd);
  std::filesystem::path target_, part_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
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

//! `text` as one CSV field: quoted, inner quotes doubled, when it holds a comma, the delimiter, a
//! double quote, CR or LF (or always, with `force`).
void append_csv_field(std::string& out, std::string_view text, std::string_view delimiter, bool force = false);

//! Each writer answers the size of the file written, or one error text; the target is unchanged on failure.
std::expected<std::uint64_t, std::string> write_csv(const database::Series* series, const CsvStyle& style,
                                                    const std::filesystem::path& target);
//! The rows as a pretty JSON array of arrays; integers exact.
std::expected<std::uint64_t, std::string> write_json_rows(const database::Series* series,
                                                          const std::filesystem::path& target);
//! A whole text (such as a result's pretty JSON) as the file's content.
std::expected<std::uint64_t, std::string> write_text(std::string_view text, const std::filesystem::path& target);
//! One "INSERT INTO "<series name>" (...) VALUES (...);" per row, names and values quoted as SQL wants.
std::expected<std::uint64_t, std::string> write_sql(const database::Series* series,
                                                    const std::filesystem::path& target);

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
