/*
 * Turns a native menu click into either a program exit or an event for the pages. The handler
 * first settles on a target window, and gives up if there is none, then lets menu_action map the
 * id to a kind that decides what happens. Sending goes through forward_menu_action, which keeps a
 * failed emit from reaching the event loop.
 */
#include "app/menu_events.hpp"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "app_context/platform.hpp"
#include "services/menu/native_menu.hpp"
#include "utils/logger.hpp"
#include "ipc/shell_handle.hpp"

namespace tessaline::app {

namespace {

//! ["main", "detached-tab-1"]
std::string label_list(const std::vector<std::string>& labels) {
  std::string text = "[";
  for (const auto& label : labels) {
    // Length 1 means only the bracket is there, so the first label gets no comma.
    if (text.size() > 1) text += ", ";
    text += nlohmann::json(label).dump();
  }
  return text + "]";
}

}  // namespace

void on_menu_event(ipc::ShellHandle& shell, std::string_view id, const std::vector<std::string>& window_labels) {
  TESSALINE_LOG_INFO("🎯 菜单事件处理器被调用，事件ID: {}", id);
  TESSALINE_LOG_INFO("🎯 菜单事件触发: {}", id);
  TESSALINE_LOG_INFO("🔍 当前平台: {}", app_context::PLATFORM_OS);
  TESSALINE_LOG_INFO("📋 可用窗口列表: {}", label_list(window_labels));

  std::string target;
  // "main" wins wherever it stands in the list; otherwise the first label is taken, so
  // ["detached-tab-1"] gives detached-tab-1.
  if (std::ranges::find(window_labels, "main") != window_labels.end()) {
    target = "main";
    TESSALINE_LOG_INFO("✅ 找到主窗口: main");
  } else {
    TESSALINE_LOG_WARN("⚠️ 未找到 'main' 窗口，尝试获取第一个可用窗口");
    // Must come before front(), which is undefined on an empty vector.
    if (window_labels.empty()) {
      TESSALINE_LOG_ERROR("❌ 没有找到任何可用窗口");
      return;
    }
    target = window_labels.front();
    TESSALINE_LOG_INFO("✅ 使用第一个可用窗口: {}", target);
  }

  auto action = services::menu::menu_action(id);
  switch (action.kind) {
    case services::menu::MenuAction::Kind::Quit:
      // At once, without the closing event that close_app sends.
      shell.request_exit(0);
      return;
    case services::menu::MenuAction::Kind::Send:
      forward_menu_action(shell, target, action.text);
      return;
    case services::menu::MenuAction::Kind::Unknown:
      TESSALINE_LOG_WARN("🚫 未处理的菜单事件ID: {}", id);
      TESSALINE_LOG_WARN("📋 所有可用窗口: {}", label_list(window_labels));
      return;
  }
}

void forward_menu_action(ipc::ShellHandle& shell, std::string_view window_label, const std::string& action) {
  TESSALINE_LOG_INFO("📤 发送菜单动作: {} 到窗口: {}", action, window_label);
  try {
    // The payload is a bare JSON string, not an object.
    shell.emit("menu-action", nlohmann::json(action));
  } catch (const std::exception& error) {
    TESSALINE_LOG_ERROR("❌ 发送菜单事件失败 '{}': {}", action, error.what());
    return;
  }
  TESSALINE_LOG_INFO("✅ 菜单事件发送成功: {}", action);
}

}  // namespace tessaline::app
