// The walk of an InfluxQL answer's JSON: each value by its type, texts decoded where they stand,
// rows, series and results assembled into the answer.
#include "database/influxdb/influxql_walk.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "database/connections/peer_detail.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database::influxdb::influxql_walk {

// No JSON at all is invalid input with the parser's message; JSON that is no answer, or a
// statement's error, is a query error.
utils::Error not_json_error(std::string text) { return utils::Error(std::move(text), utils::ErrorKind::InvalidInput); }

namespace {

Json to_json(od::value value, std::size_t depth = 0);

void descend(std::size_t depth) {
  if (depth >= utils::MAX_ANSWER_JSON_DEPTH) throw TooDeep{};
}

//! A number read strictly: text that is no JSON number ("01", "-", "1e999") fails as a syntax error.
struct NumberValue {
  od::number_type type;
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
  double float_value = 0;
};

//! An integer as JSON writes one: an optional minus, then 0 or digits not starting with 0.
bool is_json_integer(std::string_view token) {
  if (token.starts_with('-')) token.remove_prefix(1);
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return false;
  return std::ranges::all_of(token, [](char c) { return c >= '0' && c <= '9'; });
}

NumberValue number_of(od::value value) {
  od::number number;
  auto error = value.get_number().get(number);
  if (error == simdjson::SUCCESS) {
    switch (number.get_number_type()) {
      case od::number_type::signed_integer:
        return {.type = od::number_type::signed_integer, .signed_value = number.get_int64()};
      case od::number_type::unsigned_integer:
        return {.type = od::number_type::unsigned_integer, .unsigned_value = number.get_uint64()};
      case od::number_type::floating_point_number:
        return {.type = od::number_type::floating_point_number, .float_value = number.get_double()};
    }
  }
  // The reader refuses integers beyond 64 bits like malformed numbers; only those are taken, as the
  // nearest double (what a general JSON reader gives).
  std::string_view token = value.raw_json_token();
  while (!token.empty() &&
         (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
    token.remove_suffix(1);
  if (!is_json_integer(token))
    throw simdjson::simdjson_error(error == simdjson::SUCCESS ? simdjson::NUMBER_ERROR : error);
  return {.type = od::number_type::floating_point_number,
          .float_value = std::strtod(std::string(token).c_str(), nullptr)};
}

Json number_to_json(od::value value) {
  auto number = number_of(value);
  switch (number.type) {
    case od::number_type::signed_integer:
      return number.signed_value;
    case od::number_type::unsigned_integer:
      return number.unsigned_value;
    case od::number_type::floating_point_number:
      break;
  }
  return number.float_value;
}

//! Reads a value that the answer does not use, only to prove that it is JSON: the on-demand
//! parser would otherwise pass over malformed text without a word.
void skip_checked(od::value value, std::size_t depth = 0) {
  switch (value.type()) {
    case od::json_type::array:
      descend(depth);
      for (auto element : value.get_array()) skip_checked(element.value(), depth + 1);
      return;
    case od::json_type::object:
      descend(depth);
      for (auto field : value.get_object()) {
        (void)field.unescaped_key().value();
        skip_checked(field.value(), depth + 1);
      }
      return;
    case od::json_type::number:
      (void)number_of(value);
      return;
    case od::json_type::string:
      (void)std::string_view(value.get_string());
      return;
    case od::json_type::boolean:
      (void)bool(value.get_bool());
      return;
    case od::json_type::null:
      if (!value.is_null()) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
      return;
  }
}

Json to_json(od::value value, std::size_t depth) {
  switch (value.type()) {
    case od::json_type::array: {
      descend(depth);
      Json array = Json::array();
      for (auto element : value.get_array()) array.push_back(to_json(element.value(), depth + 1));
      return array;
    }
    case od::json_type::object: {
      descend(depth);
      Json object = Json::object();
      for (auto field : value.get_object()) {
        std::string key(field.unescaped_key().value());
        object[key] = to_json(field.value(), depth + 1);
      }
      return object;
    }
    case od::json_type::number:
      return number_to_json(value);
    case od::json_type::string:
      return std::string(std::string_view(value.get_string()));
    case od::json_type::boolean:
      return bool(value.get_bool());
    case od::json_type::null:
      if (!value.is_null()) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
      return nullptr;
  }
  return nullptr;
}

int hex_digit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

//! The value of the four hex digits at `at` (of a unicode escape), or -1.
int escaped_unit(const char* at, const char* end) {
  if (end - at < 4) return -1;
  int unit = 0;
  for (int index = 0; index < 4; ++index) {
    int digit = hex_digit(at[index]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

void append_utf8(char*& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    *out++ = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code_point >> 6));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code_point >> 12));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code_point >> 18));
    *out++ = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

//! Decodes a string token's escapes where the token stands, as the parser decodes them (no
//! decoded text is longer than its escaped form), without the copy the parser would make of a
//! long text; the decoded text. Fails as the parser does on an escape it refuses.
std::string_view decode_in_place(std::string_view token) {
  auto close = token.find_last_of('"');
  if (close == std::string_view::npos || close == 0) throw simdjson::simdjson_error(simdjson::STRING_ERROR);
  char* const text = const_cast<char*>(token.data()) + 1;
  const char* in = text;
  const char* const end = token.data() + close;
  char* out = text;
  for (;;) {
    const char* slash = static_cast<const char*>(std::memchr(in, '\\', static_cast<std::size_t>(end - in)));
    const char* stop = slash == nullptr ? end : slash;
    if (out != in) std::memmove(out, in, static_cast<std::size_t>(stop - in));
    out += stop - in;
    if (slash == nullptr) break;
    in = slash + 1;
    if (in == end) throw simdjson::simdjson_error(simdjson::STRING_ERROR);
    const char escape = *in++;
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        *out++ = escape;
        break;
      case 'b':
        *out++ = '\b';
        break;
      case 'f':
        *out++ = '\f';
        break;
      case 'n':
        *out++ = '\n';
        break;
      case 'r':
        *out++ = '\r';
        break;
      case 't':
        *out++ = '\t';
        break;
      case 'u': {
        int unit = escaped_unit(in, end);
        if (unit < 0) throw simdjson::simdjson_error(simdjson::STRING_ERROR);
        in += 4;
        std::uint32_t code_point = static_cast<std::uint32_t>(unit);
        if (unit >= 0xD800 && unit < 0xDC00) {
          // A high surrogate is one half: the low one must follow as an escape of its own.
          int low = end - in >= 6 && in[0] == '\\' && in[1] == 'u' ? escaped_unit(in + 2, end) : -1;
          if (low < 0xDC00 || low > 0xDFFF) throw simdjson::simdjson_error(simdjson::STRING_ERROR);
          in += 6;
          code_point = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                       (static_cast<std::uint32_t>(low) - 0xDC00);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          throw simdjson::simdjson_error(simdjson::STRING_ERROR);
        }
        append_utf8(out, code_point);
        break;
      }
      default:
        throw simdjson::simdjson_error(simdjson::STRING_ERROR);
    }
  }
  return {text, static_cast<std::size_t>(out - text)};
}

