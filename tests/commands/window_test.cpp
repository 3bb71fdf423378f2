// Detached windows and the window background, through the command table with recorded windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_desktop.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

namespace tessaline::commands {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using Json = nlohmann::json;

// Fixture that sends commands by name through the harness and then checks two sides: the answer
// the page would get, and what the fake window host recorded. GoogleTest builds a new fixture for
// each test, so windows, events and injected failures don't carry over between tests, though they
// do add up between the rows of one test.
class WindowCommandsTest : public ::testing::Test {
 protected:
  WindowCommandsTest() {
    // Registered under the WindowHost interface, but the pointer is kept as the fake's type, so a
    // test can inject failures and read records on the same object the commands use.
    windows_ = ipc_.manage_as<services::desktop::WindowHost>(std::make_shared<testing::FakeWindowHost>());
  }

  // Starts from the four fields a tab is sent with here and lets `extra` override or add keys. A
  // `{}` in a row table makes a null Json, for which update() would throw, hence the is_object()
  // check.
  static Json tab(Json extra = Json::object()) {
    Json value{{"id", "t1"}, {"title", "Q"}, {"content", ""}, {"type", "query"}};
    if (extra.is_object()) value.update(extra);
    return value;
  }
  // The default label is the same on each call, so a second create() in one test collides with a
  // window that still exists. Pass a label of its own when several windows are needed.
  testing::Answer create(Json tab_value, std::string label = "detached-tab-t1-1") {
    return ipc_.call("create_detached_window", {{"label", label},
                                                {"title", "📋 Q"},
                                                {"x", 10},
                                                {"y", 20.5},
                                                {"width", 1000},
                                                {"height", 700},
                                                {"tab", std::move(tab_value)}});
  }

  testing::IpcHarness ipc_;
  std::shared_ptr<testing::FakeWindowHost> windows_;
};

// The tab travels as percent-encoded JSON in the query of the window address. For the content "中
// a+b" that gives %E4%B8%AD, %20, a, %2B, b: the blank must not become a plus, and a real plus
// must be escaped, or a form-style decoder would read it as a blank.
TEST_F(WindowCommandsTest, DetachedWindowAddressCarriesTheWholeTab) {
  struct Row {
    const char* name;
    Json extra;
    std::string expected;  //!< a part of the address
  };
  // The first row spells out the address up to the closing %7D, which fixes both key order and the
  // nulls. The sent Json sorts its keys by name, so the expected order has to come from the
  // command. Elsewhere a trailing %2C marks the end of a value: 12.0%2C can't match 12.05.
  const Row rows[] = {
      {"absent keys are null, in order",
       {},
       "/?detached_tab=%7B%22id%22%3A%22t1%22%2C%22title%22%3A%22Q%22%2C%22content%22%3A%22%22%2C%22type%22%3A%22query%"
       "22%2C%22connectionId%22%3Anull%2C%22database%22%3Anull%2C%22tableName%22%3Anull%2C%22modified%22%3Anull%2C%"
       "22queryResult%22%3Anull%2C%22queryResults%22%3Anull%2C%22executedQueries%22%3Anull%2C%22executionTime%22%"
       "3Anull%2C%22windowLabel%22%3Anull%7D"},
      {"non-ASCII, blank and plus", {{"content", "中 a+b"}}, "%22content%22%3A%22%E4%B8%AD%20a%2Bb%22"},
      {"integral time keeps .0", {{"executionTime", 12}}, "%22executionTime%22%3A12.0%2C"},
      {"fractional time", {{"executionTime", 1.5}}, "%22executionTime%22%3A1.5%2C"},
      {"false stays false", {{"modified", false}}, "%22modified%22%3Afalse%2C"},
      {"unreserved characters stay", {{"title", "a-b.c_d~e"}}, "%22title%22%3A%22a-b.c_d~e%22"},
  };
  int serial = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Windows of earlier rows stay open and the host refuses a label in use, so each row gets its
    // own: detached-tab-t1-1, then -2, and so on.
    auto label = "detached-tab-t1-" + std::to_string(++serial);
    auto answer = create(tab(row.extra), label);
    ASSERT_TRUE(answer.resolved) << answer.text;
    // The answer is JSON text, so the label is compared with its quotes.
    EXPECT_EQ(answer.text, Json(label).dump());
    auto built = windows_->built().back();
    EXPECT_THAT(built.url, ::testing::HasSubstr(row.expected));
    // The substring check above would match at any position; this one pins the path and the first
    // key to the start.
    EXPECT_TRUE(built.url.starts_with("/?detached_tab=%7B%22id%22"));
    EXPECT_EQ(built.title, "📋 Q");
    EXPECT_EQ(built.x, 10);
    EXPECT_EQ(built.y, 20.5);
    EXPECT_EQ(built.width, 1000);
    EXPECT_EQ(built.height, 700);
  }
}

