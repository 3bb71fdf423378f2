#pragma once
// CSV records as people save them: cells separated by a comma, a semicolon or a tab (found from the
// header line), a cell in double quotes may hold separators, line breaks and doubled quotes; records
// end at "\n" or "\r\n". Unquoted cells are trimmed of white space. Fed piece by piece, so that a
// file is never held whole.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::services::data_write {

//! The cells of one record: views into the text read, or into the record's own storage for quoted
//! cells (valid until the next record is read into it, and while the text read stays as it is).
struct CsvRecord {
  std::vector<std::string_view> cells;
  //! Whether every cell is empty: a blank line, or a line of separators.
  bool blank() const;

 private:
  friend class CsvReader;
  std::deque<std::string> quoted_;
  std::size_t quoted_used_ = 0;
};

class CsvReader {
 public:
  //! `first_line`: the number of the line the text handed over begins on.
  explicit CsvReader(char separator = ',', std::size_t first_line = 1) : separator_(separator), line_(first_line) {}
  //! The next record from `buffer` starting at `position`. True when one was read (`position` moves
  //! past it; its cells in `record` unless that is null); false when `buffer` ends inside one and
  //! more text may follow (`at_end` false), or when nothing is left. At the end, an open quote fails
  //! with "第 {} 行引号未闭合", naming the line on which the quote opened.
  utils::Result<bool> next(std::string_view buffer, std::size_t& position, bool at_end, CsvRecord* record);
  //! The same, the cells copied out.
  utils::Result<bool> next(std::string_view buffer, std::size_t& position, bool at_end,
                           std::vector<std::string>& cells);
  //! The line on which the last record read began, from 1.
  std::size_t record_line() const { return record_line_; }
  //! The line on which the next record begins.
  std::size_t line() const { return line_; }
  char separator() const { return separator_; }

 private:
  char separator_;
  std::size_t line_;
  std::size_t record_line_ = 0;
};

//! The separator of a header line: the most frequent of ",", ";" and tab outside quotes (a tie goes
//! to the one first named); "," when it has none.
char detect_separator(std::string_view header_line);

//! A UTF-8 byte-order mark, which some editors put before the first cell.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
//! `text` without a leading byte-order mark.
inline std::string_view without_bom(std::string_view text) {
  return text.starts_with(BYTE_ORDER_MARK) ? text.substr(BYTE_ORDER_MARK.size()) : text;
}

}  // namespace tessaline::services::data_write