//! One value of a row, stored by its type; arrays and objects as their compact text. A text whose
//! token is `in_place_bytes` or longer is decoded where it stands (in a buffer of the reader's).
void add_cell(Rows& rows, od::value value, std::size_t in_place_bytes = SIZE_MAX) {
  switch (value.type()) {
    case od::json_type::number: {
      auto number = number_of(value);
      switch (number.type) {
        case od::number_type::signed_integer:
          rows.add_int(number.signed_value);
          return;
        case od::number_type::unsigned_integer:
          rows.add_uint(number.unsigned_value);
          return;
        case od::number_type::floating_point_number:
          rows.add_float(number.float_value);
          return;
      }
      return;
    }
    case od::json_type::string: {
      std::string_view token = value.raw_json_token();
      if (token.size() < in_place_bytes) {
        rows.add_text(std::string_view(value.get_string()));
        return;
      }
      (void)od::raw_json_string(value.get_raw_json_string());  // consumed
      rows.add_text(decode_in_place(token));
      return;
    }
    case od::json_type::boolean:
      rows.add_bool(bool(value.get_bool()));
      return;
    case od::json_type::null:
      if (!value.is_null()) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
      rows.add_null();
      return;
    case od::json_type::array:
    case od::json_type::object:
      rows.add_json_text(to_json(value).dump(-1, ' ', false, Json::error_handler_t::replace));
      return;
  }
}

std::string text_of(od::value value) {
  if (value.type() == od::json_type::string) return std::string(std::string_view(value.get_string()));
  return to_json(value).dump();
}

}  // namespace

//! One element of a "values" array: a row, or (not an array) an empty row that still counts.
void read_row(od::value cells, Rows& rows, std::uint64_t& row_count, std::size_t in_place_bytes) {
  ++row_count;
  if (cells.type() == od::json_type::array) {
    for (auto cell : cells.get_array()) add_cell(rows, cell.value(), in_place_bytes);
  } else {
    skip_checked(cells);
  }
  rows.end_row();
}

