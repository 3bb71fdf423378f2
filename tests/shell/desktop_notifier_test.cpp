// Desktop notifications through the real notifier and GLib, received by python-dbusmock's
// notification daemon on a private session bus (ctest runs these under dbus-run-session and sets
// TESSALINE_PRIVATE_BUS; elsewhere they skip rather than touch a real desktop session).
#include "shell/desktop_notifier.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"

// Drives the send_notification command end to end and checks the command's answer, the log records
// and the Notify calls a separate daemon process has recorded. The tests call notify(), which goes
// through the IpcHarness to the GioDesktopNotifier registered in SetUp, and read the daemon's
// record back over the same bus. The daemon must own its name before the first notification and
// must have lost it before the next test, so MockNotificationDaemon waits for both in its
// constructor and destructor. One PreferencesStorage is shared with the harness, which lets a test
// switch settings between calls.
extern char** environ;

namespace tessaline::shell {
namespace {

using services::notifications::DesktopNotifier;
using services::settings::PreferencesStorage;
using utils::Json;

constexpr const char* DAEMON_NAME = "org.freedesktop.Notifications";

GDBusConnection* session_bus() {
  // Connected on the first call and then shared by the whole process. A failed connection is kept
  // as null too, which SetUp turns into a skip.
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

bool name_owned(const char* name) {
  // Asks the bus rather than the daemon, so the question adds nothing to the daemon's record. The
  // floating argument tuple is consumed by the call; the reply is ours to release. An error or no
  // reply within 2000 ms counts as not owned.
  GVariant* reply = g_dbus_connection_call_sync(session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return false;
  // Must be a gboolean: "b" makes g_variant_get write an int-sized value, which would overrun a
  // C++ bool.
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

struct NotifyCall {
  std::string summary;
  std::string body;
};

//! python-dbusmock's notification daemon, running for the life of the object.
class MockNotificationDaemon {
 public:
  MockNotificationDaemon() {
    // posix_spawn does not search PATH, hence the full path; the null ends the argument list.
    const char* argv[] = {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", nullptr};
    // Failure comes back as a non-zero error number. The pid is then put back to -1 so that the
    // destructor has nothing to signal.
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A started process is not yet a service, so this polls until the name is taken. After 30 s it
    // gives up quietly and leaves it to running() to tell the test.
    while (pid_ > 0 && !name_owned(DAEMON_NAME) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~MockNotificationDaemon() {
    // Signalling pid -1 would reach every process we may signal, and pid 0 our own process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // The next daemon must not find this one's name still taken.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (name_owned(DAEMON_NAME) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Looks at the name as well as the pid, since a child that started and exited at once still
  // leaves a positive pid.
  bool running() const { return pid_ > 0 && name_owned(DAEMON_NAME); }

  //! The Notify calls the daemon received so far.
  std::vector<NotifyCall> notify_calls() const {
    std::vector<NotifyCall> calls;
    // GetCalls is on the mock's own control interface. A failed call gives an empty list, which
    // wait_for_calls() takes as nothing arrived yet.
    GVariant* reply = g_dbus_connection_call_sync(session_bus(), DAEMON_NAME, "/org/freedesktop/Notifications",
                                                  "org.freedesktop.DBus.Mock", "GetCalls", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply == nullptr) return calls;
    // Each g_variant_get_child_value returns a reference of its own, so every child taken here has
    // a matching unref.
    GVariant* list = g_variant_get_child_value(reply, 0);
    for (gsize index = 0; index < g_variant_n_children(list); ++index) {
      GVariant* call = g_variant_get_child_value(list, index);  // (t method av)
      GVariant* method = g_variant_get_child_value(call, 1);
      if (g_strcmp0(g_variant_get_string(method, nullptr), "Notify") == 0) {
        GVariant* args = g_variant_get_child_value(call, 2);
        // The arguments are an array of variants, so each is unboxed first. The text is copied
        // into `value` before `inner` is released, because the pointer belongs to it. Only for
        // positions that hold strings.
        auto text = [&](gsize position) {
          GVariant* boxed = g_variant_get_child_value(args, position);
          GVariant* inner = g_variant_get_variant(boxed);
          std::string value = g_variant_get_string(inner, nullptr);
          g_variant_unref(inner);
          g_variant_unref(boxed);
          return value;
        };
        // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
        calls.push_back({text(3), text(4)});
        g_variant_unref(args);
      }
      g_variant_unref(method);
      g_variant_unref(call);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return calls;
  }
  //! Waits until at least `count` Notify calls have arrived.
  std::vector<NotifyCall> wait_for_calls(std::size_t count) const {
    // At the deadline it returns what there is, so callers must check the size themselves.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto calls = notify_calls();
    while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      calls = notify_calls();
    }
    return calls;
  }

 private:
  pid_t pid_ = -1;
};

class DesktopNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable is tested first, so without it session_bus() is not called and no bus is
    // connected to.
    if (std::getenv("TESSALINE_PRIVATE_BUS") == nullptr || session_bus() == nullptr)
      GTEST_SKIP() << "needs a private session bus (run through ctest's desktop_notification_dbus)";
    // Static because gtest makes a new fixture object for each test; a member would start again at
    // the same number.
    static int next_application = 0;
    // A fresh application id each time, so no two registrations share an object path.
    auto id = "org.tessaline.NotifierTest" + std::to_string(++next_application);
    preferences_ = ipc_.manage(std::make_shared<PreferencesStorage>(services::settings::default_user_preferences()));
    ipc_.manage_as<DesktopNotifier>(std::make_shared<GioDesktopNotifier>(id));
  }

  testing::Answer notify(const std::string& title, const std::string& message, const std::string& type = "custom") {
    return ipc_.call("send_notification",
                     {{"notification", {{"title", title}, {"message", message}, {"notification_type", type}}}});
  }
  void change_notifications(const std::function<void(services::settings::NotificationSettings&)>& change) {
    // The lock is held until the function returns, so the change is complete before the next
    // notify() begins.
    auto record = preferences_->record.lock();
    change((*record)->notifications);
  }

  testing::IpcHarness ipc_;
  std::shared_ptr<PreferencesStorage> preferences_;
};

TEST_F(DesktopNotificationTest, TitleAndBodyReachTheNotificationService) {
  MockNotificationDaemon daemon;
  ASSERT_TRUE(daemon.running());
  tessaline::testing::LogCapture log("debug");
  ASSERT_TRUE(log.ok());

  EXPECT_EQ(notify("导出完成", "已写入 3 行 \"cpu\"", "export_completion").text, "null");
  auto calls = daemon.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].summary, "导出完成");
  EXPECT_EQ(calls[0].body, "已写入 3 行 \"cpu\"");
  EXPECT_THAT(log.records(),
              ::testing::Contains("INFO Tessaline::commands::user_experience: 桌面通知发送成功: 导出完成"));
}

TEST_F(DesktopNotificationTest, NothingReachesTheServiceWhenThePreferencesSayNo) {
  MockNotificationDaemon daemon;
  ASSERT_TRUE(daemon.running());

  change_notifications([](auto& settings) { settings.desktop = false; });
  EXPECT_EQ(notify("desktop off", "event only").text, "null");
  // Desktop is switched back on so that `enabled` alone is what stops this one; the next step
  // isolates the type's own setting in the same way.
  change_notifications([](auto& settings) {
    settings.desktop = true;
    settings.enabled = false;
  });
  EXPECT_EQ(notify("all off", "nothing").text, "null");
  change_notifications([](auto& settings) {
    settings.enabled = true;
    settings.query_completion = false;
  });
  EXPECT_EQ(notify("type off", "nothing", "query_completion").text, "null");

  // A notification that is allowed, sent last: once it has arrived, the earlier ones would have too.
  change_notifications([](auto& settings) { settings.query_completion = true; });
  EXPECT_EQ(notify("allowed", "last", "query_completion").text, "null");
  auto calls = daemon.wait_for_calls(1);
  // wait_for_calls(1) returns at the first arrival, so the record is read again after a pause, in
  // case a second call follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  calls = daemon.notify_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].summary, "allowed");

  // The page was told of the event-only one, not of the suppressed ones.
  std::vector<std::string> titles;
  for (const auto& event : ipc_.fake_shell().emitted())
    if (event.event == "notification") titles.push_back(event.payload["title"].get<std::string>());
  EXPECT_THAT(titles, ::testing::ElementsAre("desktop off", "allowed"));
}

TEST_F(DesktopNotificationTest, WithoutAServiceTheFailureIsLoggedAndTheCallSucceeds) {
  // No daemon is started here, so this holds only if the one from an earlier test has given up its
  // name.
  ASSERT_FALSE(name_owned(DAEMON_NAME));
  tessaline::testing::LogCapture log("debug");
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(notify("lonely", "nobody listens").text, "null");
  EXPECT_THAT(log.records(), ::testing::Contains("ERROR Tessaline::commands::user_experience: 桌面通知发送失败: no "
                                                 "notification service on the session bus"));
}

}  // namespace
}  // namespace tessaline::shell
