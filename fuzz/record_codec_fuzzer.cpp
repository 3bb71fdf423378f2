// The record codec's text reader for the records kept on disk and sent by the page: what it reads
// it writes back, and the written text reads again.
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "record_round_trip.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/user_preferences.hpp"
#include "utils/config.hpp"
#include "utils/record_codec.hpp"

using tessaline::fuzz::round_trip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = tessaline::fuzz::as_text(data, size);
  round_trip<tessaline::utils::ConnectionConfig>(text);
  round_trip<tessaline::services::settings::UserPreferences>(text);
  round_trip<tessaline::services::settings::AppSettings>(text);
  (void)tessaline::utils::json_from_text(text);
  return 0;
}
