#include "services/settings/app_settings.hpp"

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::services::settings {

namespace {
// These steps belong to the settings commands (import and export).
constexpr std::string_view LOG_TARGET = "Tessaline::commands::settings";
}  // namespace

using utils::field;
using utils::RecordCodec;

TESSALINE_RECORD(GeneralSettings) {
  using R = GeneralSettings;
  static const RecordCodec codec{
      "GeneralSettings",
      field<&R::theme>("theme"),
      field<&R::language>("language"),
      field<&R::startup_connection>("startup_connection"),
  };
  return codec;
}

TESSALINE_RECORD(EditorSettings) {
  using R = EditorSettings;
  static const RecordCodec codec{
      "EditorSettings",
      field<&R::font_size>("font_size"),
      field<&R::font_family>("font_family"),
      field<&R::tab_size>("tab_size"),
      field<&R::word_wrap>("word_wrap"),
      field<&R::line_numbers>("line_numbers"),
      field<&R::minimap>("minimap"),
  };
  return codec;
}

TESSALINE_RECORD(QuerySettings) {
  using R = QuerySettings;
  static const RecordCodec codec{
      "QuerySettings",
      field<&R::timeout>("timeout"),
      field<&R::max_results>("max_results"),
      field<&R::auto_complete>("auto_complete"),
      field<&R::syntax_highlight>("syntax_highlight"),
      field<&R::format_on_save>("format_on_save"),
      field<&R::enable_lazy_loading>("enable_lazy_loading"),
      field<&R::lazy_loading_batch_size>("lazy_loading_batch_size"),
  };
  return codec;
}

TESSALINE_RECORD(VisualizationSettings) {
  using R = VisualizationSettings;
  static const RecordCodec codec{
      "VisualizationSettings",
      field<&R::default_chart_type>("default_chart_type"),
      field<&R::refresh_interval>("refresh_interval"),
      field<&R::max_data_points>("max_data_points"),
      field<&R::color_scheme>("color_scheme"),
  };
  return codec;
}

TESSALINE_RECORD(ControllerSettings) {
  using R = ControllerSettings;
  static const RecordCodec codec{
      "ControllerSettings",
      field<&R::allow_delete_statements>("allow_delete_statements"),
      field<&R::allow_drop_statements>("allow_drop_statements"),
      field<&R::allow_dangerous_operations>("allow_dangerous_operations"),
      field<&R::require_confirmation_for_delete>("require_confirmation_for_delete"),
      field<&R::require_confirmation_for_drop>("require_confirmation_for_drop"),
  };
  return codec;
}

TESSALINE_RECORD(SecuritySettings) {
  using R = SecuritySettings;
  static const RecordCodec codec{
      "SecuritySettings",
      field<&R::encrypt_connections>("encrypt_connections"),
      field<&R::session_timeout>("session_timeout"),
      field<&R::require_confirmation>("require_confirmation"),
      field<&R::controller>("controller"),
  };
  return codec;
}

TESSALINE_RECORD(MonitoringSettings) {
  using R = MonitoringSettings;
  static const RecordCodec codec{
      "MonitoringSettings",
      field<&R::default_mode>("default_mode"),
      field<&R::auto_refresh_interval>("auto_refresh_interval"),
      field<&R::enable_auto_refresh>("enable_auto_refresh"),
      field<&R::remote_metrics_timeout>("remote_metrics_timeout"),
      field<&R::fallback_to_local>("fallback_to_local"),
  };
  return codec;
}

TESSALINE_RECORD(AppSettings) {
  using R = AppSettings;
  static const RecordCodec codec{
      "AppSettings",
      field<&R::general>("general"),
      field<&R::editor>("editor"),
      field<&R::query>("query"),
      field<&R::visualization>("visualization"),
      field<&R::security>("security"),
      field<&R::monitoring>("monitoring"),
  };
  return codec;
}

AppSettings default_app_settings() {
  return AppSettings{
      .general = {.theme = "system", .language = config::default_language(), .startup_connection = std::nullopt},
      .editor = {.font_size = 14,
                 .font_family = "Monaco, 'Courier New', monospace",
                 .tab_size = 2,
                 .word_wrap = true,
                 .line_numbers = true,
                 .minimap = true},
      .query = {.timeout = 30000,
                .max_results = 10000,
                .auto_complete = true,
                .syntax_highlight = true,
                .format_on_save = false,
                .enable_lazy_loading = true,
                .lazy_loading_batch_size = 500},
      .visualization = {.default_chart_type = "line",
                        .refresh_interval = 5000,
                        .max_data_points = 1000,
                        .color_scheme = "default"},
      .security = {.encrypt_connections = true,
                   .session_timeout = 3600,
                   .require_confirmation = true,
                   .controller = {.allow_delete_statements = false,
                                  .allow_drop_statements = false,
                                  .allow_dangerous_operations = false,
                                  .require_confirmation_for_delete = true,
                                  .require_confirmation_for_drop = true}},
      .monitoring = {.default_mode = "remote",
                     .auto_refresh_interval = 30000,
                     .enable_auto_refresh = true,
                     .remote_metrics_timeout = 10000,
                     .fallback_to_local = true},
  };
}

std::string serialize_app_settings(const AppSettings& settings) { return utils::to_json_text(settings); }

std::expected<AppSettings, std::string> read_app_settings(const utils::Json& value) {
  return utils::from_json_value<AppSettings>(value);
}

namespace {

//! `stored` laid over `defaults`: objects member by member, anything else replaced whole.
void lay_over(utils::Json& defaults, const utils::Json& stored, const std::string& path,
              std::vector<std::string>& defaulted) {
  for (auto& [key, value] : defaults.items()) {
    auto name = path.empty() ? key : path + "." + key;
    auto found = stored.find(key);
    if (found == stored.end()) {
      // An optional key may be absent; only required ones are reported.
      if (!value.is_null()) defaulted.push_back(name);
    } else if (value.is_object() && found->is_object()) {
      lay_over(value, *found, name, defaulted);
    } else {
      value = *found;
    }
  }
}

//! Finds a key that one object of the text names twice (a parsed value keeps only one of them).
class RepeatedKeyFinder final : public nlohmann::json_sax<utils::Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& key) override {
    if (keys_.back().insert(key).second) return true;
    repeated_ = key;
    return false;
  }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  const std::optional<std::string>& repeated() const { return repeated_; }

 private:
  std::vector<std::set<std::string>> keys_;
  std::optional<std::string> repeated_;
};

}  // namespace