// The rows share one host, so windows_after is a running total that includes "main". Bad arguments
// and a refused build leave it at 1; a window that was built but could not be shown stays, which
// makes 2. That row has to be last, because its window keeps the default label occupied.
TEST_F(WindowCommandsTest, CreateFailures) {
  struct Row {
    const char* name;
    Json tab;
    std::string build_failure, show_failure;
    std::string expected;
    std::size_t windows_after;
  };
  const Row rows[] = {
      {"missing type",
       {{"id", "t1"}, {"title", "Q"}, {"content", ""}},
       "",
       "",
       "invalid args `tab` for command `create_detached_window`: missing field `type`",
       1},
      {"missing id and type names id",
       {{"title", "Q"}, {"content", ""}},
       "",
       "",
       "invalid args `tab` for command `create_detached_window`: missing field `id`",
       1},
      {"shell refuses", tab(), "label in use", "", "创建窗口失败: label in use", 1},
      {"show fails, window stays", tab(), "", "no display", "显示窗口失败: no display", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both failures are set on each pass, so that one row's failure can't leak into the next.
    windows_->build_failure = row.build_failure;
    windows_->show_failure = row.show_failure;
    auto answer = create(row.tab);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.expected);
    EXPECT_EQ(windows_->window_labels().size(), row.windows_after);
  }
  // With the show failure gone, the label left behind by the last row is what makes this create
  // fail.
  windows_->show_failure.clear();
  auto again = create(tab());
  EXPECT_EQ(again.text, "创建窗口失败: a window labelled detached-tab-t1-1 exists already");
  // The failure crosses as a record: the command's key over the window host's own failure.
  auto record = Json::parse(again.record);
  EXPECT_EQ(record["key"], "window_create_failed") << again.record;
  EXPECT_EQ(record["causes"].size(), 1u) << again.record;
}

