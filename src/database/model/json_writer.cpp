#include "database/model/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "database/model/flat_buffer.hpp"
#include "utils/json_text.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::database {

void append_json_string(std::string& out, std::string_view text) { utils::append_json_string(out, text); }

namespace {

using json_cells::NUMBER_BOUND;

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* digit_pair(char* at, std::uint32_t value) {
  std::memcpy(at, DIGIT_PAIRS + 2 * value, 2);
  return at + 2;
}

//! Exactly eight digits of `value` (below 10^8), zeros in front.
inline char* eight_digits(char* at, std::uint32_t value) {
  const std::uint32_t high = value / 10000;
  const std::uint32_t low = value % 10000;
  at = digit_pair(at, high / 100);
  at = digit_pair(at, high % 100);
  at = digit_pair(at, low / 100);
  return digit_pair(at, low % 100);
}

//! The digits of `value` (below 10^8), no zeros in front.
inline char* short_digits(char* at, std::uint32_t value) {
  if (value < 100) {
    if (value < 10) {
      *at = static_cast<char>('0' + value);
      return at + 1;
    }
    return digit_pair(at, value);
  }
  if (value < 10000) {
    if (value < 1000) {
      *at++ = static_cast<char>('0' + value / 100);
      return digit_pair(at, value % 100);
    }
    at = digit_pair(at, value / 100);
    return digit_pair(at, value % 100);
  }
  at = short_digits(at, value / 10000);
  const std::uint32_t low = value % 10000;
  at = digit_pair(at, low / 100);
  return digit_pair(at, low % 100);
}

// Eight digits at a time in 32-bit arithmetic: a 19-digit timestamp takes three divisions by
// constants instead of ten.
char* write_uint(char* at, std::uint64_t value) {
  constexpr std::uint64_t E8 = 100'000'000;
  constexpr std::uint64_t E16 = E8 * E8;
  if (value < E8) return short_digits(at, static_cast<std::uint32_t>(value));
  if (value < E16) {
    at = short_digits(at, static_cast<std::uint32_t>(value / E8));
    return eight_digits(at, static_cast<std::uint32_t>(value % E8));
  }
  const std::uint64_t rest = value % E16;
  at = short_digits(at, static_cast<std::uint32_t>(value / E16));
  at = eight_digits(at, static_cast<std::uint32_t>(rest / E8));
  return eight_digits(at, static_cast<std::uint32_t>(rest % E8));
}

char* write_int(char* at, std::int64_t value) {
  if (value >= 0) return write_uint(at, static_cast<std::uint64_t>(value));
  *at++ = '-';
  return write_uint(at, std::uint64_t{0} - static_cast<std::uint64_t>(value));
}

char* write_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* write_double(char* at, double value) {
  if (!std::isfinite(value)) return write_text(at, "null");
  if (std::signbit(value)) {
    *at++ = '-';
    value = -value;
  }
  if (value == 0.0) return write_text(at, "0.0");
  // Shortest round-trip digits (Dragonbox, as the formatting library writes them; the same digits
  // as std::to_chars, in half the time), then the layout of the JSON library's writer, so that
  // both writers give the same text: plain decimals for exponents -4 to 15, else d.ddde+XX.
  const auto decimal = fmt::detail::dragonbox::to_decimal(value);
  char digits[24];
  const int k = static_cast<int>(write_uint(digits, decimal.significand) - digits);
  const int n = decimal.exponent + k;  // position of the decimal point after the first n digits
  if (k <= n && n <= 15) {
    at = write_text(at, {digits, static_cast<std::size_t>(k)});
    std::memset(at, '0', static_cast<std::size_t>(n - k));
    at += n - k;
    return write_text(at, ".0");
  }
  if (0 < n && n <= 15) {
    at = write_text(at, {digits, static_cast<std::size_t>(n)});
    *at++ = '.';
    return write_text(at, {digits + n, static_cast<std::size_t>(k - n)});
  }
  if (-4 < n && n <= 0) {
    at = write_text(at, "0.");
    std::memset(at, '0', static_cast<std::size_t>(-n));
    at += -n;
    return write_text(at, {digits, static_cast<std::size_t>(k)});
  }
  *at++ = digits[0];
  if (k > 1) {
    *at++ = '.';
    at = write_text(at, {digits + 1, static_cast<std::size_t>(k - 1)});
  }
  *at++ = 'e';
  const int shown = n - 1;
  *at++ = shown < 0 ? '-' : '+';
  const int magnitude = shown < 0 ? -shown : shown;
  if (magnitude < 10) *at++ = '0';
  return write_int(at, magnitude);
}

using utils::json_word_needs_care;
constexpr std::uint64_t ONES = utils::JSON_WORD_ONES;

//! Whether the text is written as it stands between the quotes (no escape, all ASCII).
inline bool plain_text(std::string_view text) {
  const char* at = text.data();
  std::size_t left = text.size();
  for (; left >= 8; left -= 8, at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    if (json_word_needs_care(word)) return false;
  }
  if (left == 0) return true;
  // The last bytes padded with spaces, which need no care.
  std::uint64_t word = ONES * ' ';
  std::memcpy(&word, at, left);
  return !json_word_needs_care(word);
}

//! Writes the cells of rows as compact JSON straight into the output's memory, a block of rows at
//! a time: the block's longest possible text is made room for, then written without checks.
class RowsText {
 public:
  explicit RowsText(std::string& out) : out_(out) {}

