#include "database/influxdb/influxql_answer.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <simdjson.h>

#include "database/peer_detail.hpp"
#include "utils/json_depth.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::database::influxdb {
namespace {

namespace od = simdjson::ondemand;

// No JSON at all is invalid input with the parser's message; JSON that is no answer, or a
// statement's error, is a query error.
utils::Error not_json_error(std::string text) { return utils::Error(std::move(text), utils::ErrorKind::InvalidInput); }

constexpr const char* MISSING_RESULTS = "响应格式错误：缺少 results 字段";
constexpr const char* MISSING_COLUMNS = "缺少 columns 字段";

//! A reading failure that is not a syntax error; thrown through the walk, caught at its top.
struct Unreadable {
  std::string text;
  //! The server's own error of a statement, rather than an answer this reader could not read.
  bool server_said = false;

  utils::Error error() const {
    auto failure = utils::Error::query(text);
    if (server_said) failure = utils::Error(failure).with_peer(peer_said(0, {}, text));
    return failure;
  }
};

Json to_json(od::value value, std::size_t depth = 0);

//! Thrown where a value nests deeper than the walk follows.
struct TooDeep {};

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

//! One element of a "values" array: a row, or (not an array) an empty row that still counts.
void read_row(od::value cells, Rows& rows, std::uint64_t& row_count, std::size_t in_place_bytes = SIZE_MAX) {
  ++row_count;
  if (cells.type() == od::json_type::array) {
    for (auto cell : cells.get_array()) add_cell(rows, cell.value(), in_place_bytes);
  } else {
    skip_checked(cells);
  }
  rows.end_row();
}

//! The rows of a "values" array of a large document, read as they arrived; the document read
//! afterwards holds an empty array in their place.
struct TakenRows {
  std::size_t offset = 0;  // of the array's '[' in the document read afterwards
  Rows values;
  std::uint64_t count = 0;
  bool streamed = false;  // handed to the sink instead of kept
  std::optional<simdjson::error_code> error;
  bool too_deep = false;
  //! The error is one of the text itself (bad UTF-8, a bare control character), which the parser
  //! finds before anything is read.
  bool in_text = false;

  void rethrow() const {
    if (too_deep) throw TooDeep{};
    if (error) throw simdjson::simdjson_error(*error);
  }
};

//! The taken rows of the document being read, found by where their array stands in it.
struct TakenRowsIndex {
  const char* base = nullptr;
  std::deque<TakenRows>* taken = nullptr;

