#include "shell/main_thread.hpp"

#include <atomic>
#include <thread>

#include <glib.h>

namespace tessaline::shell {

namespace {

std::atomic<std::thread::id> main_thread_id{};

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void run_on_main_thread(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  // Default priority, so answers are not held back behind redraws and idle work.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tessaline::shell
