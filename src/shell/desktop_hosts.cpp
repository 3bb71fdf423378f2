/*
 * Answers the program's desktop requests for windows, file choosers and message boxes, once
 * through GTK and once for browser mode. The GTK methods may be called from other threads: they
 * post a closure to the loop's thread and block on a future until it has a value. Window calls go
 * through `on_loop`; dialogs fill their promise later, from the "response" signal. Window methods
 * lock a weak pointer for each call, so a shell that is gone becomes an error, false or an empty
 * list. The browser dialogs take queued JSON answers, and a save with none queued gets a new
 * download file.
 */
#include "shell/desktop_hosts.hpp"

#include <algorithm>
#include <cmath>
#include <future>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "app_context/app_context.hpp"
#include "shell/browser_files.hpp"
#include "shell/browser_platform.hpp"
#include "shell/main_thread.hpp"
#include "shell/window_shell.hpp"
#include "utils/error.hpp"

namespace tessaline::shell {

namespace {

namespace fs = std::filesystem;
using services::desktop::FileFilterSpec;

//! Runs `task` on the loop's thread and waits for its value.
template <class Task>
auto on_loop(Task task) -> decltype(task()) {
  using Value = decltype(task());
  // A std::promise can only be moved, so it sits behind a shared_ptr, which lets the closure be
  // copied whenever `task` can be.
  auto promise = std::make_shared<std::promise<Value>>();
  auto future = promise->get_future();
  run_on_main_thread([promise, task = std::move(task)]() mutable { promise->set_value(task()); });
  // Blocks until the loop has run `task`, which is why callers may capture `this`: the object is
  // in use for the whole call.
  return future.get();
}

constexpr std::string_view NO_WINDOWS = "窗口已关闭";

// Shared by the GTK and browser hosts, so an unknown label gives the same kind, text and
// "window_missing" key in both.
utils::Error no_window(std::string_view label) {
  return utils::Error::not_found(fmt::format("没有标签为 {} 的窗口", label))
      .with_key("window_missing", {std::string(label)});
}

//! GTK's patterns tell case apart; "*.[jJ][sS][oO][nN]" admits "a.JSON" as the user expects.
std::string case_folded_pattern(std::string_view extension) {
  // Taken as a whole, "*" also admits names without a dot; the loop below would turn it into
  // "*.\*", an extension that is a literal asterisk.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  // Goes byte by byte and folds ASCII letters only; the bytes of a UTF-8 character fail the letter
  // test and are copied unchanged. "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]".
  for (char c : extension) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      // These characters have a meaning in a glob, so a backslash makes them match themselves.
      if (c == '*' || c == '?' || c == '[' || c == ']') pattern += '\\';
      pattern += c;
      continue;
    }
    // ASCII cases differ only in bit 0x20: 'j' is 0x6A and 'J' is 0x4A, so setting the bit gives
    // the lower case and clearing it the upper.
    char lower = static_cast<char>(c | 0x20), upper = static_cast<char>(c & ~0x20);
    pattern += {'[', lower, upper, ']'};
  }
  return pattern;
}

// Adds the filters in request order. With an empty list the chooser gets no filter and shows every
// file.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilterSpec>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(file_filter, case_folded_pattern(extension).c_str());
    // The chooser takes over the new filter's floating reference, so nothing is unreferenced here.
    gtk_file_chooser_add_filter(chooser, file_filter);
  }
}

//! Shows a file chooser and waits, off the loop's thread, for the files it answers.
utils::Result<std::vector<fs::path>> run_chooser(std::function<GtkFileChooserNative*()> make) {
  // The answer comes from a signal handled on the main thread. Waiting there would stop the loop
  // that has to deliver it, so the call fails at once instead.
  if (on_main_thread()) return std::unexpected(utils::Error("对话框不能在主线程上等待"));
  using Answer = std::vector<fs::path>;
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  run_on_main_thread([promise, make = std::move(make)] {
    GtkFileChooserNative* dialog = make();
    // The closure returns as soon as the dialog is shown, so the handler needs its own hold on the
    // promise: a shared_ptr on the heap, passed as `data` and deleted by the destroy function when
    // the signal connection goes away.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
          auto& pending = *static_cast<std::shared_ptr<std::promise<Answer>>*>(data);
          Answer paths;
          // Any other response, such as cancelling or closing, leaves `paths` empty. Callers read
          // an empty list as "nothing chosen", not as an error.
          if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
            // The caller owns both the list and its strings: each name is freed once copied into a
            // path, and the nodes go together afterwards.
            for (GSList* item = files; item != nullptr; item = item->next) {
              paths.emplace_back(static_cast<const char*>(item->data));
              g_free(item->data);
            }
            g_slist_free(files);
          }
          // The value is set before the reference from `make` is dropped, because the dialog's
          // signal connection owns the memory `pending` refers to.
          pending->set_value(std::move(paths));
          g_object_unref(native);
        }),
        new std::shared_ptr<std::promise<Answer>>(promise),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::promise<Answer>>*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return future.get();
}

}  // namespace

