#pragma once
// Rows of a result, held once in a compact typed form: one 16-byte cell per value (null, boolean,
// signed or unsigned 64-bit integer, double, text), texts of up to 8 bytes inside their cell, the
// longer ones in one buffer (where cells may share one text), and no heap allocation per cell.
// Values that are arrays or objects are kept as their compact JSON text. A row may have any number
// of cells.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/model/flat_buffer.hpp"

namespace tessaline::database {

using Json = nlohmann::json;
//! One row as JSON values, for building rows by hand and for callers that want values.
using Row = std::vector<Json>;

enum class CellKind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, Text, Json };

class Rows;

//! One value of a row; valid while its rows are alive and unchanged.
class CellRef {
 public:
  CellKind kind() const { return kind_; }
  bool is_null() const { return kind_ == CellKind::Null; }
  bool is_boolean() const { return kind_ == CellKind::Boolean; }
  //! Signed or unsigned.
  bool is_integer() const { return kind_ == CellKind::Integer || kind_ == CellKind::Unsigned; }
  bool is_number() const { return is_integer() || kind_ == CellKind::Float; }
  bool is_text() const { return kind_ == CellKind::Text; }

  bool boolean() const { return bits_ != 0; }
  std::int64_t integer() const { return static_cast<std::int64_t>(bits_); }
  std::uint64_t unsigned_integer() const { return bits_; }
  double number() const;  //!< any numeric kind as a double
  //! The text of a Text cell; the compact JSON text of a Json cell; empty otherwise.
  std::string_view text() const { return text_; }

  Json to_json() const;
  bool operator==(const CellRef& other) const;

 private:
  friend class Rows;
  CellRef(CellKind kind, std::uint64_t bits, std::string_view text) : kind_(kind), bits_(bits), text_(text) {}
  CellKind kind_;
  std::uint64_t bits_;
  std::string_view text_;
};

//! The cells of one row.
class RowRef {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CellRef;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    CellRef operator*() const;
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      auto before = *this;
      ++index_;
      return before;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    friend class RowRef;
    iterator(const Rows* rows, std::size_t index) : rows_(rows), index_(index) {}
    const Rows* rows_ = nullptr;
    std::size_t index_ = 0;
  };

  std::size_t size() const { return end_ - begin_; }
  bool empty() const { return begin_ == end_; }
  CellRef operator[](std::size_t column) const;
  iterator begin() const { return {rows_, begin_}; }
  iterator end() const { return {rows_, end_}; }
  Row to_json() const;

 private:
  friend class Rows;
  RowRef(const Rows* rows, std::size_t begin, std::size_t end) : rows_(rows), begin_(begin), end_(end) {}
  const Rows* rows_;
  std::size_t begin_;
  std::size_t end_;
};

//! A text stored once in a `Rows`, for adding many cells of it without copying it again.
class SharedText {
 private:
  friend class Rows;
  friend class RowBlock;
  std::uint64_t bits_ = 0;
  std::uint32_t length_ = 0;
};

class RowBlock;

