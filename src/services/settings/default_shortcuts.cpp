/*
 * Builds the table of built-in shortcuts afresh at each call, so a caller may change its vector
 * without affecting the next one.
 */
#include "services/settings/default_shortcuts.hpp"

namespace tessaline::services::settings {

std::vector<KeyboardShortcut> default_shortcuts() {
  // Each row starts enabled because `enabled` is fixed here; one that should start disabled needs
  // a further parameter. The keys come by value and are moved into the record in the order
  // written, so {"Ctrl", "Shift", "F"} stays a list of three.
  auto row = [](const char* id, const char* name, const char* description, std::vector<std::string> keys,
                const char* category) {
    return KeyboardShortcut{.id = id,
                            .name = name,
                            .description = description,
                            .keys = std::move(keys),
                            .category = category,
                            .enabled = true};
  };
  return {
      row("new_connection", "新建连接", "创建新的数据库连接", {"Ctrl", "N"}, "连接"),
      row("execute_query", "执行查询", "执行当前查询", {"Ctrl", "Enter"}, "查询"),
      row("save_query", "保存查询", "保存当前查询", {"Ctrl", "S"}, "查询"),
      row("format_query", "格式化查询", "格式化当前查询语句", {"Ctrl", "Shift", "F"}, "查询"),
      row("toggle_sidebar", "切换侧边栏", "显示/隐藏侧边栏", {"Ctrl", "B"}, "界面"),
      row("open_settings", "打开设置", "打开应用设置", {"Ctrl", ","}, "界面"),
      row("search_global", "全局搜索", "打开全局搜索", {"Ctrl", "Shift", "P"}, "搜索"),
      row("export_data", "导出数据", "导出查询结果", {"Ctrl", "E"}, "数据"),
      row("refresh_data", "刷新数据", "刷新当前数据", {"F5"}, "数据"),
      row("close_tab", "关闭标签页", "关闭当前标签页", {"Ctrl", "W"}, "界面"),
  };
}

}  // namespace tessaline::services::settings
