/*
 * Ties the configuration records to their JSON keys and supplies the values used when there is no
 * file. Parsing goes through the record codecs, with the settings nested in the outer record. The
 * defaults are built the same way, from the inside out, and take their language from the
 * environment.
 */
#include "config/app_config.hpp"

#include <cctype>
#include <cstdlib>

#include "app_context/platform.hpp"
#include "utils/record_fields.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::config {

using utils::field;
using utils::RecordCodec;

TESSALINE_RECORD(AppSettings) {
  using R = AppSettings;
  static const RecordCodec codec{
      "AppSettings",
      field<&R::theme>("theme"),
      field<&R::language>("language"),
      field<&R::query_timeout>("query_timeout"),
      field<&R::max_query_history>("max_query_history"),
      field<&R::enable_logging>("enable_logging"),
      field<&R::log_level>("log_level"),
  };
  return codec;
}

TESSALINE_RECORD(AppConfig) {
  using R = AppConfig;
  static const RecordCodec codec{
      "AppConfig",
      field<&R::version>("version"),
      field<&R::connections>("connections"),
      field<&R::settings>("settings"),
  };
  return codec;
}

std::string default_language() {
  // POSIX precedence of the locale variables for messages; the first one set is the user's choice.
  std::string_view locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset, so LC_ALL="" with LANG="zh_CN.UTF-8" gives Chinese. The
    // first non-empty one settles it: LC_ALL="C" gives "en-US" whatever LANG says.
    if (value == nullptr || *value == '\0') continue;
    locale = value;
    break;
  }
  locale = utils::trim_white_space(locale);
  // "zh_CN.UTF-8" is cut to "zh". Without a separator the search gives npos and the whole text is
  // kept, so "zh" stays as it is.
  auto language = locale.substr(0, locale.find_first_of("-.@_"));
  // The length test comes first and guards both index accesses; it also rules out "zho". The casts
  // are needed because tolower is undefined for negative char values.
  bool chinese = language.size() == 2 && std::tolower(static_cast<unsigned char>(language[0])) == 'z' &&
                 std::tolower(static_cast<unsigned char>(language[1])) == 'h';
  return chinese ? "zh-CN" : "en-US";
}

AppSettings default_config_app_settings() {
  return AppSettings{.theme = "light",
                     .language = default_language(),
                     .query_timeout = 30,
                     .max_query_history = 100,
                     .enable_logging = true,
                     .log_level = "info"};
}

AppConfig default_app_config() {
  return AppConfig{.version = std::string(app_context::PRODUCT_VERSION),
                   .connections = {},
                   .settings = default_config_app_settings()};
}

utils::Result<AppConfig> parse_app_config(std::string_view text) { return utils::from_json_text<AppConfig>(text); }

}  // namespace tessaline::config