class Rows {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RowRef;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    RowRef operator*() const { return (*rows_)[index_]; }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      auto before = *this;
      ++index_;
      return before;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    friend class Rows;
    iterator(const Rows* rows, std::size_t index) : rows_(rows), index_(index) {}
    const Rows* rows_ = nullptr;
    std::size_t index_ = 0;
  };

  Rows() = default;
  Rows(std::initializer_list<Row> rows);
  static Rows from_json(std::span<const Row> rows);

  std::size_t size() const { return row_ends_.size(); }
  bool empty() const { return row_ends_.empty(); }
  std::size_t cell_count() const { return cells_.size(); }
  RowRef operator[](std::size_t row) const { return RowRef(this, row == 0 ? 0 : row_ends_[row - 1], row_ends_[row]); }
  RowRef front() const { return (*this)[0]; }
  RowRef back() const { return (*this)[size() - 1]; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  //! Room for this many rows and cells in all (not more of them).
  void reserve(std::size_t rows, std::size_t cells, std::size_t text_bytes = 0);

  // Building: add the cells of one row, then end it.
  void add_null() { push(CellKind::Null, 0, 0); }
  void add_bool(bool value) { push(CellKind::Boolean, value ? 1 : 0, 0); }
  void add_int(std::int64_t value) { push(CellKind::Integer, static_cast<std::uint64_t>(value), 0); }
  void add_uint(std::uint64_t value) { push(CellKind::Unsigned, value, 0); }
  void add_float(double value);
  void add_text(std::string_view text);
  //! A value given as its compact JSON text (an array or object); written out unchanged.
  void add_json_text(std::string_view json_text);
  //! Any JSON value, stored by its type.
  void add_json(const Json& value);
  void add_cell(const CellRef& cell);
  void end_row() { row_ends_.push_back(cells_.size()); }

  //! Stores `text` once for cells of a block (`RowBlock::set_shared_text`); valid for these rows
  //! until they are truncated.
  SharedText share_text(std::string_view text);

  //! Adds `count` rows of `width` cells each, to be filled a column at a time through the block
  //! before anything else is added; every cell must be set.
  RowBlock add_rows(std::size_t count, std::size_t width);

  void push_back(const Row& row);
  void push_back(RowRef row);
  //! Drops every row from `row_count` on, with the cells of a row begun but not ended.
  void truncate(std::size_t row_count);
  //! Copies every row of `other` to the end.
  void append(const Rows& other);

  std::vector<Row> to_json() const;
  bool operator==(const Rows& other) const;
  //! Bytes held, for benchmarks and limits.
  std::size_t memory_bytes() const;

 private:
  friend class RowRef;
  friend class RowBlock;
  struct Cell {
    std::uint64_t bits;    // the value, the bytes of a short text, or the offset of a longer one
    std::uint32_t length;  // text bytes
    CellKind kind;
  };
  static_assert(sizeof(Cell) == 16);
  //! Texts this long or shorter live in their cell's bits.
  static constexpr std::uint32_t INLINE_TEXT = sizeof(std::uint64_t);

  static bool has_text(const Cell& cell) { return cell.kind == CellKind::Text || cell.kind == CellKind::Json; }
  static bool in_buffer(const Cell& cell) { return has_text(cell) && cell.length > INLINE_TEXT; }
  std::string_view cell_text(const Cell& cell) const {
    if (cell.length <= INLINE_TEXT) return {reinterpret_cast<const char*>(&cell.bits), cell.length};
    return {text_.data() + cell.bits, cell.length};
  }
  //! A text cell's value: short texts inside the cell, longer ones appended to the text buffer.
  Cell text_cell(CellKind kind, std::string_view text);

  void push(CellKind kind, std::uint64_t bits, std::uint32_t length) { cells_.push_back(Cell{bits, length, kind}); }
  CellRef cell(std::size_t index) const {
    const Cell& cell = cells_[index];
    if (has_text(cell)) return CellRef(cell.kind, 0, cell_text(cell));
    return CellRef(cell.kind, cell.bits, {});
  }

  // Grown by remapping rather than copying: a large answer's rows are not held twice as they grow.
  FlatBuffer<Cell> cells_;
  FlatBuffer<std::size_t> row_ends_;
  FlatBuffer<char> text_;
};

//! Rows added by `Rows::add_rows`, filled by row (counted from the block's first) and column.
class RowBlock {
 public:
  void set_null(std::size_t row, std::size_t column) { at(row, column) = {0, 0, CellKind::Null}; }
  void set_bool(std::size_t row, std::size_t column, bool value) {
    at(row, column) = {value ? 1u : 0u, 0, CellKind::Boolean};
  }
  void set_int(std::size_t row, std::size_t column, std::int64_t value) {
    at(row, column) = {static_cast<std::uint64_t>(value), 0, CellKind::Integer};
  }
  void set_uint(std::size_t row, std::size_t column, std::uint64_t value) {
    at(row, column) = {value, 0, CellKind::Unsigned};
  }
  void set_float(std::size_t row, std::size_t column, double value);
  void set_text(std::size_t row, std::size_t column, std::string_view text) {
    at(row, column) = rows_->text_cell(CellKind::Text, text);
  }
  void set_shared_text(std::size_t row, std::size_t column, SharedText text) {
    at(row, column) = {text.bits_, text.length_, CellKind::Text};
  }

 private:
  friend class Rows;
  RowBlock(Rows* rows, std::size_t first_cell, std::size_t width)
      : rows_(rows), first_cell_(first_cell), width_(width) {}
  Rows::Cell& at(std::size_t row, std::size_t column) { return rows_->cells_[first_cell_ + row * width_ + column]; }
  Rows* rows_;
  std::size_t first_cell_;
  std::size_t width_;
};

//! For the JSON library: `Json(rows)` is the array of rows.
void to_json(Json& json, const Rows& rows);
void to_json(Json& json, const RowRef& row);
void to_json(Json& json, const CellRef& cell);

inline CellRef RowRef::operator[](std::size_t column) const { return rows_->cell(begin_ + column); }
inline CellRef RowRef::iterator::operator*() const { return rows_->cell(index_); }

}  // namespace tessaline::database
