#include "commands/iotdb/cells.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "database/iotdb/iotdb_sql.hpp"
#include "database/iotdb/paths.hpp"
#include "services/data_write/line_protocol.hpp"
#include "utils/error.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::commands::iotdb {
namespace {

constexpr std::string_view ENCODINGS[] = {"PLAIN",   "DICTIONARY", "RLE",  "DIFF",  "TS_2DIFF", "BITMAP",
                                          "GORILLA", "REGULAR",    "FREQ", "CHIMP", "SPRINTZ",  "RLBE"};
constexpr std::string_view DATA_TYPES[] = {"BOOLEAN", "INT32", "INT64", "FLOAT", "DOUBLE", "TEXT"};
constexpr std::string_view COMPRESSIONS[] = {"UNCOMPRESSED", "SNAPPY", "GZIP", "LZ4", "ZSTD", "LZMA2"};

template <std::size_t N>
utils::Status one_of(std::string_view name, const std::string_view (&accepted)[N], std::string_view what) {
  const std::string upper = utils::to_upper_text(name);
  for (auto candidate : accepted)
    if (upper == candidate) return {};
  std::string list = "[";
  for (std::size_t index = 0; index < N; ++index) list += fmt::format("{}\"{}\"", index ? ", " : "", accepted[index]);
  list += "]";
  return std::unexpected(utils::Error(fmt::format("无效的{}类型 '{}'. 有效值: {}", what, name, list)));
}

//! The shortest text that reads back as `value`: plain from 1e-5 up to 1e16, else with an exponent.
std::string float_text(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const bool negative = scientific.front() == '-';
  if (negative) scientific.remove_prefix(1);
  const auto e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  int exponent = 0;
  std::from_chars(scientific.data() + e + 1, scientific.data() + scientific.size(), exponent);
  const double magnitude = std::fabs(value);
  std::string text = negative ? "-" : "";
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    if (exponent >= 0) {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        text += digits + std::string(whole - digits.size(), '0') + ".0";
      } else {
        text += digits.substr(0, whole) + "." + digits.substr(whole);
      }
    } else {
      text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
  } else {
    text += digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += fmt::format("e{}", exponent);
  }
  return text;
}

