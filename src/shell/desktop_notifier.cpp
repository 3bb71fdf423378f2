/*
 * Sends desktop notifications through GIO from a thread that runs its own main loop. `show` posts
 * a task to that loop and waits a limited time for its status; on the loop, `send` registers the
 * application if needed, checks the bus for a notification service and hands the notification
 * over. The application object is created, used and released on that thread only. The destructor
 * posts the quit and joins the thread before it frees the loop and its context.
 */
#include "shell/desktop_notifier.hpp"

#include <chrono>
#include <future>
#include <thread>

#include <gio/gio.h>

#include "utils/error.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::shell {

namespace {

// A GNotification backend needs one of these names on the bus (the portal is only used in
// sandboxes, where it is there anyway).
constexpr const char* NOTIFICATION_SERVICES[] = {"org.gtk.Notifications", "org.freedesktop.Notifications"};
constexpr int BUS_CALL_TIMEOUT_MS = 2000;
// Checking two services takes at most four bus calls of 2 s each, 8 s in all, which stays below
// this limit; registering the application adds its own time.
constexpr auto ANSWER_LIMIT = std::chrono::seconds(10);

// Takes ownership of `error`: the text is copied before the error is freed. Null is allowed and
// gives "unknown error".
std::string take_message(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

//! Whether the bus has `name` or can start it.
bool service_available(GDBusConnection* bus, const char* name) {
  // Asks first whether the name has an owner now, then whether the bus could start one. A failed
  // or timed out call counts as "not available", and its error text is dropped.
  GError* error = nullptr;
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, BUS_CALL_TIMEOUT_MS, nullptr, &error);
  if (owned == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // Has to be a gboolean, which is an int: the "b" format writes that many bytes, more than a C++
  // bool holds.
  gboolean has_owner = FALSE;
  g_variant_get(owned, "(b)", &has_owner);
  g_variant_unref(owned);
  if (has_owner) return true;

  GVariant* names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, BUS_CALL_TIMEOUT_MS, nullptr, &error);
  if (names == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // "&s" lends strings that belong to `names`, so `names` may be released only after the last
  // comparison.
  GVariantIter* iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  bool activatable = false;
  const gchar* listed = nullptr;
  while (!activatable && g_variant_iter_next(iter, "&s", &listed)) activatable = g_strcmp0(listed, name) == 0;
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return activatable;
}

}  // namespace

// State shared between the notifier and its thread. The notifier owns it, and the thread and the
// tasks hold plain pointers, so it must outlive the thread.
struct GioDesktopNotifier::Loop {
  std::string application_id;
  GMainContext* context = nullptr;
  GMainLoop* main_loop = nullptr;
  GApplication* application = nullptr;  // only touched on the loop's thread
  std::thread thread;