  //! The rows taken out of `array`, if any; the failures of rows passed over are the walk's.
  TakenRows* at(od::value array) {
    const auto offset = static_cast<std::size_t>(array.raw_json_token().data() - base);
    while (!taken->empty() && taken->front().offset < offset) {
      taken->front().rethrow();
      taken->pop_front();
    }
    if (taken->empty() || taken->front().offset != offset) return nullptr;
    return &taken->front();
  }
};

//! Where the rows of the series being read go: a series of its own, or, in a chunked answer, the
//! series that the previous chunk left open when this one has its name and tags.
struct SeriesReading {
  Series series;
  bool partial = false;
  bool continued = false;
  bool has_columns = false;
};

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

//! The answer being assembled, across the chunks of a chunked answer.
struct Assembly {
  InfluxqlAnswer answer;
  std::vector<std::int64_t> statement_ids;  // of each item
  std::vector<bool> open_series;            // whether each item's last series goes on in a later chunk
};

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

std::optional<utils::Error> read_document(od::document_reference document, Assembly& assembly, bool& have_results,
                                          TakenRowsIndex* taken = nullptr) {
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

}  // namespace

namespace {

utils::Result<InfluxqlAnswer> read_answer(const std::string& body, bool many) {
  std::optional<simdjson::padded_string> copy;
  simdjson::padded_string_view view;
  if (body.capacity() >= body.size() + simdjson::SIMDJSON_PADDING) {
    view = simdjson::padded_string_view(body.data(), body.size(), body.capacity());
  } else {
    copy.emplace(body);
    view = *copy;
  }
  auto not_json = [&](simdjson::error_code error) {
    return std::unexpected(not_json_error(simdjson::error_message(error)));
  };
  auto still_json = [&]() -> utils::Result<InfluxqlAnswer> {
    // Still JSON? Only then is it an answer without results rather than no JSON at all.
    simdjson::dom::parser validator;
    if (many) {
      simdjson::dom::document_stream documents;
      if (auto error = validator.parse_many(body).get(documents); error != simdjson::SUCCESS) return not_json(error);
      for (auto document : documents)
        if (auto error = document.error(); error != simdjson::SUCCESS) return not_json(error);
    } else {
      simdjson::dom::element ignored;
      if (auto error = validator.parse(body).get(ignored); error != simdjson::SUCCESS) return not_json(error);
    }
    return std::unexpected(utils::Error::query(MISSING_RESULTS));
  };
  od::parser parser;
  Assembly assembly;
  bool have_results = false;
  try {
    if (!many) {
      od::document document = parser.iterate(view);
      if (document.type() != od::json_type::object) return still_json();
      if (auto failure = read_document(document, assembly, have_results)) return std::unexpected(*failure);
    } else {
      od::document_stream documents;
      if (auto error = parser.iterate_many(view.data(), view.length(), 1 << 20).get(documents);
          error != simdjson::SUCCESS)
        return not_json(error);
      for (auto document : documents) {
        od::document_reference reference;
        if (auto error = std::move(document).get(reference); error != simdjson::SUCCESS) return not_json(error);
        if (reference.type() != od::json_type::object) return still_json();
        if (auto failure = read_document(reference, assembly, have_results)) return std::unexpected(*failure);
      }
      if (auto trailing = documents.truncated_bytes(); trailing != 0) return not_json(simdjson::TAPE_ERROR);
      if (!have_results) return still_json();
    }
  } catch (const Unreadable& unreadable) {
    return std::unexpected(unreadable.error());
  } catch (const TooDeep&) {
    return std::unexpected(utils::json_too_deep_error());
  } catch (const simdjson::simdjson_error& error) {
    return std::unexpected(not_json_error(error.what()));
  }
  return std::move(assembly.answer);
}

}  // namespace

utils::Result<InfluxqlAnswer> read_influxql_answer(const std::string& body) { return read_answer(body, false); }

utils::Result<InfluxqlAnswer> read_influxql_chunked_answer(const std::string& body) { return read_answer(body, true); }

namespace {

//! Reads one large document as it arrives: the rows of every "values" array that the answer's
//! reading takes them from (the first "results" array's objects, their "series" arrays' objects)
//! are cut out in batches and read at once, the rest (the skeleton) is kept and read with the
//! usual walk when the document ends, the taken rows put back where their arrays stand. Anything
//! the cutting does not follow (an escaped key, broken structure) is kept as it stands, for the
//! walk to read or refuse.
class LargeDocument {
 public:
  //! Takes the first series in batches of its rows, once they can go on; false stops the reading.
  using Stream = std::function<bool(Series&& piece)>;

  LargeDocument(od::parser& parser, const InfluxqlReadLimits& limits, Stream stream)
      : parser_(parser), limits_(limits), batch_bytes_(limits.row_batch_bytes), stream_(std::move(stream)) {}

  //! Bytes of the document, none of them a line feed.
  void feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && !refused_) {
      if (opaque_) {
        skeleton_.append(bytes.substr(at));
        break;
      }
      at = skip_ ? skip(bytes, at) : in_values() ? rows(bytes, at) : step(bytes, at);
    }
    // A row, or what is kept of the document besides its rows, that outgrows the limit is not
    // held: the rest of the document is passed over.
    if (!refused_ && (skeleton_.size() > limits_.max_row_bytes ||
                      (row_.in_row && batch_.size() - row_start_ > limits_.max_row_bytes))) {
      refused_ = true;
      skeleton_ = std::string();
      batch_ = FlatBuffer<char>();
      taken_.clear();
    }
  }

