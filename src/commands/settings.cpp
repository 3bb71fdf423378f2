#include "commands/register.hpp"

#include <functional>

#include "services/menu/menu_update.hpp"
#include "services/settings/app_settings.hpp"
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
using services::settings::QuerySettings;
using services::settings::SettingsStorage;
using utils::Json;

namespace {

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
  table.add_async("update_menu_language", {"language", "settingsStorage", "menu", "app"},
                  [](std::string language, std::shared_ptr<SettingsStorage> storage, std::shared_ptr<MenuHost> host,
                     ipc::ShellHandle* shell) {
                    return services::menu::switch_menu_language(
                        language, *storage, std::move(host),
                        [shell](std::function<void()> task) { shell->run_blocking(std::move(task)); });
                  });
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
}

}  // namespace tessaline::commands
