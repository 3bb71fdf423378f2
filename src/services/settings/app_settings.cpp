/*
 * Maps the application settings to and from JSON, supplies their defaults and reads stored text
 * tolerantly. One codec per section ties JSON keys to members, and AppSettings nests the sections.
 * The defaults serve as the template for the tolerant reader, which lays stored values over them
 * one at a time, and for the search for the first bad section, which swaps in one section at a
 * time; both use the plain reader to judge each attempt. The last functions log the detail of a
 * failed import or export and return a short error.
 */
#include "services/settings/app_settings.hpp"

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::services::settings {

namespace {
// These steps belong to the settings commands (import and export).
constexpr std::string_view LOG_TARGET = "Tessaline::commands::settings";
}  // namespace

using utils::field;
using utils::RecordCodec;

// The strings are the keys in the saved JSON. Renaming one makes values saved under the old key go
// unread, and the tolerant reader then falls back to the default. The codec is a local static,
// built once on first use.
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

// The controller record nests inside this one, so its values lie three keys deep, as in
// "security.controller.allow_drop_statements".
TESSALINE_RECORD(SecuritySettings) {
  using R = SecuritySettings;
  static const RecordCodec codec{
      "SecuritySettings",
      field<&R::encrypt_connections>("encrypt_connections"),
      field<&R::session_timeout>("session_timeout"),
      field<&R::require_confirmation>("require_confirmation"),
      field<&R::controller>("controller"),
      field<&R::trusted_ca_file>("trusted_ca_file"),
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

// These six keys are repeated by hand in first_unreadable_section; a section added here must be
// added there too, or a fault in it goes unnamed.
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

// Besides being the starting values, the JSON form of this record decides which keys
// read_app_settings_over_defaults looks for. The trusted_ca_file member is not named here, so it
// keeps the value its own declaration gives it.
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

// The judge for the two functions further down: they build a candidate document and take it as
// good only if this read succeeds.
utils::Result<AppSettings> read_app_settings(const utils::Json& value) {
  return utils::from_json_value<AppSettings>(value);
}

namespace {

//! The paths of the values a record's defaults hold, objects entered member by member.
void leaf_paths(const utils::Json& value, std::vector<std::string>& prefix,
                std::vector<std::vector<std::string>>& out) {
  // Depth first, so the leaves of one object come out next to each other; the naming of absent
  // sections relies on that. The prefix is shared by the whole recursion, and each push is matched
  // by a pop, so it is back to its former state on return.
  for (const auto& [key, member] : value.items()) {
    prefix.push_back(key);
    // An empty object is recorded as a leaf itself, since entering it would yield no path. Arrays
    // are leaves too and are replaced whole.
    if (member.is_object() && !member.empty())
      leaf_paths(member, prefix, out);
    else
      out.push_back(prefix);
    prefix.pop_back();
  }
}

// Returns nullptr both for a missing key and for a path that runs into something other than an
// object. A stored JSON null is found, though, and gives a pointer to that null.
const utils::Json* member_at(const utils::Json& root, const std::vector<std::string>& path) {
  const utils::Json* current = &root;
  for (const auto& key : path) {
    if (!current->is_object()) return nullptr;
    auto found = current->find(key);
    if (found == current->end()) return nullptr;
    current = &*found;
  }
  return current;
}

// Unlike member_at, this creates members that are missing, because operator[] inserts them. The
// caller passes paths taken from the defaults, so there the slot already exists.
utils::Json& slot_at(utils::Json& root, const std::vector<std::string>& path) {
  utils::Json* current = &root;
  for (const auto& key : path) current = &(*current)[key];
  return *current;
}

std::string dotted(const std::vector<std::string>& path) {
  std::string text;
  for (const auto& key : path) {
    if (!text.empty()) text += '.';
    text += key;
  }
  return text;
}

}  // namespace

// Fails outright when the text is not JSON. For a JSON object, values missing from it are named in
// `defaulted` and refused ones in `rejected`, as dotted paths. Both lists are emptied first, so
// earlier content is lost even on failure. Stored keys that the defaults lack are neither taken
// nor named.
utils::Result<AppSettings> read_app_settings_over_defaults(std::string_view text, std::vector<std::string>& defaulted,
                                                           std::vector<std::string>& rejected) {
  defaulted.clear();
  rejected.clear();
  auto value = utils::json_from_text(text);
  if (!value) return std::unexpected(std::move(value).error());
  // There are no members to merge, so the plain reader's verdict on the value is the answer and
  // both lists stay empty.
  if (!value->is_object()) return read_app_settings(*value);
  auto merged = utils::to_json_value(default_app_settings());
  std::vector<std::vector<std::string>> paths;
  std::vector<std::string> prefix;
  leaf_paths(merged, prefix, paths);
  // Each stored value is taken on its own, so one that the reader refuses costs only its key.
  for (const auto& path : paths) {
    const auto* stored = member_at(*value, path);
    if (stored == nullptr) {
      if (member_at(merged, path)->is_null()) continue;  // an optional key may be absent
      // A whole section that is absent is named once.
      std::vector<std::string> absent;
      // Lengthens the path until it first leads nowhere. If "editor" is missing, each of its
      // leaves stops at "editor"; if only "security.controller" is missing, its five leaves stop
      // there.
      for (const auto& key : path) {
        absent.push_back(key);
        if (member_at(*value, absent) == nullptr) break;
      }
      // Comparing with the last entry is enough to drop repeats, because leaves under the same
      // missing section arrive one after another.
      if (defaulted.empty() || defaulted.back() != dotted(absent)) defaulted.push_back(dotted(absent));
      continue;
    }
    // Tried on a copy, so a refusal leaves `merged` untouched. If the reader refuses a stored
    // editor.font_size, 14 stays and "editor.font_size" is reported, while a good editor.tab_size
    // is still taken. Accepted values remain for later attempts, so `merged` is readable after
    // each step.
    auto candidate = merged;
    slot_at(candidate, path) = *stored;
    if (read_app_settings(candidate))
      merged = std::move(candidate);
    else
      rejected.push_back(dotted(path));
  }
  return read_app_settings(merged);
}

// Names the first section, in the order listed, that is missing or refused when put whole into
// otherwise default settings. Without "editor" the answer is "editor", even if "query" is bad as
// well. The defaults around it ensure that a fault elsewhere is not blamed on this section. An
// empty string means either that all six were readable or that the value is no object.
std::string first_unreadable_section(const utils::Json& value) {
  if (!value.is_object()) return {};
  auto defaults = utils::to_json_value(default_app_settings());
  for (const char* section : {"general", "editor", "query", "visualization", "security", "monitoring"}) {
    if (!value.contains(section)) return section;
    auto candidate = defaults;
    candidate[section] = value[section];
    if (!read_app_settings(candidate)) return section;
  }
  return {};
}

// A successful read passes through unchanged. On failure the cause goes only to the log; the
// returned error does not carry it.
utils::Result<AppSettings> settings_import_error_old_format(utils::Result<AppSettings> read) {
  if (read) return read;
  TESSALINE_LOG_ERROR("解析旧格式配置失败: {}", read.error());
  return std::unexpected(utils::Error("配置文件格式错误", utils::ErrorKind::InvalidInput).with_key("config_malformed"));
}

// Returns the same error as the old-format variant, so the two can be told apart only in the log.
utils::Result<AppSettings> settings_import_error_new_format(utils::Result<AppSettings> read) {
  if (read) return read;
  TESSALINE_LOG_ERROR("解析新格式配置失败: {}", read.error());
  return std::unexpected(utils::Error("配置文件格式错误", utils::ErrorKind::InvalidInput).with_key("config_malformed"));
}

// Here the cause stays attached to the returned error, but the path appears only in the log.
utils::Status settings_export_write_error(utils::Status written, std::string_view path_text) {
  if (written) return written;
  TESSALINE_LOG_ERROR("写入配置文件失败: {}: {}", path_text, written.error());
  return std::unexpected(utils::Error("写入文件失败", std::move(written).error()).with_key("write_file_failed"));
}

}  // namespace tessaline::services::settings