  //! Whether the document was passed over for a row too long to hold.
  bool refused() const { return refused_; }

  //! The document without its taken rows, and those rows, once every byte was fed.
  std::string& skeleton() {
    if (in_values()) broken();
    return skeleton_;
  }
  std::deque<TakenRows>& taken() { return taken_; }

 private:
  enum class Role : std::uint8_t { Top, Results, Result, SeriesList, Series, Values };
  //! What the container expects next: a key (or its end, when empty), the colon, a value (or its
  //! end, an empty array), a comma or its end.
  enum class Expect : std::uint8_t { Key, Colon, Value, Next };
  struct Frame {
    Role role = Role::Top;
    bool object = false;
    Expect expect = Expect::Key;
    std::size_t start = 0;     // of its bracket, in the skeleton
    std::size_t last_end = 0;  // in the skeleton, past its last complete member
    std::size_t elements = 0;
    std::size_t series_keys = 0;  // of a result
    std::size_t values_keys = 0;  // of a series
    std::string key;
    bool any = false;
  };
  //! A value passed over whole, into the skeleton.
  struct Skip {
    bool scalar = false;
    bool in_string = false;
    bool escape = false;
    std::size_t depth = 0;
  };

  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

  bool in_values() const { return !frames_.empty() && frames_.back().role == Role::Values; }

  //! Structure the cutting cannot follow: the rest is kept as it stands. Rows of an array left
  //! open cannot be put back, so that array fails as broken JSON would.
  void broken() {
    if (in_values() && !taken_.empty()) {
      if (!taken_.back().error) taken_.back().error = simdjson::TAPE_ERROR;
      end_batch();  // its text is still proved
    }
    opaque_ = true;
    skip_.reset();
    frames_.clear();
  }

  //! Passes over the value being skipped; the position after what was taken.
  std::size_t skip(std::string_view bytes, std::size_t at) {
    Skip& state = *skip_;
    const std::size_t from = at;
    bool done = false;
    for (; at < bytes.size() && !done; ++at) {
      const char c = bytes[at];
      if (state.in_string) {
        if (state.escape) {
          state.escape = false;
        } else if (c == '\\') {
          state.escape = true;
        } else if (c == '"') {
          state.in_string = false;
          done = state.depth == 0;
        }
        continue;
      }
      if (state.scalar) {
        if (c == ',' || c == ']' || c == '}' || c == ':' || is_space(c) || c == '[' || c == '{' || c == '"') {
          done = true;
          break;  // the delimiter is the container's
        }
        continue;
      }
      switch (c) {
        case '"':
          state.in_string = true;
          break;
        case '[':
        case '{':
          ++state.depth;
          break;
        case ']':
        case '}':
          // Brackets that do not match are the parser's to refuse.
          if (state.depth > 0) --state.depth;
          done = state.depth == 0;
          break;
        default:
          break;
      }
    }
    skeleton_.append(bytes.substr(from, at - from));
    if (done) {
      skip_.reset();
      value_ended();
    }
    return at;
  }

