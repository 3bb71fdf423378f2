#pragma once
// How each column (CSV column, JSON key, mapped column) of an import is written: as the destination
// already holds the name, asked of the server once per import; else as the column's cells read, so
// that one column never gives a field of two types, integers stay integers and booleans stay
// booleans.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/data_write/line_protocol.hpp"
#include "utils/error.hpp"

namespace tessaline::services::data_write {

//! How one cell's text reads. Numbers: a negative whole number, a non-negative one within the
//! signed range, one beyond it within the unsigned range, a whole value written with a point or an
//! exponent ("2.0", "1e3"), and any other number.
enum class Look : std::uint8_t { Negative, Integer, Unsigned, Whole, Float, Boolean, Text };
inline constexpr std::size_t LOOK_COUNT = 7;

//! The look of a non-empty cell.
Look look_of(std::string_view text);

//! The first line on which a column showed each look (0: never), with that cell.
struct Observed {
  std::array<std::uint64_t, LOOK_COUNT> first{};
  std::array<std::string, LOOK_COUNT> sample;
  void note(Look look, std::uint64_t line, std::string_view text) {
    const auto index = static_cast<std::size_t>(look);
    if (first[index] != 0 && first[index] <= line) return;
    first[index] = line;
    sample[index] = sample_text(text);
  }
  //! A cell as a message shows it: a long one cut short (at a character's start).
  static std::string sample_text(std::string_view text) {
    if (text.size() <= MAX_SAMPLE_BYTES) return std::string(text);
    std::size_t end = MAX_SAMPLE_BYTES;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "…";
  }
  static constexpr std::size_t MAX_SAMPLE_BYTES = 100;
  void merge(const Observed& other) {
    for (std::size_t look = 0; look < LOOK_COUNT; ++look)
      if (other.first[look] != 0) note(static_cast<Look>(look), other.first[look], other.sample[look]);
  }
  bool saw(Look look) const { return first[static_cast<std::size_t>(look)] != 0; }
};

//! How a column is written: a tag, or a field of one kind.
struct ColumnKind {
  bool tag = false;
  FieldKind field = FieldKind::Float;
  bool from_server = false;
  //! Mapped boolean columns also take 1 and 0 and true/false in any letter case.
  bool lenient_booleans = false;
  bool operator==(const ColumnKind&) const = default;
};

//! What a measurement of the destination holds already.
struct Destination {
  std::map<std::string, FieldKind, std::less<>> fields;
  std::set<std::string, std::less<>> tags;
};

//! Field kinds by measurement and field.
using FieldKinds = std::map<std::string, std::map<std::string, FieldKind, std::less<>>, std::less<>>;

//! What a mapping asks of a column; `Cells` leaves it to the cells.
enum class Hint : std::uint8_t { Cells, Number, Integer, Boolean, String };

//! The way of a column: the server's where the destination has the name (as a tag or as a field of
//! a kind); else the hint's; else by the cells: any number makes a numeric column (integer when
//! every number is a whole number written without point or exponent, in the signed range),
//! booleans alone a boolean column, anything else a tag column.
ColumnKind decide_column(const Observed& observed, std::string_view name, const Destination& destination, Hint hint);
//! The first line whose cell the column cannot write (0: none), and that cell.
std::pair<std::uint64_t, std::string_view> first_misfit(const Observed& observed, const ColumnKind& kind);

//! Writes one non-empty cell the column's way; a cell it cannot write fails with
//! "字段 {} 是 {} 类型，值 {} 不能写入".
utils::Status write_cell(LineBuilder& builder, std::string_view key, std::string_view text, const ColumnKind& kind);
//! The failure text of a value that does not fit its field's kind.
utils::Error misfit_error(std::string_view key, FieldKind kind, std::string_view value);

}  // namespace tessaline::services::data_write
