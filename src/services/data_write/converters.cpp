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

Error numbered(std::size_t line_number, const Error& inner) {
  return Error(fmt::format("第 {} 行: {}", line_number, inner.render()));
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

//! A JSON number as the writer writes numbers; JSON numbers are always finite.
std::string json_number_text(const json& value) {
  if (value.is_number_integer()) {
    // Integers beyond 2^53 keep their digits rather than a rounded float text.
    return value.dump();
  }
  return float_text(value.get<double>());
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
  return lowered == "time" || lowered == "timestamp";
}

Result<std::string> format_line_protocol_field(std::string_view key, const json& value) {
  LineBuilder builder;
  Status added;
  if (value.is_boolean()) {
    added = builder.add_boolean(key, value.get<bool>());
  } else if (value.is_number()) {
    added = builder.add_number(key, json_number_text(value));
  } else if (value.is_string()) {
    added = builder.add_string(key, value.get_ref<const std::string&>());
  } else {
    added = builder.add_string(key, value.dump());
  }
  if (!added) return std::unexpected(std::move(added).error());
  auto line = builder.line();
  // The builder's line is " key=value" after an empty head.
  return line.substr(1);
}

Result<std::string> data_point_to_line(const DataPoint& point) {
  LineBuilder builder;
  TESSALINE_RETURN_IF_ERROR(builder.start(point.measurement));
  for (const auto& [key, value] : point.tags) TESSALINE_RETURN_IF_ERROR(builder.add_tag(key, value));
  if (point.fields.empty()) return std::unexpected(Error("数据点必须包含至少一个字段"));
  for (const auto& [key, value] : point.fields) {
    Status added;
    if (value.is_boolean()) {
      added = builder.add_boolean(key, value.get<bool>());
    } else if (value.is_number()) {
      added = builder.add_number(key, json_number_text(value));
    } else if (value.is_string()) {
      added = builder.add_string(key, value.get_ref<const std::string&>());
    } else {
      added = builder.add_string(key, value.dump());
    }
    TESSALINE_RETURN_IF_ERROR(added);
  }
  if (point.timestamp) builder.set_timestamp(point.timestamp->time_since_epoch().count());
  return builder.line();
}

Status CsvPointConverter::header(const std::vector<std::string>& cells) {
  columns_ = cells;
  time_columns_.clear();
  for (const auto& name : columns_) time_columns_.push_back(is_time_key(name));
  return {};
}

Result<std::string> CsvPointConverter::row(const std::vector<std::string>& cells, std::size_t line_number) {
  if (cells.size() != columns_.size()) return std::unexpected(Error(fmt::format("第 {} 行列数不匹配", line_number)));
  if (auto started = builder_.start(measurement_); !started)
    return std::unexpected(numbered(line_number, started.error()));
  // Tags go first in a line, so numeric cells wait for the tags of the whole row.
  std::vector<std::pair<std::size_t, std::string>> numbers;
  for (std::size_t column = 0; column < cells.size(); ++column) {
    const auto& cell = cells[column];
    if (time_columns_[column]) {
      auto time = parse_import_timestamp(cell, unit_);
      if (!time) return std::unexpected(numbered(line_number, time.error()));
      builder_.set_timestamp(*time);
      continue;
    }
    if (auto number = number_text(cell)) {
      numbers.emplace_back(column, std::move(*number));
    } else if (auto tagged = builder_.add_tag(columns_[column], cell); !tagged) {
      return std::unexpected(numbered(line_number, tagged.error()));
    }
  }
  if (numbers.empty()) return std::unexpected(Error(fmt::format("第 {} 行没有有效的数值字段", line_number)));
  for (const auto& [column, number] : numbers)
    if (auto added = builder_.add_number(columns_[column], number); !added)
      return std::unexpected(numbered(line_number, added.error()));
  return builder_.line();
}

Result<std::string> parse_csv_points(std::string_view data, std::string_view measurement, Precision unit) {
  if (data.empty()) return std::unexpected(Error("CSV 文件为空"));
  CsvReader reader;
  CsvPointConverter converter{std::string(measurement), unit};
  std::vector<std::string> cells;
  std::size_t position = 0;
  auto first = reader.next(data, position, true, cells);
  if (!first) return std::unexpected(std::move(first).error());
  if (!*first) return std::unexpected(Error("CSV 文件为空"));
  TESSALINE_RETURN_IF_ERROR(converter.header(cells));
  std::string out;
  std::size_t row_number = 1;
  while (true) {
    auto read = reader.next(data, position, true, cells);
    if (!read) return std::unexpected(std::move(read).error());
    if (!*read) break;
    ++row_number;
    auto line = converter.row(cells, row_number);
    if (!line) return std::unexpected(std::move(line).error());
    if (!out.empty()) out.push_back('\n');
    out += *line;
  }
  return out;
}

Result<std::string> json_object_to_point(const json& object, std::string_view measurement, Precision unit) {
  LineBuilder builder;
  TESSALINE_RETURN_IF_ERROR(builder.start(measurement));
  std::vector<std::pair<std::string_view, const json*>> fields;
  // The default JSON object keeps its keys in byte order.
  for (const auto& [key, value] : object.items()) {
    if (is_time_key(key)) {
      if (value.is_null() || value.is_array() || value.is_object())
        return std::unexpected(Error(fmt::format("无法解析时间戳: {}", value.dump())));
      auto time = parse_import_timestamp(json_value_text(value), unit);
      if (!time) return std::unexpected(std::move(time).error());
      builder.set_timestamp(*time);
    } else if (value.is_boolean() || value.is_number()) {
      fields.emplace_back(key, &value);
    } else if (value.is_string()) {
      if (number_text(value.get_ref<const std::string&>())) {
        fields.emplace_back(key, &value);
      } else {
        TESSALINE_RETURN_IF_ERROR(builder.add_tag(key, value.get_ref<const std::string&>()));
      }
    }
  }
  if (fields.empty()) return std::unexpected(Error("没有有效的数值字段"));
  for (const auto& [key, value] : fields) {
    Status added;
    if (value->is_boolean()) {
      added = builder.add_boolean(key, value->get<bool>());
    } else if (value->is_number()) {
      added = builder.add_number(key, json_number_text(*value));
    } else {
      added = builder.add_number(key, *number_text(value->get_ref<const std::string&>()));
    }
    TESSALINE_RETURN_IF_ERROR(added);
  }
  return builder.line();
}

Result<std::string> parse_json_points(std::string_view data, std::string_view measurement, Precision unit) {
  json document;
  try {
    document = json::parse(data);
  } catch (const json::exception& error) {
    return std::unexpected(Error(fmt::format("JSON 解析失败: {}", error.what())));
  }
  if (document.is_object()) return json_object_to_point(document, measurement, unit);
  if (!document.is_array()) return std::unexpected(Error("JSON 必须是对象或对象数组"));
  std::string out;
  std::size_t number = 0;
  for (const auto& element : document) {
    ++number;
    if (!element.is_object()) return std::unexpected(Error(fmt::format("第 {} 个元素不是对象", number)));
    auto line = json_object_to_point(element, measurement, unit);
    if (!line) return std::unexpected(Error(fmt::format("第 {} 个对象转换失败: {}", number, line.error().render())));
    if (!out.empty()) out.push_back('\n');
    out += *line;
  }
  return out;
}

Result<std::optional<std::string_view>> JsonElementSplitter::next(std::string_view buffer, std::size_t& position,
                                                                  bool at_end) {
  auto skip_space = [&](std::size_t at) {
    while (at < buffer.size() && (buffer[at] == ' ' || buffer[at] == '\t' || buffer[at] == '\n' || buffer[at] == '\r'))
      ++at;
    return at;
  };
  auto failure = [](std::string_view what) { return std::unexpected(Error(fmt::format("JSON 解析失败: {}", what))); };
  std::size_t at = skip_space(position);
  if (state_ == State::Done) {
    if (at < buffer.size()) return failure("数组结束后还有多余的内容");
    position = at;
    return std::nullopt;
  }
  if (at >= buffer.size()) {
    if (at_end && state_ != State::Single) return failure("文本意外结束");
    return std::nullopt;
  }
  if (state_ == State::Start) {
    if (buffer[at] == '[') {
      state_ = State::InArray;
      at = skip_space(at + 1);
      position = at;
      if (at < buffer.size() && buffer[at] == ']') {
        state_ = State::Done;
        position = at + 1;
        return next(buffer, position, at_end);
      }
      if (at >= buffer.size())
        return at_end ? failure("文本意外结束") : Result<std::optional<std::string_view>>(std::nullopt);
    } else if (buffer[at] == '{') {
      state_ = State::Single;
    } else {
      return failure("JSON 必须是对象或对象数组");
    }
  } else if (state_ == State::InArray && buffer[at] == ']') {
    state_ = State::Done;
    position = at + 1;
    return next(buffer, position, at_end);
  } else if (state_ == State::AfterElement) {
    if (buffer[at] == ']') {
      state_ = State::Done;
      position = at + 1;
      return next(buffer, position, at_end);
    }
    if (buffer[at] != ',') return failure("元素之间缺少逗号");
    at = skip_space(at + 1);
    if (at >= buffer.size())
      return at_end ? failure("文本意外结束") : Result<std::optional<std::string_view>>(std::nullopt);
  }
  // One value: a string, an object or array by depth, or a bare scalar up to a delimiter.
  std::size_t start = at;
  std::size_t depth = 0;
  bool in_string = false;
  for (; at < buffer.size(); ++at) {
    char c = buffer[at];
    if (in_string) {
      if (c == '\\') {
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
  bool complete = at <= buffer.size() && !in_string && depth == 0 && (at < buffer.size() || at_end);
  if (!complete) {
    if (at_end) return failure("文本意外结束");
    return std::nullopt;
  }
  if (at > buffer.size()) at = buffer.size();
  if (at == start) return failure("缺少数组元素");
  position = at;
  state_ = state_ == State::Single ? State::Done : State::AfterElement;
  return std::optional<std::string_view>(buffer.substr(start, at - start));
}

Result<std::string> import_row_to_line(const std::vector<json>& row, const std::vector<FieldMapping>& mappings,
                                       std::string_view measurement, Precision unit) {
  if (row.empty()) return std::unexpected(Error("至少需要一个字段值"));
  LineBuilder builder;
  TESSALINE_RETURN_IF_ERROR(builder.start(measurement));
  struct Field {
    const FieldMapping* mapping;
    std::string text;
  };
  std::vector<Field> fields;
  const std::size_t count = std::min(row.size(), mappings.size());
  for (std::size_t index = 0; index < count; ++index) {
    const auto& mapping = mappings[index];
    auto text = json_value_text(row[index]);
    if (mapping.field_type == "tag") {
      TESSALINE_RETURN_IF_ERROR(builder.add_tag(mapping.target_field, text));
    } else if (mapping.field_type == "field") {
      if (!text.empty()) fields.push_back({&mapping, std::move(text)});
    } else if (mapping.field_type == "time") {
      auto time = parse_import_timestamp(text, unit);
      if (!time) return std::unexpected(std::move(time).error());
      builder.set_timestamp(*time);
    } else {
      return std::unexpected(Error(fmt::format("未知字段类型: {}", mapping.field_type)));
    }
  }
  if (fields.empty()) return std::unexpected(Error("至少需要一个字段值"));
  for (const auto& field : fields) {
    const std::string type = field.mapping->data_type.value_or("");
    const std::string& key = field.mapping->target_field;
    if (type == "number") {
      auto number = number_text(field.text);
      if (!number) return std::unexpected(Error(fmt::format("无效的数字值: {}", field.text)));
      TESSALINE_RETURN_IF_ERROR(builder.add_number(key, *number));
    } else if (type == "boolean") {
      auto lowered = lower_ascii(field.text);
      if (lowered == "true" || lowered == "1") {
        TESSALINE_RETURN_IF_ERROR(builder.add_boolean(key, true));
      } else if (lowered == "false" || lowered == "0") {
        TESSALINE_RETURN_IF_ERROR(builder.add_boolean(key, false));
      } else {
        return std::unexpected(Error(fmt::format("无效的布尔值: {}", field.text)));
      }
    } else {
      TESSALINE_RETURN_IF_ERROR(builder.add_string(key, field.text));
    }
  }
  return builder.line();
}

}  // namespace tessaline::services::data_write