  //! Rows of the "values" array being read, and what stands between them, into the batch; the
  //! position after what was taken.
  std::size_t rows(std::string_view bytes, std::size_t at) {
    Frame& frame = frames_.back();
    RowScan& row = row_;
    std::size_t from = at;
    auto keep = [&] { batch_.append(bytes.data() + from, at - from); };
    while (at < bytes.size()) {
      const char c = bytes[at];
      if (row.in_row) {
        bool ended = false;
        if (row.in_string) {
          if (row.escape) {
            row.escape = false;
          } else if (c == '\\') {
            row.escape = true;
          } else if (c == '"') {
            row.in_string = false;
            ended = row.depth == 0;
          }
          ++at;
        } else if (row.scalar) {
          if (c == ',' || c == ']' || c == '}' || c == ':' || is_space(c) || c == '[' || c == '{' || c == '"') {
            ended = true;  // the delimiter is the array's
          } else {
            ++at;
          }
        } else {
          if (c == '"') {
            row.in_string = true;
          } else if (c == '[' || c == '{') {
            ++row.depth;
          } else if (c == ']' || c == '}') {
            // Brackets that do not match are the parser's to refuse.
            if (row.depth > 0) --row.depth;
            ended = row.depth == 0;
          }
          ++at;
        }
        if (ended) {
          row = RowScan{};
          frame.expect = Expect::Next;
          ++frame.elements;
        }
        continue;
      }
      if (is_space(c)) {
        ++at;
        continue;
      }
      if (frame.expect == Expect::Value) {
        if (c == ']' && !frame.any) {
          keep();
          return close(at);
        }
        if (c == ',' || c == ']' || c == '}' || c == ':') {
          keep();
          broken();  // no value: a comma too many, or none
          return at;
        }
        frame.any = true;
        row.in_row = true;
        row_start_ = batch_.size() + (at - from);
        row.scalar = c != '"' && c != '[' && c != '{';
        if (!row.scalar) {
          row.in_string = c == '"';
          row.depth = c == '"' ? 0 : 1;
          ++at;
        }
        continue;
      }
      if (c == ']') {
        keep();
        return close(at);
      }
      if (c != ',') {
        keep();
        broken();
        return at;
      }
      frame.expect = Expect::Value;
      if (batch_.size() + (at - from) >= batch_bytes_) {
        keep();
        end_batch();
        from = ++at;  // the comma between two batches is neither's
        if (opaque_) return at;
        continue;
      }
      ++at;
    }
    keep();
    return at;
  }

  //! A member or element of the innermost container is complete.
  void value_ended() {
    if (frames_.empty()) {
      opaque_ = true;  // what follows the document is the walk's
      return;
    }
    Frame& frame = frames_.back();
    frame.expect = Expect::Next;
    frame.last_end = skeleton_.size();
    if (!frame.object) ++frame.elements;
  }

  void begin_skip(char first) { skip_ = Skip{.scalar = first != '"' && first != '[' && first != '{'}; }

  //! One token of the structure the cutting follows; the position after it.
  std::size_t step(std::string_view bytes, std::size_t at) {
    if (key_open_) return key(bytes, at);
    const char c = bytes[at];
    if (is_space(c)) {
      skeleton_.push_back(c);
      return at + 1;
    }
    if (frames_.empty()) {
      if (c != '{') {
        broken();
        return at;
      }
      open(Role::Top, true);
      return at + 1;
    }
    Frame& frame = frames_.back();
    switch (frame.expect) {
      case Expect::Key:
        if (c == '}' && !frame.any) return close(at);
        if (c != '"') break;
        return key(bytes, at);
      case Expect::Colon:
        if (c != ':') break;
        skeleton_.push_back(c);
        frame.expect = Expect::Value;
        return at + 1;
      case Expect::Value:
        if (!frame.object && c == ']' && !frame.any) return close(at);
        frame.any = true;
        return value(c, at);
      case Expect::Next:
        if (c == (frame.object ? '}' : ']')) return close(at);
        if (c != ',') break;
        skeleton_.push_back(c);
        frame.expect = frame.object ? Expect::Key : Expect::Value;
        return at + 1;
    }
    broken();
    return at;
  }

  //! Reads a key of a followed object whole; the position after it.
  std::size_t key(std::string_view bytes, std::size_t at) {
    Frame& frame = frames_.back();
    if (!key_open_) {
      key_open_ = true;
      frame.key.clear();
      skeleton_.push_back('"');
      ++at;
    }
    const auto end = bytes.find_first_of("\"\\", at);
    const auto stop = end == std::string_view::npos ? bytes.size() : end;
    frame.key.append(bytes.substr(at, stop - at));
    skeleton_.append(bytes.substr(at, stop - at));
    if (end == std::string_view::npos) return bytes.size();
    key_open_ = false;
    if (bytes[end] == '\\') {
      // An escaped key is compared as its reading unescapes it: left to the walk.
      broken();
      return end;
    }
    skeleton_.push_back('"');
    frame.expect = Expect::Colon;
    frame.any = true;
    return end + 1;
  }