  // Runs on the loop's thread. The bus and the services are checked on each call, so a service
  // that appears later is found by the next notification.
  utils::Status send(const std::string& title, const std::string& body) {
    if (application == nullptr) {
      // G_APPLICATION_NON_UNIQUE keeps a second process with the same id from becoming a mere
      // remote of the first. An invalid id gives null.
      auto* created = g_application_new(application_id.c_str(), G_APPLICATION_NON_UNIQUE);
      if (created == nullptr)
        return std::unexpected(utils::Error("invalid application id " + application_id, utils::ErrorKind::Configuration)
                                   .with_key("notifier_app_id_invalid", {application_id}));
      GError* error = nullptr;
      if (!g_application_register(created, nullptr, &error)) {
        g_object_unref(created);
        return std::unexpected(utils::Error(take_message(error)));
      }
      // Stored only once registered; after a failure the field stays null and the next call starts
      // again.
      application = created;
    }
    // Registration can succeed without a session bus, and the connection is then null.
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    if (bus == nullptr)
      return std::unexpected(
          utils::Error("no D-Bus session bus", utils::ErrorKind::Unsupported).with_key("notifier_no_bus"));
    bool available = false;
    // The `||` skips further bus calls once one service has been found.
    for (const char* name : NOTIFICATION_SERVICES) available = available || service_available(bus, name);
    if (!available)
      return std::unexpected(utils::Error("no notification service on the session bus", utils::ErrorKind::Unsupported)
                                 .with_key("notifier_no_service"));

    GNotification* notification = g_notification_new(title.c_str());
    g_notification_set_body(notification, body.c_str());
    // Without an id, a later notification does not replace this one. The call returns nothing, so
    // success means handed over, not seen by the user.
    g_application_send_notification(application, nullptr, notification);
    g_object_unref(notification);
    return {};
  }
};

namespace {

// One notification on its way to the loop, with copies of its texts and the promise for its
// status.
struct SendTask {
  GioDesktopNotifier::Loop* loop;
  std::string title;
  std::string body;
  std::promise<utils::Status> done;
};

gboolean run_send(gpointer data) {
  auto* task = static_cast<SendTask*>(data);
  task->done.set_value(task->loop->send(task->title, task->body));
  // Makes the source run once; a second run would set the same promise again and throw.
  return G_SOURCE_REMOVE;
}

gboolean run_quit(gpointer data) {
  auto* loop = static_cast<GioDesktopNotifier::Loop*>(data);
  // Released here, before quitting, because this is still the loop's thread; no callback could do
  // it there once the loop has ended.
  g_clear_object(&loop->application);
  g_main_loop_quit(loop->main_loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

GioDesktopNotifier::GioDesktopNotifier(std::string application_id) : loop_(std::make_unique<Loop>()) {
  loop_->application_id = std::move(application_id);
  loop_->context = g_main_context_new();
  loop_->main_loop = g_main_loop_new(loop_->context, FALSE);
  // The thread gets the raw pointer, not the notifier itself; the destructor's join keeps that
  // pointer valid.
  loop_->thread = std::thread([loop = loop_.get()] {
    utils::install_thread_signal_stack();
    // GDBus answers and signals of the application arrive on this context.
    g_main_context_push_thread_default(loop->context);
    g_main_loop_run(loop->main_loop);
    g_main_context_pop_thread_default(loop->context);
  });
}

GioDesktopNotifier::~GioDesktopNotifier() {
  // Attached to the context as a source, the quit is dispatched only when the loop runs, so it is
  // not lost even if the thread has not reached g_main_loop_run yet.
  g_main_context_invoke(loop_->context, run_quit, loop_.get());
  // Everything below is still used by the thread until this returns.
  loop_->thread.join();
  g_main_loop_unref(loop_->main_loop);
  g_main_context_unref(loop_->context);
}

utils::Status GioDesktopNotifier::show(const std::string& title, const std::string& body) {
  // Shared with the loop, which may still run the task after this call gave up waiting.
  auto task = std::make_shared<SendTask>(SendTask{loop_.get(), title, body, {}});
  auto answer = task->done.get_future();
  // GLib passes only a plain pointer, so this heap copy carries the loop's share of the task; the
  // destroy function deletes it once the source is finished.
  auto* held = new std::shared_ptr<SendTask>(task);
  g_main_context_invoke_full(
      loop_->context, G_PRIORITY_DEFAULT,
      [](gpointer data) { return run_send(static_cast<std::shared_ptr<SendTask>*>(data)->get()); }, held,
      [](gpointer data) { delete static_cast<std::shared_ptr<SendTask>*>(data); });
  // Giving up does not withdraw the task: the notification may still appear after a timeout was
  // reported, and its status then goes unread.
  if (answer.wait_for(ANSWER_LIMIT) != std::future_status::ready)
    return std::unexpected(utils::Error("the notification service did not answer in time", utils::ErrorKind::Timeout)
                               .with_key("notifier_timed_out"));
  return answer.get();
}

}  // namespace tessaline::shell
