#pragma once
// Data points and the pieces of JSON the imports read: the point record and its line, the text of
// one JSON value, column mappings, and the splitter that streams the elements of a JSON array.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/data_write/line_protocol.hpp"
#include "services/data_write/typing.hpp"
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

//! "key=value" of one field of a data point by the value's JSON type: integers with "i" (those
//! beyond the signed range without it), other numbers as floating-point values, texts quoted.
utils::Result<std::string> format_line_protocol_field(std::string_view key, const nlohmann::json& value);
//! The line of a point; "数据点必须包含至少一个字段" when it has no field.
utils::Result<std::string> data_point_to_line(const DataPoint& point);

//! The lines of points written together, each field in one type for all of them: the server's
//! where `destinations` (by measurement) has the field, else by the values (whole numbers as
//! integers unless another value of the field is not one, booleans, texts); a point that cannot be
//! written so fails with its text.
std::vector<utils::Result<std::string>> typed_point_lines(
    const std::vector<DataPoint>& points, const std::map<std::string, Destination, std::less<>>& destinations);

//! Whether a CSV column or JSON key holds the time: "time", "timestamp", "_time", "ts", "date" or
//! "datetime", in any letter case.
bool is_time_key(std::string_view name);

//! Streams the elements of a top-level JSON array (or the one object) out of text fed piece by
//! piece, each as its own text, so that a large array is never parsed whole.
class JsonElementSplitter {
 public:
  //! The next element's text from `buffer` at `position`; none when more text is needed or nothing
  //! is left. Fails with "JSON 解析失败: {}" on text that cannot be a JSON array or object.
  utils::Result<std::optional<std::string_view>> next(std::string_view buffer, std::size_t& position, bool at_end);
  //! Whether the document is one object rather than an array.
  bool single() const { return state_ == State::Single || single_; }

 private:
  enum class State { Start, InArray, AfterElement, Done, Single };
  State state_ = State::Start;
  bool single_ = false;
};

//! One column of an import.
struct FieldMapping {
  std::string source_field;
  std::string target_field;
  std::string field_type;                //!< "time", "tag" or "field"
  std::optional<std::string> data_type;  //!< "number", "integer", "boolean", "string"
};
TESSALINE_RECORD(FieldMapping);

//! "JSON 解析失败: {reason}", the parser's own reason kept as its value.
utils::Error json_parse_error(std::string_view reason);

}  // namespace tessaline::services::data_write