  //! The start of a value in a followed container.
  std::size_t value(char c, std::size_t at) {
    if (c == ',' || c == ']' || c == '}' || c == ':') {
      broken();  // no value: a comma too many, or none
      return at;
    }
    Frame& frame = frames_.back();
    Role role = frame.role;
    std::optional<Role> child;
    switch (role) {
      case Role::Top:
        if (c == '[' && frame.key == "results" && !results_taken_) child = Role::Results;
        break;
      case Role::Results:
        if (c == '{') child = Role::Result;
        break;
      case Role::Result:
        if (c == '[' && frame.key == "series") child = Role::SeriesList;
        break;
      case Role::SeriesList:
        if (c == '{') child = Role::Series;
        break;
      case Role::Series:
        if (c == '[' && frame.key == "values") child = Role::Values;
        break;
      case Role::Values:
        break;  // its rows are read by rows()
    }
    if (!child) {
      begin_skip(c);
      return at;
    }
    if (*child == Role::Results) results_taken_ = true;
    if (*child == Role::Values) {
      begin_values();
    } else {
      open(*child, c == '{');
    }
    return at + 1;
  }

  void open(Role role, bool object) {
    const std::size_t start = skeleton_.size();
    skeleton_.push_back(object ? '{' : '[');
    Frame& frame = frames_.emplace_back();
    frame.role = role;
    frame.object = object;
    frame.expect = object ? Expect::Key : Expect::Value;
    frame.start = start;
    frame.last_end = start + 1;
  }

  std::size_t close(std::size_t at) {
    Frame frame = std::move(frames_.back());
    if (frame.role == Role::Values) end_values();
    skeleton_.push_back(frame.object ? '}' : ']');
    frames_.pop_back();
    // Counts of the parent that tell where the first series stands.
    if (!frames_.empty()) {
      if (frame.role == Role::SeriesList) ++frames_.back().series_keys;
      if (frame.role == Role::Values) ++frames_.back().values_keys;
    }
    value_ended();
    return at + 1;
  }

  //! The first array of the first result's first series: its rows can go on as they come.
  bool first_series() const {
    const std::size_t n = frames_.size();
    return n == 5 && taken_.empty() && frames_[1].elements == 0 && frames_[2].series_keys == 0 &&
           frames_[3].elements == 0 && frames_[4].values_keys == 0;
  }

  void begin_values() {
    const bool streams = stream_ && first_series() && header();
    open(Role::Values, false);
    TakenRows& rows = taken_.emplace_back();
    rows.offset = frames_.back().start;
    rows.streamed = streams;
    // With the parser's padding to spare, a batch is read where it stands.
    batch_.reserve(batch_bytes_ + batch_bytes_ / 4 + simdjson::SIMDJSON_PADDING);
    batch_.resize(0);
    batch_.push_back('[');
  }

  //! The series' name, tags and columns, from its members before the rows.
  bool header() {
    const Frame& series = frames_.back();
    std::string text = "[" + skeleton_.substr(series.start, series.last_end - series.start) + "}]";
    simdjson::padded_string padded(text);
    try {
      od::document document = parser_.iterate(padded);
      std::uint64_t ignored = 0;
      for (auto element : document.get_array()) {
        auto reading = read_series(element.value(), ignored, nullptr, nullptr);
        if (!reading.has_columns) return false;
        header_ = std::move(reading.series);
        return true;
      }
    } catch (...) {
      // Without its columns first (or unreadable) the series is kept and read whole.
    }
    return false;
  }

  void end_batch() {
    TakenRows& rows = taken_.back();
    if (batch_.size() > 1 && !rows.in_text) {
      batch_.push_back(']');
      read_batch(rows);
      restart_batch();
      if (rows.streamed && !rows.values.empty() && !rows.error && !rows.too_deep) {
        // stopped: nothing more is read
        if (!stream_(Series{header_.name, header_.columns, std::exchange(rows.values, Rows()), header_.tags}))
          opaque_ = true;
      }
      return;
    }
    restart_batch();
  }