bool same_name(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(left[index]) != lower(right[index])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> iotdb_cell_to_string(::tessaline::database::RowRef row, std::size_t index) {
  if (index >= row.size()) return std::nullopt;
  auto cell = row[index];
  switch (cell.kind()) {
    case ::tessaline::database::CellKind::Null:
      return std::nullopt;
    case ::tessaline::database::CellKind::Boolean:
      return cell.boolean() ? "true" : "false";
    case ::tessaline::database::CellKind::Integer:
      return std::to_string(cell.integer());
    case ::tessaline::database::CellKind::Unsigned:
      return std::to_string(cell.unsigned_integer());
    case ::tessaline::database::CellKind::Float:
      return float_text(cell.number());
    case ::tessaline::database::CellKind::Text:
    case ::tessaline::database::CellKind::Json:
      return std::string(cell.text());
  }
  return std::nullopt;
}

utils::Status validate_iotdb_encoding(std::string_view name) { return one_of(name, ENCODINGS, "编码"); }
utils::Status validate_iotdb_data_type(std::string_view name) { return one_of(name, DATA_TYPES, "数据"); }
utils::Status validate_iotdb_compression(std::string_view name) { return one_of(name, COMPRESSIONS, "压缩"); }

std::optional<std::size_t> ResultTable::column(std::initializer_list<std::string_view> names) const {
  if (!columns) return std::nullopt;
  for (auto name : names)
    for (std::size_t index = 0; index < columns->size(); ++index)
      if (same_name((*columns)[index], name)) return index;
  return std::nullopt;
}

std::optional<std::size_t> ResultTable::column_or(std::initializer_list<std::string_view> names,
                                                  std::size_t position) const {
  if (auto found = column(names)) return found;
  if (columns && position < columns->size()) return position;
  return std::nullopt;
}

ResultTable first_table(const ::tessaline::database::QueryResult& result) {
  if (result.results.empty() || !result.results[0].series || result.results[0].series->empty()) return {};
  const auto& series = result.results[0].series->front();
  return ResultTable{.columns = &series.columns, .rows = &series.values};
}

namespace {

//! The content of a text written as exactly one quoted literal ('it''s' or "say ""hi"""), or none.
std::optional<std::string> literal_content(std::string_view text) {
  if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') || text.back() != text.front())
    return std::nullopt;
  const char quote = text.front();
  std::string content;
  for (std::size_t index = 1; index + 1 < text.size(); ++index) {
    if (text[index] == quote) {
      if (index + 2 >= text.size() || text[index + 1] != quote) return std::nullopt;
      ++index;
    }
    content.push_back(text[index]);
  }
  return content;
}

std::optional<double> number_text(std::string_view text) {
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
    return std::nullopt;
  return number;
}

std::optional<std::int64_t> integer_text(std::string_view text) {
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<bool> boolean_text(std::string_view text) {
  if (auto flag = services::data_write::line_protocol_boolean(text)) return flag;
  const std::string lower = utils::to_lower_text(text);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

std::string number_literal(double number) { return fmt::format("{}", number); }

}  // namespace

utils::Result<std::string> iotdb_value_literal(const nlohmann::json& value, const std::optional<std::string>& data_type,
                                               std::string_view measurement) {
  using ::tessaline::database::iotdb::iotdb_string_literal;
  if (value.is_null()) return "null";
  const std::string* text = value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
  auto refused = [&](std::string_view type) {
    return std::unexpected(
        utils::Error(fmt::format("测量点 '{}' 的值 {} 无法转换为 {} 类型", measurement, value.dump(), type)));
  };
  if (!data_type) {
    // No series yet: the literal as the page wrote it, when it is one; any other text is a text.
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number()) return value.dump();
    if (!text) return refused("IoTDB");
    if (auto content = literal_content(*text)) return iotdb_string_literal(*content);
    if (auto number = number_text(*text)) return *text;
    if (auto flag = boolean_text(*text)) return *flag ? "true" : "false";
    return iotdb_string_literal(*text);
  }
  const std::string type = utils::to_upper_text(*data_type);
  if (type == "FLOAT" || type == "DOUBLE") {
    if (value.is_number()) return value.dump();
    if (text)
      if (auto number = number_text(*text)) return number_literal(*number);
    return refused(type);
  }
  if (type == "INT32" || type == "INT64" || type == "TIMESTAMP") {
    std::optional<std::int64_t> number;
    if (value.is_number_integer() && !value.is_number_unsigned()) number = value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX) number = value.get<std::int64_t>();
    if (text) number = integer_text(*text);
    if (!number || (type == "INT32" && (*number < INT32_MIN || *number > INT32_MAX))) return refused(type);
    return std::to_string(*number);
  }
  if (type == "BOOLEAN") {
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (text)
      if (auto flag = boolean_text(*text)) return *flag ? "true" : "false";
    return refused(type);
  }
  if (type == "BLOB") {
    // Only its own literal form, X'0a1b'.
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (text && text->size() >= 3 && (text->starts_with("X'") || text->starts_with("x'")) && text->ends_with('\'') &&
        text->size() % 2 == 1 && std::all_of(text->begin() + 2, text->end() - 1, hex))
      return *text;
    return refused(type);
  }
  if (type == "TEXT" || type == "STRING" || type == "DATE") {
    if (text) return iotdb_string_literal(literal_content(*text).value_or(*text));
    if (value.is_number() || value.is_boolean()) return iotdb_string_literal(value.dump());
    return refused(type);
  }
  return refused(type);
}

utils::Result<std::string> iotdb_single_node(std::string_view name) {
  auto nodes = ::tessaline::database::iotdb::parse_iotdb_path(name);
  if (!nodes) return std::unexpected(utils::Error(nodes.error().message()));
  if (nodes->size() != 1) return std::unexpected(utils::Error(fmt::format("名称 '{}' 只能是一个节点", name)));
  return ::tessaline::database::iotdb::iotdb_node_text(nodes->front());
}

}  // namespace tessaline::commands::iotdb
