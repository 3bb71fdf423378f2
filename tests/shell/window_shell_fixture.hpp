#pragma once
// The fixture of the tests that drive the window shell in real windows: one task runtime per suite;
// per test a shell, the IPC harness, the plugins and the window shell over the program's page.
// The tests skip without a display (ctest runs them under xvfb-run).
#include <chrono>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/runtime.hpp"
#include "app_context/app_context.hpp"
#include "plugin_test_support.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/plugins.hpp"
#include "shell/shell.hpp"
#include "shell/window_shell.hpp"
#include "window/window_test_support.hpp"

namespace tessaline::testing {

//! `Platform`: the GTK platform, or a test's variant of it.
template <class Platform = shell::GtkPlatform>
class WindowShellFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!display_present()) return;
    display_ready_ = init_window_display();
    runtime_ = new app::TaskRuntime(4, 2);
  }

  //! Makes the window shell with `options` (its web view folders are set here) over `table` (none:
  //! the program's own commands); no window is open yet.
  void make_window_shell(const ipc::CommandTable* table, shell::WindowShell::Options options = {}) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    events_ = std::make_unique<shell::Shell>(*runtime_, loop_);
    ipc_ =
        std::make_unique<IpcHarness>(IpcHarness::Options{.table = table, .shell = events_.get(), .runtime = runtime_});
    context_ = app_context::build_app_context(app_context::embedded_assets());
    plugins_ = std::make_unique<shell::Plugins>(platform_, temp_.dirs);
    options.storage_dir = temp_.dirs.data / "webview";
    options.cache_dir = temp_.dirs.cache / "webview";
    windows_ = std::make_shared<shell::WindowShell>(context_, ipc_->dispatcher(), *plugins_, std::move(options));
    events_->add_event_target(windows_);
  }

  void TearDown() override {
    if (!display_ready_) return;
    windows_.reset();
    pump_main_until([] { return false; }, std::chrono::milliseconds(50));
    g_main_loop_unref(loop_);
  }

  WebKitWebView* view(std::string_view label = "main") { return WEBKIT_WEB_VIEW(windows_->web_view(label)); }

  static inline bool display_ready_ = false;
  static inline app::TaskRuntime* runtime_ = nullptr;

  TempAppDirs temp_;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<shell::Shell> events_;
  std::unique_ptr<IpcHarness> ipc_;
  app_context::AppContext context_;
  Platform platform_;
  std::unique_ptr<shell::Plugins> plugins_;
  std::shared_ptr<shell::WindowShell> windows_;
};

}  // namespace tessaline::testing
