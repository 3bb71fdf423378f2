/*
 * Runs the program's GTK windows, each holding one WebKitGTK view for a page of the program's own
 * URI scheme. Construction builds a web context shared by the views; create_window then adds a
 * record to the shared windows list, and load_page gives its view an address. GTK signal handlers
 * reach the shared state through handles that are looked up on each call and may yield nothing
 * once the shell is gone. Messages for pages pass through deliver, which moves to the main thread
 * before it touches a view. init_display has to succeed first, because the constructor already
 * uses GTK.
 */
#include "shell/window_shell.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <span>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "app/dispatcher.hpp"
#include "app_context/app_context.hpp"
#include "app_context/app_icon.hpp"
#include "ipc/body_pipe.hpp"
#include "shell/installed_fonts.hpp"
#include "shell/invoke_key.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugins.hpp"
#include "shell/window_shell_internal.hpp"
#include "utils/logger.hpp"

namespace tessaline::shell {

namespace {

//! Decodes one PNG of the application icon resource; null with the reason in `error`.
GdkPixbuf* decode_icon(std::span<const unsigned char> png, GError** error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", error);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* image = nullptr;
  // Closing is part of decoding: it tells the loader that the data is complete, so a truncated
  // image fails here and not in the write.
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), error) && gdk_pixbuf_loader_close(loader, error)) {
    image = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it hands out. The extra reference lets the image outlive the
    // loader and passes to the caller.
    if (image != nullptr) g_object_ref(image);
  } else {
    // The step that failed has already filled `error`, and a GError that is set must not be
    // overwritten, so this close reports nowhere.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return image;
}

//! Every window of the program shows the application icon; the window manager picks the size.
void install_default_window_icon() {
  GList* images = nullptr;
  for (const auto& icon : app_context::application_icon_images()) {
    GError* error = nullptr;
    GdkPixbuf* image = decode_icon(icon.png, &error);
    // One image that fails drops the whole set, and the default icon stays unset. The error can
    // still be null here, when the loader accepted the data but produced no pixbuf.
    if (image == nullptr) {
      TESSALINE_LOG_WARN("failed to load the default window icon from the application icon resource: {}",
                         error != nullptr ? error->message : "no image");
      if (error != nullptr) g_error_free(error);
      g_list_free_full(images, g_object_unref);
      return;
    }
    images = g_list_append(images, image);
  }
  // GTK keeps its own references to the images, so the list and the references taken in
  // decode_icon are released right after.
  gtk_window_set_default_icon_list(images);
  g_list_free_full(images, g_object_unref);
}

//! Pages of our own scheme, and the empty documents that frames start from.
bool own_page(std::string_view uri) {
  // Both prefixes are built on the first call and kept. A blob address carries the origin of the
  // page that made it after "blob:", so the same prefix recognises it. The two about: addresses
  // must match exactly: "about:blank" passes, "about:blankx" does not.
  static const std::string PREFIX = page_prefix();
  static const std::string BLOB_PREFIX = "blob:" + page_prefix();
  return uri.starts_with(PREFIX) || uri.starts_with(BLOB_PREFIX) || uri == "about:blank" || uri == "about:srcdoc";
}

//! A view for a window's page, which opens no windows of its own.
WebKitWebView* new_page_view(WebKitWebContext* web_context, const std::string& invoke_key,
                             const app_context::WindowConfig& config) {
  // The key and the label reach only pages of our own scheme, before any page script runs.
  auto script = fmt::format("window.__TESSALINE_IPC__ = {{ key: {}, label: {} }};", nlohmann::json(invoke_key).dump(),
                            nlohmann::json(config.label).dump());
  // The trailing star lets the pattern match every path below the prefix. The script is also
  // limited to the top frame, so a frame inside a page does not receive the key.
  std::string allowed_pattern = page_prefix() + "*";
  const gchar* allow_list[] = {allowed_pattern.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(content, user_script);
  // The content manager holds its own reference to the script, as the view does to the content
  // manager further down.
  webkit_user_script_unref(user_script);

  // The context and the content manager can be set only while the view is constructed, hence
  // g_object_new with properties. The new view has a floating reference, which the box in
  // create_window takes over.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Accelerated compositing leaves what a closed menu covered grey, and the canvas grid undrawn
  // until the pointer passes over it, on displays without working GL (remote and virtual ones):
  // the page is drawn in software, which keeps up with these pages.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA background;
  // A colour that cannot be parsed is skipped and the view keeps WebKit's default background.
  if (gdk_rgba_parse(&background, config.background_color.c_str()))
    webkit_web_view_set_background_color(view, &background);
  return view;
}

//! A top-level window of the configured title, size and state.
GtkWidget* new_toplevel(const app_context::WindowConfig& config) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<gint>(config.width), static_cast<gint>(config.height));
  GdkGeometry limits{};
  limits.min_width = static_cast<gint>(config.min_width);
  limits.min_height = static_cast<gint>(config.min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  // Both states may be requested before the window is shown; they take effect when it appears. The
  // default size above remains the one to return to.
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  return window;
}

}  // namespace

