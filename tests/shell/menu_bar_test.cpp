// The real menu bar of the main window on a real display (ctest runs these under xvfb-run, which
// picks the WindowShell* tests): its widgets against the menu they were built from, and a click
// that reaches the page as "menu-action".
#include "shell/menu_bar.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "app/dispatcher.hpp"
#include "app/menu_events.hpp"
#include "app/runtime.hpp"
#include "app_context/app_context.hpp"
#include "plugin_test_support.hpp"
#include "services/settings/app_settings.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/plugins.hpp"
#include "shell/window_shell.hpp"
#include "support/test_support.hpp"
#include "window/window_test_support.hpp"
#include "window_shell_fixture.hpp"

namespace tessaline::shell {
namespace {

using namespace std::chrono_literals;
using services::menu::MenuItem;
using services::menu::MenuItemKind;
using services::menu::NativeMenu;
using Json = nlohmann::json;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  return testing::pump_main_until(done, timeout);
}

// The returned list belongs to the caller and is freed here, but the widgets still belong to the
// container. The pointers are good only as long as the container keeps its children, so fetch them
// again after a menu is replaced.
std::vector<GtkWidget*> children(GtkWidget* container) {
  std::vector<GtkWidget*> found;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* entry = list; entry != nullptr; entry = entry->next) found.push_back(GTK_WIDGET(entry->data));
  g_list_free(list);
  return found;
}

//! The texts of the labels inside a widget, joined by tabs, as the item shows them.
std::string shown_text(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (!GTK_IS_CONTAINER(widget)) return {};
  std::string text;
  // A submenu is attached to its item rather than contained in it, so the walk stays within the
  // item's own line. A child without text adds no tab: an icon beside "Open" still gives just
  // "Open".
  for (auto* child : children(widget)) {
    auto part = shown_text(child);
    if (part.empty()) continue;
    if (!text.empty()) text += "\t";
    text += part;
  }
  return text;
}

//! One line per widget, depth first; the same form as `model_lines` gives for the menu.
void widget_lines(GtkWidget* shell, std::vector<std::string>& lines) {
  for (auto* item : children(shell)) {
    // A separator is a GTK menu item too, so it is sorted out before the general case, which would
    // give it an empty line.
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      lines.push_back("-");
      continue;
    }
    std::string line = shown_text(item);
    // The tick comes before the disabled mark, in the same order as in `model_lines`; a ticked,
    // greyed item "Dark" reads "Dark [x] (disabled)" on both sides.
    if (GTK_IS_CHECK_MENU_ITEM(item))
      line += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? " [x]" : " [ ]";
    if (!gtk_widget_get_sensitive(item)) line += " (disabled)";
    lines.push_back(line);
    if (auto* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      widget_lines(submenu, lines);
      // The closing mark makes nesting visible: without it, an item moved from the end of a
      // submenu to the level above would give the same lines.
      lines.push_back("<");
    }
  }
}

// Builds the expected lines from the menu's data. The label is taken unchanged, so a tab inside it
// has to match the tab that `shown_text` puts between two labels. Any change to the marks here
// must be made in `widget_lines` as well.
void model_lines(const std::vector<MenuItem>& items, std::vector<std::string>& lines) {
  for (const auto& item : items) {
    if (item.kind == MenuItemKind::Separator) {
      lines.push_back("-");
      continue;
    }
    std::string line = item.label;
    if (item.kind == MenuItemKind::Check) line += item.checked ? " [x]" : " [ ]";
    if (!item.enabled) line += " (disabled)";
    lines.push_back(line);
    if (item.kind == MenuItemKind::Submenu) {
      model_lines(item.items, lines);
      // Written for an empty submenu too, so the widget side must attach a submenu even when it
      // has no items.
      lines.push_back("<");
    }
  }
}

