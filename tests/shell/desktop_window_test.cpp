// Detached windows and the message box in real GTK windows (ctest runs these under xvfb-run): the
// window commands through the program's command table, answered on the loop's thread.
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "app/runtime.hpp"
#include "app_context/app_context.hpp"
#include "plugin_test_support.hpp"
#include "shell/desktop_hosts.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/plugins.hpp"
#include "shell/window_shell.hpp"
#include "window/window_test_support.hpp"
#include "window_shell_fixture.hpp"

namespace tessaline::shell {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Runs the window commands against live GTK windows and WebKit pages: a test submits a command,
// then runs the main loop until the answer, page or window it waits for is there. Blocking the
// thread would stop the very work being waited for, so waits go through pump_until, which tells
// whether `done` came true before the timeout. DesktopWindowTest sets up the window and dialog
// hosts and a loaded main page, and its helpers call commands and run scripts in pages. ScreenFit
// checks the placement arithmetic alone, on plain boxes.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  return testing::pump_main_until(done, timeout);
}

class DesktopWindowTest : public testing::WindowShellFixture<> {
 protected:
  void SetUp() override {
    if (!display_ready_) GTEST_SKIP() << "needs a display; ctest runs these under xvfb-run";
    make_window_shell(nullptr);
    // The window and dialog commands act through these two hosts, so both are in place before the
    // first call().
    ipc_->manage_as<services::desktop::WindowHost>(std::make_shared<GtkWindowHost>(windows_));
    ipc_->manage_as<services::desktop::DialogHost>(std::make_shared<GtkDialogHost>());
    ASSERT_TRUE(windows_->create_window(context_.main_window).has_value());
    load("main");
  }

  void load(std::string_view label) {
    // Starts a load only when the view is idle and has no address yet; a page already loading or
    // loaded is just waited for.
    if (auto* web_view = view(label);
        web_view != nullptr && !webkit_web_view_is_loading(web_view) && webkit_web_view_get_uri(web_view) == nullptr)
      windows_->load_page(label);
    // The view is looked up anew each round, as it may not exist yet. A view that has not begun is
    // also "not loading", hence the test of its address. A failed ASSERT leaves only load(), not
    // the test that called it.
    ASSERT_TRUE(pump_until([&] {
      auto* web_view = view(label);
      return web_view != nullptr && webkit_web_view_get_uri(web_view) != nullptr &&
             !webkit_web_view_is_loading(web_view);
    })) << "page of "
        << label << " did not load";
  }

  //! Calls a command as a page does and runs the loop until it is answered.
  testing::Answer call(const std::string& command, Json args = Json::object()) {
    auto recorder = ipc_->submit(command, std::move(args));
    EXPECT_TRUE(pump_until([&] { return recorder->answer().has_value(); })) << command << " gave no answer";
    // After a timeout there is no answer to dereference; an empty one lets the test go on to fail
    // its own checks.
    return recorder->answer().value_or(testing::Answer{});
  }

  Json run_js(std::string_view label, const std::string& body) {
    // The body becomes an async function, so it may use await and must `return` its result:
    // "return 1;" comes back as the text "1" and is parsed to the number 1.
    auto call =
        testing::call_page_function(view(label), "return JSON.stringify(await (async () => {" + body + "})());");
    EXPECT_TRUE(pump_until([&] { return call->done; }));
    // Parsing without exceptions: text that is not JSON, such as an error message, is returned as
    // a string and shows up in the failed comparison.
    auto value = Json::parse(call->text, nullptr, false);
    return value.is_discarded() ? Json(call->text) : value;
  }

  Json create_args(const std::string& label) {
    return {{"label", label},
            {"title", "📋 Q"},
            {"x", 40},
            {"y", 30},
            {"width", 640},
            {"height", 480},
            {"tab", {{"id", "t1"}, {"title", "Q"}, {"content", "SELECT 1"}, {"type", "query"}}}};
  }
};

