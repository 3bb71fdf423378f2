#pragma once
// A record read from any text by the record codec: refused with a text, or written back to a text
// that reads again to the same record.
#include <string_view>

#include "fuzz_input.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::fuzz {

template <class R>
void round_trip(std::string_view text) {
  auto read = utils::from_json_text<R>(text);
  if (!read) {
    require(!read.error().render().empty(), "a refused text says why");
    return;
  }
  auto written = utils::to_json_text(*read);
  auto again = utils::from_json_text<R>(written);
  require(again.has_value(), "written text reads again");
  require(utils::to_json_text(*again) == written, "reading written text changes nothing");
}

}  // namespace tessaline::fuzz