  //! An empty batch; one that held a long row is let go, so that its rows (and what is written
  //! from them) do not sit beside it.
  void restart_batch() {
    if (batch_.capacity() > 4 * batch_bytes_ + simdjson::SIMDJSON_PADDING) batch_ = FlatBuffer<char>();
    batch_.resize(0);
    batch_.push_back('[');
  }

  void end_values() {
    end_batch();
    batch_ = FlatBuffer<char>();
  }

  void read_batch(TakenRows& rows) {
    // Read where it stands: its long texts are decoded in place.
    batch_.reserve(batch_.size() + simdjson::SIMDJSON_PADDING);
    simdjson::padded_string_view view(batch_.data(), batch_.size(), batch_.capacity());
    auto parsed = parser_.iterate(view);
    if (parsed.error() != simdjson::SUCCESS) {
      rows.error = parsed.error();
      rows.in_text = true;
      return;
    }
    // Rows after a failure are only proved to be text, as the parser proves the whole document.
    if (rows.error || rows.too_deep) return;
    try {
      od::document document = std::move(parsed).value_unsafe();
      for (auto element : document.get_array())
        read_row(element.value(), rows.values, rows.count, limits_.in_place_text_bytes);
    } catch (const TooDeep&) {
      rows.too_deep = true;
    } catch (const simdjson::simdjson_error& error) {
      rows.error = error.error();
    }
  }

  od::parser& parser_;
  const InfluxqlReadLimits& limits_;
  std::size_t batch_bytes_;
  Stream stream_;
  std::string skeleton_;
  FlatBuffer<char> batch_;
  //! Where the row being read begins in the batch.
  std::size_t row_start_ = 0;
  bool refused_ = false;
  std::deque<TakenRows> taken_;
  std::vector<Frame> frames_;
  std::optional<Skip> skip_;
  //! The row being read, across pieces.
  struct RowScan {
    bool in_row = false;
    bool scalar = false;
    bool in_string = false;
    bool escape = false;
    std::size_t depth = 0;
  };
  RowScan row_;
  Series header_;
  bool opaque_ = false;
  bool key_open_ = false;
  bool results_taken_ = false;
};

}  // namespace

struct InfluxqlChunkReader::Impl {
  static constexpr std::size_t HEAD_BYTES = 4096;
  explicit Impl(InfluxqlReadLimits limits) : limits(limits) {}
  InfluxqlReadLimits limits;
  od::parser parser;
  Assembly assembly;
  bool have_results = false;
  bool saw_document = false;
  std::optional<utils::Error> failure;
  std::string pending;
  std::size_t consumed = 0;  // of `pending`
  std::string head;
  const FirstSeriesSink* sink = nullptr;
  bool stopped = false;
  //! The document being read as it arrives, once it outgrew `limits.whole_document_bytes`.
  std::optional<LargeDocument> large;

  //! An export's place in the answer: the first series that may still get rows (every one before
  //! it was handed over whole), its number across the answer, and whether it was handed already.
  struct Cursor {
    std::size_t item = 0;
    std::size_t series = 0;
    std::size_t number = 0;
    bool handed = false;
  };
  Cursor cursor;

