#include "database/model/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "utils/json_text.hpp"

namespace tessaline::database {

void append_json_string(std::string& out, std::string_view text) { utils::append_json_string(out, text); }

void append_json_int(std::string& out, std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_uint(std::string& out, std::uint64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0.0) {
    out.append("0.0");
    return;
  }
  // Shortest round-trip digits, then the layout of the JSON library's writer, so that both
  // writers give the same text: plain decimals for exponents -4 to 15, else d.ddde+XX.
  char scientific[32];
  auto written = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
  std::string_view text(scientific, written.ptr - scientific);
  const auto e_at = text.find('e');
  char digits[24];
  std::size_t digit_count = 0;
  for (char c : text.substr(0, e_at))
    if (c != '.') digits[digit_count++] = c;
  int exponent = 0;
  std::from_chars(text.data() + e_at + (text[e_at + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  const int k = static_cast<int>(digit_count);
  const int n = exponent + 1;  // position of the decimal point after the first n digits
  if (k <= n && n <= 15) {
    out.append(digits, k);
    out.append(static_cast<std::size_t>(n - k), '0');
    out.append(".0");
  } else if (0 < n && n <= 15) {
    out.append(digits, n);
    out.push_back('.');
    out.append(digits + n, k - n);
  } else if (-4 < n && n <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, k);
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, k - 1);
    }
    out.push_back('e');
    const int shown = n - 1;
    out.push_back(shown < 0 ? '-' : '+');
    const int magnitude = shown < 0 ? -shown : shown;
    if (magnitude < 10) out.push_back('0');
    append_json_int(out, magnitude);
  }
}

void append_json_cell(std::string& out, const CellRef& cell) {
  switch (cell.kind()) {
    case CellKind::Null:
      out.append("null");
      return;
    case CellKind::Boolean:
      out.append(cell.boolean() ? "true" : "false");
      return;
    case CellKind::Integer:
      append_json_int(out, cell.integer());
      return;
    case CellKind::Unsigned:
      append_json_uint(out, cell.unsigned_integer());
      return;
    case CellKind::Float:
      append_json_double(out, cell.number());
      return;
    case CellKind::Text:
      append_json_string(out, cell.text());
      return;
    case CellKind::Json:
      out.append(cell.text());
      return;
  }
}

void append_json_rows(std::string& out, const Rows& rows) {
  out.push_back('[');
  bool first_row = true;
  for (auto row : rows) {
    if (!first_row) out.push_back(',');
    first_row = false;
    out.push_back('[');
    bool first_cell = true;
    for (auto cell : row) {
      if (!first_cell) out.push_back(',');
      first_cell = false;
      append_json_cell(out, cell);
    }
    out.push_back(']');
  }
  out.push_back(']');
}

void JsonWriter::newline() {
  out_.push_back('\n');
  out_.append(levels_.size() * static_cast<std::size_t>(indent_), ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (indent_ > 0) newline();
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.append(indent_ > 0 ? ": " : ":");
  after_key_ = true;
}

void JsonWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  levels_.push_back(Level{});
}

void JsonWriter::close(char bracket) {
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (indent_ > 0 && !empty) newline();
  out_.push_back(bracket);
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void JsonWriter::integer(std::int64_t value) {
  before_value();
  append_json_int(out_, value);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  append_json_uint(out_, value);
}

void JsonWriter::number(double value) {
  before_value();
  append_json_double(out_, value);
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::cell(const CellRef& value) {
  if (value.kind() == CellKind::Json && indent_ > 0) {
    // Nested values follow the indentation too.
    before_value();
    auto parsed = value.to_json();
    auto text = parsed.dump(indent_, ' ', false, Json::error_handler_t::replace);
    const std::string pad = std::string(levels_.size() * indent_, ' ');
    for (char c : text) {
      out_.push_back(c);
      if (c == '\n') out_.append(pad);
    }
    return;
  }
  before_value();
  append_json_cell(out_, value);
}

void JsonWriter::rows(const Rows& rows) {
  if (indent_ == 0) {
    before_value();
    append_json_rows(out_, rows);
    return;
  }
  begin_array();
  row_elements(rows);
  end_array();
}

void JsonWriter::row_elements(const Rows& rows) {
  if (indent_ == 0) {
    Level& level = levels_.back();
    for (auto row : rows) {
      if (!level.empty) out_.push_back(',');
      level.empty = false;
      out_.push_back('[');
      bool first_cell = true;
      for (auto value : row) {
        if (!first_cell) out_.push_back(',');
        first_cell = false;
        append_json_cell(out_, value);
      }
      out_.push_back(']');
    }
    return;
  }
  for (auto row : rows) {
    begin_array();
    for (auto value : row) cell(value);
    end_array();
  }
}

}  // namespace tessaline::database
