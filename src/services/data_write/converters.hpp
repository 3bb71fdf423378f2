#pragma once
// Data texts turned into line protocol for one measurement: CSV rows, JSON objects, data points
// and mapped import rows. Pure functions; each gives whole lines or one error text.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/data_write/csv_reader.hpp"
#include "services/data_write/line_protocol.hpp"
#include "utils/error.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services::data_write {

//! One point handed over by a caller.
struct DataPoint {
  std::string measurement;
  std::map<std::string, std::string> tags;
  std::map<std::string, nlohmann::json> fields;
  std::optional<utils::UtcTime> timestamp;
};
TESSALINE_RECORD(DataPoint);

//! The text of one JSON value: null "", booleans "true"/"false", numbers their JSON text, strings
//! their content, arrays and objects their compact JSON text.
std::string json_value_text(const nlohmann::json& value);

//! "key=value" of one field of a data point (numbers as floating-point values, texts quoted).
utils::Result<std::string> format_line_protocol_field(std::string_view key, const nlohmann::json& value);
//! The line of a point; "数据点必须包含至少一个字段" when it has no field.
utils::Result<std::string> data_point_to_line(const DataPoint& point);

//! Receives each converted line; an error stops the conversion with it.
using LineSink = std::function<utils::Status(std::string_view line)>;

//! Whether a CSV column or JSON key holds the time ("time" or "timestamp" in any letter case).
bool is_time_key(std::string_view name);

//! CSV with a header row: time columns give the timestamp (whole numbers in `unit`), numeric cells
//! fields, other cells tags. Errors: "CSV 文件为空", "第 {} 行列数不匹配",
//! "第 {} 行没有有效的数值字段", "第 {} 行: {}" (a name or time that cannot be written).
utils::Result<std::string> parse_csv_points(std::string_view data, std::string_view measurement,
                                            Precision unit = Precision::Nanoseconds);
//! A JSON object or an array of objects; keys in byte order. Errors: "JSON 解析失败: {}",
//! "第 {} 个元素不是对象", "第 {} 个对象转换失败: {}", "没有有效的数值字段", "JSON 必须是对象或对象数组".
utils::Result<std::string> parse_json_points(std::string_view data, std::string_view measurement,
                                             Precision unit = Precision::Nanoseconds);
//! One object's line, or "没有有效的数值字段".
utils::Result<std::string> json_object_to_point(const nlohmann::json& object, std::string_view measurement,
                                                Precision unit = Precision::Nanoseconds);

//! Streams CSV: the header, then one line per row into `sink`, as `parse_csv_points` converts.
class CsvPointConverter {
 public:
  CsvPointConverter(std::string measurement, Precision unit) : measurement_(std::move(measurement)), unit_(unit) {}
  //! The header row, then each data row with its line number.
  utils::Status header(const std::vector<std::string>& cells);
  utils::Result<std::string> row(const std::vector<std::string>& cells, std::size_t line_number);

 private:
  std::string measurement_;
  Precision unit_;
  std::vector<std::string> columns_;
  std::vector<bool> time_columns_;
  LineBuilder builder_;
};

//! Streams the elements of a top-level JSON array (or the one object) out of text fed piece by
//! piece, each as its own text, so that a large array is never parsed whole.
class JsonElementSplitter {
 public:
  //! The next element's text from `buffer` at `position`; none when more text is needed or nothing
  //! is left. Fails with "JSON 解析失败: {}" on text that cannot be a JSON array or object.
  utils::Result<std::optional<std::string_view>> next(std::string_view buffer, std::size_t& position, bool at_end);

 private:
  enum class State { Start, InArray, AfterElement, Done, Single };
  State state_ = State::Start;
};

//! One column of an import.
struct FieldMapping {
  std::string source_field;
  std::string target_field;
  std::string field_type;                //!< "time", "tag" or "field"
  std::optional<std::string> data_type;  //!< "number", "boolean", "string"
};
TESSALINE_RECORD(FieldMapping);

//! The line of one import row by its mappings (whole-number times in `unit`). Errors:
//! "至少需要一个字段值", "无效的数字值: {}", "无效的布尔值: {}", "无法解析时间戳: {}", "时间戳超出范围: {}",
//! "未知字段类型: {}", and the texts of names that cannot be written.
utils::Result<std::string> import_row_to_line(const std::vector<nlohmann::json>& row,
                                              const std::vector<FieldMapping>& mappings, std::string_view measurement,
                                              Precision unit = Precision::Nanoseconds);

}  // namespace tessaline::services::data_write
