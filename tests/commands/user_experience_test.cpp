// The user-experience commands through the dispatcher: the workspace layout and recent files, the
// default shortcuts, help texts, usage statistics, the user-action log and notifications.
#include "services/notifications/notifications.hpp"

#include <future>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/app_statistics.hpp"
#include "services/connections/connection_service.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/settings/user_preferences.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"
#include "utils/encryption.hpp"
#include "utils/error.hpp"

namespace tessaline::commands {
namespace {

using services::notifications::DesktopNotifier;
using services::settings::PreferencesStorage;
using services::settings::UserPreferences;
using tessaline::testing::LogCapture;
using tessaline::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using utils::Json;

//! Records what would have been shown, and can be told to fail.
class RecordingNotifier final : public DesktopNotifier {
 public:
  // The call is recorded before the failure is considered, so a notification that fails still
  // appears in shown.
  utils::Status show(const std::string& title, const std::string& body) override {
    shown.emplace_back(title, body);
    if (failure) return std::unexpected(utils::Error(*failure));
    return {};
  }
  std::vector<std::pair<std::string, std::string>> shown;
  // While this is empty, show() succeeds; otherwise its text becomes the error that show()
  // returns.
  std::optional<std::string> failure;
};

class UserExperienceTest : public ::testing::Test {
 protected:
  // The harness and the fixture share both objects: a test changes the preferences or the notifier
  // directly, and the next command works with the changed state. The notifier is registered as the
  // DesktopNotifier interface but kept with its concrete type.
  UserExperienceTest() {
    preferences_ = ipc_.manage(std::make_shared<PreferencesStorage>(services::settings::default_user_preferences()));
    notifier_ = ipc_.manage_as<DesktopNotifier>(std::make_shared<RecordingNotifier>());
  }

  // Used where a command is expected to succeed; tests of refusals go through ipc_.call, which
  // gives them resolved and the error text.
  Json value(const std::string& command, Json args = Json::object()) { return ipc_.value(command, std::move(args)); }
  // Read through the command and not from the storage, so the tests see the list as the page would
  // get it.
  std::vector<std::string> recent_files() {
    return value("get_workspace_layout")["recent_files"].get<std::vector<std::string>>();
  }
  // The guard must be gone before the next command runs, since the commands lock the same record.
  // It is released when this function returns, which is why the change is wrapped here and not
  // written out in the tests.
  void set_notifications(services::settings::NotificationSettings settings) {
    auto record = preferences_->record.lock();
    (*record)->notifications = settings;
  }
  // The shell double gathers events of every kind over the whole test, so callers compare counts
  // before and after a call, or look at the first or last entry.
  std::vector<testing::FakeShell::Emitted> notification_events() {
    std::vector<testing::FakeShell::Emitted> found;
    for (auto& event : ipc_.fake_shell().emitted())
      if (event.event == "notification") found.push_back(event);
    return found;
  }

