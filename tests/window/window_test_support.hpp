#pragma once
// What every test that opens real GTK windows needs: the display, the main loop run until a
// condition holds, pages loaded and scripts run in them. ctest gives these tests a display
// through xvfb-run.
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/window_shell.hpp"
#include "utils/free_memory.hpp"

namespace tessaline::testing {

//! Whether the process was given a display to open windows on.
inline bool display_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  return false;
}

//! Opens the display for web views; false when GTK cannot. `as_installed` leaves the web view's
//! drawing to the program's own settings.
inline bool init_window_display(bool as_installed = false) {
  // Xvfb has no GL; these are for the tests' display only.
  if (!as_installed) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  // As the program starts: its web processes take the allocator's setting from it.
  utils::tune_child_allocator();
  return shell::WindowShell::init_display(nullptr, nullptr);
}

//! Runs the default main context until `done` holds or the time is up.
inline bool pump_main_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

//! Runs `start` and then the loop until `view` has finished loading a page.
inline bool pump_until_loaded(WebKitWebView* view, const std::function<void()>& start,
                              std::chrono::milliseconds timeout) {
  bool finished = false;
  auto handler =
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                       }),
                       &finished);
  start();
  bool loaded = pump_main_until([&] { return finished; }, timeout);
  g_signal_handler_disconnect(view, handler);
  return loaded;
}

//! The answer of a script in a page: `text` is what it returned, `error` why it failed.
struct PageCall {
  bool done = false;
  std::string text;
  std::optional<std::string> error;
};

//! Starts `function` (the body of an async JavaScript function) in `view`; the answer is filled in
//! by the main loop. It stays valid after a caller gave up waiting for it.
inline std::shared_ptr<PageCall> call_page_function(WebKitWebView* view, const std::string& function) {
  auto call = std::make_shared<PageCall>();
  auto* holder = new std::shared_ptr<PageCall>(call);
  webkit_web_view_call_async_javascript_function(
      view, function.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* held = static_cast<std::shared_ptr<PageCall>*>(data);
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          char* text = jsc_value_to_string(value);
          (*held)->text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          (*held)->error = error != nullptr ? error->message : "failed";
          g_clear_error(&error);
        }
        (*held)->done = true;
        delete held;
      },
      holder);
  return call;
}

}  // namespace tessaline::testing
