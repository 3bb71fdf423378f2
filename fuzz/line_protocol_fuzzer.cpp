// The line-protocol writer and checker: pieces taken from the input (split at NUL bytes) are
// written as one line, and whatever the writer accepts reads back, by the servers' unescaping rules,
// as the same pieces on one line, which the checker takes as one line with those names. The checker,
// the line splitter (also cutting at ";") and the point count take any text without fault. Numbers
// and import times are read without overflow; a written number reads again as itself.
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "services/data_write/line_protocol.hpp"

namespace {

using tessaline::fuzz::require;

//! Reads an escaped piece up to an unescaped character of `ends`, as the servers read names.
std::string read_piece(std::string_view line, std::size_t& at, std::string_view ends) {
  std::string out;
  while (at < line.size() && ends.find(line[at]) == std::string_view::npos) {
    if (line[at] == '\\' && at + 1 < line.size() &&
        std::string_view(",= ").find(line[at + 1]) != std::string_view::npos) {
      out.push_back(line[at + 1]);
      at += 2;
    } else {
      out.push_back(line[at++]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::services::data_write;
  auto text = tessaline::fuzz::as_text(data, size);
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = 0; at <= text.size(); ++at)
    if (at == text.size() || text[at] == '\0') parts.emplace_back(text.substr(from, at - from)), from = at + 1;
  while (parts.size() < 5) parts.emplace_back();

  if (auto number = number_text(parts[0])) {
    auto again = number_text(*number);
    require(again && *again == *number, "a written number reads back as itself");
  }
  (void)parse_import_timestamp(parts[1], Precision::Milliseconds);

  CheckedLine any;
  (void)check_line(text, true, Precision::Nanoseconds, any);
  for (std::size_t at = 0; at < text.size();) {
    const auto end = line_protocol_line_end(text, at, true);
    require(end >= at && end <= text.size(), "a line ends inside the text");
    const auto command_end = line_protocol_line_end(text, at, true, ";");
    require(command_end >= at && command_end <= end, "a command ends no later than its line");
    at = end + 1;
  }
  require(count_points(text) <= text.size(), "no more points than bytes");

  LineBuilder builder;
  if (!builder.start(parts[0]) || !builder.add_tag(parts[1], parts[2]) || !builder.add_string(parts[3], parts[4]))
    return 0;
  builder.finish();
  const auto line = builder.line();
  require(line_protocol_line_end(line, 0, true) == line.size(), "the writer's line is one line to the servers");
  CheckedLine checked;
  auto valid = check_line(line, false, Precision::Nanoseconds, checked);
  require(valid.has_value(), "the checker takes the writer's line");
  require(checked.measurement == parts[0] && checked.fields.size() == 1 && checked.fields[0].key == parts[3] &&
              checked.fields[0].kind == FieldKind::String,
          "the checker reads the writer's names");
  std::size_t at = 0;
  require(read_piece(line, at, ", ") == parts[0], "the measurement reads back");
  if (!parts[2].empty()) {
    require(at < line.size() && line[at] == ',', "a tag follows the measurement");
    ++at;
    require(read_piece(line, at, "=") == parts[1], "the tag key reads back");
    ++at;
    require(read_piece(line, at, ", ") == parts[2], "the tag value reads back");
  }
  require(at < line.size() && line[at] == ' ', "one blank before the fields");
  ++at;
  require(read_piece(line, at, "=") == parts[3], "the field key reads back");
  require(line.substr(at, 2) == "=\"", "a quoted string value");
  at += 2;
  std::string value;
  for (; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] == '\\') ++at;
    require(at < line.size(), "no dangling escape");
    value.push_back(line[at]);
  }
  require(value == parts[4] && at + 1 == line.size(), "the string value reads back and ends the line");
  require(line.substr(0, line.find('"')).find('\n') == std::string::npos, "no line break outside the string");
  return 0;
}
