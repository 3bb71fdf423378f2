#pragma once
// The inputs of an import (CSV, JSON and line-protocol texts or files, and rows with column
// mappings) as its two passes read them: cut into pieces of whole rows in order, each piece checked
// (first pass) or converted to line protocol (second pass) on its own, so that several threads can
// take pieces at once while row order, line numbers and the first fault stay those of one reader.
// Between the passes each column's kind is settled, once, from what the whole input showed and
// what the destination holds. Files are read in bounded pieces: never whole, only regular files,
// no line or cell past MAX_RECORD_BYTES. Pure: nothing here talks to a server.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/data_write/converters.hpp"
#include "services/data_write/csv_reader.hpp"
#include "services/data_write/line_protocol.hpp"
#include "services/data_write/typing.hpp"
#include "utils/error.hpp"

namespace tessaline::services::data_write {

enum class InputFormat : std::uint8_t { Csv, Json, LineProtocol };
//! "csv", "json" or "line_protocol"; none for anything else.
std::optional<InputFormat> parse_input_format(std::string_view text);

//! A row that cannot be written: its line (CSV and line protocol), element (JSON) or row number,
//! and the error that says why, whose text names it.
struct RowFault {
  std::uint64_t line = 0;
  utils::Error error{std::string()};
  std::string text() const { return error.render(); }
};

//! "第 {line} 行: {cause}", the row's own failure kept under it.
utils::Error row_error(std::uint64_t line, utils::Error cause);
//! "第 {line} 行列数不匹配".
utils::Error column_count_error(std::uint64_t line);

//! Whole rows of the input, in order.
struct Piece {
  std::string text;
  std::uint64_t first_line = 1;  //!< of `text`'s first row (JSON: its element number)
  //! JSON: where each element of `text` begins and ends.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t first_row = 0, rows = 0;  //!< mapped rows: which
  std::uint64_t input_bytes = 0;        //!< read so far, this piece included
};

//! What the first pass found in one piece.
struct PieceSurvey {
  virtual ~PieceSurvey() = default;
  std::optional<RowFault> fault;  //!< the piece's first
  //! The piece's first two rows that have no time.
  std::vector<std::uint64_t> timeless;
  void note_fault(std::uint64_t line, utils::Error error) {
    if (!fault) fault = RowFault{line, std::move(error)};
  }
  void note_timeless(std::uint64_t line) {
    if (timeless.size() < 2) timeless.push_back(line);
  }
};

//! The second pass over one piece.
struct Converted {
  std::string body;  //!< line protocol, lines joined by "\n"
  std::uint64_t lines = 0;
  std::vector<RowFault> faults;
};

//! Times for the rows that have none: the n-th row of the input (from 0) at start + n × step.
struct RowTimes {
  std::int64_t start = 0;  //!< nanoseconds since the epoch
  std::int64_t step = 1;   //!< nanoseconds
};

struct SourceOptions {
  std::string measurement;  //!< CSV, JSON and rows
  Precision unit = Precision::Nanoseconds;
  //! Whether `unit` is the caller's; else a whole-number time in a CSV, JSON or mapped row is read
  //! by its size: up to 11 digits seconds, up to 14 milliseconds, up to 17 microseconds, else
  //! nanoseconds.
  bool unit_given = true;
  //! CSV, JSON and mapped rows: the times of the rows that have none. Mapped rows with them need no
  //! time mapping.
  std::optional<RowTimes> row_times;
  //! CSV and JSON written to a server: without `row_times`, a second row that has no time is
  //! refused (the server would write both at one time, and a series keeps only the last).
  bool refuse_timeless = false;
  bool has_header = true;  //!< CSV
  //! CSV: the caller's separator instead of the one the first line suggests.
  std::optional<char> separator;
  //! CSV: the columns by these mappings instead of by the cells.
  std::vector<FieldMapping> mappings;
  //! Rows per piece (and so at most per write).
  std::size_t piece_rows = 1000;
  //! Line protocol: whether the server takes unsigned values ("5u").
  bool unsigned_values = false;
};

//! The caller's row times: `step` in `unit` (at least 1; 1 when only `start` is given), `start` read
//! as a time cell is (the current time when none). None when neither is given.
utils::Result<std::optional<RowTimes>> row_times_of(std::optional<std::uint64_t> step,
                                                    const std::optional<std::string>& start, Precision unit);

class ImportSource {
 public:
  virtual ~ImportSource() = default;
  //! The next piece (called from one thread); none at the end. A fault of the input itself (a
  //! quote left open, a line past the limit, a read error, a CSV without a header) fails here.
  virtual utils::Result<std::optional<Piece>> next_piece() = 0;
  //! Back to the first row for the second pass.
  virtual utils::Status rewind() = 0;
  //! The one measurement the rows go to; none for line protocol, which names its own.
  virtual std::optional<std::string> measurement() const { return std::nullopt; }
  //! Before the first pass: what that measurement holds.
  virtual void use_destination(Destination destination) { (void)destination; }

