#include "commands/register.hpp"

#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include "services/menu/native_menu.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/preference_update.hpp"
#include "services/settings/settings_file.hpp"
#include "utils/record_codec.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands {

using ipc::CommandResult;
using services::menu::MenuHost;
using services::settings::AppSettings;
using services::settings::ControllerSettings;
using services::settings::PersistenceStorage;
using services::settings::PreferencesStorage;
using services::settings::QuerySettings;
using services::settings::SettingsStorage;
using services::settings::UserPreferences;
using utils::Json;

namespace {

constexpr auto MENU_SWITCH_PAUSE = std::chrono::milliseconds(50);

//! The settings as they are now, or the text for a broken store.
std::expected<AppSettings, std::string> copy_settings(SettingsStorage& storage) {
  auto settings = storage.lock();
  if (!settings) {
    TESSALINE_LOG_ERROR("获取设置存储锁失败: {}", settings.error());
    return std::unexpected(std::string("获取设置失败"));
  }
  return **settings;
}

//! On the blocking pool: nothing of the command's state is shared while it runs.
std::expected<void, std::string> rebuild_menu_for_language(MenuHost& host, const std::string& language,
                                                           const AppSettings& settings) {
  std::this_thread::sleep_for(MENU_SWITCH_PAUSE);
  auto menu = services::menu::build_native_menu(language, settings);
  if (auto installed = host.set_app_menu(menu); !installed) {
    TESSALINE_LOG_ERROR("设置菜单失败: {}", installed.error());
    return std::unexpected(fmt::format("设置菜单失败: {}", installed.error()));
  }
  TESSALINE_LOG_INFO("菜单语言更新成功");
  return {};
}

CommandResult update_menu_language(const std::string& language, SettingsStorage& storage,
                                   const std::shared_ptr<MenuHost>& host, ipc::ShellHandle& shell) {
  TESSALINE_LOG_INFO("更新菜单语言: {}", language);
  auto settings = copy_settings(storage);
  if (!settings) return std::unexpected(std::move(settings).error());

  auto outcome = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto finished = outcome->get_future();
  shell.run_blocking([outcome, host, language, settings = std::move(*settings)] {
    try {
      outcome->set_value(rebuild_menu_for_language(*host, language, settings));
    } catch (...) {
      outcome->set_exception(std::current_exception());
    }
  });
  try {
    auto installed = finished.get();
    if (!installed) return std::unexpected(std::move(installed).error());
  } catch (const std::exception& error) {
    TESSALINE_LOG_ERROR("菜单更新任务失败: {}", error.what());
    return std::unexpected(fmt::format("菜单更新任务失败: {}", error.what()));
  } catch (...) {
    TESSALINE_LOG_ERROR("菜单更新任务失败: {}", "unknown exception");
    return std::unexpected(std::string("菜单更新任务失败: unknown exception"));
  }
  return Json(nullptr);
}

namespace system_commands {
// Rebuilding from the stored settings is one of the system commands.
constexpr std::string_view LOG_TARGET = "Tessaline::commands::system";

CommandResult rebuild_native_menu(SettingsStorage& storage, MenuHost& host) {
  TESSALINE_LOG_DEBUG("重建原生菜单");
  AppSettings copy;
  {
    // Held only while copying, never while the menu is built.
    auto settings = storage.lock();
    if (!settings) {
      TESSALINE_LOG_ERROR("获取设置存储锁失败: {}", settings.error());
      return std::unexpected(std::string("获取设置失败"));
    }
    copy = **settings;
  }
  auto menu = services::menu::build_native_menu(copy.general.language, copy);
  TESSALINE_LOG_INFO("菜单重建成功，正在更新应用菜单...");
  if (auto installed = host.set_app_menu(menu); !installed) {
    TESSALINE_LOG_ERROR("更新菜单失败: {}", installed.error());
    return std::unexpected(fmt::format("更新菜单失败: {}", installed.error()));
  }
  TESSALINE_LOG_INFO("应用菜单更新成功");
  return Json(nullptr);
}
}  // namespace system_commands

//! Whole seconds since 1970; 0 (as for a first call) when the clock reads an earlier time.
std::uint64_t seconds_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

//! Replaces one section and saves app_settings.json while the settings lock is held, so that two
//! updates land in the file in the order they took the lock.
template <class Apply>
CommandResult update_section(SettingsStorage& storage, PersistenceStorage& persistence, Apply apply,
                             std::string_view success, bool plain_lock_text) {
  auto settings = storage.lock();
  if (!settings) {
    TESSALINE_LOG_ERROR("获取设置锁失败: {}", settings.error());
    if (plain_lock_text) return std::unexpected(std::string("存储访问失败"));
    return std::unexpected(fmt::format("获取设置锁失败: {}", settings.error()));
  }
  AppSettings next = **settings;
  apply(next);
  if (auto saved = services::settings::save_app_settings_to_file(persistence, next); !saved)
    return std::unexpected(saved.error());
  **settings = std::move(next);
  TESSALINE_LOG_INFO("{}", success);
  return Json(nullptr);
}

}  // namespace

