#pragma once
// CSV records as RFC 4180 writes them: cells separated by commas, a cell in double quotes may hold
// commas, line breaks and doubled quotes; records end at "\n" or "\r\n". Unquoted cells are trimmed
// of white space. Fed piece by piece, so that a file is never held whole.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::services::data_write {

class CsvReader {
 public:
  //! The next record from `buffer` starting at `position`. True when one was read (`position` moves
  //! past it); false when `buffer` ends inside one and more text may follow (`at_end` false), or
  //! when nothing is left. At the end, an open quote fails with "第 {} 行引号未闭合".
  utils::Result<bool> next(std::string_view buffer, std::size_t& position, bool at_end,
                           std::vector<std::string>& cells);
  //! The line on which the last record read began, from 1.
  std::size_t record_line() const { return record_line_; }

 private:
  std::size_t line_ = 1;
  std::size_t record_line_ = 0;
};

}  // namespace tessaline::services::data_write
