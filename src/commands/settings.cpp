/*
 * Registers the commands that read, change, export and import the application's settings, and the
 * one that switches the menu's language. Reads take a copy of the settings and answer with all of
 * it or one section. Changes go through change_app_settings, mostly by way of a small helper that
 * drops the new settings from the answer; the handler supplies a function that edits the settings,
 * and the service applies and saves it. Export and import work on a file that is either named by
 * the page, and then checked against its grants, or left open for the dialogs.
 */
#include "commands/register.hpp"

#include <functional>

#include "ipc/command.hpp"
#include "services/desktop/desktop_host.hpp"
#include "services/file_grants.hpp"
#include "services/menu/menu_update.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/settings_changes.hpp"
#include "services/settings/settings_file.hpp"
#include "services/settings/settings_transfer.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::commands {

using services::menu::MenuHost;
using services::settings::AppSettings;
using services::settings::ControllerSettings;
using services::settings::EditorSettings;
using services::settings::GeneralSettings;
using services::settings::MonitoringSettings;
using services::settings::PersistenceStorage;
using services::settings::QuerySettings;
using services::settings::SecuritySettings;
using services::settings::SettingsLockTexts;
using services::settings::SettingsStorage;
using services::settings::VisualizationSettings;
using utils::Json;

namespace {

using Storage = std::shared_ptr<SettingsStorage>;
using Persistence = std::shared_ptr<PersistenceStorage>;

//! Replaces a part of the settings and saves them; answers null.
utils::Status update(SettingsStorage& storage, PersistenceStorage& persistence, std::string_view change_line,
                     const std::function<void(AppSettings&)>& change,
                     SettingsLockTexts texts = SettingsLockTexts::Storage) {
  // The service hands back the changed settings; they are dropped here and just an error is passed
  // on. A command that should answer with the new settings has to call the service itself, as
  // reset_app_settings does.
  auto changed = services::settings::change_app_settings(storage, persistence, texts, change_line, change);
  if (!changed) return std::unexpected(std::move(changed).error());
  return {};
}

// Builds the log text of the five controller switches. The values fill the placeholders by
// position, so a new switch needs its label and its argument at the same place; the doubled braces
// print as single ones.
std::string controller_debug_text(const ControllerSettings& controller) {
  return fmt::format(
      "ControllerSettings {{ allow_delete_statements: {}, allow_drop_statements: {}, allow_dangerous_operations: {}, "
      "require_confirmation_for_delete: {}, require_confirmation_for_drop: {} }}",
      controller.allow_delete_statements, controller.allow_drop_statements, controller.allow_dangerous_operations,
      controller.require_confirmation_for_delete, controller.require_confirmation_for_drop);
}

//! The values the settings page offers; nothing checks a setting against them.
Json settings_schema() {
  // Built anew for each call from constants, so it does not reflect the current settings. The u
  // suffixes keep the numbers unsigned.
  return Json{
      {"chart_types", {"line", "bar", "pie", "area", "scatter"}},
      {"color_schemes", {"default", "blue", "green", "purple", "orange"}},
      {"font_families",
       {"Monaco, 'Courier New', monospace", "'Fira Code', monospace", "'Source Code Pro', monospace",
        "'JetBrains Mono', monospace"}},
      {"font_sizes", {10u, 12u, 14u, 16u, 18u, 20u, 24u}},
      {"languages", {"zh-CN", "en-US"}},
      {"max_results_options", {1000u, 5000u, 10000u, 50000u, 100000u}},
      {"refresh_intervals", {1000u, 2000u, 5000u, 10000u, 30000u, 60000u}},
      {"session_timeouts", {300u, 600u, 1800u, 3600u, 7200u}},
      {"tab_sizes", {2u, 4u, 8u}},
      {"themes", {"light", "dark", "system"}},
      {"timeout_options", {5000u, 10000u, 30000u, 60000u, 120000u}},
  };
}

}  // namespace

