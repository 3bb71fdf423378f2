#include "services/data_write/csv_reader.hpp"

#include <fmt/format.h>

#include "utils/unicode_text.hpp"

namespace tessaline::services::data_write {

utils::Result<bool> CsvReader::next(std::string_view buffer, std::size_t& position, bool at_end,
                                    std::vector<std::string>& cells) {
  cells.clear();
  if (position >= buffer.size()) return false;
  std::size_t at = position;
  std::size_t lines = 0;
  std::string cell;
  bool quoted = false;
  auto close_cell = [&] {
    cells.push_back(quoted ? std::move(cell) : std::string(utils::trim_white_space(cell)));
    cell.clear();
    quoted = false;
  };
  while (true) {
    if (at >= buffer.size()) {
      if (!at_end) return false;
      close_cell();
      break;
    }
    char c = buffer[at];
    if (c == '"' && !quoted && utils::trim_white_space(cell).empty()) {
      // A quoted cell: up to the closing quote, a doubled quote standing for one.
      cell.clear();
      quoted = true;
      std::size_t scan = at + 1;
      while (true) {
        if (scan >= buffer.size()) {
          if (!at_end) return false;
          return std::unexpected(utils::Error(fmt::format("第 {} 行引号未闭合", line_ + lines)));
        }
        char inner = buffer[scan];
        if (inner == '"') {
          if (scan + 1 >= buffer.size() && !at_end) return false;
          if (scan + 1 < buffer.size() && buffer[scan + 1] == '"') {
            cell.push_back('"');
            scan += 2;
            continue;
          }
          ++scan;
          break;
        }
        if (inner == '\n') ++lines;
        cell.push_back(inner);
        ++scan;
      }
      // Blanks after the closing quote are dropped; anything else joins the cell as text.
      at = scan;
      continue;
    }
    if (c == ',') {
      close_cell();
      ++at;
      continue;
    }
    if (c == '\n') {
      if (!cell.empty() && cell.back() == '\r' && !quoted) cell.pop_back();
      close_cell();
      ++at;
      ++lines;
      break;
    }
    if (quoted) {
      if (c != ' ' && c != '\t' && c != '\r') cell.push_back(c);
    } else {
      cell.push_back(c);
    }
    ++at;
  }
  record_line_ = line_;
  line_ += lines;
  position = at;
  return true;
}

}  // namespace tessaline::services::data_write
