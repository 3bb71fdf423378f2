#pragma once
// Announcing a notification: the user's notification preferences decide whether it goes out; it
// then reaches every page as the "notification" event and, when desktop notifications are on, the
// desktop's notification service.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ipc/shell_handle.hpp"
#include "services/settings/user_preferences.hpp"
#include "utils/error.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::services::notifications {

//! What shows a notification on the desktop; each shell brings its own.
class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  //! Shows a notification with this title and body, or says why it could not.
  virtual utils::Status show(const std::string& title, const std::string& body) = 0;
};

struct NotificationAction {
  std::string id;
  std::string label;
  std::string action_type;
};
TESSALINE_RECORD(NotificationAction);

//! The page's request; duration and actions are only carried to the pages.
struct NotificationRequest {
  std::string title;
  std::string message;
  std::string notification_type;
  std::optional<std::uint32_t> duration;
  std::optional<std::vector<NotificationAction>> actions;
};
TESSALINE_RECORD(NotificationRequest);

//! Whether the preferences let a notification of this type out: nothing passes while notifications
//! are off; "query_completion", "connection_status", "system_alert" and "export_completion" (exact
//! texts) each need their own switch, any other type passes.
bool notification_allowed(const settings::NotificationSettings& settings, const std::string& notification_type);

//! Sends the notification when the preferences allow it: the "notification" event with the request
//! to every page, then the desktop notification when that is switched on (a failure there is only
//! logged). The preferences lock is held only to read the switches. Fails with "存储访问失败" when
//! that lock is broken.
utils::Status send_notification(settings::PreferencesStorage& preferences, ipc::ShellHandle& shell,
                                DesktopNotifier& desktop, const NotificationRequest& request);

}  // namespace tessaline::services::notifications