// For an area at (0, 0) of 1920 by 1040, an 800 by 600 window at (1800, 900) keeps its size and
// moves to (1120, 440). The area must be at least 1 by 1, since std::clamp needs its lower bound
// not to exceed its upper.
ScreenBox fit_into(ScreenBox window, const ScreenBox& area) {
  // Size comes before position: the limits for x and y are computed from the reduced width and
  // height, so an oversized window ends up at the area's own corner.
  window.width = std::clamp(window.width, 1, std::max(1, area.width));
  window.height = std::clamp(window.height, 1, std::max(1, area.height));
  window.x = std::clamp(window.x, area.x, area.x + area.width - window.width);
  window.y = std::clamp(window.y, area.y, area.y + area.height - window.height);
  return window;
}

// Creates the window hidden and places it; `show_window` makes it visible in a separate call. The
// spec is copied into the closure.
utils::Status GtkWindowHost::build_window(const services::desktop::WindowSpec& spec) {
  return on_loop([this, spec]() -> utils::Status {
    auto windows = windows_.lock();
    if (!windows) return std::unexpected(utils::Error(std::string(NO_WINDOWS)).with_key("windows_closed"));

    // Rounds to the nearest pixel, halves away from zero: 99.5 becomes 100 and -0.5 becomes -1.
    ScreenBox box{static_cast<int>(std::lround(spec.x)), static_cast<int>(std::lround(spec.y)),
                  static_cast<int>(std::lround(spec.width)), static_cast<int>(std::lround(spec.height))};
    // On the monitor where the tab was dropped, wholly visible there.
    if (GdkDisplay* display = gdk_display_get_default()) {
      // The box's top left corner picks the monitor; for a point outside all monitors GDK gives a
      // nearby one. Without a display or monitor the rounded box is used as it is.
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, box.x, box.y)) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        box = fit_into(box, {area.x, area.y, area.width, area.height});
      }
    }
    // The size is the fitted one, not the spec's. No position is set here and centering is off, so
    // the move below decides where the window goes.
    app_context::WindowConfig config{.label = spec.label,
                                     .title = spec.title,
                                     .url = spec.url,
                                     .width = static_cast<double>(box.width),
                                     .height = static_cast<double>(box.height),
                                     .min_width = 0,
                                     .min_height = 0,
                                     .center = false,
                                     .resizable = true,
                                     .fullscreen = false,
                                     .maximized = false,
                                     .visible = false,
                                     .decorations = true,
                                     .background_color = {}};
    if (auto created = windows->create_window(config); !created) return std::unexpected(std::move(created).error());
    // Must follow a successful creation, since the window is addressed by its label.
    windows->move_window(spec.label, box.x, box.y);
    return {};
  });
}

// Fails with "windows_closed" when the shell is gone and with "window_missing" when it has no
// window of that label.
utils::Status GtkWindowHost::show_window(std::string_view label) {
  return on_loop([this, label = std::string(label)]() -> utils::Status {
    auto windows = windows_.lock();
    if (!windows) return std::unexpected(utils::Error(std::string(NO_WINDOWS)).with_key("windows_closed"));

    if (!windows->show_window(label)) return std::unexpected(no_window(label));
    return {};
  });
}

utils::Status GtkWindowHost::close_window(std::string_view label) {
  return on_loop([this, label = std::string(label)]() -> utils::Status {
    auto windows = windows_.lock();
    if (!windows) return std::unexpected(utils::Error(std::string(NO_WINDOWS)).with_key("windows_closed"));

    // Looked up first so that an unknown label is reported as an error; the result of the close
    // itself is not examined.
    if (windows->native_window(label) == nullptr) return std::unexpected(no_window(label));
    windows->close_window(label);
    return {};
  });
}

// A shell that is already gone counts as having no window, so this answers false instead of
// failing.
bool GtkWindowHost::has_window(std::string_view label) {
  return on_loop([this, label = std::string(label)] {
    auto windows = windows_.lock();
    return windows && windows->native_window(label) != nullptr;
  });
}

std::vector<std::string> GtkWindowHost::window_labels() {
  return on_loop([this] {
    auto windows = windows_.lock();
    return windows ? windows->labels() : std::vector<std::string>{};
  });
}

// Cancelling gives a successful, empty list. The factory runs later on the loop's thread, so it
// captures a copy of the request, and the reference to the dialog it returns is released by the
// response handler.
utils::Result<std::vector<fs::path>> GtkDialogHost::open_files(const services::desktop::OpenFileRequest& request) {
  return run_chooser([request] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title ? request.title->c_str() : nullptr,
                                                               nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    // Limits the choice to local files, as the answer is read as file names rather than URIs.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    add_filters(chooser, request.filters);
    return dialog;
  });
}

