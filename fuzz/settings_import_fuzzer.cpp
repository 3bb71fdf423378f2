// The settings-import document, read and checked as an import reads it before anything is replaced:
// the settings (new form under "appSettings", or the old whole-document form), the connections and
// the preferences; any text is taken or refused with a text.
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/user_preferences.hpp"
#include "utils/config.hpp"
#include "utils/record_codec.hpp"

namespace settings = tessaline::services::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = tessaline::utils::json_from_text(tessaline::fuzz::as_text(data, size));
  if (!document) return 0;
  const bool new_format = document->is_object() && document->contains("appSettings");
  auto read = new_format
                  ? settings::settings_import_error_new_format(settings::read_app_settings((*document)["appSettings"]))
                  : settings::settings_import_error_old_format(settings::read_app_settings(*document));
  if (!read) tessaline::fuzz::require(!read.error().render().empty(), "refused settings say why");
  if (document->is_object() && document->contains("connections")) {
    auto listed = tessaline::utils::connection_configs_from_value((*document)["connections"]);
    if (!listed) tessaline::fuzz::require(!listed.error().render().empty(), "refused connections say why");
  }
  if (document->is_object() && document->contains("userPreferences"))
    (void)tessaline::utils::from_json_value<settings::UserPreferences>((*document)["userPreferences"]);
  return 0;
}
