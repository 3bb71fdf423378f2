// The user-experience commands: the preferences, the workspace layout and recent files, the
// keyboard shortcuts, notifications, help texts, usage statistics and the user-action log.
#include "commands/register.hpp"

#include <chrono>
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "ipc/command.hpp"
#include "services/app_statistics.hpp"
#include "services/connections/connection_service.hpp"
#include "services/notifications/notifications.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/settings/default_shortcuts.hpp"
#include "services/settings/preference_update.hpp"
#include "services/settings/workspace_layout.hpp"
#include "utils/logger.hpp"
#include "utils/notices.hpp"

namespace tessaline::commands {

using services::notifications::DesktopNotifier;
using services::notifications::NotificationRequest;
using services::settings::PersistenceStorage;
using services::settings::PreferencesStorage;
using services::settings::UserPreferences;
using services::settings::WorkspaceSettings;
using utils::Json;

namespace {

//! Whole seconds since 1970; 0 (as for a first call) when the clock reads an earlier time.
std::uint64_t seconds_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The sign is tested before the cast because a negative count would wrap: -5 would become
  // 18446744073709551611.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// Rows keep the order of the default shortcut table; the "shortcuts" help topic embeds them.
Json shortcuts_value() {
  // Starting from an explicit array makes an empty table come out as [] and not as null.
  Json rows = Json::array();
  for (const auto& shortcut : services::settings::default_shortcuts()) rows.push_back(utils::to_json_value(shortcut));
  return rows;
}

// The topic is matched exactly, letter case included, so "Query" gets the fallback. Every answer
// has "title" and "content"; the known topics add one more key of their own: "examples", "steps"
// or "shortcuts".
Json help_content(const std::string& topic) {
  // In these braces a list whose elements are all pairs with a string first becomes an object, and
  // other lists become arrays. The outer list is therefore an object, while the two query strings
  // form an array. An outer element that is not such a pair would turn the whole answer into an
  // array.
  if (topic == "query")
    return {{"title", "查询语法"},
            {"content", "InfluxDB 查询语法帮助..."},
            {"examples",
             {"SELECT * FROM measurement",
              "SELECT mean(value) FROM measurement WHERE time > now() - 1h GROUP BY time(5m)"}}};
  if (topic == "connections")
    return {{"title", "连接管理"},
            {"content", "如何管理数据库连接..."},
            {"steps", {"点击新建连接按钮", "填写连接信息", "测试连接", "保存连接"}}};
  if (topic == "shortcuts")
    return {{"title", "键盘快捷键"}, {"content", "这里是键盘快捷键的帮助内容..."}, {"shortcuts", shortcuts_value()}};
  // An unknown topic is answered with an ordinary object, not with a command error, so the page
  // can show it like any other help.
  return {{"title", "帮助"}, {"content", "未找到相关帮助内容"}};
}

}  // namespace

// The handlers capture nothing: each service they use arrives as a named argument. The storages
// and services come as shared pointers held by value, which keeps them alive while the handler
// runs.
void register_user_experience_commands(ipc::CommandTable& table) {
  table.add_async("get_user_preferences", {"preferencesStorage"}, [](std::shared_ptr<PreferencesStorage> storage) {
    return services::settings::get_user_preferences(*storage);
  });
  table.add_async("update_user_preferences", {"preferences", "preferencesStorage", "persistence"},
                  [](UserPreferences preferences, std::shared_ptr<PreferencesStorage> storage,
                     std::shared_ptr<PersistenceStorage> persistence) {
                    // The time is read when the command runs, not at registration, and is handed
                    // down as a plain number of seconds.
                    return services::settings::update_user_preferences(*storage, *persistence, std::move(preferences),
                                                                       seconds_now());
                  });

  table.add_async("get_workspace_layout", {"preferencesStorage"}, [](std::shared_ptr<PreferencesStorage> storage) {
    return services::settings::get_workspace_layout(*storage);
  });
  // Only the preferences storage is passed on here, whereas update_user_preferences also hands
  // over the persistence storage.
  table.add_async("save_workspace_layout", {"workspace", "preferencesStorage"},
                  [](WorkspaceSettings workspace, std::shared_ptr<PreferencesStorage> storage) {
                    return services::settings::save_workspace_layout(*storage, std::move(workspace));
                  });
  table.add_async("add_recent_file", {"filePath", "preferencesStorage"},
                  [](std::string path, std::shared_ptr<PreferencesStorage> storage) {
                    return services::settings::add_recent_file(*storage, std::move(path));
                  });

  table.add_async("get_default_shortcuts", [] {
    TESSALINE_LOG_DEBUG("获取默认键盘快捷键");
    return ipc::CommandValue(services::settings::default_shortcuts());
  });
  // The lambda's parameters follow the name list, but send_notification takes the shell before the
  // desktop notifier; mind the two orders when adding an argument.
  table.add_async("send_notification", {"notification", "preferencesStorage", "desktopNotifier", "app"},
                  [](NotificationRequest request, std::shared_ptr<PreferencesStorage> preferences,
                     std::shared_ptr<DesktopNotifier> desktop, ipc::ShellHandle* shell) {
                    return services::notifications::send_notification(*preferences, *shell, *desktop, request);
                  });

  // Notices of parts that have no page to talk to (a state file set aside at start-up): the page
  // collects the waiting ones once it listens, and later ones reach it as notifications.
  table.add_async("get_pending_notifications", {"app"}, [](ipc::ShellHandle* shell) {
    // Both the waiting notices and the later ones go through this one conversion, so the page sees
    // the same shape either way. The type is fixed to "system_alert", and neither a duration nor
    // actions are set.
    auto as_notification = [](const utils::Notice& notice) {
      return utils::to_json_value(NotificationRequest{.title = notice.title,
                                                      .message = notice.message,
                                                      .notification_type = "system_alert",
                                                      .duration = std::nullopt,
                                                      .actions = std::nullopt});
    };
    // The callback serves notices that arrive after this handler has returned, so it copies
    // as_notification; a reference to that local would dangle. The shell is captured as a bare
    // pointer and must stay valid for as long as the callback can be called.
    auto waiting = utils::collect_notices([shell, as_notification](const utils::Notice& notice) {
      shell->emit("notification", as_notification(notice));
    });
    // With nothing waiting the page gets [], not null.
    Json list = Json::array();
    for (const auto& notice : waiting) list.push_back(as_notification(notice));
    return list;
  });
  table.add_async("get_help_content", {"topic"}, [](std::string topic) {
    TESSALINE_LOG_DEBUG("获取帮助信息: {}", topic);
    return help_content(topic);
  });
  table.add_async(
      "get_app_statistics", {"performanceStats", "connectionService", "userActionLog"},
      [](std::shared_ptr<services::PerformanceStats> stats, std::shared_ptr<services::ConnectionService> connections,
         std::shared_ptr<services::UserActionLog> actions) {
        TESSALINE_LOG_DEBUG("获取应用统计信息");
        // The time is taken once here and passed in, so the statistics are given a single moment
        // to work from.
        auto now = utils::utc_now();
        // The connections are fetched only to be counted; the statistics receive the number, not
        // the list.
        return services::app_statistics(*stats, connections->get_connections().size(), *actions, now);
      });
  table.add_async("record_user_action", {"action", "context", "userActionLog"},
                  [](std::string action, std::optional<Json> context, std::shared_ptr<services::UserActionLog> log) {
                    TESSALINE_LOG_DEBUG("记录用户操作: {}", action);
                    // The context goes into this log line and nowhere else; the action log below
                    // receives the action alone. A context of {"a":1} is printed as Some({"a":1}),
                    // a missing one as None.
                    TESSALINE_LOG_INFO("用户操作: {} {}", action,
                                       context ? fmt::format("Some({})", context->dump()) : std::string("None"));
                    log->record(action);
                  });
}

}  // namespace tessaline::commands
