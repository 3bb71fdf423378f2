/*
 * Builds the text of IoTDB statements and sends none of them. Names pass through the path helpers
 * and keywords through the tables of accepted words before they are put into a statement, and the
 * first refusal is returned in its place. Values take two steps: `value_literal` turns a JSON
 * value into literal text, and `insert_rows` joins such texts exactly as it receives them, so its
 * callers must have made the literals first. The class keeps no state, which lets one shared
 * instance serve every caller.
 */
#include "database/iotdb/series_statements.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/iotdb/iotdb_sql.hpp"
#include "database/iotdb/paths.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::database::iotdb {
namespace {

using utils::Error;
using utils::Result;
using utils::Status;

// Entries must be upper case, because `one_of` compares them with the upper-cased name. Their
// order is also the order in which an error message lists them.
constexpr std::string_view ENCODINGS[] = {"PLAIN",   "DICTIONARY", "RLE",  "DIFF",  "TS_2DIFF", "BITMAP",
                                          "GORILLA", "REGULAR",    "FREQ", "CHIMP", "SPRINTZ",  "RLBE"};
// Every type IoTDB 1.3 and 2.0 create a series of (VECTOR and OBJECT they refuse).
constexpr std::string_view DATA_TYPES[] = {"BOOLEAN", "INT32",  "INT64", "FLOAT", "DOUBLE",
                                           "TEXT",    "STRING", "BLOB",  "DATE",  "TIMESTAMP"};
// `create_template` falls back to SNAPPY here and to PLAIN among the encodings without checking
// them, so both words have to stay acceptable when these tables change.
constexpr std::string_view COMPRESSIONS[] = {"UNCOMPRESSED", "SNAPPY", "GZIP", "LZ4", "ZSTD", "LZMA2"};

// Matches regardless of case but reports only success or failure, so a caller that writes the word
// into a statement upper-cases it again. The array's length is deduced, so a table can grow
// without a change here.
template <std::size_t N>
Status one_of(std::string_view name, const std::string_view (&accepted)[N], std::string_view what, std::string key) {
  const std::string upper = utils::to_upper_text(name);
  for (auto candidate : accepted)
    if (upper == candidate) return {};
  // Reached only when nothing matched. The list reads ["PLAIN", "DICTIONARY", ...] and goes both
  // into the message and into the arguments of the key.
  std::string list = "[";
  for (std::size_t index = 0; index < N; ++index) list += fmt::format("{}\"{}\"", index ? ", " : "", accepted[index]);
  list += "]";
  return std::unexpected(Error::invalid_input(fmt::format("无效的{}类型 '{}'. 有效值: {}", what, name, list))
                             .with_key(std::move(key), {std::string(name), list}));
}

//! A path refusal as the command's whole answer: its own text, nothing around it.
Result<std::string> checked(std::string_view text) {
  auto path = checked_iotdb_path(text);
  if (!path) return std::unexpected(Error(path.error().message(), path.error()).quiet_causes());
  return path;
}

// Parses the name as a path and demands a single node, so a.b is refused because it would add a
// level. The result is written anew from the parsed node and may differ from the spelling that
// came in.
Result<std::string> one_node(std::string_view name) {
  auto nodes = parse_iotdb_path(name);
  if (!nodes) return std::unexpected(Error(nodes.error().message(), nodes.error()).quiet_causes());
  // This test also keeps `front()` below from being called on an empty list.
  if (nodes->size() != 1)
    return std::unexpected(Error::invalid_input(fmt::format("名称 '{}' 只能是一个节点", name))
                               .with_key("name_one_node", {std::string(name)}));
  return iotdb_node_text(nodes->front());
}

//! The content of a text written as exactly one quoted literal ('it''s' or "say ""hi"""), or none.
std::optional<std::string> literal_content(std::string_view text) {
  // The length test keeps a lone quote character out: it is its own first and last character and
  // would otherwise pass as a quoted text.
  if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') || text.back() != text.front())
    return std::nullopt;
  const char quote = text.front();
  std::string content;
  for (std::size_t index = 1; index + 1 < text.size(); ++index) {
    if (text[index] == quote) {
      // A quote inside the literal must be doubled. In 'it''s' the quote at index 3 is followed by
      // another at 4, so one is skipped and one kept, giving it's. In 'a'' the quote at index 2
      // has only the closing one after it, so the text is no single literal.
      if (index + 2 >= text.size() || text[index + 1] != quote) return std::nullopt;
      ++index;
    }
    content.push_back(text[index]);
  }
  return content;
}

// Accepts a text only if all of it is a finite number. "12abc" fails because parsing stops early,
// "1e999" because it is out of range, and "inf" and "nan", which `from_chars` does parse, fail the
// finiteness test. A leading plus sign or blank is refused too.
std::optional<double> number_text(std::string_view text) {
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
    return std::nullopt;
  return number;
}

// Whole decimal integers only: "3.0" stops at the point and is refused, and a number beyond 64
// bits comes back as an error instead of wrapping.
std::optional<std::int64_t> integer_text(std::string_view text) {
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

//! t/T/f/F as line protocol writes them, and true/false in any case.
std::optional<bool> boolean_text(std::string_view text) {
  if (text == "t" || text == "T") return true;
  if (text == "f" || text == "F") return false;
  const std::string lower = utils::to_lower_text(text);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

// fmt writes the shortest digits that read back as the same double, so the text "1.50" becomes
// 1.5.
std::string number_literal(double number) { return fmt::format("{}", number); }

// Turns one JSON value into the literal that stands in VALUES. A null is written as null before
// the type is looked at, so it passes for any type. Otherwise a known type decides which forms are
// accepted, and with no type the form of the value itself decides.
Result<std::string> literal_of(const nlohmann::json& value, const std::optional<std::string>& data_type,
                               std::string_view measurement) {
  if (value.is_null()) return "null";
  // Null when the value is not a string; the branches below use the pointer as that test.
  const std::string* text = value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
  auto refused = [&](std::string_view type) {
    return std::unexpected(
        Error::invalid_input(fmt::format("测量点 '{}' 的值 {} 无法转换为 {} 类型", measurement, value.dump(), type))
            .with_key("iotdb_value_misfit", {std::string(measurement), value.dump(), std::string(type)}));
  };
  if (!data_type) {
    // No series yet: the literal as the page wrote it, when it is one; any other text is a text.
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number()) return value.dump();
    // What is left besides strings, such as arrays and objects, has no literal form.
    if (!text) return refused("IoTDB");
    // The quoted form has to be tried before numbers and booleans, since quotes are how a user
    // forces a text: '12' stays a string, while a bare 12 goes on to the next line and is written
    // as a number.
    if (auto content = literal_content(*text)) return iotdb_string_literal(*content);
    // The parsed double serves only as a test. Returning the text as written keeps digits a double
    // cannot hold, as in 9007199254740993.
    if (auto number = number_text(*text)) return *text;
    if (auto flag = boolean_text(*text)) return *flag ? "true" : "false";
    return iotdb_string_literal(*text);
  }
  const std::string type = utils::to_upper_text(*data_type);
  if (type == "FLOAT" || type == "DOUBLE") {
    if (value.is_number()) return value.dump();
    // Text is written anew from the parsed number here, so quotes or stray characters cannot reach
    // the statement.
    if (text)
      if (auto number = number_text(*text)) return number_literal(*number);
    return refused(type);
  }
  if (type == "INT32" || type == "INT64" || type == "TIMESTAMP") {
    std::optional<std::int64_t> number;
    // The JSON library counts unsigned numbers as integers too, and stores parsed non-negative
    // ones as unsigned, so 5 is taken by the next line and -5 by this one. An unsigned value above
    // INT64_MAX leaves `number` empty and is refused, not wrapped to a negative. A JSON 3.0 is a
    // float and is refused as well.
    if (value.is_number_integer() && !value.is_number_unsigned()) number = value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX) number = value.get<std::int64_t>();
    if (text) number = integer_text(*text);
    // 2147483648 is one past the INT32 range: refused for INT32, accepted for INT64 and TIMESTAMP.
    if (!number || (type == "INT32" && (*number < INT32_MIN || *number > INT32_MAX))) return refused(type);
    return std::to_string(*number);
  }
  // Numbers do not stand for booleans: both 1 and "1" are refused.
  if (type == "BOOLEAN") {
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (text)
      if (auto flag = boolean_text(*text)) return *flag ? "true" : "false";
    return refused(type);
  }
  if (type == "BLOB") {
    // Only its own literal form, X'0a1b'.
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // The X and two quotes make three characters, so an odd length means an even number of hex
    // digits, that is, whole bytes. X'0a1b' has 7 characters and passes, X'0a1' has 6 and does
    // not, and X'' passes as an empty value.
    if (text && text->size() >= 3 && (text->starts_with("X'") || text->starts_with("x'")) && text->ends_with('\'') &&
        text->size() % 2 == 1 && std::all_of(text->begin() + 2, text->end() - 1, hex))
      return *text;
    return refused(type);
  }
  if (type == "TEXT" || type == "STRING" || type == "DATE") {
    // One layer of quotes is taken off before quoting again, so it's and 'it''s' give the same
    // literal and the quotes do not become part of the stored text.
    if (text) return iotdb_string_literal(literal_content(*text).value_or(*text));
    if (value.is_number() || value.is_boolean()) return iotdb_string_literal(value.dump());
    return refused(type);
  }
  // A type none of the branches knows is refused, so a new entry in `DATA_TYPES` needs a branch
  // here before its values can be written.
  return refused(type);
}

// Generation 0 is addressed with the older words. `count_databases` spells out its own pair
// because only the newer noun takes a plural there.
std::string_view database_noun(std::uint32_t generation) { return generation >= 1 ? "DATABASE" : "STORAGE GROUP"; }

class IoTDBSeriesStatements final : public SeriesStatements {
 public:
  Result<std::string> path(std::string_view text) const override { return checked(text); }
  // Gives the parsed nodes where `path` gives text; `series_statistics` relies on it to split off
  // the last node.
  Result<std::vector<std::string>> path_nodes(std::string_view text) const override {
    auto nodes = parse_iotdb_path(text);
    if (!nodes) return std::unexpected(Error(nodes.error().message(), nodes.error()).quiet_causes());
    return nodes;
  }

