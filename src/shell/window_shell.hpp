#pragma once
// The desktop shell: GTK windows, each with one WebKit web view, serving the page from the asset
// table through the "tessaline" URI scheme. IPC calls are POST requests to that scheme, answered
// in the response body; events are pushed into every web view. A call must carry the per-start
// invoke key and come from one of these web views while it shows a page of this scheme; the
// calling window's label is taken from the web view itself.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "shell/shell.hpp"

namespace tessaline::app {
class Dispatcher;
}
namespace tessaline::app_context {
struct AppContext;
struct WindowConfig;
}  // namespace tessaline::app_context

namespace tessaline::shell {

class Plugins;

inline constexpr std::string_view PAGE_SCHEME = "tessaline";
inline constexpr std::string_view PAGE_ORIGIN = "tessaline://localhost";

class WindowShell final : public EventTarget {
 public:
  struct Options {
    std::string invoke_key;             //!< empty: a fresh one
    std::filesystem::path storage_dir;  //!< web storage, shared by all windows
    std::filesystem::path cache_dir;    //!< the web view's caches
    std::function<void()> on_last_window_closed;
    //! Where a large call body is parsed, off the loop's thread; unset: on it.
    std::function<void(std::function<void()>)> run_blocking;
    //! What the main window's page draws its first screen's frame from (see fill_first_screen);
    //! unset: no frame.
    std::function<std::string()> first_screen;
  };

  //! Opens the display; false when there is none. The calling thread becomes the loop's thread.
  static bool init_display(int* argc, char*** argv);
  //! Takes the toolkit's own command-line options (--display, --class, ...) out of argv; opens nothing.
  static void take_toolkit_options(int* argc, char*** argv);

  WindowShell(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins& plugins, Options options);
  ~WindowShell() override;
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  //! Creates and shows a window with its web view; its page loads with load_page. Returns an
  //! error text, empty on success.
  utils::Status create_window(const app_context::WindowConfig& config);
  void load_page(std::string_view label);
  //! Shows a window created hidden and loads its page; false when there is no such window.
  bool show_window(std::string_view label);
  //! Moves the window's top-left corner to (x, y) in logical pixels.
  void move_window(std::string_view label, int x, int y);
  void close_window(std::string_view label);
  std::vector<std::string> labels() const;

  //! The GtkWindow* and WebKitWebView* of a label, or null (for dialogs and tests).
  void* native_window(std::string_view label) const;
  void* web_view(std::string_view label) const;
  //! Puts a GtkMenuBar* above the window's web view in place of the one it had (null: none).
  //! False when there is no window with this label; the bar is then destroyed.
  bool set_menu_bar(std::string_view label, void* menu_bar);
  //! The window's GtkMenuBar*, or null.
  void* menu_bar(std::string_view label) const;
  const std::string& invoke_key() const;

  void deliver(std::string_view label, std::string_view event, const std::string& payload_json) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tessaline::shell
