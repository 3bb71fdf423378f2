/*
 * Serves copies of the stored preferences and replaces the record on an update or an import. Both
 * ways of replacing build the record's JSON text, lock the store and go through one helper, which
 * locks the persistence manager, saves, and only then changes memory. The text of the last saved
 * record is kept beside the record, so that an update can recognise a repeat.
 */
#include "services/settings/preference_update.hpp"

#include <nlohmann/json.hpp>

#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/logger_init.hpp"

namespace tessaline::services::settings {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::user_experience";

//! {"name": 1.0, ...}, for the debug line about a frequent update.
std::string panel_map_text(const PanelMap& panels) {
  std::string text = "{";
  for (const auto& [name, value] : panels) {
    // The opening brace makes the length 1, so the comma is left out before the first entry only.
    if (text.size() > 1) text += ", ";
    text += utils::Json(name).dump() + ": " + utils::Json(value).dump();
  }
  return text + "}";
}

}  // namespace

utils::Result<utils::Json> get_user_preferences(PreferencesStorage& storage) {
  TESSALINE_LOG_DEBUG("获取用户偏好设置");
  // The copy lets the lock go before the record is turned into JSON.
  UserPreferences copy;
  {
    auto record = storage.record.lock();
    if (!record) {
      TESSALINE_LOG_ERROR("获取偏好设置存储锁失败: {}", record.error());
      return std::unexpected(
          utils::Error("存储访问失败", record.error()).quiet_causes().with_key("store_access_failed"));
    }
    copy = **record;
  }
  return utils::to_json_value(copy);
}

namespace {

//! Saves `preferences` while the store is locked and puts them in place once saved.
utils::Status save_and_replace(PreferencesStorage& storage, UserPreferences& stored, PersistenceStorage& persistence,
                               UserPreferences preferences, std::string text) {
  // The caller already holds the store's lock and passes the locked record as `stored`; taking the
  // manager second keeps the lock order of settings_file.hpp.
  auto manager = persistence.lock();
  if (!manager) {
    TESSALINE_LOG_ERROR("获取持久化管理器锁失败: {}", manager.error());
    return std::unexpected(
        utils::Error("持久化管理器访问失败", manager.error()).quiet_causes().with_key("persistence_access_failed"));
  }
  // A failed save returns before `stored` and `saved_text` change, so the two keep describing the
  // same record.
  if (auto saved = (*manager)->save_config(USER_PREFERENCES_FILE, preferences); !saved) {
    TESSALINE_LOG_ERROR("保存用户偏好到文件失败: {}", saved.error().render());
    return std::unexpected(utils::Error("保存偏好失败", std::move(saved).error()).with_key("save_preferences_failed"));
  }
  stored = std::move(preferences);
  storage.saved_text = std::move(text);
  TESSALINE_LOG_DEBUG("用户偏好已持久化到文件");
  // Reads the level from `stored`, since `preferences` has been moved from by now.
  apply_logging_preferences(stored.logging);
  return {};
}

}  // namespace

void apply_logging_preferences(const LoggingSettings& logging) {
  // The new level is announced only when set_log_level answers true.
  if (utils::set_log_level(logging.level)) TESSALINE_LOG_INFO("后端日志级别: {}", logging.level);
}

utils::Status replace_user_preferences(PreferencesStorage& storage, PersistenceStorage& persistence,
                                       UserPreferences preferences) {
  // Made before the lock is taken, to hold it for less time, and before `preferences` is moved
  // away. Imports and updates use the same serializer, so their texts can be compared.
  auto text = utils::to_indented_json_text(preferences);
  auto record = storage.record.lock();
  if (!record) {
    TESSALINE_LOG_ERROR("获取用户偏好存储锁失败: {}", record.error());
    return std::unexpected(
        utils::Error("用户偏好访问失败", record.error()).quiet_causes().with_key("preferences_access_failed"));
  }
  return save_and_replace(storage, **record, persistence, std::move(preferences), std::move(text));
}

utils::Result<utils::Json> update_user_preferences(PreferencesStorage& storage, PersistenceStorage& persistence,
                                                   UserPreferences preferences, std::uint64_t now) {
  // Counted before anything can fail, so failed and skipped calls count too and also set the time
  // that the next call is measured against.
  auto call = storage.update_limit.count_call(now);
  if (call.frequent) {
    TESSALINE_LOG_WARN("用户偏好更新过于频繁! 距离上次调用仅{}秒，总调用次数: {}，请检查前端是否有无限循环调用",
                       call.gap, call.count);
    TESSALINE_LOG_DEBUG("当前偏好设置: layout={}, panel_sizes={}", preferences.workspace.layout,
                        panel_map_text(preferences.workspace.panel_sizes));
  }
  auto text = utils::to_indented_json_text(preferences);

  // The lock covers both the comparison with `saved_text` and the save, so no other update can
  // come between them.
  auto record = storage.record.lock();
  if (!record) {
    TESSALINE_LOG_ERROR("获取偏好设置存储锁失败: {}", record.error());
    return std::unexpected(utils::Error("存储访问失败", record.error()).quiet_causes().with_key("store_access_failed"));
  }
  // A repeat within the same second is dropped only when the file already holds it; any other
  // record is saved, so that the answer never claims a save that did not happen.
  if (call.same_second && text == storage.saved_text) {
    TESSALINE_LOG_DEBUG("跳过过于频繁的偏好更新");
    return utils::Json(nullptr);
  }
  // Logs at calls 100, 200 and so on; a skipped repeat has returned above, so a hundredth call
  // that is skipped leaves no such line.
  if (call.count % 100 == 0) TESSALINE_LOG_INFO("用户偏好更新统计: 总调用次数 {}", call.count);

  // The record takes its place only once saved, so that memory never holds what the file lacks.
  if (auto saved = save_and_replace(storage, **record, persistence, std::move(preferences), std::move(text)); !saved)
    return std::unexpected(std::move(saved).error());
  return utils::Json(nullptr);
}

}  // namespace tessaline::services::settings
