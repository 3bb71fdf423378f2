#include "app/setup_settings.hpp"

#include <unistd.h>

#include <fmt/ranges.h>

#include "app/menu_events.hpp"
#include "app/setup.hpp"
#include "services/menu/native_menu.hpp"
#include "utils/logger.hpp"
#include "ipc/shell_handle.hpp"
#include "ipc/state_registry.hpp"

namespace tessaline::app {

using services::settings::AppSettings;
using services::settings::PersistenceStorage;
using services::settings::UserPreferences;

std::shared_ptr<PersistenceStorage> create_persistence_manager(const PersistenceFactory& create) {
  auto attempt = [&] { return create ? create() : utils::PersistenceManager::create(); };
  auto created = attempt();
  if (!created) {
    TESSALINE_LOG_ERROR("❌ 持久化管理器初始化失败: {}", created.error().chain_text());
    // The settings and preferences cannot live anywhere: start-up cannot go on.
    created = attempt();
    if (!created) end_startup(created.error().chain_text());
  }
  TESSALINE_LOG_INFO("✅ 持久化管理器初始化成功");
  return std::make_shared<PersistenceStorage>(std::move(*created));
}

AppSettings read_app_settings_file(PersistenceStorage& persistence) {
  // Nothing has run yet that could have broken this lock.
  auto manager = persistence.lock();
  auto path = (*manager)->config_dir() / services::settings::APP_SETTINGS_FILE;
  auto loaded = (*manager)->load_config<AppSettings>(services::settings::APP_SETTINGS_FILE);
  if (loaded) {
    TESSALINE_LOG_INFO("✅ 从文件加载应用设置成功");
    return std::move(*loaded);
  }
  if (auto text = utils::read_state_file(path); text) {
    // One value that is missing, of the wrong type or out of range costs only its own key.
    std::vector<std::string> defaulted;
    std::vector<std::string> rejected;
    if (auto completed = services::settings::read_app_settings_over_defaults(*text, defaulted, rejected)) {
      if (!defaulted.empty())
        TESSALINE_LOG_WARN("应用设置文件缺少以下设置项，已使用默认值: {}", fmt::join(defaulted, ", "));
      if (!rejected.empty())
        TESSALINE_LOG_WARN("应用设置文件中以下设置项的值无效，已使用默认值: {}", fmt::join(rejected, ", "));
      TESSALINE_LOG_INFO("✅ 从文件加载应用设置成功");
      return std::move(*completed);
    }
  } else if (::access(path.c_str(), F_OK) != 0) {
    TESSALINE_LOG_INFO("📝 使用默认应用设置 (原因: {})", loaded.error().message());
    return services::settings::default_app_settings();
  }
  // Not readable at all: kept aside before the first settings change overwrites it.
  (void)utils::set_aside_unreadable(path, loaded.error().chain_text());
  TESSALINE_LOG_WARN("📝 使用默认应用设置 (原因: {})", loaded.error().message());
  return services::settings::default_app_settings();
}

UserPreferences read_user_preferences_file(PersistenceStorage& persistence) {
  auto manager = persistence.lock();
  auto path = (*manager)->config_dir() / services::settings::USER_PREFERENCES_FILE;
  auto loaded = (*manager)->load_config<UserPreferences>(services::settings::USER_PREFERENCES_FILE);
  if (loaded) {
    TESSALINE_LOG_INFO("✅ 从文件加载用户偏好成功");
    return std::move(*loaded);
  }
  // A file that is there but cannot be read is kept aside before a preference change replaces it.
  if (::access(path.c_str(), F_OK) == 0) (void)utils::set_aside_unreadable(path, loaded.error().chain_text());
  TESSALINE_LOG_INFO("📝 使用默认用户偏好 (原因: {})", loaded.error().message());
  return services::settings::default_user_preferences();
}

void install_native_menu(ipc::StateRegistry& state, const AppSettings& settings,
                         const std::vector<services::settings::KeyboardShortcut>& shortcuts) {
  TESSALINE_LOG_INFO("📋 使用语言创建菜单: {}", settings.general.language);
  auto menu = services::menu::build_native_menu(settings.general.language, settings,
                                                services::menu::MenuContent::Available, shortcuts);
  TESSALINE_LOG_INFO("菜单创建成功，正在设置为应用菜单...");
  // Set-up under test runs without a shell that shows menus.
  auto host = state.get<services::menu::MenuHost>();
  if (!host) return;
  if (auto installed = host->set_app_menu(menu); !installed) {
    TESSALINE_LOG_ERROR("设置菜单失败: {}", installed.error());
    return;
  }
  TESSALINE_LOG_INFO("应用菜单设置成功");
}

void install_menu_event_handler(ipc::StateRegistry& state, ipc::ShellHandle& shell) {
  TESSALINE_LOG_INFO("🎛️ 正在设置菜单事件处理器...");
  if (auto host = state.get<services::menu::MenuHost>()) {
    host->set_menu_event_handler([&shell](std::string_view id, const std::vector<std::string>& window_labels) {
      on_menu_event(shell, id, window_labels);
    });
  }
  TESSALINE_LOG_INFO("✅ 菜单事件处理器设置完成");
}

}  // namespace tessaline::app