void WindowShell::Impl::start() {
  // Without an index page the font answer is not begun, and start-up goes on.
  if (auto page = app_context::serve_asset(*context.assets, "/index.html", ""))
    begin_answering_font_families(std::move(page->body));
  install_default_window_icon();
  // A failure to create either directory does not stop start-up, and directories that exist
  // already are no error.
  std::error_code ignored;
  std::filesystem::create_directories(options.storage_dir, ignored);
  std::filesystem::create_directories(options.cache_dir, ignored);
  // Explicit directories: the defaults would be named after the program and sit inside folders
  // that the plugins' scopes and the local servers expose.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.storage_dir.c_str(), "base-cache-directory", options.cache_dir.c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  std::string scheme(PAGE_SCHEME);
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        // The callback cannot capture anything, since WebKit takes a plain function pointer, so
        // the shell is found through the handle passed as data.
        if (auto impl = from(data)) {
          impl->on_scheme_request(request);
        } else {
          // A request has to be finished even when the shell is gone, or the load would stay
          // pending. WebKit copies the error, so it is freed here.
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "shell closed");
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
        }
      },
      new_handle(), [](gpointer data) { free_handle(data); });
  // Secure and CORS-enabled: module scripts, fetch and a secure context (crypto.randomUUID)
  // all need it on a custom scheme.
  auto* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// Returns true when the decision was made here, and false to leave it to WebKit, which then lets
// the navigation proceed. Response decisions are not examined.
bool WindowShell::Impl::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address becomes the empty string, which is not one of our pages, so the navigation
  // is refused.
  std::string_view target = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_page(target)) return false;
  // No view ever leaves our origin or opens another one; links go to the system's browser when
  // the opener admits them (http, https, mailto, tel).
  webkit_policy_decision_ignore(decision);
  // Only a request for a new window or a real click may reach the system's browser. A script that
  // sets the page's location to a foreign address is refused and nothing opens.
  bool link = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
              webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // A page of our own that asks for a new window gets here as well: it is refused and not handed
  // to the browser either.
  if (link && !own_page(target)) plugins.open_link(target);
  return true;
}

// True keeps the window open; false lets GTK go on and destroy it, which leads to
// on_window_destroyed.
bool WindowShell::Impl::on_delete_event(GtkWidget* window) {
  if (tearing_down) return false;
  const WindowRecord* record = nullptr;
  for (const auto& entry : windows)
    if (entry->window == window) record = entry.get();
  // Only the main window's page holds tabs to ask about; a window whose page is not ours (it
  // failed to load) closes at once.
  if (record == nullptr || record->label != "main") return false;
  const char* uri = webkit_web_view_get_uri(record->view);
  if (uri == nullptr || !std::string_view(uri).starts_with(page_prefix())) return false;
  // The page asks about unsaved tabs and closes the program itself (close_app) when it may.
  auto script =
      fmt::format("window.__TESSALINE_IPC__ && window.__TESSALINE_IPC__.dispatch({}, {})",
                  nlohmann::json("window-close-requested").dump(), nlohmann::json{{"label", record->label}}.dump());
  // The JSON dumps double as JavaScript literals, so quotes in a label are escaped. For "main" the
  // call reads dispatch("window-close-requested", {"label":"main"}). The result is not waited for.
  webkit_web_view_evaluate_javascript(record->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return true;
}

void WindowShell::Impl::on_window_destroyed(GtkWidget* window) {
  // A closed window sends no more pieces: its bodies end, and their commands with them.
  for (const auto& record : windows)
    if (record->window == window)
      std::erase_if(bodies, [&](auto& entry) {
        // The first half of a body's key is the window's label, so bodies of other windows stay
        // untouched.
        if (entry.first.first != record->label) return false;
        entry.second.pipe->end("the window was closed");
        return true;
      });
  // The record goes last, because its label was needed to find the bodies above.
  std::erase_if(windows, [&](const auto& record) { return record->window == window; });
  // With two windows open, closing the first leaves one record and nothing is called; closing the
  // second empties the list and calls the callback.
  if (windows.empty() && !tearing_down && options.on_last_window_closed) options.on_last_window_closed();
}

// Returns false without trying GTK when neither display variable has a value; a variable that is
// set but empty counts as missing. Call it on the thread that will run GTK, because that thread is
// marked as the main one here.
bool WindowShell::init_display(int* argc, char*** argv) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
  if (!gtk_init_check(argc, argv)) return false;
  mark_main_thread();
  return true;
}