SeriesReading read_series(od::value value, std::uint64_t& row_count, Series* open, TakenRowsIndex* taken) {
  if (value.type() != od::json_type::object) throw Unreadable{MISSING_COLUMNS};
  SeriesReading reading;
  Series& series = reading.series;
  bool have_columns = false;
  bool have_values = false;
  for (auto field : value.get_object()) {
    std::string_view key = field.unescaped_key();
    od::value member = field.value();
    if (key == "name") {
      if (member.type() == od::json_type::string) {
        series.name = std::string(std::string_view(member.get_string()));
      } else {
        skip_checked(member);
      }
    } else if (key == "columns") {
      // Columns that are not a list leave the rows unreadable.
      if (member.type() != od::json_type::array) throw Unreadable{MISSING_COLUMNS};
      have_columns = true;
      for (auto element : member.get_array()) {
        od::value column = element.value();
        if (column.type() == od::json_type::string) {
          series.columns.emplace_back(std::string_view(column.get_string()));
        } else {
          skip_checked(column);
          series.columns.emplace_back();
        }
      }
    } else if (key == "values") {
      have_values = true;
      if (member.type() != od::json_type::array) {
        skip_checked(member);
        continue;
      }
      reading.continued = open != nullptr && open->name == series.name && open->tags == series.tags &&
                          (!have_columns || open->columns == series.columns);
      Rows& rows = reading.continued ? open->values : series.values;
      if (TakenRows* rows_taken = taken != nullptr ? taken->at(member) : nullptr) {
        rows_taken->rethrow();
        row_count += rows_taken->count;
        if (rows.empty()) {
          rows = std::move(rows_taken->values);
        } else {
          rows.append(rows_taken->values);
        }
        taken->taken->pop_front();
        continue;
      }
      for (auto element : member.get_array()) read_row(element.value(), rows, row_count);
    } else if (key == "tags") {
      if (member.type() != od::json_type::object) {
        skip_checked(member);
        continue;
      }
      auto& tags = series.tags.emplace();
      for (auto tag : member.get_object()) {
        std::string tag_key(tag.unescaped_key().value());
        tags[tag_key] = text_of(tag.value());
      }
    } else if (key == "partial" && member.type() == od::json_type::boolean) {
      reading.partial = bool(member.get_bool());
    } else {
      skip_checked(member);
    }
  }
  // A series of a name only (a newer server's diagnostics of a service that has nothing to tell) is
  // an empty series; rows without their columns cannot be read.
  if (!have_columns && have_values && !reading.continued) throw Unreadable{MISSING_COLUMNS};
  reading.has_columns = have_columns;
  return reading;
}

namespace {

void read_result(od::value value, Assembly& assembly, std::size_t position, TakenRowsIndex* taken) {
  if (value.type() != od::json_type::object) {
    skip_checked(value);
    assembly.answer.results.emplace_back();
    assembly.statement_ids.push_back(-1);
    assembly.open_series.push_back(false);
    return;
  }
  std::optional<std::string> error;
  std::optional<std::size_t> item_index;
  // The statement of a result: its "statement_id", which comes first in every server's answer.
  auto item = [&](std::optional<std::int64_t> id) -> std::size_t {
    if (item_index) return *item_index;
    const std::int64_t statement = id.value_or(static_cast<std::int64_t>(position));
    if (!assembly.statement_ids.empty() && assembly.statement_ids.back() == statement) {
      item_index = assembly.statement_ids.size() - 1;
    } else {
      assembly.answer.results.emplace_back();
      assembly.statement_ids.push_back(statement);
      assembly.open_series.push_back(false);
      item_index = assembly.statement_ids.size() - 1;
    }
    return *item_index;
  };
  for (auto field : value.get_object()) {
    std::string_view key = field.unescaped_key();
    od::value member = field.value();
    if (key == "statement_id") {
      std::int64_t id = 0;
      if (member.type() == od::json_type::number && member.get_int64().get(id) == simdjson::SUCCESS) {
        item(id);
      } else {
        skip_checked(member);
      }
    } else if (key == "error" && member.type() == od::json_type::string) {
      error = std::string(std::string_view(member.get_string()));
    } else if (key == "series") {
      if (member.type() != od::json_type::array) {
        skip_checked(member);
        continue;
      }
      const std::size_t index = item(std::nullopt);
      auto& target = assembly.answer.results[index];
      auto& series = target.series ? *target.series : target.series.emplace();
      for (auto element : member.get_array()) {
        Series* open = assembly.open_series[index] && !series.empty() ? &series.back() : nullptr;
        auto reading = read_series(element.value(), assembly.answer.row_count, open, taken);
        if (!reading.continued) series.push_back(std::move(reading.series));
        assembly.open_series[index] = reading.partial;
      }
    } else {
      // An error that is not a text says nothing readable; it is passed over like any other member.
      skip_checked(member);
    }
  }
  item(std::nullopt);
  if (error) throw Unreadable{*error, true};
}

}  // namespace

void prove_json(od::document& document) {
  const od::json_type type = document.type();
  if (type != od::json_type::array && type != od::json_type::object) return;
  skip_checked(document.get_value());
}

std::optional<utils::Error> read_document(od::document_reference document, Assembly& assembly, bool& have_results,
                                          TakenRowsIndex* taken) {
  if (document.type() != od::json_type::object) return utils::Error::query(MISSING_RESULTS);
  bool seen = false;
  for (auto field : document.get_object()) {
    std::string_view key = field.unescaped_key();
    od::value member = field.value();
    if (key != "results" || seen || member.type() != od::json_type::array) {
      skip_checked(member);
      continue;
    }
    seen = true;
    std::size_t position = assembly.answer.results.size();
    for (auto element : member.get_array()) read_result(element.value(), assembly, position++, taken);
  }
  if (!seen) return utils::Error::query(MISSING_RESULTS);
  have_results = true;
  return std::nullopt;
}

}  // namespace tessaline::database::influxdb::influxql_walk
