// The record codec's text reader for the records kept on disk and sent by the page: what it reads
// it writes back, and the written text reads again.
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/user_preferences.hpp"
#include "utils/config.hpp"
#include "utils/record_codec.hpp"

namespace {

template <class R>
void round_trip(std::string_view text) {
  auto read = tessaline::utils::from_json_text<R>(text);
  if (!read) {
    tessaline::fuzz::require(!read.error().empty(), "a refused text says why");
    return;
  }
  auto written = tessaline::utils::to_json_text(*read);
  auto again = tessaline::utils::from_json_text<R>(written);
  tessaline::fuzz::require(again.has_value(), "written text reads again");
  tessaline::fuzz::require(tessaline::utils::to_json_text(*again) == written, "reading written text changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = tessaline::fuzz::as_text(data, size);
  round_trip<tessaline::utils::ConnectionConfig>(text);
  round_trip<tessaline::services::settings::UserPreferences>(text);
  round_trip<tessaline::services::settings::AppSettings>(text);
  (void)tessaline::utils::json_from_text(text);
  return 0;
}