  //! Hands the rows read so far over and lets go of every row held. An answer takes the first
  //! statement's first series; an export takes every series in order, a series without rows as an
  //! empty piece once no later document can continue it (`at_end`: none can).
  void drain(bool at_end = false) {
    if (!sink || stopped || failure) return;
    if (sink->for_answer()) {
      // Only the first statement's first series goes; the rest stay in the answer.
      auto& items = assembly.answer.results;
      if (items.empty() || !items.front().series || items.front().series->empty()) return;
      auto& series = items.front().series->front();
      if (series.values.empty()) return;
      if (!(*sink)(Series{series.name, series.columns, std::exchange(series.values, Rows()), series.tags}))
        stopped = true;
      return;
    }
    auto& items = assembly.answer.results;
    for (; cursor.item < items.size(); ++cursor.item, cursor.series = 0) {
      auto& item = items[cursor.item];
      const bool last_item = cursor.item + 1 == items.size();
      if (item.series) {
        auto& list = *item.series;
        for (; cursor.series < list.size(); ++cursor.series, ++cursor.number, cursor.handed = false) {
          auto& series = list[cursor.series];
          // The answer's last series may go on in the next document.
          const bool open =
              last_item && cursor.series + 1 == list.size() && !at_end && assembly.open_series[cursor.item];
          if (!series.values.empty() || (!cursor.handed && !open)) {
            if (!(*sink)(series, cursor.number)) stopped = true;
            cursor.handed = true;
            series.values = Rows();
          }
          if (stopped) return;
          if (open) return;
        }
      }
      if (last_item) {
        // A later document may add series to this statement.
        if (!at_end) return;
      }
    }
  }

  void feed(std::string_view piece) {
    // After a failure nothing more is read, nor held.
    if (failure) return;
    while (large) {
      if (stopped) return;
      auto end = piece.find('\n');
      large->feed(piece.substr(0, end));
      if (end == std::string_view::npos) return;
      end_large();
      piece.remove_prefix(end + 1);
    }
    // Only the new bytes can end the document begun: the rest was searched before.
    const std::size_t searched = pending.size();
    pending.append(piece);
    // Documents end at line feeds, which JSON keeps out of its strings.
    for (;;) {
      auto end = pending.find('\n', std::max(consumed, searched));
      if (end == std::string::npos) break;
      document(std::string_view(pending).substr(consumed, end - consumed));
      consumed = end + 1;
      drain();
    }
    if (pending.size() - consumed > limits.whole_document_bytes && !failure) {
      begin_large();
      large->feed(std::string_view(pending).substr(consumed));
      pending = std::string();
      consumed = 0;
      return;
    }
    if (consumed > 0 && consumed * 2 >= pending.size()) {
      pending.erase(0, consumed);
      consumed = 0;
    }
  }

  void begin_large() {
    // Only the answer's very first document can hand its first series on as it comes: later
    // ones may continue any series.
    LargeDocument::Stream stream;
    if (sink != nullptr && !saw_document && !stopped)
      stream = [this](Series&& piece) {
        // The first series of the answer: number 0 for an export.
        cursor.handed = true;
        if (!(*sink)(std::move(piece))) stopped = true;
        return !stopped;
      };
    large.emplace(parser, limits, std::move(stream));
  }

  void end_large() {
    LargeDocument read = std::move(*large);
    large.reset();
    if (stopped) {
      saw_document = true;
      return;
    }
    if (read.refused()) {
      saw_document = true;
      if (!failure)
        failure = utils::Error::query(fmt::format(ROW_TOO_LONG, limits.max_row_bytes >> 20))
                      .with_key("row_too_long", {std::to_string(limits.max_row_bytes >> 20)});
      return;
    }
    document(read.skeleton(), &read.taken());
    drain();
  }

  utils::Result<InfluxqlAnswer> finish() {
    if (large) end_large();
    document(std::string_view(pending).substr(consumed));
    drain(true);
    pending.clear();
    consumed = 0;
    if (failure) return std::unexpected(*failure);
    if (!saw_document) return std::unexpected(not_json_error("empty body"));
    if (!have_results) return std::unexpected(utils::Error::query(MISSING_RESULTS));
    return std::move(assembly.answer);
  }