std::expected<AppSettings, std::string> read_app_settings_over_defaults(std::string_view text,
                                                                        std::vector<std::string>& defaulted) {
  defaulted.clear();
  RepeatedKeyFinder finder;
  utils::Json::sax_parse(text, &finder);
  if (finder.repeated()) return std::unexpected(fmt::format("duplicate field `{}`", *finder.repeated()));
  auto value = utils::json_from_text(text);
  if (!value) return std::unexpected(std::move(value).error());
  if (!value->is_object()) return read_app_settings(*value);
  auto merged = utils::to_json_value(default_app_settings());
  lay_over(merged, *value, "", defaulted);
  return read_app_settings(merged);
}

std::expected<AppSettings, std::string> settings_import_error_old_format(std::expected<AppSettings, std::string> read) {
  if (read) return read;
  TESSALINE_LOG_ERROR("解析旧格式配置失败: {}", read.error());
  return std::unexpected(std::string("配置文件格式错误"));
}

std::expected<AppSettings, std::string> settings_import_error_new_format(std::expected<AppSettings, std::string> read) {
  if (read) return read;
  TESSALINE_LOG_ERROR("解析新格式配置失败: {}", read.error());
  return std::unexpected(std::string("配置文件格式错误"));
}

std::expected<void, std::string> settings_export_write_error(std::expected<void, std::string> written,
                                                             std::string_view path_text) {
  if (written) return written;
  TESSALINE_LOG_ERROR("写入配置文件失败: {}: {}", path_text, written.error());
  return std::unexpected(fmt::format("写入文件失败: {}", written.error()));
}

}  // namespace tessaline::services::settings
