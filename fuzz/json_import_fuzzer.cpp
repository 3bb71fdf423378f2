// JSON import: the converter fails only with its texts, and the element splitter that streams a
// large array gives the same elements whether the text arrives whole or in two pieces, each
// element one the JSON reader accepts whenever the splitter reached the array's end.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "services/data_write/converters.hpp"
#include "services/data_write/formats.hpp"

namespace {

std::optional<std::vector<std::string>> elements(std::string_view text, std::size_t first) {
  tessaline::services::data_write::JsonElementSplitter splitter;
  std::vector<std::string> out;
  std::string buffer(text.substr(0, first));
  std::size_t position = 0;
  bool fed = first >= text.size();
  while (true) {
    auto next = splitter.next(buffer, position, fed);
    if (!next) return std::nullopt;
    if (*next) {
      out.emplace_back(**next);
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
  (void)parse_json_points(text, "m", Precision::Milliseconds);
  auto whole = elements(text, text.size());
  auto cut = elements(text, size / 2);
  tessaline::fuzz::require(whole.has_value() == cut.has_value() && (!whole || *whole == *cut),
                           "pieces split as the whole");
  if (whole && nlohmann::json::accept(text)) {
    for (const auto& element : *whole)
      tessaline::fuzz::require(nlohmann::json::accept(element), "an element of valid JSON is valid JSON");
  }
  return 0;
}
