// CSV import: the converter never fails in any other way than with its texts, and the reader gives
// the same records, with any of the separators it finds, whether the text arrives whole or in two
// pieces cut anywhere.
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "services/data_write/converters.hpp"
#include "services/data_write/formats.hpp"
#include "services/data_write/csv_reader.hpp"

namespace {

using Records = std::vector<std::vector<std::string>>;

//! Every record, the text fed as `first` then the rest; none when the reader fails.
std::optional<Records> records(std::string_view text, std::size_t first, char separator) {
  using tessaline::services::data_write::CsvReader;
  CsvReader reader(separator);
  Records out;
  std::string buffer(text.substr(0, first));
  std::size_t position = 0;
  bool fed = first >= text.size();
  std::vector<std::string> cells;
  while (true) {
    auto read = reader.next(buffer, position, fed, cells);
    if (!read) return std::nullopt;
    if (*read) {
      out.push_back(cells);
      continue;
    }
    if (fed) return out;
    buffer += text.substr(first);
    fed = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::services::data_write;
  auto text = tessaline::fuzz::as_text(data, size);
  auto converted = parse_csv_points(text, "m", Precision::Seconds);
  if (converted) {
    for (auto line : split_data_lines(*converted))
      tessaline::fuzz::require(line.starts_with("m ") || line.starts_with("m,"), "every line is the measurement's");
  }
  const char separator = detect_separator(text.substr(0, text.find('\n')));
  auto whole = records(text, text.size(), separator);
  auto cut = records(text, size / 2, separator);
  tessaline::fuzz::require(whole.has_value() == cut.has_value() && (!whole || *whole == *cut),
                           "pieces read as the whole");
  return 0;
}
