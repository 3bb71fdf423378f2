// Detached tab windows: a tab torn off into a window of its own, and handed back to "main".
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/register.hpp"
#include "ipc/command.hpp"
#include "services/desktop/desktop_host.hpp"
#include "utils/http_client.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::commands {

namespace {

using services::desktop::WindowHost;
using utils::Json;
using Windows = std::shared_ptr<WindowHost>;

constexpr std::string_view DETACHED_PREFIX = "detached-tab-";
// The time between sending a tab back to "main" and closing the window it came from.
constexpr auto CLOSE_DELAY = std::chrono::milliseconds(300);

//! One editor tab on its way to or from a detached window.
struct DetachedTab {
  std::string id;
  std::string title;
  std::string content;
  std::string type;
  std::optional<std::string> connection_id;
  std::optional<std::string> database;
  std::optional<std::string> table_name;
  std::optional<bool> modified;
  // Query results stay raw JSON, so they travel between the windows without this code having to
  // know their shape.
  std::optional<Json> query_result;
  std::optional<std::vector<Json>> query_results;
  std::optional<std::vector<std::string>> executed_queries;
  std::optional<double> execution_time;
  // Names the window to close once the tab has been sent back; without it reattach_tab closes
  // nothing.
  std::optional<std::string> window_label;
};
TESSALINE_RECORD(DetachedTab);

TESSALINE_RECORD(DetachedTab) {
  using R = DetachedTab;
  // Built once, on first use, and shared afterwards. The strings are the page's key names, which
  // differ from the members in places (connection_id is "connectionId"), so renaming one changes
  // what the page must send.
  static const utils::RecordCodec codec{
      "DetachedTab",
      utils::field<&R::id>("id"),
      utils::field<&R::title>("title"),
      utils::field<&R::content>("content"),
      utils::field<&R::type>("type"),
      utils::field<&R::connection_id>("connectionId"),
      utils::field<&R::database>("database"),
      utils::field<&R::table_name>("tableName"),
      utils::field<&R::modified>("modified"),
      utils::field<&R::query_result>("queryResult"),
      utils::field<&R::query_results>("queryResults"),
      utils::field<&R::executed_queries>("executedQueries"),
      utils::field<&R::execution_time>("executionTime"),
      utils::field<&R::window_label>("windowLabel"),
  };
  return codec;
}

//! Only windows that hold a detached tab may be closed by the page; "main" never is.
bool closable(std::string_view label) { return label.starts_with(DETACHED_PREFIX); }

// The new window gets its tab through its own address, so no event has to be sent after it opens.
// The window is built first and shown second, each step with its own error key, and the answer on
// success is the label.
ipc::CommandResult create_detached_window(WindowHost& windows, std::string label, std::string title, double x, double y,
                                          double width, double height, const DetachedTab& tab) {
  TESSALINE_LOG_DEBUG("创建分离窗口: {} - {}", label, title);
  // Percent-encoding keeps characters of the tab's text from being read as part of the address: a
  // "&" in a query becomes %26 instead of ending the parameter.
  auto url = "/?detached_tab=" + utils::percent_encode(utils::to_json_text(tab));
  // Label and title are copied into the spec; the label is still needed below for showing, logging
  // and answering.
  services::desktop::WindowSpec spec{
      .label = label, .url = std::move(url), .title = title, .x = x, .y = y, .width = width, .height = height};
  if (auto built = windows.build_window(spec); !built) {
    auto failure = utils::Error::wrap("创建窗口失败", std::move(built).error()).with_key("window_create_failed");
    TESSALINE_LOG_ERROR("{}", failure);
    return std::unexpected(std::move(failure));
  }
  TESSALINE_LOG_INFO("成功创建分离窗口: {}", label);
  if (auto shown = windows.show_window(label); !shown) {
    auto failure = utils::Error::wrap("显示窗口失败", std::move(shown).error()).with_key("window_show_failed");
    TESSALINE_LOG_ERROR("{}", failure);
    return std::unexpected(std::move(failure));
  }
  return Json(label);
}

// Runs after the reattach command has already answered, so failures can only be logged. The window
// is looked up again because it may have been closed during the delay. Taking the shared pointer
// by value keeps the host alive until then.
void close_detached_window_later(Windows windows, std::string label) {
  if (!windows->has_window(label)) {
    TESSALINE_LOG_ERROR("❌ 找不到独立窗口: {}", label);
    return;
  }
  if (auto closed = windows->close_window(label); !closed) {
    TESSALINE_LOG_ERROR("❌ 关闭独立窗口失败: {}", closed.error());
    return;
  }
  TESSALINE_LOG_INFO("✅ 成功关闭独立窗口: {}", label);
}

// The order matters: check that "main" exists, send it the tab, and only then arrange to close the
// detached window. Either of the first two steps failing returns early, so the detached window,
// which still shows the tab, is left open.
ipc::CommandResult reattach_tab(ipc::ShellHandle& shell, const Windows& windows, const DetachedTab& tab) {
  TESSALINE_LOG_DEBUG("重新附加tab到主窗口: {}", tab.id);
  if (!windows->has_window("main"))
    return std::unexpected(utils::Error::not_found("找不到主窗口").with_key("main_window_missing"));
  Json payload{{"type", "detached-tab"}, {"tab", utils::to_json_value(tab)}};
  // An exception from the send is turned into a command error here, with its text as the parameter
  // of the error key.
  try {
    // Only the main window's page takes the tab back.
    shell.emit_to("main", "reattach-tab", payload);
  } catch (const std::exception& error) {
    auto failure = utils::Error(fmt::format("发送重新附加事件失败: {}", error.what()))
                       .with_key("reattach_send_failed", {std::string(error.what())});
    TESSALINE_LOG_ERROR("{}", failure);
    return std::unexpected(std::move(failure));
  }
  TESSALINE_LOG_INFO("成功发送重新附加事件");
  if (tab.window_label) {
    const auto& label = *tab.window_label;
    // The tab has been sent by now, so a label that may not be closed, such as "main", only causes
    // a warning and the command still succeeds. A label like "detached-tab-7" passes.
    if (!closable(label)) {
      TESSALINE_LOG_WARN("拒绝关闭非独立窗口: {}", label);
    } else {
      TESSALINE_LOG_DEBUG("准备关闭独立窗口: {}", label);
      // label is a reference into the caller's tab, which is gone when the timer fires; capturing
      // it by value copies the string itself. The shared pointer is copied for the same reason.
      shell.run_after(CLOSE_DELAY, [windows, label] { close_detached_window_later(windows, label); });
    }
  }
  return Json(nullptr);
}

// Closes at once and reports failures to the page, unlike the delayed close after a reattach. The
// prefix is checked before existence, so "main" is refused as not detached whether or not such a
// window exists.
ipc::CommandResult close_detached_window(WindowHost& windows, const std::string& label) {
  TESSALINE_LOG_DEBUG("关闭分离窗口: {}", label);
  if (!closable(label))
    return std::unexpected(utils::Error(fmt::format("只能关闭独立窗口: {}", label), utils::ErrorKind::Refused)
                               .with_key("window_not_detached", {label}));
  if (!windows.has_window(label))
    return std::unexpected(
        utils::Error::not_found(fmt::format("找不到窗口: {}", label)).with_key("window_missing", {label}));
  if (auto closed = windows.close_window(label); !closed) {
    auto failure = utils::Error::wrap("关闭窗口失败", std::move(closed).error()).with_key("window_close_failed");
    TESSALINE_LOG_ERROR("{}", failure);
    return std::unexpected(std::move(failure));
  }
  TESSALINE_LOG_INFO("成功关闭分离窗口: {}", label);
  return Json(nullptr);
}

Json all_windows(WindowHost& windows) {
  TESSALINE_LOG_DEBUG("获取所有窗口列表");
  auto labels = windows.window_labels();
  std::vector<std::string> quoted;
  // Dumping each label as JSON adds quotes and escapes for the log line, giving for example
  // ["main", "detached-tab-1"]. The answer below uses the plain labels.
  for (const auto& label : labels) quoted.push_back(Json(label).dump());
  TESSALINE_LOG_INFO("当前窗口列表: [{}]", fmt::join(quoted, ", "));
  return Json(labels);
}

}  // namespace

// Handlers that finish their work within the call pass the host on as a reference; reattach_tab
// gets the shared pointer itself, because its delayed close has to hold a share.
void register_window_commands(ipc::CommandTable& table) {
  table.add_async("create_detached_window", {"windows", "label", "title", "x", "y", "width", "height", "tab"},
                  [](Windows windows, std::string label, std::string title, double x, double y, double width,
                     double height, DetachedTab tab) {
                    return create_detached_window(*windows, std::move(label), std::move(title), x, y, width, height,
                                                  tab);
                  });
  table.add_async(
      "reattach_tab", {"app", "windows", "tab"},
      [](ipc::ShellHandle* shell, Windows windows, DetachedTab tab) { return reattach_tab(*shell, windows, tab); });
  table.add_async("close_detached_window", {"windows", "label"},
                  [](Windows windows, std::string label) { return close_detached_window(*windows, label); });
  table.add_async("get_all_windows", {"windows"}, [](Windows windows) { return all_windows(*windows); });
}

}  // namespace tessaline::commands