  void document(std::string_view line, std::deque<TakenRows>* taken = nullptr) {
    if (failure || line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    saw_document = true;
    if (taken != nullptr) {
      // As the parser would find it in the whole document, before reading anything.
      for (const auto& rows : *taken) {
        if (rows.in_text) {
          failure = not_json_error(simdjson::error_message(*rows.error));
          return;
        }
      }
    }
    simdjson::padded_string padded(line);
    TakenRowsIndex index{.base = padded.data(), .taken = taken};
    try {
      od::document parsed = parser.iterate(padded);
      if (auto refused = read_document(parsed, assembly, have_results, taken != nullptr ? &index : nullptr)) {
        failure = *refused;
      } else if (taken != nullptr) {
        // Rows the walk passed over were still JSON to be proved.
        for (const auto& rows : *taken) rows.rethrow();
      }
    } catch (const Unreadable& unreadable) {
      failure = unreadable.error();
    } catch (const TooDeep&) {
      failure = utils::json_too_deep_error();
    } catch (const simdjson::simdjson_error& error) {
      failure = not_json_error(error.what());
    }
  }
};

InfluxqlChunkReader::InfluxqlChunkReader(InfluxqlReadLimits limits) : impl_(std::make_unique<Impl>(limits)) {}
InfluxqlChunkReader::~InfluxqlChunkReader() = default;

void InfluxqlChunkReader::feed(std::string_view piece) {
  auto& impl = *impl_;
  if (impl.head.size() < Impl::HEAD_BYTES) impl.head.append(piece.substr(0, Impl::HEAD_BYTES - impl.head.size()));
  impl.feed(piece);
}

utils::Result<InfluxqlAnswer> InfluxqlChunkReader::finish() { return impl_->finish(); }

void InfluxqlChunkReader::drain_into(const FirstSeriesSink* sink) { impl_->sink = sink; }

bool InfluxqlChunkReader::stopped() const { return impl_->stopped; }

const std::string& InfluxqlChunkReader::head() const { return impl_->head; }

struct PipelinedFeed::State {
  static constexpr std::size_t MAX_QUEUED = 8 * 1024 * 1024;
  //! Pieces are gathered to about this size before they are queued.
  static constexpr std::size_t GATHER = 256 * 1024;

  explicit State(InfluxqlChunkReader& reader) : reader(reader) {}

  void run() {
    utils::install_thread_signal_stack();
    for (;;) {
      std::string piece;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !queue.empty() || closed; });
        if (queue.empty()) return;
        piece = std::move(queue.front());
        queue.pop_front();
        queued -= piece.size();
      }
      room.notify_one();
      reader.feed(piece);
      if (reader.stopped()) {
        std::lock_guard lock(mutex);
        stopped = true;
        queue.clear();
        queued = 0;
        room.notify_all();
        return;
      }
    }
  }

  void push(std::string piece) {
    std::unique_lock lock(mutex);
    room.wait(lock, [&] { return queued < MAX_QUEUED || stopped; });
    if (stopped) return;
    queued += piece.size();
    queue.push_back(std::move(piece));
    ready.notify_one();
  }

  InfluxqlChunkReader& reader;
  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable room;
  std::deque<std::string> queue;
  std::size_t queued = 0;
  bool closed = false;
  bool stopped = false;
  std::string gathered;  // on the feeding thread only
  std::thread thread;
};

PipelinedFeed::PipelinedFeed(InfluxqlChunkReader& reader) : state_(std::make_unique<State>(reader)) {
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

PipelinedFeed::~PipelinedFeed() { close(); }

bool PipelinedFeed::feed(std::string_view piece) {
  auto& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopped) return false;
  }
  state.gathered.append(piece);
  // A document's end goes at once: held back, the document would be read only once the next
  // one's first bytes filled the gathering, a whole document late.
  if (state.gathered.size() >= State::GATHER || piece.find('\n') != std::string_view::npos) {
    std::string full;
    full.reserve(State::GATHER + State::GATHER / 4);
    full.swap(state.gathered);
    state.push(std::move(full));
  }
  return true;
}

void PipelinedFeed::close() {
  auto& state = *state_;
  if (!state.thread.joinable()) return;
  if (!state.gathered.empty()) state.push(std::exchange(state.gathered, std::string()));
  {
    std::lock_guard lock(state.mutex);
    state.closed = true;
  }
  state.ready.notify_one();
  state.thread.join();
}

}  // namespace tessaline::database::influxdb