  testing::IpcHarness ipc_;
  std::shared_ptr<PreferencesStorage> preferences_;
  std::shared_ptr<RecordingNotifier> notifier_;
};

TEST_F(UserExperienceTest, RecentFilesKeepTwentyDistinctEntriesNewestFirst) {
  auto layout = value("get_workspace_layout");
  std::vector<std::string> long_list;
  // f0 to f24 and a second f3 make 26 entries, more than the limit and with a duplicate. Saving a
  // layout must keep such a list exactly as given; it is add_recent_file that removes duplicates
  // and cuts.
  for (int index = 0; index < 25; ++index) long_list.push_back("f" + std::to_string(index));
  long_list.push_back("f3");
  layout["recent_files"] = long_list;
  ASSERT_EQ(value("save_workspace_layout", {{"workspace", layout}}), nullptr);
  EXPECT_EQ(value("get_workspace_layout"), layout);

  // The re-added path appears once, at the head; the longer list is cut to 20.
  ASSERT_EQ(value("add_recent_file", {{"filePath", "f3"}}), nullptr);
  // Both old copies of f3 go and one is put in front: f3, f0, f1, f2, f4 and so on up to f24, 25
  // entries in all. Cut to 20, the list ends with f19 at index 19.
  auto files = recent_files();
  ASSERT_EQ(files.size(), 20u);
  EXPECT_EQ(files[0], "f3");
  EXPECT_EQ(std::count(files.begin(), files.end(), "f3"), 1);
  EXPECT_EQ(files[19], "f19");

  // Paths are compared byte for byte: case and separators make other entries; the empty text counts.
  for (const auto* path : {"/tmp/A.sql", "/tmp/a.sql", "\\tmp\\a.sql", ""})
    ASSERT_EQ(value("add_recent_file", {{"filePath", path}}), nullptr);
  files = recent_files();
  // Each added path goes to the head, so the four appear in reverse order of adding and f3 moves
  // to the fifth place.
  EXPECT_THAT(std::vector<std::string>(files.begin(), files.begin() + 5),
              ElementsAre("", "\\tmp\\a.sql", "/tmp/a.sql", "/tmp/A.sql", "f3"));
  // The four additions push f16 to f19 off the end, so the length stays at the limit.
  EXPECT_EQ(files.size(), 20u);

  // The change is the store's, seen by the preference reader.
  EXPECT_EQ(value("get_user_preferences")["workspace"]["recent_files"][0], "");

  // With just one member given, several others may be missing; the expected text stops before the
  // field name, so the test does not depend on which one is reported.
  auto refused = ipc_.call("save_workspace_layout", {{"workspace", {{"layout", "compact"}}}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_THAT(refused.text, ::testing::StartsWith("invalid args `workspace` for command `save_workspace_layout`: "
                                                  "missing field `"));
}

TEST_F(UserExperienceTest, LayoutCommandsFailOnABrokenPreferencesLock) {
  try {
    // The exception destroys the guard while the stack unwinds, and that marks the lock as broken:
    // later attempts to lock fail. A guard released in the normal way, as in set_notifications,
    // leaves the lock usable.
    auto held = preferences_->record.lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  // The arguments are all valid, so a refusal can come only from the lock and not from reading the
  // request. send_notification belongs here because it consults the notification settings.
  const std::pair<const char*, Json> calls[] = {
      {"get_workspace_layout", Json::object()},
      {"save_workspace_layout", {{"workspace", utils::to_json_value(UserPreferences{}.workspace)}}},
      {"add_recent_file", {{"filePath", "x"}}},
      {"send_notification", {{"notification", {{"title", "t"}, {"message", "m"}, {"notification_type", "x"}}}}},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    auto answer = ipc_.call(command, args);
    EXPECT_FALSE(answer.resolved);
    // The page gets the same storage error from all four commands, whether they read or change the
    // preferences.
    EXPECT_EQ(answer.text, "存储访问失败");
  }
}

TEST_F(UserExperienceTest, DefaultShortcutsAndHelpTopics) {
  auto answer = ipc_.call("get_default_shortcuts");
  ASSERT_TRUE(answer.resolved);
  // Compared as text because the order of the members matters here, and parsing into a value may
  // lose it.
  EXPECT_THAT(answer.text, ::testing::StartsWith(R"([{"id":"new_connection","name":"新建连接",)"
                                                 R"("description":"创建新的数据库连接","keys":["Ctrl","N"],)"
                                                 R"("category":"连接","enabled":true},)"));
  auto shortcuts = Json::parse(answer.text);
  ASSERT_EQ(shortcuts.size(), 10u);
  EXPECT_EQ(shortcuts[5]["keys"], Json::array({"Ctrl", ","}));
  // Counts the shortcuts that consist of one key alone; the row at index 8, F5, must be the only
  // one.
  int single_key_rows = 0;
  for (const auto& row : shortcuts) single_key_rows += row["keys"].size() == 1 ? 1 : 0;
  EXPECT_EQ(single_key_rows, 1);
  EXPECT_EQ(shortcuts[8]["keys"], Json::array({"F5"}));

  struct Row {
    const char* topic;
    const char* title;
    // The member a known topic has besides the two common ones; null marks a topic that falls back
    // to the general help.
    const char* extra_key;
  };
  // Topics are matched exactly. A capital letter, a missing plural "s" or an empty text leads to
  // the general help and not to an error.
  for (const auto& row : {Row{"query", "查询语法", "examples"}, Row{"connections", "连接管理", "steps"},
                          Row{"shortcuts", "键盘快捷键", "shortcuts"}, Row{"Query", "帮助", nullptr},
                          Row{"shortcut", "帮助", nullptr}, Row{"", "帮助", nullptr}}) {
    SCOPED_TRACE(row.topic);
    auto help = value("get_help_content", {{"topic", row.topic}});
    EXPECT_EQ(help["title"], row.title);
    // A known topic has three members, title and the extra one among them; the general help has
    // two.
    EXPECT_EQ(help.size(), row.extra_key != nullptr ? 3u : 2u);
    if (row.extra_key != nullptr) EXPECT_TRUE(help.contains(row.extra_key));
  }
  // The same ten rows, each object with its keys in byte order.
  auto help_text = ipc_.call("get_help_content", {{"topic", "shortcuts"}}).text;
  // The same shortcut starts with "category" here, while get_default_shortcuts starts it with
  // "id".
  EXPECT_THAT(help_text, HasSubstr(R"({"category":"连接","description":"创建新的数据库连接","enabled":true,)"
                                   R"("id":"new_connection","keys":["Ctrl","N"],"name":"新建连接"})"));
  EXPECT_EQ(Json::parse(help_text)["shortcuts"].size(), 10u);
}

TEST_F(UserExperienceTest, StatisticsAreCountedOrLeftOut) {
  TempDir dir;
  auto cipher = std::make_shared<const utils::EncryptionService>(
      utils::EncryptionService::create(utils::secret_key_from_text(utils::DEFAULT_SECRET_KEY).value()).value());
  // The statistics draw on three stores: the connections, the query figures and the log of user
  // actions. The fixture does not provide them, so this test registers its own, with the
  // connection file in a temporary directory.
  auto connections = ipc_.manage(services::ConnectionService::create_at(dir.path() / "connections.json", cipher));
  auto stats = ipc_.manage(std::make_shared<services::PerformanceStats>());
  ipc_.manage(std::make_shared<services::UserActionLog>());

  // Nothing run yet: no performance figures at all, rather than made-up ones.
  auto empty = value("get_app_statistics");
  EXPECT_EQ(empty["performance"], Json::object());
  EXPECT_EQ(empty["usage"]["totalQueries"], 0);
  EXPECT_EQ(empty["usage"]["totalConnections"], 0);
  EXPECT_EQ(empty["features"]["mostUsedFeatures"], Json::array());
  // The time of last use is given even before anything has run, written with a UTC offset.
  EXPECT_THAT(empty["usage"]["lastUsed"].get<std::string>(), ::testing::EndsWith("+00:00"));
  for (const char* made_up : {"totalSessions", "averageSessionDuration"})
    EXPECT_FALSE(empty["usage"].contains(made_up)) << made_up;

  // Nothing in this test has written a connection file before, and loading must still succeed.
  ASSERT_TRUE(connections->load_from_file());
  utils::ConnectionConfig config;
  config.id = "c1";
  config.name = "local";
  config.host = "127.0.0.1";
  config.port = 8086;
  config.timeout = 5;
  ASSERT_TRUE(connections->create_connection(config));
  for (auto [ms, ok] :
       {std::pair{100.0, true}, std::pair{200.0, true}, std::pair{300.0, true}, std::pair{400.0, false}}) {
    // Start and end belong together through the key "c1/db"; the end brings the duration in
    // milliseconds and whether the query succeeded.
    stats->record_query_start("c1/db", "c1", "db");
    stats->record_query_end("c1/db", ms, ok);
  }
  for (const auto* action : {"query", "query", "query", "export", "chart", "settings", "connect"})
    ASSERT_EQ(value("record_user_action", {{"action", action}}), nullptr);

  auto counted = value("get_app_statistics");
  EXPECT_EQ(counted["usage"]["totalQueries"], 4);
  EXPECT_EQ(counted["usage"]["totalConnections"], 1);
  // The failed query counts towards the average too: (100 + 200 + 300 + 400) / 4 = 250. Three
  // successes out of four give 75 percent, and the one failure 25.
  EXPECT_EQ(counted["performance"], (Json{{"averageQueryTime", 250}, {"successRate", 75.0}, {"errorRate", 25.0}}));
  auto features = counted["features"]["mostUsedFeatures"];
  // Seven actions with five different names were recorded, but the list stops at the four most
  // used.
  ASSERT_EQ(features.size(), 4u);
  // Usage is the share of all recorded actions in percent, rounded to one decimal: 3 of 7 is
  // 42.857, shown as 42.9.
  EXPECT_EQ(features[0], (Json{{"name", "query"}, {"usage", 42.9}}));
  // The other four names are tied at 1 of 7, or 14.3 percent. Only the share is checked, so the
  // test does not depend on how ties are ordered or which of them is left out.
  EXPECT_EQ(features[1]["usage"], 14.3);
}

TEST_F(UserExperienceTest, UserActionsAreLoggedWithTheirContext) {
  LogCapture log("debug");
  ASSERT_TRUE(log.ok());
  ipc_.manage(std::make_shared<services::UserActionLog>());
  // A null context is accepted and logged as None; an object is logged as Some with its compact
  // JSON.
  ASSERT_EQ(value("record_user_action", {{"action", "open"}, {"context", nullptr}}), nullptr);
  ASSERT_EQ(value("record_user_action", {{"action", "run"}, {"context", {{"tab", 2}}}}), nullptr);
  // context may be null, but action is required, and the refusal names the missing key.
  auto refused = ipc_.call("record_user_action", Json::object());
  EXPECT_EQ(refused.text,
            "invalid args `action` for command `record_user_action`: command record_user_action "
            "missing required key action");
  // Other records may appear in between, and the order of these two is not checked.
  EXPECT_THAT(log.records(), ::testing::IsSupersetOf({
                                 "INFO Tessaline::commands::user_experience: 用户操作: open None",
                                 R"(INFO Tessaline::commands::user_experience: 用户操作: run Some({"tab":2}))",
                             }));
}

TEST_F(UserExperienceTest, NotificationsGoOutOnlyWhenThePreferencesAllowThem) {
  // The starting point for the rows below. Most rows switch off a single setting, so a changed
  // outcome can be traced to that setting.
  services::settings::NotificationSettings all_on{.enabled = true,
                                                  .query_completion = true,
                                                  .connection_status = true,
                                                  .system_alerts = true,
                                                  .export_completion = true,
                                                  .sound = false,
                                                  .desktop = true,
                                                  .position = "bottomRight"};
  // Works on a copy, so no row's change reaches another row or all_on itself.
  auto with = [&](auto change) {
    auto settings = all_on;
    change(settings);
    return settings;
  };
  struct Row {
    const char* name;
    services::settings::NotificationSettings settings;
    const char* type;
    // event is the message sent to the page, desktop the call to the notifier. In these rows the
    // desktop is never used without the event.
    bool event;
    bool desktop;
  };
  // Each of the four type switches governs one exact spelling, such as "system_alert". A type that
  // matches none of them, the empty one included, passes as long as enabled is on. Turning enabled
  // off stops even "custom", which has no switch of its own, and also the desktop, although
  // desktop is still on.
  const Row rows[] = {
      {"all on", all_on, "query_completion", true, true},
      {"notifications off, desktop on", with([](auto& s) { s.enabled = false; }), "custom", false, false},
      {"system alerts off", with([](auto& s) { s.system_alerts = false; }), "system_alert", false, false},
      {"plural type is not governed", with([](auto& s) { s.system_alerts = false; }), "system_alerts", true, true},
      {"other case is not governed", with([](auto& s) { s.query_completion = false; }), "Query_Completion", true, true},
      {"query completion off", with([](auto& s) { s.query_completion = false; }), "query_completion", false, false},
      {"connection status off", with([](auto& s) { s.connection_status = false; }), "connection_status", false, false},
      {"export completion off", with([](auto& s) { s.export_completion = false; }), "export_completion", false, false},
      {"empty type passes", all_on, "", true, true},
      {"desktop off: event only", with([](auto& s) { s.desktop = false; }), "export_completion", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    set_notifications(row.settings);
    // Events and shown notifications add up over the rows, so each row is judged by the difference
    // it makes.
    auto events_before = notification_events().size();
    auto shown_before = notifier_->shown.size();
    auto answer = ipc_.call("send_notification",
                            {{"notification", {{"title", "T"}, {"message", "M"}, {"notification_type", row.type}}}});
    // A notification held back by the preferences is not an error: the caller gets null, just as
    // for one that was sent.
    EXPECT_TRUE(answer.resolved) << answer.text;
    EXPECT_EQ(answer.text, "null");
    EXPECT_EQ(notification_events().size() - events_before, row.event ? 1u : 0u);
    EXPECT_EQ(notifier_->shown.size() - shown_before, row.desktop ? 1u : 0u);
  }
  // The first entry comes from the "all on" row, the title and message arriving unchanged.
  EXPECT_EQ(notifier_->shown.front(), (std::pair<std::string, std::string>{"T", "M"}));
  // The event carries the whole request, absent members as null.
  EXPECT_EQ(notification_events().front().payload, (Json{{"title", "T"},
                                                         {"message", "M"},
                                                         {"notification_type", "query_completion"},
                                                         {"duration", nullptr},
                                                         {"actions", nullptr}}));
}

TEST_F(UserExperienceTest, NotificationRequestIsReadBeforeThePreferencesAndDesktopFailuresOnlyLog) {
  const std::string prefix = "invalid args `notification` for command `send_notification`: ";
  struct Row {
    const char* name;
    Json request;
    std::string error;
  };
  Json base = {{"title", "T"}, {"message", "M"}, {"notification_type", "x"}};
  // Puts one member into a copy of the valid base request, so each row has a single reason to be
  // refused.
  auto with = [&](const char* key, Json value) {
    auto request = base;
    request[key] = std::move(value);
    return request;
  };
  // A duration has to be a whole number that is not negative, so -1 and 2.5 are both refused, each
  // with its own message. With title and message both missing, title is the one reported. Actions
  // are checked as well: one without its action_type makes the whole request invalid.
  const Row rows[] = {
      {"negative duration", with("duration", -1), prefix + "invalid value: integer `-1`, expected u32"},
      {"fractional duration", with("duration", 2.5), prefix + "invalid type: floating point `2.5`, expected u32"},
      {"no title nor message", Json{{"notification_type", "x"}}, prefix + "missing field `title`"},
      {"action without a type", with("actions", {{{"id", "a"}, {"label", "A"}}}),
       prefix + "missing field `action_type`"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = ipc_.call("send_notification", {{"notification", row.request}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
  }
  // A refused request must not reach the page at all.
  EXPECT_TRUE(notification_events().empty());

  LogCapture log("debug");
  ASSERT_TRUE(log.ok());
  // From here on every call of show() fails. The command must still answer null and send its event
  // to the page, with the failure going to the log alone.
  notifier_->failure = "no notification service on the session bus";
  auto request = with("duration", 3000);
  request["actions"] = {{{"id", "open"}, {"label", "Open"}, {"action_type", "link"}}};
  EXPECT_EQ(ipc_.call("send_notification", {{"notification", request}}).text, "null");
  // The last event belongs to this request, and optional members that were given arrive in it with
  // their values.
  EXPECT_EQ(notification_events().back().payload["actions"][0]["action_type"], "link");
  EXPECT_EQ(notification_events().back().payload["duration"], 3000);
  EXPECT_THAT(log.records(),
              ::testing::Contains("ERROR Tessaline::commands::user_experience: 桌面通知发送失败: no notification "
                                  "service on the session bus"));
}

TEST_F(UserExperienceTest, TheUsageLogStaysBounded) {
  struct Row {
    const char* name;
    std::string action;
    std::string counted;
  };
  // The limit is 128 characters, not bytes. In the last row 127 letters and two Chinese characters
  // make 129 characters, so one is dropped; the kept "中" takes three bytes in UTF-8, which makes
  // the result 130 bytes long.
  const Row rows[] = {
      {"a short name", "open", "open"},
      {"128 characters, kept", std::string(128, 'a'), std::string(128, 'a')},
      {"a longer name, cut", std::string(200, 'b'), std::string(128, 'b')},
      {"cut by characters, never inside one", std::string(127, 'c') + "中文", std::string(127, 'c') + "中"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(services::UserActionLog::counted_name(row.action), row.counted);
  }
  services::UserActionLog log;
  for (int repeat = 0; repeat < 3; ++repeat) log.record("often");
  // 1501 different names in all, more than the log keeps, so names have to be evicted while this
  // loop runs.
  for (int index = 0; index < 1500; ++index) log.record("name-" + std::to_string(index));
  auto counts = log.counts();
  // Equality shows both sides of the rule: the log never outgrows its limit here, and eviction
  // does not remove more names than needed.
  EXPECT_EQ(counts.size(), services::UserActionLog::MAX_ACTIONS);
  EXPECT_EQ(counts.at("often"), 3u) << "the most used name is never the one evicted";
  // The newest name must be kept although it was used just once; otherwise a full log could never
  // take in a new action.
  EXPECT_TRUE(counts.contains("name-1499"));
}

//! A desktop that, while it shows a notification, sees whether a preference change could go on.
class SlowNotifier final : public DesktopNotifier {
 public:
  explicit SlowNotifier(std::shared_ptr<PreferencesStorage> preferences) : preferences_(std::move(preferences)) {}
  utils::Status show(const std::string&, const std::string&) override {
    // The lock is tried from a second thread because show() is called from within the command, and
    // the question is whether the command still holds the lock at that moment.
    auto other = std::async(std::launch::async, [this] { return preferences_->record.lock().has_value(); });
    // get() is reached only once the other thread is done, so it does not wait here. The result is
    // true only if the lock was free and not broken; the five seconds leave room for a slow
    // machine.
    free_meanwhile = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready && other.get();
    return {};
  }
  std::shared_ptr<PreferencesStorage> preferences_;
  // Stays false until show() has run, so the test below also fails if the desktop is never asked.
  bool free_meanwhile = false;
};

TEST(NotificationLockTest, ThePreferencesAreNotLockedWhileTheDesktopShowsANotification) {
  testing::IpcHarness ipc;
  // The test turns the desktop setting on itself, so that the notifier is reached whatever the
  // default is. The guard used for that change is a temporary, released at the end of its
  // statement and thus before the command runs.
  auto preferences = ipc.manage(std::make_shared<PreferencesStorage>(services::settings::default_user_preferences()));
  (*preferences->record.lock())->notifications.desktop = true;
  auto desktop = ipc.manage_as<DesktopNotifier>(std::make_shared<SlowNotifier>(preferences));
  auto answer =
      ipc.call("send_notification", {{"notification", {{"title", "t"}, {"message", "m"}, {"notification_type", "x"}}}});
  EXPECT_TRUE(answer.resolved) << answer.text;
  // An answer that resolves is not enough, since failures of the desktop do not reach the caller;
  // this flag is what shows that the preferences were free during show().
  EXPECT_TRUE(desktop->free_meanwhile);
}

}  // namespace
}  // namespace tessaline::commands
