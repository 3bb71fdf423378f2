#pragma once
// A JSON text writer for large answers: appends straight to the caller's buffer, escapes texts a
// run at a time rather than byte by byte, writes numbers without going through a JSON value, and
// replaces invalid UTF-8 with U+FFFD. Compact, or indented by two spaces per level.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/model/rows.hpp"

namespace tessaline::database {

//! `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);
//! Shortest text that reads back to `value`, with ".0" on whole numbers; null when not finite.
void append_json_double(std::string& out, double value);
void append_json_int(std::string& out, std::int64_t value);
void append_json_uint(std::string& out, std::uint64_t value);
void append_json_cell(std::string& out, const CellRef& cell);
//! `[[...],[...]]`, compact; the rows of a large answer are written in parts by several threads.
void append_json_rows(std::string& out, const Rows& rows);
//! `,[..],[..]`: every row of `rows` after a comma, compact, for an array begun elsewhere; room for
//! the longest text is made at once, so it is not copied as it grows.
void append_json_row_elements(std::string& out, const Rows& rows);
//! The same text in pieces, each made with `room` bytes and filled close to it (a row whose text
//! may be longer gets a piece of its own): pieces below the allocator's mapping threshold are
//! memory used before, not fresh pages.
void append_json_row_pieces(std::vector<std::string>& pieces, const Rows& rows, std::size_t room);

//! The cell writers of the row texts, for rows written from columns of their own: each writes
//! straight into memory the caller has made room for and answers the end of what it wrote.
namespace json_cells {
//! Room for the longest number: "-9223372036854775808", "18446744073709551615",
//! "-1.7976931348623157e+308".
inline constexpr std::size_t NUMBER_BOUND = 25;
//! Room for `bytes` of text as a JSON string: every byte a \u00XX at worst, and the quotes.
constexpr std::size_t text_bound(std::size_t bytes) { return 2 + 6 * bytes; }
char* write_int(char* at, std::int64_t value);
char* write_uint(char* at, std::uint64_t value);
//! As append_json_double: null when not finite.
char* write_double(char* at, double value);
//! `text` as a JSON string, as the rows' texts are written; `scratch` holds one needing escapes.
char* write_text(char* at, std::string_view text, std::string& scratch);
//! Whether `text` goes between the quotes as it stands (all ASCII, nothing to escape).
bool plain(std::string_view text);
}  // namespace json_cells

class JsonWriter {
 public:
  //! `indent` 0 writes compact text.
  explicit JsonWriter(std::string& out, int indent = 0) : out_(out), indent_(indent) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  //! The key of the next member.
  void key(std::string_view name);
  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void number(double value);
  void string(std::string_view text);
  //! A value already written as JSON text.
  void raw(std::string_view json_text);
  void cell(const CellRef& value);
  void rows(const Rows& rows);
  //! Appends the rows of `rows` to an array already begun, as its elements.
  void row_elements(const Rows& rows);
  //! Counts the array begun (compact) as holding elements written elsewhere: answers whether it
  //! held none, in which case the first of them goes without its comma.
  bool claim_elements();

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void newline();

  std::string& out_;
  int indent_;
  struct Level {
    bool empty = true;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
};

}  // namespace tessaline::database
