#include "services/data_write/csv_reader.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "utils/unicode_text.hpp"

namespace tessaline::services::data_write {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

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
      // A quoted cell: up to the closing quote, a doubled quote standing for one. Its text is a
      // view of the input unless a doubled quote or text after the closing one makes it differ.
      const std::size_t quote_line = line_ + lines;
      const std::size_t content_start = at + 1;
      std::size_t content_end = content_start;
      bool owned = false;
      quoted.clear();
      std::size_t scan = content_start;
      while (true) {
        const auto close = buffer.find('"', scan);
        if (close == std::string_view::npos) {
          if (!at_end) return finish(false);
          return std::unexpected(utils::Error::invalid_input(fmt::format("第 {} 行引号未闭合", quote_line))
                                     .with_key("csv_open_quote", {std::to_string(quote_line)}));
        }
        if (close + 1 >= buffer.size() && !at_end) return finish(false);
        const auto inside = buffer.substr(scan, close - scan);
        lines += static_cast<std::size_t>(std::count(inside.begin(), inside.end(), '\n'));
        if (close + 1 < buffer.size() && buffer[close + 1] == '"') {
          if (owned) {
            quoted.append(inside);
          } else {
            quoted.assign(buffer.substr(content_start, close - content_start));
            owned = true;
          }
          quoted.push_back('"');
          scan = close + 2;
          continue;
        }
        if (owned) quoted.append(inside);
        content_end = close;
        scan = close + 1;
        break;
      }
      // Blanks after the closing quote are dropped; anything else joins the cell as text.
      while (scan < buffer.size() && buffer[scan] != separator && buffer[scan] != '\n') {
        if (!is_blank(buffer[scan])) {
          if (!owned) {
            quoted.assign(buffer.substr(content_start, content_end - content_start));
            owned = true;
          }
          quoted.push_back(buffer[scan]);
        }
        ++scan;
      }
      if (scan >= buffer.size() && !at_end) return finish(false);
      if (owned) {
        emit_quoted(quoted);
      } else {
        emit(buffer.substr(content_start, content_end - content_start));
      }
      at = scan;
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
