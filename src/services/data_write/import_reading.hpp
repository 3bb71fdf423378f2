#pragma once
// What the import sources share: the text reader (a held text, or a file read in bounded pieces),
// cutting it into pieces of whole records, row times and the faults every format names alike.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/data_write/formats.hpp"
#include "utils/error.hpp"

namespace tessaline::services::data_write {

//! A piece ends after this much text (or its rows), so that several are converted at once.
inline constexpr std::size_t PIECE_BYTES = std::size_t{4} << 20;
//! Distinct sets of filled columns followed for the check that every row has a field.
inline constexpr std::size_t MAX_SHAPES = 4096;

//! "第 {number} {what}超过 … MiB，无法导入"; `what` is "行" or "个元素".
utils::Error too_long(std::string_view what, std::uint64_t number);
//! The key of a row without a number before its line is known; `no_number_error` replaces it.
inline constexpr const char* NO_NUMBER_MARKER = "row_no_number";
utils::Error no_number_error(std::uint64_t line);
utils::Error no_value_error();
utils::Error csv_empty_error();
utils::Error cell_error(std::string_view text, std::string key, std::string_view cell);
utils::Error no_field_error();

//! The text of an input read front to back: `buffer()` from `position` is what is not taken yet.
class TextReader {
 public:
  virtual ~TextReader() = default;
  std::string_view buffer() const { return view_; }
  std::size_t position = 0;
  bool at_end() const { return at_end_; }
  //! Reads on; a row longer than what is held makes each read larger, so that it is scanned a
  //! bounded number of times, but never far past the longest row taken.
  virtual utils::Status more() { return {}; }
  virtual utils::Status rewind() = 0;
  //! Makes the text not taken yet begin at the start of `buffer()`.
  virtual void compact() {}
  //! The text from `position` to `end`, which is then taken.
  virtual std::string take(std::size_t end) {
    std::string text(view_.substr(position, end - position));
    position = end;
    return text;
  }
  std::uint64_t bytes_read() const { return consumed_ + position; }
  std::uint64_t total() const { return total_; }

 protected:
  std::string_view view_;
  bool at_end_ = false;
  std::uint64_t consumed_ = 0;
  std::uint64_t total_ = 0;
};

//! A text held by the caller; a byte-order mark at its start is dropped.
std::unique_ptr<TextReader> memory_reader(std::string_view text);
//! A regular file; fails as `file_source` does.
utils::Result<std::unique_ptr<TextReader>> file_reader(const std::filesystem::path& path);

//! Where the record starting at `from` ends (just past it), none when more text is needed.
using FindEnd =
    std::function<utils::Result<std::optional<std::size_t>>(std::string_view buffer, std::size_t from, bool at_end)>;

//! Cuts the next piece of at most `rows` records (or PIECE_BYTES), each found by `find_end`;
//! `on_record` sees each record's text. A record past MAX_RECORD_BYTES fails with `too_long_error`.
utils::Result<std::optional<Piece>> cut_piece(TextReader& reader, std::size_t rows, const FindEnd& find_end,
                                              const std::function<void(std::string_view)>& on_record,
                                              const std::function<utils::Error()>& too_long_error);

//! The first CSV line that is not blank: the separator it suggests (unless the caller gave one)
//! and its line number. The reader is left at its start; "CSV 文件为空" when there is none.
struct FirstCsvLine {
  char separator = ',';
  std::uint64_t line = 1;
};
utils::Result<FirstCsvLine> skip_blank_csv_lines(TextReader& reader, std::optional<char> separator);

//! A filled-columns shape: the first line on which rows of it began.
template <class Shape>
void note_shape(std::map<Shape, std::uint64_t>& shapes, const Shape& shape, std::uint64_t line) {
  auto found = shapes.find(shape);
  if (found != shapes.end()) {
    found->second = std::min(found->second, line);
  } else if (shapes.size() < MAX_SHAPES) {
    shapes.emplace(shape, line);
  }
}

std::vector<RowFault> sorted_by_line(std::vector<RowFault> faults);

//! A time cell: a whole number in the caller's unit, or by its size when the caller named none.
utils::Result<std::int64_t> import_time(std::string_view text, const SourceOptions& options);

//! The time a row without one gets, when the caller chose row times; `index` counts from 0.
void give_row_time(LineBuilder& builder, const SourceOptions& options, std::uint64_t index);

//! Rows without a time, as the surveys found them in order: the second one fails a write that
//! refuses them. `noun` names a row ("行", "个元素").
class TimelessRows {
 public:
  utils::Status merge(const PieceSurvey& survey, const SourceOptions& options, std::string_view noun);
  void reset() { lines_.clear(); }

 private:
  std::vector<std::uint64_t> lines_;
};

}  // namespace tessaline::services::data_write
