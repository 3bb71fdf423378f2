#include "services/data_write/csv_reader.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "utils/unicode_text.hpp"

namespace tessaline::services::data_write {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

//! A quoted cell read to its end (the separator or line break after it, or the buffer's end).
struct QuotedCell {
  std::string_view text;  //!< when not `owned`: a view of the input
  bool owned = false;     //!< the text differs from the input and is in the caller's string
  std::size_t end = 0;    //!< where the cell ends
  std::size_t lines = 0;  //!< line breaks inside it
};

//! The quoted cell whose quote is at `open`: up to the closing quote, a doubled quote standing for
//! one; blanks after the closing quote are dropped, anything else joins the cell as text. None when
//! more text is needed; "第 {quote_line} 行引号未闭合" when the input ends inside it.
utils::Result<std::optional<QuotedCell>> read_quoted_cell(std::string_view buffer, std::size_t open, char separator,
                                                          bool at_end, std::size_t quote_line, std::string& quoted) {
  QuotedCell cell;
  const std::size_t content_start = open + 1;
  std::size_t content_end = content_start;
  quoted.clear();
  std::size_t scan = content_start;
  while (true) {
    const auto close = buffer.find('"', scan);
    if (close == std::string_view::npos) {
      if (!at_end) return std::nullopt;
      return std::unexpected(utils::Error::invalid_input(fmt::format("第 {} 行引号未闭合", quote_line))
                                 .with_key("csv_open_quote", {std::to_string(quote_line)}));
    }
    if (close + 1 >= buffer.size() && !at_end) return std::nullopt;
    const auto inside = buffer.substr(scan, close - scan);
    cell.lines += static_cast<std::size_t>(std::count(inside.begin(), inside.end(), '\n'));
    if (close + 1 < buffer.size() && buffer[close + 1] == '"') {
      if (cell.owned) {
        quoted.append(inside);
      } else {
        quoted.assign(buffer.substr(content_start, close - content_start));
        cell.owned = true;
      }
      quoted.push_back('"');
      scan = close + 2;
      continue;
    }
    if (cell.owned) quoted.append(inside);
    content_end = close;
    scan = close + 1;
    break;
  }
  while (scan < buffer.size() && buffer[scan] != separator && buffer[scan] != '\n') {
    if (!is_blank(buffer[scan])) {
      if (!cell.owned) {
        quoted.assign(buffer.substr(content_start, content_end - content_start));
        cell.owned = true;
      }
      quoted.push_back(buffer[scan]);
    }
    ++scan;
  }
  if (scan >= buffer.size() && !at_end) return std::nullopt;
  if (!cell.owned) cell.text = buffer.substr(content_start, content_end - content_start);
  cell.end = scan;
  return cell;
}

}  // namespace

bool CsvRecord::blank() const {
  return std::all_of(cells.begin(), cells.end(), [](std::string_view cell) { return cell.empty(); });
}

utils::Result<bool> CsvReader::next(std::string_view buffer, std::size_t& position, bool at_end, CsvRecord* record) {
  if (record) {
    record->cells.clear();
    record->quoted_used_ = 0;
  }
  auto emit = [&](std::string_view text) {
    if (record) record->cells.push_back(text);
  };
  // A quoted cell's text, kept in the record (a deque: earlier cells' texts stay where they are).
  auto emit_quoted = [&](std::string& text) {
    if (!record) return;
    if (record->quoted_used_ == record->quoted_.size()) record->quoted_.emplace_back();
    auto& kept = record->quoted_[record->quoted_used_++];
    kept.swap(text);
    record->cells.push_back(kept);
  };
  auto finish = [&](bool read) -> utils::Result<bool> {
    if (record && !read) record->cells.clear();
    return read;
  };
  if (position >= buffer.size()) return finish(false);
  const char separator = separator_;
  std::size_t at = position;
  std::size_t lines = 0;
  std::string quoted;
  while (true) {
    const std::size_t cell_start = at;
    while (at < buffer.size() && buffer[at] != separator && buffer[at] != '\n' && buffer[at] != '"') ++at;
    if (at < buffer.size() && buffer[at] == '"' &&
        utils::trim_white_space(buffer.substr(cell_start, at - cell_start)).empty()) {
      TESSALINE_ASSIGN_OR_RETURN(auto cell, read_quoted_cell(buffer, at, separator, at_end, line_ + lines, quoted));
      if (!cell) return finish(false);
      lines += cell->lines;
      if (cell->owned) {
        emit_quoted(quoted);
      } else {
        emit(cell->text);
      }
      at = cell->end;
    } else {
      // A quote inside an unquoted cell is text.
      while (at < buffer.size() && buffer[at] != separator && buffer[at] != '\n') ++at;
      if (at >= buffer.size() && !at_end) return finish(false);
      emit(utils::trim_white_space(buffer.substr(cell_start, at - cell_start)));
    }
    if (at < buffer.size() && buffer[at] == separator) {
      ++at;
      continue;
    }
    if (at < buffer.size()) {
      ++at;  // the line break
      ++lines;
    }
    break;
  }
  record_line_ = line_;
  line_ += lines;
  position = at;
  return finish(true);
}

utils::Result<bool> CsvReader::next(std::string_view buffer, std::size_t& position, bool at_end,
                                    std::vector<std::string>& cells) {
  CsvRecord record;
  auto read = next(buffer, position, at_end, &record);
  cells.assign(record.cells.begin(), record.cells.end());
  return read;
}

char detect_separator(std::string_view header_line) {
  constexpr std::array<char, 3> candidates{',', ';', '\t'};
  std::array<std::size_t, 3> counts{};
  bool quoted = false;
  for (char c : header_line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    for (std::size_t index = 0; index < candidates.size(); ++index)
      if (c == candidates[index]) ++counts[index];
  }
  std::size_t best = 0;
  for (std::size_t index = 1; index < candidates.size(); ++index)
    if (counts[index] > counts[best]) best = index;
  return counts[best] == 0 ? ',' : candidates[best];
}

}  // namespace tessaline::services::data_write
