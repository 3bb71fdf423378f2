// RFC 3339 times: every instant the reader accepts is written (no overflow on the way) as a text
// that reads back as the same instant.
#include "fuzz_input.hpp"
#include "utils/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::utils;
  auto time = parse_rfc3339(tessaline::fuzz::as_text(data, size));
  if (!time) return 0;
  auto again = parse_rfc3339(format_rfc3339(*time));
  tessaline::fuzz::require(again && *again == *time, "a written time reads back");
  return 0;
}
