#pragma once
// The two preference commands' work: answering the stored record and replacing it with the page's
// record, which is then saved to "user_preferences.json".
#include <cstdint>
#include <expected>
#include <string>

#include "services/settings/settings_file.hpp"
#include "services/settings/user_preferences.hpp"
#include "utils/error.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::services::settings {

//! The stored record as a JSON value; fails with "存储访问失败" when the store's lock is broken.
utils::Result<utils::Json> get_user_preferences(PreferencesStorage& storage);

//! The back end's own log level follows the preferences' `logging.level`; every saved record
//! (an update, an import) applies it, and start-up applies the stored one.
void apply_logging_preferences(const LoggingSettings& logging);

//! Replaces the stored record and saves it. `now` is the call's time in whole seconds since 1970,
//! for the rate limit: a call less than 5 s after the previous one is warned about, and one in the
//! same second is skipped only when the file already holds exactly this record, so a null answer
//! always means the record is on disk. Fails with "存储访问失败", "持久化管理器访问失败" or
//! "保存偏好失败: {}"; after the last two the store keeps the record the file holds.
utils::Result<utils::Json> update_user_preferences(PreferencesStorage& storage, PersistenceStorage& persistence,
                                                   UserPreferences preferences, std::uint64_t now);

//! Replaces the stored record with an imported one and saves it, the record taking its place only
//! once saved. Fails with "用户偏好访问失败" (broken store lock, logged as
//! "获取用户偏好存储锁失败: {}"), "持久化管理器访问失败" or "保存偏好失败: {}".
utils::Status replace_user_preferences(PreferencesStorage& storage, PersistenceStorage& persistence,
                                       UserPreferences preferences);

}  // namespace tessaline::services::settings
