/*
 * Turns data points into line protocol and cuts a JSON text into its elements without parsing it.
 * A point goes through a LineBuilder: measurement, then tags, then fields, then time.
 * data_point_to_line types each field from its own JSON value, while typed_point_lines first looks
 * over all points and gives each field of a measurement one type. JsonElementSplitter keeps only a
 * state between calls; the caller keeps the buffer and the position, and scan_value finds where an
 * element ends.
 */
#include "services/data_write/converters.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "utils/record_fields.hpp"

namespace tessaline::services::data_write {

using nlohmann::json;
using utils::Error;
using utils::Result;
using utils::Status;

TESSALINE_RECORD(DataPoint) {
  using R = DataPoint;
  static const utils::RecordCodec codec{
      "DataPoint",
      utils::field<&R::measurement>("measurement"),
      utils::field<&R::tags>("tags"),
      utils::field<&R::fields>("fields"),
      utils::field<&R::timestamp>("timestamp"),
  };
  return codec;
}

TESSALINE_RECORD(FieldMapping) {
  using R = FieldMapping;
  static const utils::RecordCodec codec{
      "FieldMapping",
      utils::field<&R::source_field>("source_field"),
      utils::field<&R::target_field>("target_field"),
      utils::field<&R::field_type>("field_type"),
      utils::field<&R::data_type>("data_type"),
  };
  return codec;
}

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, and a plain char may be negative for UTF-8
  // bytes, hence the unsigned char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

//! A JSON number as a field: a signed integer with "i", a larger one as its digits, any other
//! number as the float writer gives it (JSON numbers are always finite).
Status add_json_number(LineBuilder& builder, std::string_view key, const json& value) {
  // The parser stores a non-negative integer as unsigned, so 5 is tested here too and goes on to
  // add_integer. 9223372036854775808, one past INT64_MAX, does not fit std::int64_t and is written
  // from its digits.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)
    return builder.add_number(key, value.dump());
  if (value.is_number_integer()) return builder.add_integer(key, value.get<std::int64_t>());
  return builder.add_number(key, float_text(value.get<double>()));
}

Status add_json_field(LineBuilder& builder, std::string_view key, const json& value) {
  if (value.is_boolean()) return builder.add_boolean(key, value.get<bool>());
  if (value.is_number()) return add_json_number(builder, key, value);
  if (value.is_string()) return builder.add_string(key, value.get_ref<const std::string&>());
  // Null, arrays and objects become their JSON text, so null gives the text null here, while
  // json_value_text gives an empty one.
  return builder.add_string(key, value.dump());
}

}  // namespace

std::string json_value_text(const json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return value.dump();
}

bool is_time_key(std::string_view name) {
  auto lowered = lower_ascii(name);
  return lowered == "time" || lowered == "timestamp" || lowered == "_time" || lowered == "ts" || lowered == "date" ||
         lowered == "datetime";
}

Result<std::string> format_line_protocol_field(std::string_view key, const json& value) {
  LineBuilder builder;
  (void)builder.start("m");
  if (auto added = add_json_field(builder, key, value); !added) return std::unexpected(std::move(added).error());
  builder.finish();
  // The builder's line is "m key=value".
  return builder.line().substr(2);
}

Result<std::string> data_point_to_line(const DataPoint& point) {
  LineBuilder builder;
  TESSALINE_RETURN_IF_ERROR(builder.start(point.measurement));
  for (const auto& [key, value] : point.tags) TESSALINE_RETURN_IF_ERROR(builder.add_tag(key, value));
  if (point.fields.empty())
    return std::unexpected(Error::invalid_input("数据点必须包含至少一个字段").with_key("point_no_field"));
  for (const auto& [key, value] : point.fields) TESSALINE_RETURN_IF_ERROR(add_json_field(builder, key, value));
  if (point.timestamp) builder.set_timestamp(point.timestamp->time_since_epoch().count());
  builder.finish();
  return builder.line();
}

