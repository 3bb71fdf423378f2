// "config.json", read at every start: any text is read or refused with a text, never thrown.
#include "config/app_config.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto config = tessaline::config::parse_app_config(tessaline::fuzz::as_text(data, size));
  if (!config) tessaline::fuzz::require(!config.error().render().empty(), "a refused file says why");
  return 0;
}
