#pragma once
// "config.json": the application configuration record. It is read and checked at start-up and
// used by nothing else; the program never writes it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "utils/config.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::config {

//! The "settings" member of "config.json"; not the AppSettings of "app_settings.json".
struct AppSettings {
  std::string theme;
  std::string language;
  std::uint64_t query_timeout = 0;
  std::uint64_t max_query_history = 0;
  bool enable_logging = false;
  std::string log_level;

  bool operator==(const AppSettings&) const = default;
};
TESSALINE_RECORD(AppSettings);

struct AppConfig {
  std::string version;
  std::vector<utils::ConnectionConfig> connections;
  AppSettings settings;
};
TESSALINE_RECORD(AppConfig);

//! "zh-CN" when the user's locale (the first of LC_ALL, LC_MESSAGES, LANG that is set, white space
//! trimmed) has the two-letter language "zh" in any letter case, else "en-US".
std::string default_language();

AppSettings default_config_app_settings();
AppConfig default_app_config();

//! Reads "config.json" text: every key required, a repeated key refused, other keys skipped, the
//! array form accepted, nothing but white space after the value; failures name the line and column.
utils::Result<AppConfig> parse_app_config(std::string_view text);

}  // namespace tessaline::config