  std::string version() const override { return "SHOW VERSION"; }
  std::string count_databases(std::uint32_t generation) const override {
    return generation >= 1 ? "COUNT DATABASES" : "COUNT STORAGE GROUP";
  }
  std::string count_timeseries() const override { return "COUNT TIMESERIES"; }
  std::string cluster() const override { return "SHOW CLUSTER"; }
  std::string users() const override { return "LIST USER"; }
  std::string functions() const override { return "SHOW FUNCTIONS"; }
  std::string triggers() const override { return "SHOW TRIGGERS"; }

  Result<std::string> create_database(std::string_view name, std::optional<std::int64_t> ttl,
                                      std::uint32_t generation) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto path, database_path(name));
    std::string statement = fmt::format("CREATE {} {}", database_noun(generation), path);
    // Without a TTL the clause is left out altogether; a given number is written as it is, with no
    // range check here.
    if (ttl) statement += fmt::format(" WITH TTL={}", *ttl);
    return statement;
  }
  Result<std::string> drop_database(std::string_view name, std::uint32_t generation) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto path, database_path(name));
    return fmt::format("DELETE {} {}", database_noun(generation), path);
  }

  // For root.a the three choices ask for root.a itself, root.a.* (exactly one level down) and
  // root.a.** (any depth).
  Result<std::string> list_timeseries(std::string_view text, Below below) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto path, checked(text));
    switch (below) {
      case Below::Itself:
        return "SHOW TIMESERIES " + path;
      case Below::Children:
        return fmt::format("SHOW TIMESERIES {}.*", path);
      case Below::All:
        return fmt::format("SHOW TIMESERIES {}.**", path);
    }
    // Reached only by a value outside the enumerators; it is treated like `Itself`.
    return "SHOW TIMESERIES " + path;
  }
  Result<std::string> list_database_timeseries(std::string_view database) const override {
    // "{path}.**": every timeseries below the storage group, not only one named like it.
    TESSALINE_ASSIGN_OR_RETURN(auto path, iotdb_database_path(database));
    return fmt::format("SHOW TIMESERIES {}.**", path);
  }
  // All checks come before the text is built, so the words appended below are exact table entries.
  // With "float", "rle" and no compression the statement ends in DATATYPE=FLOAT,ENCODING=RLE.
  Result<std::string> create_timeseries(std::string_view text, std::string_view data_type,
                                        const std::optional<std::string>& encoding,
                                        const std::optional<std::string>& compression) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto path, checked(text));
    TESSALINE_RETURN_IF_ERROR(check_data_type(data_type));
    if (encoding) TESSALINE_RETURN_IF_ERROR(check_encoding(*encoding));
    if (compression) TESSALINE_RETURN_IF_ERROR(check_compression(*compression));
    std::string statement = fmt::format("CREATE TIMESERIES {} WITH DATATYPE={}", path, utils::to_upper_text(data_type));
    if (encoding) statement += ",ENCODING=" + utils::to_upper_text(*encoding);
    if (compression) statement += ",COMPRESSION=" + utils::to_upper_text(*compression);
    return statement;
  }
  Result<std::string> delete_timeseries(std::string_view text) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto path, checked(text));
    return "DELETE TIMESERIES " + path;
  }
  Result<std::string> create_series_below(std::string_view device, std::string_view measurement,
                                          std::string_view data_type) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto path, checked(device));
    // The measurement must be one node, so it cannot move the new series deeper than directly
    // below the device.
    TESSALINE_ASSIGN_OR_RETURN(auto node, one_node(measurement));
    TESSALINE_RETURN_IF_ERROR(check_data_type(data_type));
    return fmt::format("CREATE TIMESERIES {}.{} WITH DATATYPE={}", path, node, utils::to_upper_text(data_type));
  }
  Result<std::string> series_statistics(std::string_view text, bool count_only) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto nodes, path_nodes(text));
    // Two nodes are the least that leave a device once the measurement is taken off.
    if (nodes.size() < 2)
      return std::unexpected(
          Error::invalid_input("时间序列路径必须包含设备和测量点").with_key("timeseries_path_short"));
    // The aggregates name the measurement; FROM names its device.
    const std::string measurement = iotdb_node_text(nodes.back());
    // The measurement's text has been taken already, because this removes its node. From
    // root.a.b.c it leaves root.a.b for the FROM clause.
    nodes.pop_back();
    const std::string device = iotdb_path_text(nodes);
    if (count_only) return fmt::format("SELECT COUNT({}) FROM {}", measurement, device);
    return fmt::format("SELECT COUNT({0}), MAX_VALUE({0}), MIN_VALUE({0}), AVG({0}) FROM {1}", measurement, device);
  }

  Result<std::string> value_literal(const nlohmann::json& value, const std::optional<std::string>& data_type,
                                    std::string_view measurement) const override {
    return literal_of(value, data_type, measurement);
  }
  Result<std::string> single_node(std::string_view name) const override { return one_node(name); }
  // The cells of `rows` are joined unchecked and unquoted, so they must already be literals, as
  // `value_literal` returns them. Only the device and the measurement names are checked here.
  Result<std::string> insert_rows(std::string_view device, const std::vector<std::string>& measurements,
                                  const std::vector<std::vector<std::string>>& rows) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto path, checked(device));
    std::string statement = fmt::format("INSERT INTO {}(timestamp", path);
    for (const auto& measurement : measurements) {
      TESSALINE_ASSIGN_OR_RETURN(auto node, one_node(measurement));
      statement += "," + node;
    }
    statement += ") VALUES ";
    for (std::size_t index = 0; index < rows.size(); ++index) {
      // Each row starts with its timestamp, hence the one extra cell: two measurements need rows
      // of three.
      if (rows[index].size() != measurements.size() + 1)
        return std::unexpected(Error::invalid_input("测量点和值的数量不匹配").with_key("measurement_value_count"));
      statement += fmt::format("{}({})", index ? "," : "", fmt::join(rows[index], ","));
    }
    return statement;
  }

  Status check_data_type(std::string_view name) const override {
    return one_of(name, DATA_TYPES, "数据", "iotdb_data_type_invalid");
  }
  Status check_encoding(std::string_view name) const override {
    return one_of(name, ENCODINGS, "编码", "iotdb_encoding_invalid");
  }
  Status check_compression(std::string_view name) const override {
    return one_of(name, COMPRESSIONS, "压缩", "iotdb_compression_invalid");
  }

  std::string list_templates() const override { return "SHOW SCHEMA TEMPLATES"; }
  Result<std::string> template_nodes(std::string_view name) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto node, one_node(name));
    return "SHOW NODES IN SCHEMA TEMPLATE " + node;
  }
  // The lists of types, encodings and compressions run parallel to the measurements by position.
  // Where one is too short, FLOAT, PLAIN or SNAPPY fills in; entries beyond the last measurement
  // are ignored.
  Result<std::string> create_template(const SeriesTemplate& definition) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto name, one_node(definition.name));
    std::vector<std::string> items;
    for (std::size_t index = 0; index < definition.measurements.size(); ++index) {
      const auto& measurement = definition.measurements[index];
      // Caught before `one_node` so that the message can give the position, counted from 1, where
      // there is no name to show.
      if (measurement.empty())
        return std::unexpected(Error::invalid_input(fmt::format("第 {} 个测量点名称不能为空", index + 1))
                                   .with_key("measurement_name_empty", {std::to_string(index + 1)}));
      TESSALINE_ASSIGN_OR_RETURN(auto node, one_node(measurement));
      // Only entries that are present are checked. An empty string counts as present and is
      // refused, so a default is reached only by a shorter list.
      if (index < definition.data_types.size())
        TESSALINE_RETURN_IF_ERROR(check_data_type(definition.data_types[index]));
      if (index < definition.encodings.size()) TESSALINE_RETURN_IF_ERROR(check_encoding(definition.encodings[index]));
      if (index < definition.compressions.size())
        TESSALINE_RETURN_IF_ERROR(check_compression(definition.compressions[index]));
      auto upper_or = [&](const std::vector<std::string>& list, std::string_view fallback) {
        return index < list.size() ? utils::to_upper_text(list[index]) : std::string(fallback);
      };
      items.push_back(fmt::format("{} {} encoding={} compression={}", node, upper_or(definition.data_types, "FLOAT"),
                                  upper_or(definition.encodings, "PLAIN"),
                                  upper_or(definition.compressions, "SNAPPY")));
    }
    return fmt::format("CREATE SCHEMA TEMPLATE {} ({})", name, fmt::join(items, ", "));
  }
  Result<std::string> mount_template(std::string_view name, std::string_view path) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto node, one_node(name));
    TESSALINE_ASSIGN_OR_RETURN(auto target, checked(path));
    return fmt::format("SET SCHEMA TEMPLATE {} TO {}", node, target);
  }
  Result<std::string> unmount_template(std::string_view name, std::string_view path) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto node, one_node(name));
    TESSALINE_ASSIGN_OR_RETURN(auto target, checked(path));
    return fmt::format("UNSET SCHEMA TEMPLATE {} FROM {}", node, target);
  }
  Result<std::string> drop_template(std::string_view name) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto node, one_node(name));
    return "DROP SCHEMA TEMPLATE " + node;
  }

 private:
  // Does for database names what `checked` does for series paths, with the database rules of
  // `iotdb_database_path`.
  static Result<std::string> database_path(std::string_view name) {
    auto path = iotdb_database_path(name);
    if (!path) return std::unexpected(Error(path.error().message(), path.error()).quiet_causes());
    return path;
  }
};

}  // namespace

const SeriesStatements& series_statements() {
  // Built on the first call, which C++ makes safe between threads, and alive until the program
  // ends, so callers may keep the reference.
  static const IoTDBSeriesStatements instance;
  return instance;
}

}  // namespace tessaline::database::iotdb