// Removes the options GTK recognises from the arguments without connecting to a display, so it
// also works where init_display would fail.
void WindowShell::take_toolkit_options(int* argc, char*** argv) { gtk_parse_args(argc, argv); }

// The state sits in a shared_ptr so that work queued by deliver can hold a weak_ptr and notice
// when the shell has gone.
WindowShell::WindowShell(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins& plugins,
                         Options options)
    : impl_(std::make_shared<Impl>(context, dispatcher, plugins, std::move(options))) {
  impl_->start();
}

WindowShell::~WindowShell() {
  // Set before any window is destroyed, so that on_window_destroyed does not report the last
  // window as closed by the user.
  impl_->tearing_down = true;
  // Destroying a window runs on_window_destroyed, which erases from the record list, so the loop
  // walks a separate copy of the pointers.
  std::vector<GtkWidget*> windows;
  for (const auto& record : impl_->windows) windows.push_back(record->window);
  for (auto* window : windows) gtk_widget_destroy(window);
  impl_->windows.clear();
  if (impl_->web_context != nullptr) g_object_unref(impl_->web_context);
}

// The label is the key for all later calls, so a duplicate is refused before any widget exists. No
// page is loaded here; that takes load_page or show_window.
utils::Status WindowShell::create_window(const app_context::WindowConfig& config) {
  if (impl_->find_label(config.label) != nullptr)
    return std::unexpected(utils::Error::invalid_input(fmt::format("a window labelled {} exists already", config.label))
                               .with_key("window_exists", {config.label}));

  auto record = std::make_unique<WindowRecord>();
  record->label = config.label;
  record->url = config.url;

  record->view = new_page_view(impl_->web_context, impl_->options.invoke_key, config);

  g_signal_connect_data(record->view, "decide-policy",
                        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) -> gboolean {
                          auto impl = Impl::from(data);
                          if (!impl) {
                            // With the shell gone nobody can judge the address, so the navigation
                            // is refused and the signal counts as handled.
                            webkit_policy_decision_ignore(decision);
                            return TRUE;
                          }
                          return impl->on_decide_policy(decision, type) ? TRUE : FALSE;
                        }),
                        impl_->new_handle(), Impl::free_handle, static_cast<GConnectFlags>(0));
  // Notification permission counts as granted; every other request keeps WebKit's refusal.
  g_signal_connect(record->view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
                     webkit_permission_request_allow(request);
                     return TRUE;
                   }),
                   nullptr);

  GtkWidget* window = new_toplevel(config);
  record->window = window;
  record->content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end and expanding, the view fills whatever height a menu bar leaves when
  // set_menu_bar packs it from the start.
  gtk_box_pack_end(GTK_BOX(record->content), GTK_WIDGET(record->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), record->content);
  g_signal_connect_data(window, "delete-event",
                        G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                          auto impl = Impl::from(data);
                          // Without a shell the answer is FALSE, so GTK closes the window as
                          // usual.
                          return impl && impl->on_delete_event(widget) ? TRUE : FALSE;
                        }),
                        impl_->new_handle(), Impl::free_handle, static_cast<GConnectFlags>(0));
  g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                          if (auto impl = Impl::from(data)) impl->on_window_destroyed(widget);
                        }),
                        impl_->new_handle(), Impl::free_handle, static_cast<GConnectFlags>(0));
  // The record joins the list before the window is shown, so handlers that run during showing can
  // find it.
  impl_->windows.push_back(std::move(record));
  if (config.visible) gtk_widget_show_all(window);
  return {};
}

void WindowShell::load_page(std::string_view label) {
  auto* record = impl_->find_label(label);
  if (record == nullptr) return;
  // Leading slashes are dropped before joining: "settings.html" and "/settings.html" both become
  // the prefix followed by "settings.html".
  std::string_view url = record->url;
  while (url.starts_with('/')) url.remove_prefix(1);
  webkit_web_view_load_uri(record->view, (page_prefix() + std::string(url)).c_str());
}

// Loads the page on every call, so using it on a window that is already visible starts its page
// afresh.
bool WindowShell::show_window(std::string_view label) {
  auto* record = impl_->find_label(label);
  if (record == nullptr) return false;
  gtk_widget_show_all(record->window);
  load_page(label);
  return true;
}

