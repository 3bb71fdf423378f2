#pragma once
// The two state files of the settings in the configuration directory, written through the one
// persistence manager: "app_settings.json" after every settings change, "user_preferences.json"
// by the preference update. Lock order: the data store first, then the persistence manager.
#include <expected>
#include <string>
#include <string_view>

#include "utils/error.hpp"
#include "utils/guarded.hpp"
#include "utils/persistence.hpp"

namespace tessaline::services::settings {

struct AppSettings;

//! The shared state object `persistence`.
using PersistenceStorage = utils::Guarded<utils::PersistenceManager>;

inline constexpr std::string_view APP_SETTINGS_FILE = "app_settings.json";
inline constexpr std::string_view USER_PREFERENCES_FILE = "user_preferences.json";

//! Writes the settings that the caller holds under the settings lock. Fails with
//! "持久化管理器访问失败" (broken lock) or "保存设置失败: {}" holding the save's outer message.
utils::Status save_app_settings_to_file(PersistenceStorage& persistence, const AppSettings& settings);

}  // namespace tessaline::services::settings
