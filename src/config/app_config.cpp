#include "config/app_config.hpp"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "app_context/platform.hpp"
#include "utils/utf8.hpp"

namespace tessaline::config {

namespace {

//! White_Space code points of Unicode, as UTF-8 bytes.
bool is_unicode_space(std::uint32_t code_point) {
  return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 || code_point == 0xA0 ||
         code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 ||
         code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F || code_point == 0x3000;
}

//! The code point of the UTF-8 sequence text[at, at + length).
std::uint32_t decode(std::string_view text, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[at + index]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
      return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  }
}

std::string_view trim_unicode_space(std::string_view text) {
  for (;;) {
    auto length = utils::utf8_sequence_length(text);
    if (length == 0 || !is_unicode_space(decode(text, 0, length))) break;
    text.remove_prefix(length);
  }
  for (;;) {
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0u) == 0x80u) --start;
    if (start == 0) break;
    --start;
    auto length = utils::utf8_sequence_length(text.substr(start));
    if (length != text.size() - start || !is_unicode_space(decode(text, start, length))) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace

std::string default_language() {
  // POSIX precedence of the locale variables for messages; the first one set is the user's choice.
  std::string_view locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    locale = value;
    break;
  }
  locale = trim_unicode_space(locale);
  auto language = locale.substr(0, locale.find_first_of("-.@_"));
  bool chinese = language.size() == 2 && std::tolower(static_cast<unsigned char>(language[0])) == 'z' &&
                 std::tolower(static_cast<unsigned char>(language[1])) == 'h';
  return chinese ? "zh-CN" : "en-US";
}

AppSettings default_config_app_settings() { return AppSettings{"light", default_language(), 30, 100, true, "info"}; }

AppConfig default_app_config() {
  return AppConfig{std::string(app_context::PRODUCT_VERSION), {}, default_config_app_settings()};
}

// ---------------------------------------------------------------------------------------------
// Temporary reader on nlohmann::json with the decoder's texts. It moves onto the shared record
// codec (which also adds " at line {} column {}" and reads each connection as ConnectionConfig).
// ---------------------------------------------------------------------------------------------

namespace {

using utils::Json;

constexpr std::string_view APP_CONFIG_FIELDS[] = {"version", "connections", "settings"};
constexpr std::string_view APP_SETTINGS_FIELDS[] = {"theme",          "language", "query_timeout", "max_query_history",
                                                    "enable_logging", "log_level"};

template <std::size_t N>
bool is_field(const std::string_view (&fields)[N], std::string_view key) {
  for (auto field : fields)
    if (field == key) return true;
  return false;
}

//! Finds the first repeated key of either record while the text is parsed (the parsed value keeps
//! only one of them). Keys inside skipped values are not the records' business.
class DuplicateKeyFinder {
 public:
  bool operator()(int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        count_element();
        Frame frame;
        frame.object = event == Json::parse_event_t::object_start;
        if (frames_.empty()) {
          frame.record = Record::Config;
        } else if (frames_.size() == 1 && frames_[0].record == Record::Config && frame.object) {
          const auto& parent = frames_[0];
          bool settings = parent.object ? parent.key == "settings" : parent.elements == 2;
          if (settings) frame.record = Record::Settings;
        }
        frames_.push_back(std::move(frame));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames_.pop_back();
        break;
      case Json::parse_event_t::key: {
        auto& frame = frames_.back();
        frame.key = parsed.get<std::string>();
        bool known = (frame.record == Record::Config && frame.object && is_field(APP_CONFIG_FIELDS, frame.key)) ||
                     (frame.record == Record::Settings && is_field(APP_SETTINGS_FIELDS, frame.key));
        if (known && !frame.keys.insert(frame.key).second && !duplicate_) duplicate_ = frame.key;
        break;
      }
      case Json::parse_event_t::value:
        count_element();
        break;
    }
    return true;
  }
  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  enum class Record { None, Config, Settings };
  struct Frame {
    bool object = false;
    Record record = Record::None;
    std::string key;
    int elements = -1;  // index of the current element of an array
    std::set<std::string> keys;
  };
  void count_element() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().elements;
  }
  std::vector<Frame> frames_;
  std::optional<std::string> duplicate_;
};

template <class T>
std::optional<std::string> read_field(const Json& value, T& target) {
  auto decoded = utils::Decoder<T>::decode(value);
  if (!decoded) return decoded.error();
  target = std::move(*decoded);
  return std::nullopt;
}

//! The record's fields as (value or null) in declaration order, from its object or array form.
template <std::size_t N>
std::expected<std::vector<const Json*>, std::string> record_values(const Json& value, std::string_view name,
                                                                   const std::string_view (&fields)[N]) {
  std::vector<const Json*> values(N, nullptr);
  if (value.is_object()) {
    for (std::size_t index = 0; index < N; ++index) {
      auto found = value.find(std::string(fields[index]));
      if (found != value.end()) values[index] = &*found;
    }
    for (std::size_t index = 0; index < N; ++index)
      if (values[index] == nullptr) return std::unexpected(fmt::format("missing field `{}`", fields[index]));
    return values;
  }
  if (value.is_array()) {
    if (value.size() < N)
      return std::unexpected(
          fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), name, N));
    if (value.size() > N)
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    for (std::size_t index = 0; index < N; ++index) values[index] = &value[index];
    return values;
  }
  return std::unexpected(utils::invalid_type(value, fmt::format("struct {}", name)));
}

std::expected<AppSettings, std::string> read_app_settings(const Json& value) {
  auto values = record_values(value, "AppSettings", APP_SETTINGS_FIELDS);
  if (!values) return std::unexpected(values.error());
  AppSettings settings{};
  const auto& field = *values;
  for (auto error : {read_field(*field[0], settings.theme), read_field(*field[1], settings.language),
                     read_field(*field[2], settings.query_timeout), read_field(*field[3], settings.max_query_history),
                     read_field(*field[4], settings.enable_logging), read_field(*field[5], settings.log_level)})
    if (error) return std::unexpected(*error);
  return settings;
}

}  // namespace

std::expected<AppConfig, std::string> parse_app_config(std::string_view text) {
  DuplicateKeyFinder duplicates;
  Json document;
  try {
    document = Json::parse(text, std::ref(duplicates));
  } catch (const Json::exception& error) {
    // Syntax errors and numbers beyond a double's range ("1e400") alike.
    std::string_view message = error.what();
    if (auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string_view::npos)
      message.remove_prefix(end + 2);
    return std::unexpected(std::string(message));
  }
  if (duplicates.duplicate()) return std::unexpected(fmt::format("duplicate field `{}`", *duplicates.duplicate()));

  auto values = record_values(document, "AppConfig", APP_CONFIG_FIELDS);
  if (!values) return std::unexpected(values.error());
  AppConfig config;
  if (auto error = read_field(*(*values)[0], config.version)) return std::unexpected(*error);
  if (auto error = read_field(*(*values)[1], config.connections)) return std::unexpected(*error);
  auto settings = read_app_settings(*(*values)[2]);
  if (!settings) return std::unexpected(settings.error());
  config.settings = std::move(*settings);
  return config;
}

}  // namespace tessaline::config