  //! `[..],[..]` for every row, with a comma before the first when `comma` is set. A large
  //! answer's rows are written in parts by several threads, then joined in order.
  void write(const Rows& rows, bool comma) {
    const std::size_t count = rows.size();
    const std::size_t parts =
        std::min<std::size_t>({MAX_PARTS, std::max(1u, std::thread::hardware_concurrency()), count / ROWS_PER_PART});
    if (parts <= 1) {
      write_range(rows, 0, count, comma);
      return;
    }
    auto first_row = [&](std::size_t part) { return count * part / parts; };
    std::vector<std::string> texts(parts - 1);
    std::vector<std::exception_ptr> failures(parts - 1);
    std::vector<std::thread> workers;
    workers.reserve(parts - 1);
    for (std::size_t part = 1; part < parts; ++part)
      workers.emplace_back([&, part] {
        utils::install_thread_signal_stack();
        try {
          RowsText piece(texts[part - 1]);
          // Room for the whole part at once: a part grown step by step is copied at every step.
          piece.prepare(bound(rows, first_row(part), first_row(part + 1)));
          piece.write_range(rows, first_row(part), first_row(part + 1), true);
        } catch (...) {
          failures[part - 1] = std::current_exception();
        }
      });
    std::exception_ptr failure;
    try {
      write_range(rows, 0, first_row(1), comma);
    } catch (...) {
      failure = std::current_exception();
    }
    for (auto& worker : workers) worker.join();
    for (const auto& other : failures)
      if (!failure) failure = other;
    if (failure) std::rethrow_exception(failure);
    std::size_t total = 0;
    for (const auto& text : texts) total += text.size();
    prepare(total);
    // The parts are copied in at once too; each copy is of memory first written here.
    const std::size_t start = out_.size();
    out_.resize_and_overwrite(start + total, [&](char* data, std::size_t) {
      std::vector<std::thread> copiers;
      copiers.reserve(texts.size());
      char* to = data + start;
      for (const auto& text : texts) {
        auto copy = [to, &text] { std::memcpy(to, text.data(), text.size()); };
        auto copy_on_thread = [copy] {
          utils::install_thread_signal_stack();
          copy();
        };
        to += text.size();
        try {
          if (&text != &texts.back()) {
            copiers.emplace_back(copy_on_thread);
            continue;
          }
        } catch (const std::system_error&) {
        }
        copy();
      }
      for (auto& copier : copiers) copier.join();
      return start + total;
    });
  }

  //! Every row after a comma, room for all of them made first.
  void write_all_after_comma(const Rows& rows) {
    prepare(bound(rows, 0, rows.size()));
    write(rows, true);
  }

  //! Rows [begin, end) of `rows`, each after a comma but the first when `comma` is not set.
  void write_range(const Rows& rows, std::size_t begin, std::size_t end, bool comma) {
    std::size_t row = begin;
    while (row < end) {
      std::size_t bound = 0;
      std::size_t block_end = row;
      while (block_end < end && bound < BLOCK) {
        auto cells = rows[block_end];
        bound += 3 + cells.size();  // brackets, commas
        for (auto cell : cells) bound += cell_bound(cell);
        ++block_end;
      }
      prepare(bound);
      const std::size_t start = out_.size();
      out_.resize_and_overwrite(start + bound, [&](char* data, std::size_t) {
        char* at = data + start;
        for (std::size_t index = row; index < block_end; ++index) {
          if (comma) *at++ = ',';
          comma = true;
          at = write_row(at, rows[index]);
        }
        return static_cast<std::size_t>(at - data);
      });
      row = block_end;
    }
  }

 private:
  static constexpr std::size_t BLOCK = std::size_t{1} << 18;
  static constexpr std::size_t MAX_PARTS = 4;
  static constexpr std::size_t ROWS_PER_PART = 50'000;

  static std::size_t bound(const Rows& rows, std::size_t begin, std::size_t end) {
    std::size_t bytes = 0;
    for (std::size_t row = begin; row < end; ++row) bytes += row_bound(rows[row]);
    return bytes;
  }

 public:
  //! The longest text of one row after its comma.
  static std::size_t row_bound(RowRef cells) {
    std::size_t bytes = 3 + cells.size();  // brackets, commas
    for (auto cell : cells) bytes += cell_bound(cell);
    return bytes;
  }

