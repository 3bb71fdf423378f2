/*
 * Decides from the user's preferences whether a notification goes out, then sends it to the pages
 * and, if wanted, to the desktop. The switches are copied from the store first, and the filter and
 * both deliveries work on that copy. The record codecs describe the request and its actions as
 * named fields, which is the form the pages receive.
 */
#include "services/notifications/notifications.hpp"

#include <nlohmann/json.hpp>

#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::services::notifications {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::user_experience";

using utils::field;
using utils::RecordCodec;

TESSALINE_RECORD(NotificationAction) {
  using R = NotificationAction;
  // Static, so the codec is built once, on the first call, and shared by later ones.
  static const RecordCodec codec{
      "NotificationAction",
      field<&R::id>("id"),
      field<&R::label>("label"),
      field<&R::action_type>("action_type"),
  };
  return codec;
}

TESSALINE_RECORD(NotificationRequest) {
  using R = NotificationRequest;
  static const RecordCodec codec{
      "NotificationRequest",           field<&R::title>("title"),
      field<&R::message>("message"),   field<&R::notification_type>("notification_type"),
      field<&R::duration>("duration"), field<&R::actions>("actions"),
  };
  return codec;
}

bool notification_allowed(const settings::NotificationSettings& settings, const std::string& notification_type) {
  // The main switch comes first, so it also stops the types that have no switch of their own.
  if (!settings.enabled) return false;
  // The type "system_alert" is governed by the plural switch.
  if (notification_type == "query_completion") return settings.query_completion;
  if (notification_type == "connection_status") return settings.connection_status;
  if (notification_type == "system_alert") return settings.system_alerts;
  if (notification_type == "export_completion") return settings.export_completion;
  // A new type goes out unfiltered until it gets a comparison above.
  return true;
}

utils::Status send_notification(settings::PreferencesStorage& preferences, ipc::ShellHandle& shell,
                                DesktopNotifier& desktop, const NotificationRequest& request) {
  TESSALINE_LOG_DEBUG("发送通知: {}", request.title);
  // Declared outside the block, so the copy outlives the lock.
  settings::NotificationSettings settings;
  {
    // Only the switches are read under the lock: the desktop may take long to show a notification,
    // and preference changes must not wait for it.
    auto record = preferences.record.lock();
    if (!record) {
      TESSALINE_LOG_ERROR("获取偏好设置存储锁失败: {}", record.error());
      return std::unexpected(
          utils::Error("存储访问失败", record.error()).quiet_causes().with_key("store_access_failed"));
    }
    settings = (*record)->notifications;
  }
  // A suppressed notification counts as success, so the caller cannot tell it from one that was
  // sent.
  if (!notification_allowed(settings, request.notification_type)) return {};

  // The pages come first, so a slow or failing desktop service neither delays nor prevents their
  // event.
  shell.emit("notification", utils::to_json_value(request));
  if (settings.desktop) {
    TESSALINE_LOG_INFO("桌面通知: {} - {}", request.title, request.message);
    if (auto shown = desktop.show(request.title, request.message); shown)
      TESSALINE_LOG_INFO("桌面通知发送成功: {}", request.title);
    else
      TESSALINE_LOG_ERROR("桌面通知发送失败: {}", shown.error());
  }
  return {};
}

}  // namespace tessaline::services::notifications
