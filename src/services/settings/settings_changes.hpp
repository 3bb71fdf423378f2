#pragma once
// Reading and changing the one settings store as the settings commands do: the lock is held only
// for a copy when reading, and for the change and the whole save when changing, so two changes
// never interleave and their saves land in the order of the changes.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "services/settings/app_settings.hpp"
#include "services/settings/settings_file.hpp"
#include "utils/error.hpp"

namespace tessaline::services::settings {

//! What a refused settings lock logs and answers: most commands log "获取设置存储锁失败: {}" and
//! answer "存储访问失败"; the query and controller ones log "获取设置锁失败: {}" and answer
//! "获取设置锁失败".
enum class SettingsLockTexts { Storage, Settings };

//! A copy of the stored settings, or the lock-failure text (logged).
utils::Result<AppSettings> copy_app_settings(SettingsStorage& storage, SettingsLockTexts texts);

//! Applies `change` to a copy of the stored settings, logs `change_line` (info), saves the whole
//! record and only then puts it in place: after a failed save memory still matches the file and
//! the answer is the save's text with the system's reason. Answers the record now stored.
utils::Result<AppSettings> change_app_settings(SettingsStorage& storage, PersistenceStorage& persistence,
                                               SettingsLockTexts texts, std::string_view change_line,
                                               const std::function<void(AppSettings&)>& change);

//! "zh-CN" and "en-US", exactly; anything else is warned about ("无效的语言代码: {}") and refused
//! with "不支持的语言: {}".
utils::Status check_language_code(std::string_view code);

}  // namespace tessaline::services::settings