void WindowShell::move_window(std::string_view label, int x, int y) {
  // Under Wayland a program cannot position its own top-level windows, so the move has an effect
  // only under X11.
  if (auto* record = impl_->find_label(label)) gtk_window_move(GTK_WINDOW(record->window), x, y);
}

void WindowShell::close_window(std::string_view label) {
  // Destroying skips the delete-event signal, so the page is not asked about unsaved tabs. The
  // destroy handler erases the record during this call, and `record` must not be used afterwards.
  if (auto* record = impl_->find_label(label)) gtk_widget_destroy(record->window);
}

// The labels are copies in order of creation, so a caller may close windows while walking the
// result.
std::vector<std::string> WindowShell::labels() const {
  std::vector<std::string> labels;
  for (const auto& record : impl_->windows) labels.push_back(record->label);
  return labels;
}

// The pointer is borrowed and becomes invalid once the window is destroyed. Null means that no
// window has this label.
void* WindowShell::native_window(std::string_view label) const {
  auto* record = impl_->find_label(label);
  return record != nullptr ? record->window : nullptr;
}

void* WindowShell::web_view(std::string_view label) const {
  auto* record = impl_->find_label(label);
  return record != nullptr ? record->view : nullptr;
}

// Takes over `menu_bar` in either outcome: it is placed in the window, or destroyed when the label
// is unknown. Passing null just removes the current bar.
bool WindowShell::set_menu_bar(std::string_view label, void* menu_bar) {
  auto* bar = static_cast<GtkWidget*>(menu_bar);
  auto* record = impl_->find_label(label);
  if (record == nullptr) {
    if (bar != nullptr) {
      // Not placed anywhere, so it is still floating.
      g_object_ref_sink(bar);
      // Sinking turned the floating reference into an owned one, so the bar survives its
      // destruction until the unref below releases it.
      gtk_widget_destroy(bar);
      g_object_unref(bar);
    }
    return false;
  }
  // Destroying the old bar also takes it out of the box and drops its signal connection along with
  // the handle.
  if (record->menu_bar != nullptr) gtk_widget_destroy(record->menu_bar);
  record->menu_bar = bar;
  if (bar != nullptr) {
    gtk_box_pack_start(GTK_BOX(record->content), bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    // A menu that closes hands the keys back to the page and has what it covered drawn again, so
    // the next click and key press reach the page.
    g_signal_connect_data(bar, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
                            auto impl = Impl::from(data);
                            if (!impl) return;
                            for (const auto& entry : impl->windows) {
                              // The window is found by comparing bars, so a bar that has since
                              // been replaced matches no record and moves no focus.
                              if (entry->menu_bar != GTK_WIDGET(shell)) continue;
                              gtk_widget_grab_focus(GTK_WIDGET(entry->view));
                              gtk_widget_queue_draw(entry->window);
                            }
                          }),
                          impl_->new_handle(), Impl::free_handle, static_cast<GConnectFlags>(0));
  }
  return true;
}

void* WindowShell::menu_bar(std::string_view label) const {
  auto* record = impl_->find_label(label);
  // Null stands for an unknown label as well as for a window without a menu bar.
  return record != nullptr ? record->menu_bar : nullptr;
}

const std::string& WindowShell::invoke_key() const { return impl_->options.invoke_key; }

// `payload_json` is pasted into the script as it is and must be valid JSON, while the event name
// is quoted here. The event "tick" with payload {"n":1} becomes dispatch("tick", {"n":1}).
void WindowShell::deliver(std::string_view label, std::string_view event, const std::string& payload_json) {
  auto script = fmt::format("window.__TESSALINE_IPC__ && window.__TESSALINE_IPC__.dispatch({}, {})",
                            nlohmann::json(std::string(event)).dump(), payload_json);
  // The task may run after the caller has returned, so it owns copies of its strings, and the weak
  // pointer turns it into a no-op once the shell is destroyed.
  run_on_main_thread([weak = std::weak_ptr(impl_), label = std::string(label), script = std::move(script)] {
    auto impl = weak.lock();
    if (!impl) return;
    for (const auto& record : impl->windows) {
      // An empty label addresses every window.
      if (!label.empty() && record->label != label) continue;
      // Events hold the program's data; they go to our own pages only.
      const char* uri = webkit_web_view_get_uri(record->view);
      // A view that has no address yet is skipped, and the event is not kept for it.
      if (uri == nullptr || !std::string_view(uri).starts_with(page_prefix())) continue;
      webkit_web_view_evaluate_javascript(record->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  });
}

}  // namespace tessaline::shell