// As each name in braces matches a handler parameter by position, the two lists must be changed
// together. The storages arrive as shared pointers held by value, which keeps them alive while a
// handler works with references to them.
void register_settings_commands(ipc::CommandTable& table) {
  table.add_async(
      "update_menu_language", {"language", "settingsStorage", "preferencesStorage", "menu", "app"},
      [](std::string language, Storage storage, std::shared_ptr<services::settings::PreferencesStorage> preferences,
         std::shared_ptr<MenuHost> host, ipc::ShellHandle* shell) {
        // The menu work is handed back as a task, which the callback gives to the shell to run.
        // The shell is a plain pointer that the callback does not own, so it has to outlive any
        // use of the callback.
        return services::menu::switch_menu_language(
            language, *storage, *preferences, std::move(host),
            [shell](std::function<void()> task) { shell->run_blocking(std::move(task)); });
      });

  // -- reading -----------------------------------------------------------------------------------
  table.add_async("get_app_settings", {"settingsStorage"}, [](Storage storage) {
    TESSALINE_LOG_DEBUG("获取应用设置");
    // The answer is the result itself, error included. The commands for a single section below
    // unwrap it first, because they return another type.
    return services::settings::copy_app_settings(*storage, SettingsLockTexts::Storage);
  });
  table.add_async("get_query_settings", {"settingsStorage"}, [](Storage storage) -> utils::Result<QuerySettings> {
    TESSALINE_LOG_DEBUG("获取查询设置");
    // Asks for the Settings texts, whereas get_app_settings and get_monitoring_settings ask for
    // Storage. The choice belongs to the command, so merging these readers into one helper would
    // need it as a parameter.
    auto settings = services::settings::copy_app_settings(*storage, SettingsLockTexts::Settings);
    if (!settings) return std::unexpected(std::move(settings).error());
    return settings->query;
  });
  table.add_async("get_controller_settings", {"settingsStorage"},
                  [](Storage storage) -> utils::Result<ControllerSettings> {
                    TESSALINE_LOG_DEBUG("获取控制器设置");
                    auto settings = services::settings::copy_app_settings(*storage, SettingsLockTexts::Settings);
                    if (!settings) return std::unexpected(std::move(settings).error());
                    // The controller's settings have no place of their own at the top level: they
                    // sit inside the security section, which matters for the two commands that
                    // write them.
                    return settings->security.controller;
                  });
  table.add_async("get_monitoring_settings", {"settingsStorage"},
                  [](Storage storage) -> utils::Result<MonitoringSettings> {
                    TESSALINE_LOG_DEBUG("获取监控设置");
                    auto settings = services::settings::copy_app_settings(*storage, SettingsLockTexts::Storage);
                    if (!settings) return std::unexpected(std::move(settings).error());
                    return settings->monitoring;
                  });
  // Needs no arguments and touches no storage, so it cannot fail on the settings' state.
  table.add_async("get_settings_schema", [] {
    TESSALINE_LOG_DEBUG("获取设置模式");
    return settings_schema();
  });

  // -- changing ----------------------------------------------------------------------------------
  table.add_async("update_app_settings", {"newSettings", "settingsStorage", "persistence"},
                  [](AppSettings settings, Storage storage, Persistence persistence) {
                    TESSALINE_LOG_DEBUG("更新应用设置");
                    // Replaces everything at once. The editing function borrows the local settings
                    // and moves them out, so it must run before update returns and no more than
                    // once: a second run would store moved-from values. The other handlers that
                    // move their section in rely on the same.
                    return update(*storage, *persistence, "应用设置已更新",
                                  [&](AppSettings& next) { next = std::move(settings); });
                  });
  table.add_async("reset_app_settings", {"settingsStorage", "persistence"},
                  [](Storage storage, Persistence persistence) {
                    TESSALINE_LOG_DEBUG("重置应用设置");
                    // Calls the service directly, so unlike the update commands this one answers
                    // with the resulting settings, and the page can show the defaults without a
                    // second call.
                    return services::settings::change_app_settings(
                        *storage, *persistence, SettingsLockTexts::Storage, "应用设置已重置为默认值",
                        [](AppSettings& next) { next = services::settings::default_app_settings(); });
                  });
  table.add_async("update_general_settings", {"generalSettings", "settingsStorage", "persistence"},
                  [](GeneralSettings general, Storage storage, Persistence persistence) {
                    TESSALINE_LOG_DEBUG("更新通用设置");
                    // Swaps the general section as a whole and leaves the others alone. Fields are
                    // not merged: the page has to send the complete section, not just what
                    // changed.
                    return update(*storage, *persistence, "通用设置已更新",
                                  [&](AppSettings& next) { next.general = std::move(general); });
                  });
  table.add_async("update_editor_settings", {"editorSettings", "settingsStorage", "persistence"},
                  [](EditorSettings editor, Storage storage, Persistence persistence) {
                    TESSALINE_LOG_DEBUG("更新编辑器设置");
                    return update(*storage, *persistence, "编辑器设置已更新",
                                  [&](AppSettings& next) { next.editor = std::move(editor); });
                  });
  table.add_async("update_query_settings", {"querySettings", "settingsStorage", "persistence"},
                  [](QuerySettings query, Storage storage, Persistence persistence) {
                    TESSALINE_LOG_DEBUG("更新查询设置");
                    return update(*storage, *persistence, "查询设置已更新",
                                  [&](AppSettings& next) { next.query = query; });
                  });
  table.add_async("update_visualization_settings", {"visualizationSettings", "settingsStorage", "persistence"},
                  [](VisualizationSettings visualization, Storage storage, Persistence persistence) {
                    TESSALINE_LOG_DEBUG("更新可视化设置");
                    return update(*storage, *persistence, "可视化设置已更新",
                                  [&](AppSettings& next) { next.visualization = std::move(visualization); });
                  });
  table.add_async("update_security_settings", {"securitySettings", "settingsStorage", "persistence"},
                  [](SecuritySettings security, Storage storage, Persistence persistence) {
                    TESSALINE_LOG_DEBUG("更新安全设置");
                    // The security section contains the controller's settings, so this also
                    // overwrites what update_controller_settings stored. A caller must send the
                    // current controller values along, or older ones come back.
                    return update(*storage, *persistence, "安全设置已更新",
                                  [&](AppSettings& next) { next.security = security; });
                  });
  table.add_async("update_controller_settings", {"controllerSettings", "settingsStorage", "persistence"},
                  [](ControllerSettings controller, Storage storage, Persistence persistence) {
                    TESSALINE_LOG_DEBUG("更新控制器设置: {}", controller_debug_text(controller));
                    // Writes the controller part alone and leaves the rest of the security section
                    // as it was. It passes the Settings texts in place of the helper's default,
                    // matching get_controller_settings.
                    return update(
                        *storage, *persistence, "控制器设置更新成功",
                        [&](AppSettings& next) { next.security.controller = controller; }, SettingsLockTexts::Settings);
                  });
  table.add_async("update_monitoring_settings", {"monitoringSettings", "settingsStorage", "persistence"},
                  [](MonitoringSettings monitoring, Storage storage, Persistence persistence) {
                    TESSALINE_LOG_DEBUG("更新监控设置");
                    return update(*storage, *persistence, "监控设置已更新",
                                  [&](AppSettings& next) { next.monitoring = std::move(monitoring); });
                  });
  table.add_async("save_language_preference", {"language", "settingsStorage", "persistence"},
                  [](std::string language, Storage storage, Persistence persistence) -> utils::Status {
                    TESSALINE_LOG_INFO("保存语言偏好: {}", language);
                    // Checked before anything is touched: a refused code returns the check's own
                    // error, and the settings are neither changed nor saved.
                    if (auto checked = services::settings::check_language_code(language); !checked) return checked;
                    // The formatted line is a temporary passed as a view. It lives until the whole
                    // call has finished, which is long enough here, but a view of it must not be
                    // kept.
                    return update(*storage, *persistence, fmt::format("语言偏好已更新: {}", language),
                                  [&](AppSettings& next) { next.general.language = language; });
                  });

  // -- export and import -------------------------------------------------------------------------
  // A page that chose the file itself (browser mode's) names it: a save dialog's answer to write,
  // a file it picked to read, as the page's other file commands may.
  table.add_async(
      "export_settings",
      {"settingsStorage", "connectionService", "userPreferencesStorage", "persistence", "dialogs", "grants", "path"},
      [](Storage storage, std::shared_ptr<services::ConnectionService> connections,
         std::shared_ptr<services::settings::PreferencesStorage> preferences, Persistence persistence,
         std::shared_ptr<services::desktop::DialogHost> dialogs, std::shared_ptr<services::FileGrants> grants,
         std::optional<std::string> path) -> utils::Status {
        // Stays empty when the page named no path, which leaves the choice of file to the dialogs
        // handed over below.
        std::optional<std::filesystem::path> target;
        if (path) {
          // The page's path is used only in the form the grants return for writing. If they refuse
          // it, the macro returns their error before the export begins.
          TESSALINE_ASSIGN_OR_RETURN(target, grants->check(*path, services::FileAccess::Write));
        }
        return services::settings::export_settings_to_file(
            *dialogs, {*storage, *connections, *preferences, *persistence}, target);
      });
  // The counterpart of export_settings, with the same arguments in the same order, but it asks for
  // read access and answers with the import's JSON text.
  table.add_async(
      "import_settings",
      {"settingsStorage", "connectionService", "userPreferencesStorage", "persistence", "dialogs", "grants", "path"},
      [](Storage storage, std::shared_ptr<services::ConnectionService> connections,
         std::shared_ptr<services::settings::PreferencesStorage> preferences, Persistence persistence,
         std::shared_ptr<services::desktop::DialogHost> dialogs, std::shared_ptr<services::FileGrants> grants,
         std::optional<std::string> path) -> utils::Result<ipc::JsonText> {
        std::optional<std::filesystem::path> source;
        if (path) {
          TESSALINE_ASSIGN_OR_RETURN(source, grants->check(*path, services::FileAccess::Read));
        }
        auto imported = services::settings::import_settings_from_file(
            *dialogs, {*storage, *connections, *preferences, *persistence}, source);
        // The grant is given up only after a successful import from a path the page named. A
        // failed import skips this, and one through a dialog has no grant to give up.
        if (imported && source) grants->done_with(*source);
        return imported;
      });
}

}  // namespace tessaline::commands
