#pragma once
// The program's page in a real GTK window (the window shell, the scheme, the real dispatcher and
// command table), for the window checks and the start-up benchmark. Needs a display.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/first_screen.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "app_context/app_context.hpp"
#include "ipc/state_registry.hpp"
#include "services/port_manager.hpp"
#include "app/main_window.hpp"
#include "shell/desktop_hosts.hpp"
#include "shell/gtk_main_window.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/menu_bar.hpp"
#include "shell/plugins.hpp"
#include "shell/shell.hpp"
#include "shell/window_shell.hpp"
#include "window/window_test_support.hpp"
#include "utils/error.hpp"

namespace tessaline::testing {

//! How much longer than their nominal time the waits may take: TESSALINE_TEST_TIME_SCALE (the test
//! command sets it from the machine's load), else 2, so that a loaded machine slows a test down
//! instead of failing it.
inline double time_scale() {
  static const double scale = [] {
    const char* text = std::getenv("TESSALINE_TEST_TIME_SCALE");
    double value = text != nullptr ? std::strtod(text, nullptr) : 2.0;
    return value >= 1.0 ? value : 1.0;
  }();
  return scale;
}

inline std::chrono::milliseconds scaled(std::chrono::milliseconds timeout) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(timeout.count()) * time_scale()));
}

class PageWindow {
 public:
  //! Prepares the display once per process; false without one. `as_installed` leaves the web
  //! view's drawing to the program's own settings, as a user's display gets it.
  static bool init_display(bool as_installed = false) {
    static const bool ready = init_window_display(as_installed);
    return ready;
  }

  explicit PageWindow(const app_context::EmbeddedAssets& assets)
      : runtime_(4, 2), events_(runtime_, nullptr), context_(app_context::build_app_context(assets)) {
    char pattern[] = "/tmp/tessaline-window-XXXXXX";
    root_ = mkdtemp(pattern);
    shell::AppDirs dirs{root_ / "config", root_ / "data", root_ / "cache", root_ / "cache", root_ / "data/logs"};
    for (const auto& dir : {dirs.config, dirs.data, dirs.cache, dirs.log}) std::filesystem::create_directories(dir);
    dispatcher_ = std::make_unique<app::Dispatcher>(app::command_table(), ipc::CommandEnv{state_, events_}, runtime_);
    plugins_ = std::make_unique<shell::Plugins>(platform_, dirs);
    shell::WindowShell::Options options;
    options.storage_dir = root_ / "webview";
    options.cache_dir = root_ / "webview-cache";
    options.run_blocking = [this](std::function<void()> task) { runtime_.spawn_blocking(std::move(task)); };
    options.first_screen = [this] { return app::first_screen_from(state_); };
    windows_ = std::make_shared<shell::WindowShell>(context_, *dispatcher_, *plugins_, std::move(options));
    platform_.set_window_lookup([this](std::string_view label) { return windows_->native_window(label); });
    events_.add_event_target(windows_);
  }

  ~PageWindow() {
    // Set-up bound the process-wide port manager to this window's shell, which goes now.
    services::PortManager::instance().init(nullptr);
    windows_.reset();
    pump_main_until([] { return false; }, std::chrono::milliseconds(50));
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  //! Called with the main window's web view after the window is made and before its page loads
  //! (a benchmark sets the view's drawing policy here).
  std::function<void(WebKitWebView*)> before_load;

  //! Called as `open_with_setup` passes each of its steps (a benchmark notes the time of each).
  std::function<void(const char* step)> on_step;

  //! Opens the main window and loads its page; false when the window cannot be made.
  bool open() {
    if (!windows_->create_window(context_.main_window)) return false;
    if (before_load) before_load(view());
    windows_->load_page("main");
    return true;
  }

  //! As the program starts: the main window and its page's load, then the whole set-up with its
  //! state objects (the XDG folders point into this window's temporary folder).
  bool open_with_setup() {
    for (const auto& [variable, folder] :
         {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "home/.config"},
          std::pair{"XDG_DATA_HOME", "home/.local/share"}, std::pair{"XDG_CACHE_HOME", "home/.cache"}}) {
      std::filesystem::create_directories(root_ / folder);
      setenv(variable, (root_ / folder).c_str(), 1);
    }
    if (!windows_->create_window(context_.main_window)) return false;
    step("window created");
    // As the program does: the load goes out before set-up, whose end the page's calls wait for.
    if (before_load) before_load(view());
    windows_->load_page("main");
    step("page load asked for");
    state_.manage<services::menu::MenuHost>(std::make_shared<shell::GtkMenuHost>(windows_));
    state_.manage<services::desktop::WindowHost>(std::make_shared<shell::GtkWindowHost>(windows_));
    main_window_ = shell::gtk_main_window_ops(windows_->native_window("main"));
    app::SetupServices services;
    services.main_window = main_window_.get();
    auto app_dir = [this](const char* folder) -> utils::Result<std::filesystem::path> { return root_ / folder; };
    app::setup_app(state_, events_,
                   app::SetupDirs{.config_dir = app_dir("home/.config/tessaline"),
                                  .logs_dir = app_dir("home/.local/share/tessaline/logs"),
                                  .local_data_dir = app_dir("home/.cache/tessaline")},
                   services);
    step("set-up done");
    return true;
  }