// A reattach sends the tab to "main" and then closes the window named by its windowLabel, provided
// that the label is a detached one. A label that can't be closed doesn't fail the command, since
// the tab has been delivered by then.
TEST_F(WindowCommandsTest, ReattachSendsTheTabToMainAndClosesOnlyDetachedWindows) {
  testing::LogCapture log("Tessaline::commands=trace");
  ASSERT_TRUE(create(tab()).resolved);
  auto answer = ipc_.call("reattach_tab", {{"tab", tab({{"windowLabel", "detached-tab-t1-1"}, {"modified", true}})}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(answer.text, "null");
  auto events = ipc_.fake_shell().emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].label, "main");
  EXPECT_EQ(events[0].event, "reattach-tab");
  EXPECT_EQ(events[0].payload["type"], "detached-tab");
  EXPECT_EQ(events[0].payload["tab"]["modified"], true);
  EXPECT_EQ(events[0].payload["tab"]["windowLabel"], "detached-tab-t1-1");
  // queryResult was not sent; the event still has the key, because the tab is passed on as a full
  // record.
  EXPECT_TRUE(events[0].payload["tab"].contains("queryResult"));
  // The close may happen after the answer has arrived, so it is waited for.
  ASSERT_TRUE(testing::wait_until([&] { return !windows_->closed().empty(); }));
  EXPECT_THAT(windows_->closed(), ElementsAre("detached-tab-t1-1"));
  EXPECT_THAT(windows_->window_labels(), ElementsAre("main"));

  // "main" and other windows are never closed by a reattach; a gone window only logs.
  for (const char* label : {"main", "settings"})
    EXPECT_TRUE(ipc_.call("reattach_tab", {{"tab", tab({{"windowLabel", label}})}}).resolved);
  EXPECT_TRUE(ipc_.call("reattach_tab", {{"tab", tab()}}).resolved);
  EXPECT_TRUE(ipc_.call("reattach_tab", {{"tab", tab({{"windowLabel", "detached-tab-gone"}})}}).resolved);
  // Checking that nothing more was closed means little until the last request has been worked off,
  // and its log line shows that.
  ASSERT_TRUE(
      testing::wait_until([&] { return log.text().find("❌ 找不到独立窗口: detached-tab-gone") != std::string::npos; }));
  EXPECT_THAT(windows_->closed(), ElementsAre("detached-tab-t1-1"));
  EXPECT_THAT(windows_->window_labels(), ElementsAre("main"));
  EXPECT_THAT(log.records(), Contains("WARN Tessaline::commands::window: 拒绝关闭非独立窗口: main"));

  windows_->remove("main");
  auto orphan = ipc_.call("reattach_tab", {{"tab", tab()}});
  EXPECT_EQ(orphan.text, "找不到主窗口");
  // One event from the first reattach, two from the loop, one without a label and one for the gone
  // window make 5; the orphan adds none.
  EXPECT_EQ(ipc_.fake_shell().emitted().size(), 5u) << "nothing sent without a main window";
}

TEST_F(WindowCommandsTest, CloseAndListWindows) {
  ASSERT_TRUE(create(tab()).resolved);
  EXPECT_EQ(ipc_.call("get_all_windows").text, R"(["main","detached-tab-t1-1"])");
  struct Row {
    const char* label;
    bool resolved;
    std::string text;
  };
  // The label is checked before the window is looked up: "other" doesn't exist but is refused as
  // not detached, while "detached-tab-nope" passes that check and fails in the lookup.
  const Row rows[] = {
      {"main", false, "只能关闭独立窗口: main"},
      {"other", false, "只能关闭独立窗口: other"},
      {"detached-tab-nope", false, "找不到窗口: detached-tab-nope"},
      {"detached-tab-t1-1", true, "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto answer = ipc_.call("close_detached_window", {{"label", row.label}});
    EXPECT_EQ(answer.resolved, row.resolved);
    EXPECT_EQ(answer.text, row.text);
  }
  EXPECT_THAT(windows_->closed(), ElementsAre("detached-tab-t1-1"));
  EXPECT_EQ(ipc_.call("get_all_windows").text, R"(["main"])");
}

TEST_F(WindowCommandsTest, WindowBackgroundChecksThemeAndMainWindow) {
  struct Row {
    Json args;
    bool resolved;
    std::string text;
  };
  // Theme names are matched case-sensitively, and a missing key gets a different message from an
  // unknown value.
  const Row rows[] = {
      {{{"theme", "light"}}, true, "null"},
      {{{"theme", "dark"}}, true, "null"},
      {{{"theme", "Light"}},
       false,
       "invalid args `theme` for command `set_window_background`: unknown variant `Light`, expected `light` or `dark`"},
      {{{"theme", "system"}},
       false,
       "invalid args `theme` for command `set_window_background`: unknown variant `system`, expected `light` or "
       "`dark`"},
      {Json::object(), false,
       "invalid args `theme` for command `set_window_background`: command set_window_background missing required key "
       "theme"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.dump());
    auto answer = ipc_.call("set_window_background", row.args);
    EXPECT_EQ(answer.resolved, row.resolved);
    EXPECT_EQ(answer.text, row.text);
  }
  // The theme sent next is valid, so the error comes from the absent window and not from the
  // argument check.
  windows_->remove("main");
  EXPECT_EQ(ipc_.call("set_window_background", {{"theme", "dark"}}).text, "Failed to get main window");
  EXPECT_EQ(ipc_.call("toggle_devtools").text, "找不到主窗口");
}

}  // namespace
}  // namespace tessaline::commands
