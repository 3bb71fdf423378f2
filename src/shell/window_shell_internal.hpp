#pragma once
// The window shell's parts, shared by its sources only: the windows' records (window_shell.cpp)
// and the scheme that serves them the page and answers their calls (window_scheme.cpp).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/invoke_key.hpp"
#include "shell/window_shell.hpp"

namespace tessaline::ipc {
class BodyPipe;
}

namespace tessaline::shell {

inline std::string page_prefix() { return std::string(PAGE_ORIGIN) + "/"; }

namespace scheme {

class DeferredAnswer;

//! A raw body arriving in pieces, one request each.
struct PiecedBody {
  std::shared_ptr<ipc::BodyPipe> pipe;
  std::shared_ptr<DeferredAnswer> answer;
  std::uint64_t next = 0;
  //! Pieces received, for the stall check.
  std::uint64_t pieces = 0;
};

}  // namespace scheme

struct WindowRecord {
  std::string label;
  std::string url;
  GtkWidget* window = nullptr;
  GtkWidget* content = nullptr;  // a vertical box: the menu bar, if any, then the view
  GtkWidget* menu_bar = nullptr;
  WebKitWebView* view = nullptr;
};

struct WindowShell::Impl : std::enable_shared_from_this<WindowShell::Impl> {
  Impl(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins& plugins, Options options)
      : context(context), dispatcher(dispatcher), plugins(plugins), options(std::move(options)) {
    if (this->options.invoke_key.empty()) this->options.invoke_key = new_invoke_key();
  }

  const app_context::AppContext& context;
  app::Dispatcher& dispatcher;
  Plugins& plugins;
  Options options;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<WindowRecord>> windows;
  bool tearing_down = false;
  //! Raw bodies on their way, by window label and the page's id for them.
  std::map<std::pair<std::string, std::string>, scheme::PiecedBody> bodies;

  //! Signal handlers hold this, so that a late signal after tear-down does nothing.
  struct Handle {
    std::weak_ptr<Impl> impl;
  };
  Handle* new_handle() { return new Handle{weak_from_this()}; }
  static void free_handle(gpointer data, GClosure* = nullptr) { delete static_cast<Handle*>(data); }
  static std::shared_ptr<Impl> from(gpointer data) { return static_cast<Handle*>(data)->impl.lock(); }

  void start();
  WindowRecord* find_view(WebKitWebView* view) const {
    for (const auto& record : windows)
      if (record->view == view) return record.get();
    return nullptr;
  }
  WindowRecord* find_label(std::string_view label) const {
    for (const auto& record : windows)
      if (record->label == label) return record.get();
    return nullptr;
  }

  void on_scheme_request(WebKitURISchemeRequest* request);
  void serve_page(WebKitURISchemeRequest* request, const std::string& path);
  void serve_ipc(WebKitURISchemeRequest* request, const WindowRecord& record, const std::string& command);
  //! Ends the body `id` unless another piece has come within the stall limit.
  void watch_stall(const std::pair<std::string, std::string>& id, std::uint64_t pieces);
  void serve_piece(WebKitURISchemeRequest* request, const WindowRecord& record, const std::string& command,
                   const std::function<std::string_view(const char*)>& header);
  bool on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool on_delete_event(GtkWidget* window);
  void on_window_destroyed(GtkWidget* window);
};

}  // namespace tessaline::shell