 private:
  static std::size_t cell_bound(const CellRef& cell) {
    switch (cell.kind()) {
      case CellKind::Text:
        return 2 + 6 * cell.text().size();  // every byte a \u00XX at worst
      case CellKind::Json:
        return cell.text().size();
      default:
        return NUMBER_BOUND;
    }
  }

  //! A large answer's memory is asked for on huge pages before it is first written.
  void prepare(std::size_t bound) {
    if (out_.capacity() - out_.size() < bound) out_.reserve(std::max(out_.size() + bound, out_.capacity() * 2));
    if (out_.capacity() != advised_) {
      advised_ = out_.capacity();
      if (advised_ >= (std::size_t{8} << 20)) advise_huge_pages(out_.data() + out_.size(), advised_ - out_.size());
    }
  }

  char* write_row(char* at, RowRef row) {
    *at++ = '[';
    bool first = true;
    for (auto cell : row) {
      if (!first) *at++ = ',';
      first = false;
      at = write_cell(at, cell);
    }
    *at++ = ']';
    return at;
  }

  char* write_cell(char* at, const CellRef& cell) {
    switch (cell.kind()) {
      case CellKind::Null:
        return write_text(at, "null");
      case CellKind::Boolean:
        return write_text(at, cell.boolean() ? "true" : "false");
      case CellKind::Integer:
        return write_int(at, cell.integer());
      case CellKind::Unsigned:
        return write_uint(at, cell.unsigned_integer());
      case CellKind::Float:
        return write_double(at, cell.number());
      case CellKind::Text: {
        const auto text = cell.text();
        if (plain_text(text)) {
          *at++ = '"';
          at = write_text(at, text);
          *at++ = '"';
          return at;
        }
        escaped_.clear();
        append_json_string(escaped_, text);
        return write_text(at, escaped_);
      }
      case CellKind::Json:
        return write_text(at, cell.text());
    }
    return at;
  }

  std::string& out_;
  std::string escaped_;  // one text needing escapes, reused
  std::size_t advised_ = 0;
};

}  // namespace

namespace json_cells {

char* write_int(char* at, std::int64_t value) { return database::write_int(at, value); }
char* write_uint(char* at, std::uint64_t value) { return database::write_uint(at, value); }
char* write_double(char* at, double value) { return database::write_double(at, value); }

bool plain(std::string_view text) { return plain_text(text); }

char* write_text(char* at, std::string_view text, std::string& scratch) {
  if (plain_text(text)) {
    *at++ = '"';
    at = database::write_text(at, text);
    *at++ = '"';
    return at;
  }
  scratch.clear();
  append_json_string(scratch, text);
  return database::write_text(at, scratch);
}

}  // namespace json_cells

void append_json_int(std::string& out, std::int64_t value) {
  char buffer[NUMBER_BOUND];
  out.append(buffer, write_int(buffer, value));
}

void append_json_uint(std::string& out, std::uint64_t value) {
  char buffer[NUMBER_BOUND];
  out.append(buffer, write_uint(buffer, value));
}

void append_json_double(std::string& out, double value) {
  char buffer[NUMBER_BOUND + 8];
  out.append(buffer, write_double(buffer, value));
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
  RowsText(out).write(rows, false);
  out.push_back(']');
}

void append_json_row_elements(std::string& out, const Rows& rows) { RowsText(out).write_all_after_comma(rows); }

void append_json_row_pieces(std::vector<std::string>& pieces, const Rows& rows, std::size_t room) {
  const std::size_t count = rows.size();
  std::size_t row = 0;
  while (row < count) {
    std::string piece;
    piece.reserve(room);
    RowsText text(piece);
    // Rows whose longest text fits what is left, until no next row does: each pass writes less
    // than it allowed for, so the piece fills up to about its room.
    for (;;) {
      std::size_t end = row;
      std::size_t bound = 0;
      while (end < count) {
        const std::size_t next = RowsText::row_bound(rows[end]);
        if (piece.size() + bound + next > piece.capacity()) break;
        bound += next;
        ++end;
      }
      if (end == row) break;
      text.write_range(rows, row, end, true);
      row = end;
    }
    if (piece.empty()) {
      text.write_range(rows, row, row + 1, true);
      ++row;
    }
    pieces.push_back(std::move(piece));
  }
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

void JsonWriter::raw(std::string_view json_text) {
  before_value();
  out_.append(json_text);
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

bool JsonWriter::claim_elements() {
  Level& level = levels_.back();
  const bool first = level.empty;
  level.empty = false;
  return first;
}

void JsonWriter::row_elements(const Rows& rows) {
  if (indent_ == 0) {
    Level& level = levels_.back();
    if (rows.empty()) return;
    RowsText(out_).write(rows, !level.empty);
    level.empty = false;
    return;
  }
  for (auto row : rows) {
    begin_array();
    for (auto value : row) cell(value);
    end_array();
  }
}

}  // namespace tessaline::database
