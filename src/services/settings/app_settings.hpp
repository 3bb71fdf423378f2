#pragma once
// The application settings: six sections that the page shows and edits, kept in one shared store,
// filled at start-up from "app_settings.json" and saved there after every change. Every key of
// every section is required when read (only `startup_connection` and `trusted_ca_file` may be
// missing); nothing is taken from the defaults.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/guarded.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::services::settings {

struct GeneralSettings {
  std::string theme;
  std::string language;
  std::optional<std::string> startup_connection;

  bool operator==(const GeneralSettings&) const = default;
};
TESSALINE_RECORD(GeneralSettings);

struct EditorSettings {
  std::uint32_t font_size = 0;
  std::string font_family;
  std::uint32_t tab_size = 0;
  bool word_wrap = false;
  bool line_numbers = false;
  bool minimap = false;

  bool operator==(const EditorSettings&) const = default;
};
TESSALINE_RECORD(EditorSettings);

struct QuerySettings {
  std::uint32_t timeout = 0;
  std::uint32_t max_results = 0;
  bool auto_complete = false;
  bool syntax_highlight = false;
  bool format_on_save = false;
  bool enable_lazy_loading = false;
  std::uint32_t lazy_loading_batch_size = 0;

  bool operator==(const QuerySettings&) const = default;
};
TESSALINE_RECORD(QuerySettings);

struct VisualizationSettings {
  std::string default_chart_type;
  std::uint32_t refresh_interval = 0;
  std::uint32_t max_data_points = 0;
  std::string color_scheme;

  bool operator==(const VisualizationSettings&) const = default;
};
TESSALINE_RECORD(VisualizationSettings);

//! The statement controller: the query path refuses DELETE and DROP statements by its flags; the
//! two confirmation flags are the page's.
struct ControllerSettings {
  bool allow_delete_statements = false;
  bool allow_drop_statements = false;
  bool allow_dangerous_operations = false;
  bool require_confirmation_for_delete = false;
  bool require_confirmation_for_drop = false;

  bool operator==(const ControllerSettings&) const = default;
};
TESSALINE_RECORD(ControllerSettings);

struct SecuritySettings {
  bool encrypt_connections = false;
  std::uint32_t session_timeout = 0;
  bool require_confirmation = false;
  ControllerSettings controller;
  //! A CA file whose certificates every TLS connection trusts beside the system's; may be missing.
  std::optional<std::string> trusted_ca_file;

  bool operator==(const SecuritySettings&) const = default;
};
TESSALINE_RECORD(SecuritySettings);

struct MonitoringSettings {
  std::string default_mode;
  std::uint32_t auto_refresh_interval = 0;
  bool enable_auto_refresh = false;
  std::uint32_t remote_metrics_timeout = 0;
  bool fallback_to_local = false;

  bool operator==(const MonitoringSettings&) const = default;
};
TESSALINE_RECORD(MonitoringSettings);

struct AppSettings {
  GeneralSettings general;
  EditorSettings editor;
  QuerySettings query;
  VisualizationSettings visualization;
  SecuritySettings security;
  MonitoringSettings monitoring;

  bool operator==(const AppSettings&) const = default;
};
TESSALINE_RECORD(AppSettings);

//! The shared store `settingsStorage`.
using SettingsStorage = utils::Guarded<AppSettings>;

//! The defaults; the language is config::default_language() at every call, so a reset picks up
//! a changed locale.
AppSettings default_app_settings();

//! Compact JSON text, sections and keys in declaration order.
std::string serialize_app_settings(const AppSettings& settings);

//! Reads the settings from a parsed document (an object of the six sections, or their array);
//! fails with the reader's text, which names no position.
utils::Result<AppSettings> read_app_settings(const utils::Json& value);

//! Reads a stored settings text leniently: every key it lacks takes its default (recorded in
//! `defaulted` as "section.key" paths), and so does every value the reader refuses (wrong type, out
//! of range; recorded in `rejected`); every other value is kept. Fails only when the text is not a
//! JSON document.
utils::Result<AppSettings> read_app_settings_over_defaults(std::string_view text, std::vector<std::string>& defaulted,
                                                           std::vector<std::string>& rejected);

//! The first of the six sections, in their order, that is missing from `value` or does not read
//! (the others taken as their defaults); empty when there is none or `value` is no object.
std::string first_unreadable_section(const utils::Json& value);

//! The error steps of a settings import: the settings read from a document of the old format (a
//! settings object standing alone) or of the new one (the export document's "appSettings"). A
//! failure is logged with the reader's text and becomes "配置文件格式错误".
utils::Result<AppSettings> settings_import_error_old_format(utils::Result<AppSettings> read);
utils::Result<AppSettings> settings_import_error_new_format(utils::Result<AppSettings> read);

//! The error step of a settings export's file write: logs "写入配置文件失败: {path}: {error}" and
//! gives "写入文件失败: {error}".
utils::Status settings_export_write_error(utils::Status written, std::string_view path_text);

}  // namespace tessaline::services::settings