void register_settings_commands(ipc::CommandTable& table) {
  table.add_async("get_controller_settings", {"settingsStorage"},
                  [](std::shared_ptr<SettingsStorage> storage) -> CommandResult {
                    auto settings = storage->lock();
                    if (!settings) return std::unexpected(fmt::format("获取设置锁失败: {}", settings.error()));
                    return utils::to_json_value((*settings)->security.controller);
                  });
  table.add_async("get_query_settings", {"settingsStorage"},
                  [](std::shared_ptr<SettingsStorage> storage) -> CommandResult {
                    auto settings = storage->lock();
                    if (!settings) return std::unexpected(fmt::format("获取设置锁失败: {}", settings.error()));
                    return utils::to_json_value((*settings)->query);
                  });
  table.add_async("update_controller_settings", {"controllerSettings", "settingsStorage", "persistence"},
                  [](ControllerSettings controller, std::shared_ptr<SettingsStorage> storage,
                     std::shared_ptr<PersistenceStorage> persistence) {
                    return update_section(
                        *storage, *persistence, [&](AppSettings& next) { next.security.controller = controller; },
                        "控制器设置更新成功", false);
                  });
  table.add_async("update_query_settings", {"querySettings", "settingsStorage", "persistence"},
                  [](QuerySettings query, std::shared_ptr<SettingsStorage> storage,
                     std::shared_ptr<PersistenceStorage> persistence) {
                    return update_section(
                        *storage, *persistence, [&](AppSettings& next) { next.query = query; }, "查询设置已更新", true);
                  });
  table.add_async("update_menu_language", {"language", "settingsStorage", "menu", "app"},
                  [](std::string language, std::shared_ptr<SettingsStorage> storage, std::shared_ptr<MenuHost> host,
                     ipc::ShellHandle* shell) { return update_menu_language(language, *storage, host, *shell); });
  table.add_async("rebuild_native_menu", {"settingsStorage", "menu"},
                  [](std::shared_ptr<SettingsStorage> storage, std::shared_ptr<MenuHost> host) {
                    return system_commands::rebuild_native_menu(*storage, *host);
                  });
  table.add_async("get_user_preferences", {"preferencesStorage"}, [](std::shared_ptr<PreferencesStorage> storage) {
    return services::settings::get_user_preferences(*storage);
  });
  table.add_async("update_user_preferences", {"preferences", "preferencesStorage", "persistence"},
                  [](UserPreferences preferences, std::shared_ptr<PreferencesStorage> storage,
                     std::shared_ptr<PersistenceStorage> persistence) {
                    return services::settings::update_user_preferences(*storage, *persistence, std::move(preferences),
                                                                       seconds_now());
                  });
}

}  // namespace tessaline::commands
