/*
 * Copies or changes the shared settings under their lock. A change is made on a copy, saved, put
 * in the store and then passed to the TLS trust, all before the lock is released, so the store and
 * the trusted CA file follow the same order of changes.
 */
#include "services/settings/settings_changes.hpp"

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/tls_trust.hpp"

namespace tessaline::services::settings {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::settings";

// Logs the refusal and builds the answer in one place, so that the log line and the answer always
// belong to the same set of texts.
std::unexpected<utils::Error> lock_failure(SettingsLockTexts texts, const utils::Error& reason) {
  if (texts == SettingsLockTexts::Settings) {
    TESSALINE_LOG_ERROR("获取设置锁失败: {}", reason);
    return std::unexpected(utils::Error("获取设置锁失败", reason).quiet_causes().with_key("settings_lock_failed"));
  }
  TESSALINE_LOG_ERROR("获取设置存储锁失败: {}", reason);
  return std::unexpected(utils::Error("存储访问失败", reason).quiet_causes().with_key("store_access_failed"));
}

}  // namespace

utils::Result<AppSettings> copy_app_settings(SettingsStorage& storage, SettingsLockTexts texts) {
  auto settings = storage.lock();
  if (!settings) return lock_failure(texts, settings.error());
  return **settings;
}

utils::Result<AppSettings> change_app_settings(SettingsStorage& storage, PersistenceStorage& persistence,
                                               SettingsLockTexts texts, std::string_view change_line,
                                               const std::function<void(AppSettings&)>& change) {
  auto settings = storage.lock();
  if (!settings) return lock_failure(texts, settings.error());
  AppSettings next = **settings;
  // `change` sees only the copy, so the store is untouched if it throws or if the save below
  // fails.
  change(next);
  TESSALINE_LOG_INFO("{}", change_line);
  if (auto saved = save_app_settings_to_file(persistence, next); !saved) return std::unexpected(saved.error());
  **settings = next;
  utils::set_trusted_ca_file(next.security.trusted_ca_file);
  return next;
}

utils::Status check_language_code(std::string_view code) {
  // The comparison is exact: "en" and "zh-cn" are refused.
  if (code == "zh-CN" || code == "en-US") return {};
  TESSALINE_LOG_WARN("无效的语言代码: {}", code);
  return std::unexpected(utils::Error::invalid_input(fmt::format("不支持的语言: {}", code))
                             .with_key("language_unsupported", {std::string(code)}));
}

}  // namespace tessaline::services::settings