std::vector<Result<std::string>> typed_point_lines(
    const std::vector<DataPoint>& points, const std::map<std::string, Destination, std::less<>>& destinations) {
  // What each measurement's field showed across the points: JSON numbers by their look, and
  // whether booleans or other values came too.
  struct Seen {
    Observed numbers;
    bool booleans = false;
    bool others = false;
  };
  // Keyed by measurement and field name, so that a field of the same name in two measurements may
  // have two types.
  std::map<std::pair<std::string, std::string>, Seen> seen;
  for (std::size_t index = 0; index < points.size(); ++index) {
    for (const auto& [key, value] : points[index].fields) {
      auto& field = seen[{points[index].measurement, key}];
      if (value.is_number()) {
        // Points are counted from 1, because 0 in `numbers.first` means that no number of that
        // look came.
        field.numbers.note(look_of(value.dump()), index + 1, value.dump());
      } else if (value.is_boolean()) {
        field.booleans = true;
      } else {
        field.others = true;
      }
    }
  }
  std::map<std::pair<std::string, std::string>, ColumnKind> kinds;
  static const Destination NONE;
  // The server's type wins; after that a single number makes the field numeric, whatever else
  // came. Booleans count only when nothing else did: true and "a" give String, and true is then
  // written as text. A field seen only as null is String too.
  for (const auto& [name, field] : seen) {
    auto found = destinations.find(name.first);
    const auto& destination = found == destinations.end() ? NONE : found->second;
    if (auto server = destination.fields.find(name.second); server != destination.fields.end()) {
      kinds[name] = ColumnKind{.field = server->second, .from_server = true};
    } else if (std::any_of(field.numbers.first.begin(), field.numbers.first.end(), [](auto line) { return line; })) {
      kinds[name] = decide_column(field.numbers, name.second, Destination{}, Hint::Number);
    } else {
      kinds[name] = ColumnKind{.field = field.booleans && !field.others ? FieldKind::Boolean : FieldKind::String};
    }
  }
  std::vector<Result<std::string>> lines;
  for (const auto& point : points) {
    // The lambda gives the error returns a scope of their own: a failing point ends only its own
    // line, and each result keeps the index of its point.
    auto line = [&]() -> Result<std::string> {
      LineBuilder builder;
      TESSALINE_RETURN_IF_ERROR(builder.start(point.measurement));
      for (const auto& [key, value] : point.tags) TESSALINE_RETURN_IF_ERROR(builder.add_tag(key, value));
      if (point.fields.empty())
        return std::unexpected(Error::invalid_input("数据点必须包含至少一个字段").with_key("point_no_field"));
      for (const auto& [key, value] : point.fields) {
        // The first pass entered every field of every point, so `at` finds its pair.
        const auto& kind = kinds.at({point.measurement, key});
        if (kind.field == FieldKind::String && !value.is_string()) {
          // A value of another JSON type in a text field: its JSON text.
          TESSALINE_RETURN_IF_ERROR(
              builder.add_string(key, value.is_boolean() || value.is_number() ? json_value_text(value) : value.dump()));
        } else if (!value.is_string() && !value.is_number() && !value.is_boolean()) {
          // Null, an array or an object fits only a text field: 1 in one point and null in another
          // make the field numeric, and the point with null fails.
          return std::unexpected(misfit_error(key, kind.field, value.dump()));
        } else {
          TESSALINE_RETURN_IF_ERROR(write_cell(builder, key, json_value_text(value), kind));
        }
      }
      if (point.timestamp) builder.set_timestamp(point.timestamp->time_since_epoch().count());
      builder.finish();
      return builder.line();
    }();
    lines.push_back(std::move(line));
  }
  return lines;
}

namespace {

//! Where a JSON value scanned from `at` ends; `open` when it is not closed by then (a string, or an
//! object or array still open). The end may lie one past `buffer` after a trailing escape.
struct ValueEnd {
  std::size_t at = 0;
  bool open = false;
};

//! One value: a string, an object or array by depth, or a bare scalar up to a delimiter.
ValueEnd scan_value(std::string_view buffer, std::size_t at) {
  // Braces and brackets share one count, and those inside strings are passed over: in {"a":"}"},
  // the brace at index 6 is text, the one at 8 brings the depth back to 0, and the end is 9.
  std::size_t depth = 0;
  bool in_string = false;
  for (; at < buffer.size(); ++at) {
    char c = buffer[at];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the string.
        ++at;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) {
          ++at;
          break;
        }
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;  // a bare scalar before the array's end
      if (--depth == 0) {
        ++at;
        break;
      }
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
      break;
    }
  }
  return {at, in_string || depth != 0};
}

}  // namespace