TEST_F(DesktopWindowTest, DetachedWindowOpensWithItsAddressAndCanBeClosed) {
  const std::string label = "detached-tab-t1-1718000000000";
  auto created = call("create_detached_window", create_args(label));
  ASSERT_TRUE(created.resolved) << created.text;
  // Answers are JSON text, so the label is compared with its quotes.
  EXPECT_EQ(created.text, Json(label).dump());
  auto* window = GTK_WINDOW(windows_->native_window(label));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  EXPECT_STREQ(gtk_window_get_title(window), "📋 Q");
  load(label);
  // The tab travels in the address as percent-encoded JSON, here beginning {"id":"t1","title":"Q".
  // Json sorts its keys and would put content first, so this also pins the command's own field
  // order.
  EXPECT_TRUE(std::string_view(webkit_web_view_get_uri(view(label)))
                  .starts_with("tessaline://localhost/?detached_tab=%7B%22id%22%3A%22t1%22%2C%22title%22%3A%22Q%22"))
      << webkit_web_view_get_uri(view(label));
  // The detached page is a page of ours and may call like the main one.
  EXPECT_EQ(run_js(label, "return window.__TESSALINE_IPC__.label;"), label);

  auto listed = Json::parse(call("get_all_windows").text);
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_NE(std::find(listed.begin(), listed.end(), label), listed.end());
  // The label is the window's identity, so a second window under it is refused.
  EXPECT_EQ(call("create_detached_window", create_args(label)).text,
            "创建窗口失败: a window labelled " + label + " exists already");

  EXPECT_EQ(call("close_detached_window", {{"label", "main"}}).text, "只能关闭独立窗口: main");
  EXPECT_NE(windows_->native_window("main"), nullptr);
  EXPECT_EQ(call("close_detached_window", {{"label", label}}).text, "null");
  EXPECT_EQ(windows_->native_window(label), nullptr);
  EXPECT_EQ(call("get_all_windows").text, R"(["main"])");
}

TEST_F(DesktopWindowTest, DetachedWindowDroppedNearTheEdgeLiesWhollyOnTheScreen) {
  const std::string label = "detached-tab-t1-1718000000001";
  auto args = create_args(label);
  // Asks for a right edge at 1700 + 1000 = 2700 and a bottom edge at 900 + 700 = 1600. On a 1920
  // by 1040 work area the window has to move to 920, 340.
  args["x"] = 1700;
  args["y"] = 900;
  args["width"] = 1000;
  args["height"] = 700;
  auto created = call("create_detached_window", args);
  ASSERT_TRUE(created.resolved) << created.text;
  auto* window = GTK_WINDOW(windows_->native_window(label));
  ASSERT_NE(window, nullptr);
  // A condition that is never true just runs the loop for 300 ms, so that the window's position
  // and size can settle before they are read.
  pump_until([] { return false; }, 300ms);
  GdkRectangle area;
  // The bounds are taken from the monitor at the requested point, so the test does not depend on
  // one screen size.
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_point(gdk_display_get_default(), 1700, 900), &area);
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  EXPECT_GE(x, area.x);
  EXPECT_GE(y, area.y);
  EXPECT_LE(x + width, area.x + area.width);
  EXPECT_LE(y + height, area.y + area.height);
  // Moved, but not shrunk.
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 700);
  EXPECT_EQ(call("close_detached_window", {{"label", label}}).text, "null");
}