  //! As a user finds it at the first start: set up, the explorer shown, the guide that opens by
  //! itself at the first start closed.
  bool open_workbench() {
    if (!open_with_setup()) return false;
    if (!wait_for("document.querySelector('[data-testid=\"database-explorer\"]') !== null", std::chrono::seconds(30)))
      return false;
    if (wait_for("document.querySelector('[data-testid=\"user-guide-start\"]') !== null", std::chrono::seconds(5))) {
      run_js("document.querySelector('[data-testid=\"user-guide-start\"]').click(); return true;");
      return wait_for("document.querySelector('[data-testid=\"user-guide\"]') === null");
    }
    return true;
  }

  //! The temporary folder that holds this window's files.
  const std::filesystem::path& root() const { return root_; }

  WebKitWebView* view(std::string_view label = "main") { return WEBKIT_WEB_VIEW(windows_->web_view(label)); }

  //! The window's native parts: its toplevel and its menu bar (null before set-up built one).
  GtkWidget* native_window(std::string_view label = "main") {
    return static_cast<GtkWidget*>(windows_->native_window(label));
  }
  GtkWidget* menu_bar(std::string_view label = "main") { return static_cast<GtkWidget*>(windows_->menu_bar(label)); }

  //! The labels of the open windows.
  std::vector<std::string> labels() const { return windows_->labels(); }

  //! Runs `body` (statements of an async function returning a JSON-able value) in the page.
  nlohmann::json run_js(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return run_js_in("main", body, timeout);
  }

  //! The same in the page of the window `label`.
  nlohmann::json run_js_in(std::string_view label, const std::string& body,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (windows_->web_view(label) == nullptr) return nlohmann::json{{"scriptError", "no such window"}};
    auto call = call_page_function(view(label), "return JSON.stringify(await (async () => {" + body + "})() ?? null);");
    if (!pump_main_until([&] { return call->done; }, timeout)) return nlohmann::json{{"scriptError", "timeout"}};
    if (call->error) return nlohmann::json{{"scriptError", *call->error}};
    return nlohmann::json::parse(call->text, nullptr, false);
  }

  //! Polls `condition` (a JavaScript expression) until it is true; false at the deadline.
  bool wait_for(const std::string& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return wait_for_in("main", condition, timeout);
  }

  //! The same in the page of the window `label`.
  //! The time is scaled by `time_scale()`; at the deadline the page's text is printed.
  bool wait_for_in(std::string_view label, const std::string& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    timeout = scaled(timeout);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto answer = run_js_in(label, "try { return !!(" + condition + "); } catch { return false; }", timeout);
      if (answer == true) return true;
      pump_main_until([] { return false; }, std::chrono::milliseconds(10));
    }
    auto shown = run_js_in(label, "return (document.body?.innerText ?? '').slice(0, 600);", std::chrono::seconds(5));
    std::fprintf(stderr, "wait in '%.*s' timed out after %lld ms: %s\nthe page showed: %s\n",
                 static_cast<int>(label.size()), label.data(), static_cast<long long>(timeout.count()),
                 condition.c_str(), shown.is_string() ? shown.get<std::string>().c_str() : shown.dump().c_str());
    return false;
  }

  //! Waits until two frames have been drawn after now.
  void wait_for_paint() {
    run_js("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));");
  }

  //! Saves what the view of the window `label` shows as a PNG file.
  bool snapshot(const std::filesystem::path& path, std::string_view label = "main") {
    struct Outcome {
      bool done = false;
      cairo_surface_t* surface = nullptr;
    } outcome;
    webkit_web_view_get_snapshot(
        view(label), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* outcome = static_cast<Outcome*>(data);
          outcome->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          outcome->done = true;
        },
        &outcome);
    if (!pump_main_until([&] { return outcome.done; }, std::chrono::seconds(10)) || outcome.surface == nullptr)
      return false;
    std::filesystem::create_directories(path.parent_path());
    bool saved = cairo_surface_write_to_png(outcome.surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(outcome.surface);
    return saved;
  }

 private:
  void step(const char* name) {
    if (on_step) on_step(name);
  }

  std::filesystem::path root_;
  app::TaskRuntime runtime_;
  shell::Shell events_;
  ipc::StateRegistry state_;
  app_context::AppContext context_;
  shell::GtkPlatform platform_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
  std::unique_ptr<shell::Plugins> plugins_;
  std::shared_ptr<shell::WindowShell> windows_;
  std::unique_ptr<app::MainWindowOps> main_window_;
};

}  // namespace tessaline::testing