Result<std::optional<std::string_view>> JsonElementSplitter::next(std::string_view buffer, std::size_t& position,
                                                                  bool at_end) {
  auto skip_space = [&](std::size_t at) {
    while (at < buffer.size() && (buffer[at] == ' ' || buffer[at] == '\t' || buffer[at] == '\n' || buffer[at] == '\r'))
      ++at;
    return at;
  };
  auto failure = [](std::string_view what, std::string key) {
    return std::unexpected(Error::invalid_input(fmt::format("JSON 解析失败: {}", what)).with_key(std::move(key)));
  };
  // `position` moves only past what is finished with. When more text is needed inside an element,
  // the caller passes the same position again and the element is scanned afresh from its start.
  std::size_t at = skip_space(position);
  if (state_ == State::Done) {
    if (at < buffer.size()) return failure("数组结束后还有多余的内容", "json_trailing");
    position = at;
    return std::nullopt;
  }
  if (at >= buffer.size()) {
    if (at_end && state_ != State::Single) return failure("文本意外结束", "json_truncated");
    return std::nullopt;
  }
  if (state_ == State::Start) {
    if (buffer[at] == '[') {
      state_ = State::InArray;
      at = skip_space(at + 1);
      // The state has left Start, so the bracket must be passed now even if no element follows
      // yet; otherwise the next call would take it for the start of a nested array.
      position = at;
      if (at < buffer.size() && buffer[at] == ']') {
        state_ = State::Done;
        position = at + 1;
        return next(buffer, position, at_end);
      }
      if (at >= buffer.size())
        return at_end ? failure("文本意外结束", "json_truncated")
                      : Result<std::optional<std::string_view>>(std::nullopt);
    } else if (buffer[at] == '{') {
      state_ = State::Single;
      // `state_` moves on to Done once the object is taken, so this flag keeps the answer for
      // single().
      single_ = true;
    } else {
      return std::unexpected(Error::invalid_input("JSON 必须是对象或对象数组").with_key("json_not_objects"));
    }
  } else if (state_ == State::InArray && buffer[at] == ']') {
    // Reached when the two brackets of an empty array came in different buffers; with both in one,
    // the Start branch has already dealt with it.
    state_ = State::Done;
    position = at + 1;
    return next(buffer, position, at_end);
  } else if (state_ == State::AfterElement) {
    if (buffer[at] == ']') {
      state_ = State::Done;
      position = at + 1;
      return next(buffer, position, at_end);
    }
    if (buffer[at] != ',') return failure("元素之间缺少逗号", "json_comma_missing");
    // Passing the comma is recorded neither in `position` nor in the state: if the text ends here,
    // the next call reads it again.
    at = skip_space(at + 1);
    if (at >= buffer.size())
      return at_end ? failure("文本意外结束", "json_truncated") : Result<std::optional<std::string_view>>(std::nullopt);
  }
  const std::size_t start = at;
  const auto [end, open] = scan_value(buffer, at);
  at = end;
  // An element that touches the buffer's end is held back unless the text ends there, since 12 may
  // go on as 123. A closed object waits in the same way.
  bool complete = at <= buffer.size() && !open && (at < buffer.size() || at_end);
  if (!complete) {
    if (at_end) return failure("文本意外结束", "json_truncated");
    return std::nullopt;
  }
  if (at > buffer.size()) at = buffer.size();
  // A delimiter where an element should start leaves the scan in place: [1,,2] stops at the second
  // comma and [1,] at the bracket.
  if (at == start) return failure("缺少数组元素", "json_element_missing");
  position = at;
  state_ = state_ == State::Single ? State::Done : State::AfterElement;
  // A view into `buffer`, so it lasts only as long as the caller leaves that text in place.
  return std::optional<std::string_view>(buffer.substr(start, at - start));
}

Error json_parse_error(std::string_view reason) {
  return Error::invalid_input(fmt::format("JSON 解析失败: {}", reason))
      .with_key("json_parse_failed", {std::string(reason)});
}

}  // namespace tessaline::services::data_write
