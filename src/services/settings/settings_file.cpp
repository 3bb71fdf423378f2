/*
 * Saves the whole settings record through the persistence manager, whose lock is held until the
 * write has ended. Lock and write failures are logged here, so a caller only has to pass the error
 * on.
 */
#include "services/settings/settings_file.hpp"

#include "services/settings/app_settings.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"

namespace tessaline::services::settings {

namespace {
constexpr std::string_view LOG_TARGET = "Tessaline::commands::settings";
}  // namespace

utils::Status save_app_settings_to_file(PersistenceStorage& persistence, const AppSettings& settings) {
  auto manager = persistence.lock();
  if (!manager) {
    TESSALINE_LOG_ERROR("获取持久化管理器锁失败: {}", manager.error());
    return std::unexpected(
        utils::Error("持久化管理器访问失败", manager.error()).quiet_causes().with_key("persistence_access_failed"));
  }
  if (auto saved = (*manager)->save_config(APP_SETTINGS_FILE, settings); !saved) {
    // The error is rendered for the log before the next statement moves it into the answer.
    TESSALINE_LOG_ERROR("保存应用设置到文件失败: {}", saved.error().render());
    return std::unexpected(utils::Error("保存设置失败", std::move(saved).error()).with_key("save_settings_failed"));
  }
  TESSALINE_LOG_DEBUG("应用设置已持久化到文件");
  return {};
}

}  // namespace tessaline::services::settings