// Searches depth first and returns the first match, looking at an item before its submenu.
// Matching the start of the text lets callers leave out whatever follows the label, such as a
// shortcut after the tab; null means nothing matched.
GtkWidget* find_item(GtkWidget* shell, std::string_view text) {
  for (auto* item : children(shell)) {
    if (shown_text(item).starts_with(text)) return item;
    if (auto* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
      if (auto* found = find_item(submenu, text)) return found;
  }
  return nullptr;
}

services::settings::AppSettings settings_for_menu() {
  // The locale is pinned while the defaults are built, so the machine's language cannot change the
  // menu under test.
  tessaline::testing::ScopedEnv locale("LC_ALL", "C");
  auto settings = services::settings::default_app_settings();
  // A fixed theme makes it known which theme item is ticked; the menu bar test looks for it.
  settings.general.theme = "dark";
  return settings;
}

class WindowShellMenuTest : public testing::WindowShellFixture<> {
 protected:
  void SetUp() override {
    if (!display_ready_) GTEST_SKIP() << "needs a display; ctest runs these under xvfb-run";
    // The menu needs no commands: a click reaches the page as an event.
    static const ipc::CommandTable no_commands{};
    // The shell receives the table's address, so the table is static and outlives the shell of
    // each test.
    make_window_shell(&no_commands);
    ASSERT_TRUE(windows_->create_window(context_.main_window).has_value());
    host_ = std::make_unique<GtkMenuHost>(windows_);
    // This is the link between widget and page: the host reports the clicked item's id, and
    // `on_menu_event` passes it on through the event hub that the page listens to.
    host_->set_menu_event_handler([this](std::string_view id, const std::vector<std::string>& labels) {
      app::on_menu_event(*events_, id, labels);
    });
  }

  // The host was built on `windows_`, so it is released before the base fixture's own teardown.
  void TearDown() override {
    host_.reset();
    WindowShellFixture::TearDown();
  }

  void load_main() {
    ASSERT_TRUE(testing::pump_until_loaded(
        view(), [&] { windows_->load_page("main"); }, 20s));
  }

  // The body becomes an async function, so it may use both `return` and `await`, and its result
  // travels as JSON text: "return 2;" comes back as the number 2. Text that does not parse is
  // returned as a JSON string, so a failed comparison prints it.
  Json run_js(std::string_view body) {
    auto call = testing::call_page_function(
        view(), "return JSON.stringify(await (async () => {" + std::string(body) + "})());");
    EXPECT_TRUE(pump_until([&] { return call->done; }));
    auto value = Json::parse(call->text, nullptr, false);
    return value.is_discarded() ? Json(call->text) : value;
  }

  //! Installs the menu from another thread, as the menu commands do, while the loop runs.
  void install_from_a_command_thread(const NativeMenu& menu) {
    bool installed = false;
    std::thread command([&] {
      EXPECT_TRUE(host_->set_app_menu(menu).has_value());
      installed = true;
    });
    EXPECT_TRUE(pump_until([&] { return installed; }));
    command.join();
  }

  std::unique_ptr<GtkMenuHost> host_;
};

TEST_F(WindowShellMenuTest, MenuBarShowsTheMenuItWasBuiltFrom) {
  EXPECT_EQ(windows_->menu_bar("main"), nullptr);
  for (auto language : {"en-US", "zh-CN"}) {
    SCOPED_TRACE(language);
    auto menu = services::menu::build_native_menu(language, settings_for_menu());
    install_from_a_command_thread(menu);
    auto* bar = static_cast<GtkWidget*>(windows_->menu_bar("main"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(GTK_IS_MENU_BAR(bar));
    // A GTK window holds a single child, so the bar and the web view have to share the container
    // inside it.
    EXPECT_EQ(gtk_widget_get_parent(bar), gtk_bin_get_child(GTK_BIN(windows_->native_window("main"))));

    std::vector<std::string> shown, expected;
    widget_lines(bar, shown);
    // The top level has its own type in the model, so its label and closing mark are added here,
    // in the form `widget_lines` gives for the bar's items.
    for (const auto& submenu : menu.submenus) {
      expected.push_back(submenu.label);
      model_lines(submenu.items, expected);
      expected.push_back("<");
    }
    EXPECT_EQ(shown, expected);
    // The comparison above would still hold if an entry were missing from menu and widgets alike;
    // the count would not.
    EXPECT_EQ(children(bar).size(), 7u);
  }
  // The second menu replaced the first: one bar above the view.
  auto content = children(static_cast<GtkWidget*>(gtk_bin_get_child(GTK_BIN(windows_->native_window("main")))));
  ASSERT_EQ(content.size(), 2u);
  EXPECT_TRUE(GTK_IS_MENU_BAR(content[0]));
  EXPECT_TRUE(WEBKIT_IS_WEB_VIEW(content[1]));
  // The loop ended with zh-CN, so the item is looked up by its Chinese label.
  auto* dark = find_item(static_cast<GtkWidget*>(windows_->menu_bar("main")), "深色模式");
  ASSERT_NE(dark, nullptr);
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(dark)));
  EXPECT_FALSE(gtk_widget_get_sensitive(dark));
}

TEST_F(WindowShellMenuTest, ClickedItemReachesThePageAsMenuAction) {
  load_main();
  // Puts a recorder in place of the page's dispatch function. It has to follow the load, because a
  // new page starts with fresh globals. The final `return true` gives `run_js` a value that can be
  // written as JSON.
  run_js(
      "window.__TESSALINE_IPC__.dispatch = (name, payload) => "
      "{ window.received = window.received || []; window.received.push([name, payload]); }; return true;");
  install_from_a_command_thread(services::menu::build_native_menu("en-US", settings_for_menu()));
  auto* bar = static_cast<GtkWidget*>(windows_->menu_bar("main"));
  for (auto text : {"Data Source Manager", "New Query"}) {
    auto* item = find_item(bar, text);
    ASSERT_NE(item, nullptr) << text;
    // Activating the item emits the signal a real click would, without needing a pointer or an
    // open menu.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
  }
  // Events reach the page asynchronously, so the count is polled until both are there. The
  // fallback to an empty list covers the time before the first event.
  ASSERT_TRUE(pump_until([&] { return run_js("return (window.received ?? []).length;") == 2; }));
  EXPECT_EQ(run_js("return window.received;"),
            Json::parse(R"([["menu-action", "navigate:/connections"], ["menu-action", "new_query"]])"));
}

}  // namespace
}  // namespace tessaline::shell