  //! The first pass over a piece; safe from several threads at once.
  virtual std::unique_ptr<PieceSurvey> survey(const Piece& piece) const = 0;
  //! Takes the surveys in input order; fails when the input names more than it can follow.
  virtual utils::Status merge(PieceSurvey& survey) = 0;
  //! Line protocol: the measurements the input names (those the destination is asked for).
  virtual std::set<std::string> measurements_seen() const { return {}; }
  //! After the first pass: settles each column's kind (line protocol: by `field_kinds`, the
  //! server's, by measurement and field) and gives the faults that settling shows, in line order.
  virtual std::vector<RowFault> settle(const FieldKinds& field_kinds) = 0;
  //! The second pass over a piece; safe from several threads at once.
  virtual Converted convert(const Piece& piece) const = 0;

  virtual std::uint64_t total_bytes() const { return 0; }
};

//! A text held by the caller (it must outlive the source); a byte-order mark at its start is dropped.
std::unique_ptr<ImportSource> text_source(InputFormat format, std::string_view text, SourceOptions options);
//! A file, read in pieces; fails with "读取文件失败: {}" when it cannot be opened and with
//! "只能导入普通文件: {}" for a pipe, a device or a folder, before anything is read.
utils::Result<std::unique_ptr<ImportSource>> file_source(InputFormat format, const std::filesystem::path& path,
                                                         SourceOptions options);
//! Rows of JSON values by their column mappings (they must outlive the source).
std::unique_ptr<ImportSource> rows_source(const std::vector<std::vector<nlohmann::json>>& rows,
                                          const std::vector<FieldMapping>& mappings, SourceOptions options);

//! The records of a CSV text or file one after the other, read in bounded pieces as the imports
//! read them: a byte-order mark dropped, blank lines skipped, the separator found from the first
//! line that is not blank, no record past MAX_RECORD_BYTES.
class CsvRecordStream {
 public:
  //! `separator`: the caller's, instead of the one the first line suggests.
  static std::unique_ptr<CsvRecordStream> of_text(std::string_view text, std::optional<char> separator = {});
  //! Fails as `file_source` does.
  static utils::Result<std::unique_ptr<CsvRecordStream>> of_file(const std::filesystem::path& path,
                                                                 std::optional<char> separator = {});
  ~CsvRecordStream();
  //! The next record that is not blank, false at the end; "CSV 文件为空" when the input has none.
  utils::Result<bool> next(CsvRecord& record);
  //! The line on which the last record began.
  std::uint64_t line() const;
  //! The separator the records are read with (known once the first was read).
  char separator() const;
  utils::Status rewind();

 private:
  struct State;
  explicit CsvRecordStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

//! Both passes over a text without writing, in one thread: the whole line-protocol text (lines
//! joined by "\n") or the first fault's text. For previews, checks and tests.
utils::Result<std::string> convert_text(InputFormat format, std::string_view text, const SourceOptions& options,
                                        const Destination& destination = {});
//! The same over any source.
utils::Result<std::string> convert_source(ImportSource& source, const Destination& destination = {});

//! CSV with a header row, each column written by its cells (see `decide_column`); the separator is
//! found from the header line, blank lines are skipped. Errors: "CSV 文件为空", "第 {} 行列数不匹配",
//! "第 {} 行没有有效的数值字段", "第 {} 行: {}", "第 {} 行引号未闭合".
utils::Result<std::string> parse_csv_points(std::string_view data, std::string_view measurement,
                                            Precision unit = Precision::Nanoseconds);
//! A JSON object or an array of objects; keys in byte order, each key written by its values.
//! Errors: "JSON 解析失败: {}", "第 {} 个元素不是对象", "第 {} 个对象转换失败: {}", "没有有效的数值字段",
//! "JSON 必须是对象或对象数组".
utils::Result<std::string> parse_json_points(std::string_view data, std::string_view measurement,
                                             Precision unit = Precision::Nanoseconds);

//! Distinct JSON keys or line-protocol fields an import follows at most.
inline constexpr std::size_t MAX_TRACKED_NAMES = 100'000;
//! A point whose line passes this cannot go in one write (a batch's most).
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{8} << 20;

}  // namespace tessaline::services::data_write
