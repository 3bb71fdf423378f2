/*
 * Turns values into the cells of one flat array and reads them back as JSON. A row is only an end
 * index into that array and starts where the row before it ends. Texts of more than 8 bytes go to
 * one buffer and their cells hold the offset, so code that moves or drops cells has to keep
 * offsets and buffer in step. Values come in one at a time, as whole rows, as blocks filled by
 * column, or copied from another store; each row added value by value must be closed with end_row.
 */
#include "database/model/rows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tessaline::database {

// The same 64 bits are read by kind: all bits set is -1.0 for Integer but about 1.8e19 for
// Unsigned. Integers beyond 2^53 may be rounded. Other kinds give 0.0, so ask is_number() first
// where a real zero matters.
double CellRef::number() const {
  switch (kind_) {
    case CellKind::Integer:
      return static_cast<double>(integer());
    case CellKind::Unsigned:
      return static_cast<double>(bits_);
    case CellKind::Float:
      return std::bit_cast<double>(bits_);
    default:
      return 0.0;
  }
}

Json CellRef::to_json() const {
  switch (kind_) {
    case CellKind::Null:
      return nullptr;
    case CellKind::Boolean:
      return boolean();
    case CellKind::Integer:
      return integer();
    case CellKind::Unsigned:
      return bits_;
    case CellKind::Float:
      return std::bit_cast<double>(bits_);
    case CellKind::Text:
      return std::string(text_);
    case CellKind::Json:
      // With exceptions off, text that does not parse gives a discarded value instead of throwing.
      return Json::parse(text_, nullptr, false);
  }
  return nullptr;
}

// The kind is part of the value: Integer 5 and Unsigned 5 are not equal. Json cells compare by
// their text, so key order and spacing count.
bool CellRef::operator==(const CellRef& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case CellKind::Null:
      return true;
    case CellKind::Text:
    case CellKind::Json:
      return text_ == other.text_;
    case CellKind::Float:
      // Compared as doubles, not as bits: 0.0 equals -0.0, and a NaN does not equal itself.
      return std::bit_cast<double>(bits_) == std::bit_cast<double>(other.bits_);
    default:
      return bits_ == other.bits_;
  }
}

Row RowRef::to_json() const {
  Row row;
  row.reserve(size());
  for (auto cell : *this) row.push_back(cell.to_json());
  return row;
}

Rows::Rows(std::initializer_list<Row> rows) {
  for (const auto& row : rows) push_back(row);
}

Rows Rows::from_json(std::span<const Row> rows) {
  Rows result;
  result.reserve(rows.size(), 0);
  // The width of the rows is not known up front, so only the row ends were reserved; the cells
  // grow as rows come in.
  for (const auto& row : rows) result.push_back(row);
  return result;
}

// Callers reserve for each piece they append (a record batch, a fetched block); the buffers grow
// at least twofold, so that this does not regrow the whole store once per piece.
void Rows::reserve(std::size_t rows, std::size_t cells, std::size_t text_bytes) {
  row_ends_.reserve(rows);
  if (cells != 0) cells_.reserve(cells);
  if (text_bytes != 0) text_.reserve(text_bytes);
}

void Rows::add_float(double value) { push(CellKind::Float, std::bit_cast<std::uint64_t>(value), 0); }

// The length alone tells a reader where the text is, so this limit must match the one in cell_text
// and in_buffer. A 3-byte text sits in the bits; an 11-byte one added when the buffer holds 100
// bytes gets offset 100, and the buffer grows to 111.
Rows::Cell Rows::text_cell(CellKind kind, std::string_view text) {
  Cell cell{0, static_cast<std::uint32_t>(text.size()), kind};
  if (text.size() <= INLINE_TEXT) {
    if (!text.empty()) std::memcpy(&cell.bits, text.data(), text.size());
  } else {
    cell.bits = text_.size();
    text_.append(text.data(), text.size());
  }
  return cell;
}

void Rows::add_text(std::string_view text) { cells_.push_back(text_cell(CellKind::Text, text)); }

void Rows::add_json_text(std::string_view json_text) { cells_.push_back(text_cell(CellKind::Json, json_text)); }

// Stores the text without adding a cell. A short text travels inside the handle itself; a longer
// one is an offset, which means something only in these rows.
SharedText Rows::share_text(std::string_view text) {
  const Cell cell = text_cell(CellKind::Text, text);
  SharedText shared;
  shared.bits_ = cell.bits;
  shared.length_ = cell.length;
  return shared;
}

// No row may be begun and not ended here, since its cells would fall into the first row of the
// block.
RowBlock Rows::add_rows(std::size_t count, std::size_t width) {
  const std::size_t first_cell = cells_.size();
  cells_.extend(count * width);
  std::size_t* ends = row_ends_.extend(count);
  // With 10 cells present, two rows of width 3 end at 13 and 16, the layout RowBlock::at counts
  // on.
  for (std::size_t row = 0; row < count; ++row) ends[row] = first_cell + (row + 1) * width;
  return RowBlock(this, first_cell, width);
}

