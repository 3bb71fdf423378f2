#pragma once
// Desktop notifications. The window shell sends them as GNotifications of its own GApplication,
// on a thread and main context of their own, so that neither the GTK loop nor a command thread
// runs GLib's notification code. In browser mode the page shows them itself from the
// "notification" event, so nothing is sent from here.
#include <memory>
#include <string>

#include "services/notifications/notifications.hpp"
#include "utils/error.hpp"

namespace tessaline::shell {

//! How the program names itself to the notification service.
inline constexpr const char* DESKTOP_APPLICATION_ID = "org.tessaline.Tessaline";

class GioDesktopNotifier final : public services::notifications::DesktopNotifier {
 public:
  //! `application_id` names the application to the notification service (a D-Bus style id).
  explicit GioDesktopNotifier(std::string application_id);
  ~GioDesktopNotifier() override;
  GioDesktopNotifier(const GioDesktopNotifier&) = delete;
  GioDesktopNotifier& operator=(const GioDesktopNotifier&) = delete;

  //! Registers the application on the session bus at the first call; fails when there is no
  //! session bus or no notification service on it, or when the notifier's thread does not answer.
  utils::Status show(const std::string& title, const std::string& body) override;

  struct Loop;

 private:
  std::unique_ptr<Loop> loop_;
};

//! Browser mode: the page itself shows the notification that the event brought it.
class PageDesktopNotifier final : public services::notifications::DesktopNotifier {
 public:
  utils::Status show(const std::string&, const std::string&) override { return {}; }
};

}  // namespace tessaline::shell
