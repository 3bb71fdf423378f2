// Base64: what decodes encodes back to text that decodes to the same bytes, and any bytes survive
// encoding and decoding.
#include <string>

#include "fuzz_input.hpp"
#include "utils/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::utils;
  auto text = tessaline::fuzz::as_text(data, size);
  if (auto decoded = base64_decode(text)) {
    auto again = base64_decode(base64_encode(*decoded));
    tessaline::fuzz::require(again && *again == *decoded, "decoded bytes survive encoding");
  }
  auto back = base64_decode(base64_encode(text));
  tessaline::fuzz::require(back && *back == text, "any bytes survive encoding");
  return 0;
}