TEST_F(DesktopWindowTest, ReattachDeliversTheTabToMainAndClosesTheDetachedWindow) {
  const std::string label = "detached-tab-t1-2";
  ASSERT_TRUE(call("create_detached_window", create_args(label)).resolved);
  load(label);
  // Replaces the page's event entry point with one that records into window.received. It lives in
  // the page, so it can go in only after load(). The `return true` gives run_js a value to parse.
  const std::string install =
      "window.__TESSALINE_IPC__.dispatch = (name, payload) => "
      "{ window.received = window.received || []; window.received.push([name, payload]); }; return true;";
  run_js("main", install);
  run_js(label, install);

  auto tab = create_args(label)["tab"];
  // Tells reattach_tab which window to close once the tab is handed over.
  tab["windowLabel"] = label;
  tab["modified"] = true;
  auto started = std::chrono::steady_clock::now();
  auto answer = call("reattach_tab", {{"tab", tab}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  ASSERT_TRUE(pump_until([&] { return run_js("main", "return (window.received ?? []).length;") == 1; }));
  auto received = run_js("main", "return window.received[0];");
  EXPECT_EQ(received[0], "reattach-tab");
  EXPECT_EQ(received[1]["type"], "detached-tab");
  EXPECT_EQ(received[1]["tab"]["content"], "SELECT 1");
  EXPECT_EQ(received[1]["tab"]["modified"], true);
  EXPECT_EQ(received[1]["tab"]["windowLabel"], label);
  // Asked before the wait for the closing below, since run_js needs the window's page to be there
  // still.
  EXPECT_EQ(run_js(label, "return (window.received ?? []).length;"), 0) << "only main takes the tab back";
  ASSERT_TRUE(pump_until([&] { return windows_->native_window(label) == nullptr; }));
  // The clock started before the call, so this checks that the window stays for at least 300 ms
  // instead of closing at once.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_NE(windows_->native_window("main"), nullptr);

  // Naming "main" sends the tab but closes nothing.
  tab["windowLabel"] = "main";
  EXPECT_TRUE(call("reattach_tab", {{"tab", tab}}).resolved);
  // Longer than the 300 ms above, so that a close that should not happen would have shown by now.
  pump_until([] { return false; }, 500ms);
  EXPECT_NE(windows_->native_window("main"), nullptr);
}

//! The message box GTK shows now, or null.
GtkWidget* open_message_box() {
  // The list is ours to free, the widgets in it are not. Hidden dialogs are passed over.
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next)
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found = GTK_WIDGET(item->data);
  g_list_free(toplevels);
  return found;
}

std::vector<GtkWidget*> buttons_of(GtkWidget* dialog) {
  std::vector<GtkWidget*> buttons;
  // The pointers returned belong to the dialog and are good only while it exists.
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
  for (GList* item = children; item != nullptr; item = item->next) buttons.push_back(GTK_WIDGET(item->data));
  g_list_free(children);
  return buttons;
}

TEST_F(DesktopWindowTest, MessageBoxShowsTheGivenButtonsAndAnswersThePressedOne) {
  enum class Press { Button, Default, Close };
  struct Row {
    const char* name;
    Press press;
    std::size_t button;
    std::string answer;
  };
  // The answer is the zero-based index of the button as JSON text. With three buttons and default
  // 1, Enter gives "1" and closing the box gives "2", the last one. `button` counts only for
  // Press::Button.
  const Row rows[] = {
      {"third button", Press::Button, 2, "2"},
      {"enter takes the default", Press::Default, 0, "1"},
      {"closed answers the last", Press::Close, 0, "2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Submitted without call(), which would wait for an answer that cannot come before a button is
    // pressed below.
    auto recorder = ipc_->submit(
        "show_message_dialog",
        {{"title", "确认"}, {"message", "删除吗?"}, {"buttons", {"删除", "取消", "稍后"}}, {"defaultButton", 1}});
    GtkWidget* dialog = nullptr;
    // The condition also stores the box it finds, for the checks that follow.
    ASSERT_TRUE(pump_until([&] { return (dialog = open_message_box()) != nullptr; })) << "no message box";
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "确认");
    GtkMessageType type{};
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_WARNING);
    auto buttons = buttons_of(dialog);
    ASSERT_EQ(buttons.size(), 3u);
    std::vector<std::string> captions;
    for (auto* button : buttons) captions.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
    EXPECT_EQ(captions, (std::vector<std::string>{"删除", "取消", "稍后"}));
    switch (row.press) {
      case Press::Button:
        gtk_button_clicked(GTK_BUTTON(buttons[row.button]));
        break;
      case Press::Default:
        gtk_window_activate_default(GTK_WINDOW(dialog));
        break;
      case Press::Close:
        gtk_window_close(GTK_WINDOW(dialog));
        break;
    }
    ASSERT_TRUE(pump_until([&] { return recorder->answer().has_value(); }));
    EXPECT_EQ(recorder->answer()->text, row.answer);
    // The old box must be gone before the next row, or open_message_box() could find it in place
    // of the new one.
    EXPECT_TRUE(pump_until([&] { return open_message_box() == nullptr; }));
  }
}

TEST(ScreenFit, AWindowIsMovedAndShrunkOnlyAsFarAsItMustBe) {
  // Boxes are x, y, width, height. The second monitor begins at x 1920, so its right edge is at
  // 3200.
  const ScreenBox screen{0, 0, 1920, 1040};
  const ScreenBox right{1920, 0, 1280, 1024};
  struct Case {
    const char* name;
    ScreenBox window;
    ScreenBox area;
    ScreenBox fitted;
  };
  // A window past an edge is pushed back by its own size: 1920 - 1000 = 920 and 1040 - 700 = 340
  // on the first screen, 3200 - 1000 = 2200 and 1024 - 700 = 324 on the second. Only one larger
  // than the area loses size, and it then starts at the area's corner.
  const Case cases[] = {
      {"inside stays", {100, 100, 1000, 700}, screen, {100, 100, 1000, 700}},
      {"past the right and bottom edges", {1700, 900, 1000, 700}, screen, {920, 340, 1000, 700}},
      {"left of and above the screen", {-300, -50, 800, 600}, screen, {0, 0, 800, 600}},
      {"larger than the screen", {10, 10, 2500, 1500}, screen, {0, 0, 1920, 1040}},
      {"on the second monitor", {3000, 900, 1000, 700}, right, {2200, 324, 1000, 700}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fit_into(row.window, row.area), row.fitted);
  }
}

}  // namespace
}  // namespace tessaline::shell