void RowBlock::set_float(std::size_t row, std::size_t column, double value) {
  at(row, column) = {std::bit_cast<std::uint64_t>(value), 0, CellKind::Float};
}

// The JSON type picks the kind, not the value: the parser makes 5 unsigned and -5 signed, while a
// Json built from an int is signed. A discarded value is stored as null.
void Rows::add_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      add_null();
      return;
    case Json::value_t::boolean:
      add_bool(value.get<bool>());
      return;
    case Json::value_t::number_integer:
      add_int(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      add_uint(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      add_float(value.get<double>());
      return;
    case Json::value_t::string:
      add_text(value.get_ref<const std::string&>());
      return;
    default:
      // Invalid UTF-8 inside the value is replaced, as the default handler would throw in the
      // middle of a row.
      add_json_text(value.dump(-1, ' ', false, Json::error_handler_t::replace));
      return;
  }
}

// Text is stored anew because an offset from another store does not fit this buffer; the other
// kinds are copied bit for bit.
void Rows::add_cell(const CellRef& cell) {
  switch (cell.kind()) {
    case CellKind::Text:
      add_text(cell.text());
      return;
    case CellKind::Json:
      add_json_text(cell.text());
      return;
    default:
      push(cell.kind(), cell.bits_, 0);
      return;
  }
}

void Rows::push_back(const Row& row) {
  for (const auto& value : row) add_json(value);
  end_row();
}

void Rows::push_back(RowRef row) {
  for (auto cell : row) add_cell(cell);
  end_row();
}

void Rows::append(const Rows& other) {
  // Appending to itself would walk cells_ while the loop adds to it, so a copy is read instead.
  if (&other == this) {
    Rows copy = other;
    append(copy);
    return;
  }
  const std::size_t cell_base = cells_.size();
  const std::size_t text_base = text_.size();
  cells_.reserve(cells_.size() + other.cells_.size());
  for (Cell cell : other.cells_) {
    // Only long texts hold an offset: 40 in the other buffer becomes 140 when this one already has
    // 100 bytes. Inline texts and numbers must stay as they are.
    if (in_buffer(cell)) cell.bits += text_base;
    cells_.push_back(cell);
  }
  text_.append(other.text_.data(), other.text_.size());
  row_ends_.reserve(row_ends_.size() + other.row_ends_.size());
  // With 6 cells here before, the other's ends 2 and 5 become 8 and 11.
  for (std::size_t end : other.row_ends_) row_ends_.push_back(cell_base + end);
}

void Rows::truncate(std::size_t row_count) {
  if (row_count > size()) return;
  // Read before row_ends_ is cut. When row_count equals size(), only the cells of an unfinished
  // row go, with buffer text no kept cell uses.
  const std::size_t cell_end = row_count == 0 ? 0 : row_ends_[row_count - 1];
  // Texts are not in the order of their cells (blocks fill a column at a time, cells share
  // texts), so the kept cells say how much of the buffer stays.
  std::size_t text_end = 0;
  for (std::size_t index = 0; index < cell_end; ++index) {
    const Cell& cell = cells_[index];
    if (in_buffer(cell)) text_end = std::max<std::size_t>(text_end, cell.bits + cell.length);
  }
  cells_.resize(cell_end);
  text_.resize(text_end);
  row_ends_.resize(row_count);
}

std::vector<Row> Rows::to_json() const {
  std::vector<Row> rows;
  rows.reserve(size());
  for (auto row : *this) rows.push_back(row.to_json());
  return rows;
}

// Goes cell by cell through references, because equal long texts may lie at different offsets in
// the two buffers.
bool Rows::operator==(const Rows& other) const {
  if (size() != other.size() || cells_.size() != other.cells_.size()) return false;
  for (std::size_t row = 0; row < size(); ++row) {
    auto left = (*this)[row];
    auto right = other[row];
    if (left.size() != right.size()) return false;
    for (std::size_t column = 0; column < left.size(); ++column)
      if (!(left[column] == right[column])) return false;
  }
  return true;
}

std::size_t Rows::memory_bytes() const {
  // Counts capacity, so room reserved but not yet used is included.
  return cells_.capacity() * sizeof(Cell) + row_ends_.capacity() * sizeof(std::size_t) + text_.capacity();
}

void to_json(Json& json, const Rows& rows) {
  json = Json::array();
  for (auto row : rows) json.push_back(row.to_json());
}
void to_json(Json& json, const RowRef& row) { json = row.to_json(); }
void to_json(Json& json, const CellRef& cell) { json = cell.to_json(); }

}  // namespace tessaline::database