utils::Result<std::optional<fs::path>> GtkDialogHost::save_file(const services::desktop::SaveFileRequest& request) {
  auto chosen = run_chooser([request] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title ? request.title->c_str() : nullptr,
                                                               nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Makes GTK ask before an existing file is chosen, while the dialog is still open.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.directory) gtk_file_chooser_set_current_folder(chooser, request.directory->c_str());
    if (request.file_name) gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
    add_filters(chooser, request.filters);
    return dialog;
  });
  if (!chosen) return std::unexpected(std::move(chosen).error());
  // An empty list means the dialog was dismissed: a success holding no path, distinct from the
  // error above.
  if (chosen->empty()) return std::optional<fs::path>{};
  return std::optional<fs::path>(chosen->front());
}

// Answers the index of the pressed button, or no value when the box is closed without one. As with
// the choosers, it must be called off the main thread.
utils::Result<std::optional<std::size_t>> GtkDialogHost::show_message(
    const services::desktop::MessageRequest& request) {
  if (on_main_thread()) return std::unexpected(utils::Error("对话框不能在主线程上等待"));
  using Answer = std::optional<std::size_t>;
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  run_on_main_thread([promise, request] {
    // The message is passed through "%s" because GTK treats this argument as a printf format; a
    // text such as "50% done" must not be parsed as one.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, request.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                               GTK_BUTTONS_NONE, "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    if (request.buttons.empty()) {
      // With no buttons requested, a single OK in GTK's own translation gets id 0, so pressing it
      // answers index 0.
      gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", "_OK"), 0);
    } else {
      // Response ids from 0 up are the buttons' indexes; GTK's own ids are negative.
      for (std::size_t index = 0; index < request.buttons.size(); ++index)
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[index].c_str(), static_cast<gint>(index));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(request.default_button));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
          auto& pending = *static_cast<std::shared_ptr<std::promise<Answer>>*>(data);
          // Closing the box from its title bar sends GTK_RESPONSE_DELETE_EVENT, which is -4 and so
          // gives no value; pressing the second button sends 1 and gives 1.
          pending->set_value(response >= 0 ? Answer(static_cast<std::size_t>(response)) : Answer());
          // GTK itself holds a reference to a toplevel window, so it is destroyed rather than
          // merely unreferenced. That also releases the handler's data, hence the value is set
          // first.
          gtk_widget_destroy(GTK_WIDGET(box));
        }),
        new std::shared_ptr<std::promise<Answer>>(promise),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::promise<Answer>>*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_widget_show_all(dialog);
  });
  return future.get();
}

utils::Status BrowserWindowHost::build_window(const services::desktop::WindowSpec&) {
  return std::unexpected(
      utils::Error("浏览器模式下不能打开新窗口", utils::ErrorKind::Unsupported).with_key("browser_no_window"));
}

utils::Status BrowserWindowHost::show_window(std::string_view label) { return std::unexpected(no_window(label)); }

utils::Status BrowserWindowHost::close_window(std::string_view label) { return std::unexpected(no_window(label)); }

utils::Result<std::vector<fs::path>> BrowserDialogHost::open_files(const services::desktop::OpenFileRequest&) {
  // Takes one answer per call; when there is none to give, the platform's error is passed on.
  auto answer = platform_.next_dialog_answer();
  if (!answer) return std::unexpected(std::move(answer).error());
  std::vector<fs::path> paths;
  if (answer->is_string()) paths.emplace_back(answer->get<std::string>());
  // Entries that are not strings are skipped: ["/a", 3, "/b"] gives two paths. Null and other
  // kinds of JSON give an empty list, just as a cancelled chooser does.
  if (answer->is_array())
    for (const auto& item : *answer)
      if (item.is_string()) paths.emplace_back(item.get<std::string>());
  return paths;
}

utils::Result<std::optional<fs::path>> BrowserDialogHost::save_file(const services::desktop::SaveFileRequest& request) {
  // A queued answer decides the outcome alone, with no download created; anything but a string,
  // null included, counts as cancelled.
  if (auto answer = platform_.take_queued_answer()) {
    if (!answer->is_string()) return std::optional<fs::path>{};
    return std::optional<fs::path>(answer->get<std::string>());
  }
  // What a web page does: the file goes to the browser's downloads once it is written.
  TESSALINE_ASSIGN_OR_RETURN(auto slot, files_->new_download(request.file_name.value_or("download")));
  // The caller writes to this path as if the user had chosen it; `download_of` later looks up the
  // token for a path in the same `files_`.
  return std::optional<fs::path>(std::move(slot.first));
}

utils::Result<fs::path> BrowserDialogHost::receive_file(std::string_view name, ipc::BodyPipe& body) {
  return files_->receive(name, body);
}

std::optional<std::string> BrowserDialogHost::download_of(const fs::path& path) const { return files_->token_of(path); }

utils::Result<std::optional<std::size_t>> BrowserDialogHost::show_message(const services::desktop::MessageRequest&) {
  auto answer = platform_.next_dialog_answer();
  if (!answer) return std::unexpected(std::move(answer).error());
  // nlohmann's parser stores non-negative integers as unsigned, so 1 is button 1, while null, -1,
  // 1.5 and "1" all mean the box was closed without a button.
  if (!answer->is_number_unsigned()) return std::optional<std::size_t>{};
  return std::optional<std::size_t>(answer->get<std::size_t>());
}

}  // namespace tessaline::shell
