/*
 * Turns constant tables of menu entries into a menu of plain data, and turns a clicked item's id
 * into an action. Building walks the tables from MENU_BAR down through nested submenus, picks the
 * label language, adds shortcut text, ticks the items that match the settings and drops entries
 * whose id is listed as not yet available. The click side does not look at the built menu: it
 * searches its own id tables, so an id has to be kept the same in both places. The tables never
 * change, and the built menu owns its strings, so it can outlive the settings it was built from.
 */
#include "services/menu/native_menu.hpp"

#include <span>

#include "app_context/platform.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/user_preferences.hpp"
#include "utils/logger.hpp"

namespace tessaline::services::menu {

namespace {

// The menu is the application's own, not a service's.
constexpr std::string_view LOG_TARGET = "Tessaline";

//! Which setting a check item mirrors.
enum class Mirrors { None, ColorScheme, Theme, Language };

//! One entry of a submenu's table. A submenu entry names the table of its items.
struct Entry {
  // The helpers below fill the leading fields by position, so reordering them would put texts in
  // the wrong place; a new field with a default belongs at the end.
  MenuItemKind kind;
  std::string_view id;
  std::string_view chinese;
  std::string_view english;
  std::string_view shortcut = {};  //!< shown after a tab
  Mirrors mirrors = Mirrors::None;
  std::string_view option = {};  //!< the setting's value that checks this item
  // A view of another table, not a copy. That table must have static storage and stand before the
  // entry that names it.
  std::span<const Entry> items = {};
  //! The entry of the user's shortcut list whose keys run this item; `shortcut` is its default.
  std::string_view shortcut_id = {};
};

constexpr Entry item(std::string_view id, std::string_view chinese, std::string_view english,
                     std::string_view shortcut = {}) {
  return Entry{MenuItemKind::Item, id, chinese, english, shortcut};
}
//! An item whose keys are those of the shortcut list's entry `shortcut_id` (`shortcut` by default).
constexpr Entry keyed(std::string_view id, std::string_view chinese, std::string_view english,
                      std::string_view shortcut, std::string_view shortcut_id) {
  // The shortcut id is the last field and is set by name, which saves spelling out the defaults
  // between it and the shortcut.
  Entry entry{MenuItemKind::Item, id, chinese, english, shortcut};
  entry.shortcut_id = shortcut_id;
  return entry;
}
// `option` must be the exact text the setting stores, since the tick comes from a plain
// comparison. A check entry also needs a mirror other than None, which has no setting to compare
// with.
constexpr Entry check(std::string_view id, std::string_view chinese, std::string_view english, Mirrors mirrors,
                      std::string_view option) {
  return Entry{MenuItemKind::Check, id, chinese, english, {}, mirrors, option};
}
// Has no id, so the availability filter never drops it; build() decides from its neighbours
// whether it stays.
constexpr Entry separator() { return Entry{MenuItemKind::Separator, {}, {}, {}}; }
// Has no id either, so a submenu cannot be hidden through the list of unavailable items.
constexpr Entry submenu(std::string_view chinese, std::string_view english, std::span<const Entry> items) {
  return Entry{MenuItemKind::Submenu, {}, chinese, english, {}, Mirrors::None, {}, items};
}

// The shortcut texts are display only: no item registers an accelerator, the page acts on the
// keys. The items of the user's shortcut list show that list's keys ("keyed"); "Ctrl," joins its
// key without a plus sign.
constexpr Entry FILE_ITEMS[] = {
    keyed("new_query", "新建查询", "New Query", "Ctrl+N", "file_new_query"),
    keyed("open_file", "打开文件", "Open File", "Ctrl+O", "file_open_query"),
    keyed("save", "保存", "Save", "Ctrl+S", "file_save_query"),
    item("save_as", "另存为", "Save As", "Ctrl+Shift+S"),
    separator(),
    item("import_data", "导入数据", "Import Data"),
    item("export_data", "导出数据", "Export Data"),
    separator(),
    item("quit", "退出", "Quit", "Ctrl+Q"),
};

// Only the global search follows the user's shortcut list here; the other texts are fixed and stay
// the same whatever that list holds.
constexpr Entry EDIT_ITEMS[] = {
    item("undo", "撤销", "Undo", "Ctrl+Z"),
    item("redo", "重做", "Redo", "Ctrl+Y"),
    separator(),
    item("cut", "剪切", "Cut", "Ctrl+X"),
    item("copy", "复制", "Copy", "Ctrl+C"),
    item("paste", "粘贴", "Paste", "Ctrl+V"),
    separator(),
    item("find", "查找", "Find", "Ctrl+F"),
    item("replace", "替换", "Replace", "Ctrl+H"),
    keyed("global_search", "全局搜索", "Global Search", "Ctrl+Shift+P", "search_global"),
};

// The four view_ ids are sent as navigation targets, the other ids as themselves. Zooming in shows
// why the keys are joined and not parsed: the keys "Ctrl" and "+" give "Ctrl++".
constexpr Entry VIEW_ITEMS[] = {
    keyed("view_datasource", "数据源管理", "Data Source Manager", "Ctrl+1", "nav_dashboard"),
    keyed("view_query", "查询编辑器", "Query Editor", "Ctrl+3", "nav_query"),
    keyed("view_visualization", "数据可视化", "Data Visualization", "Ctrl+5", "nav_visualization"),
    keyed("view_performance", "性能监控", "Performance Monitor", "Ctrl+6", "nav_performance"),
    separator(),
    keyed("toggle_sidebar", "切换侧边栏", "Toggle Sidebar", "Ctrl+B", "layout_toggle_sidebar"),
    item("toggle_statusbar", "切换状态栏", "Toggle Status Bar"),
    item("fullscreen", "全屏模式", "Full Screen", "F11"),
    separator(),
    keyed("zoom_in", "放大", "Zoom In", "Ctrl++", "view_zoom_in"),
    keyed("zoom_out", "缩小", "Zoom Out", "Ctrl+-", "view_zoom_out"),
    keyed("zoom_reset", "重置缩放", "Reset Zoom", "Ctrl+0", "view_reset_zoom"),
};

// With the unavailable items left out, the statistics entry and the whole last group go. The
// separator before that group would then end the submenu, so build() removes it and seven entries
// remain, from new_connection to database_info.
constexpr Entry DATABASE_ITEMS[] = {
    keyed("new_connection", "新建连接", "New Connection", "Ctrl+Shift+N", "file_new_connection"),
    item("edit_connection", "编辑连接", "Edit Connection"),
    item("test_connection", "测试连接", "Test Connection"),
    item("delete_connection", "删除连接", "Delete Connection"),
    separator(),
    keyed("refresh_structure", "刷新数据库结构", "Refresh Database Structure", "F5", "db_refresh"),
    item("database_info", "查看数据库信息", "View Database Info"),
    item("database_stats", "数据库统计", "Database Statistics"),
    separator(),
    item("import_structure", "导入数据库结构", "Import Database Structure"),
    item("export_structure", "导出数据库结构", "Export Database Structure"),
};

// The menu id and the shortcut list's id are separate names, as in execute_query and
// query_execute. The first is what a click reports, the second only finds the keys.
constexpr Entry QUERY_ITEMS[] = {
    keyed("execute_query", "执行查询", "Execute Query", "Ctrl+Enter", "query_execute"),
    keyed("stop_query", "停止查询", "Stop Query", "Ctrl+Shift+C", "query_stop"),
    item("execute_selection", "执行选中", "Execute Selection"),
    separator(),
    item("query_history", "查询历史", "Query History", "Ctrl+H"),
    item("save_query", "保存查询", "Save Query"),
    item("query_favorites", "查询收藏夹", "Query Favorites"),
    separator(),
    item("query_plan", "查询计划", "Query Plan"),
    item("explain_query", "解释查询", "Explain Query"),
    keyed("format_query", "格式化查询", "Format Query", "Ctrl+L", "query_format"),
};

// With the color scheme "slate", theme_slate is ticked and disabled and the other twelve stay
// clickable. A stored scheme without an entry here leaves all of them unticked and enabled.
constexpr Entry STYLE_ITEMS[] = {
    check("theme_default", "默认蓝色", "Default Blue", Mirrors::ColorScheme, "default"),
    check("theme_shadcn", "极简黑", "Minimalist Black", Mirrors::ColorScheme, "shadcn"),
    check("theme_slate", "石板灰", "Slate Gray", Mirrors::ColorScheme, "slate"),
    check("theme_indigo", "靛蓝色", "Indigo", Mirrors::ColorScheme, "indigo"),
    check("theme_emerald", "翡翠绿", "Emerald Green", Mirrors::ColorScheme, "emerald"),
    check("theme_blue", "经典蓝", "Classic Blue", Mirrors::ColorScheme, "blue"),
    check("theme_green", "自然绿色", "Natural Green", Mirrors::ColorScheme, "green"),
    check("theme_red", "活力红色", "Vibrant Red", Mirrors::ColorScheme, "red"),
    check("theme_orange", "温暖橙色", "Warm Orange", Mirrors::ColorScheme, "orange"),
    check("theme_purple", "优雅紫色", "Elegant Purple", Mirrors::ColorScheme, "purple"),
    check("theme_rose", "浪漫玫瑰", "Romantic Rose", Mirrors::ColorScheme, "rose"),
    check("theme_yellow", "明亮黄色", "Bright Yellow", Mirrors::ColorScheme, "yellow"),
    check("theme_violet", "神秘紫罗兰", "Mysterious Violet", Mirrors::ColorScheme, "violet"),
};

constexpr Entry MODE_ITEMS[] = {
    check("mode_system", "跟随系统", "Follow System", Mirrors::Theme, "system"),
    check("mode_light", "浅色模式", "Light Mode", Mirrors::Theme, "light"),
    check("mode_dark", "深色模式", "Dark Mode", Mirrors::Theme, "dark"),
};

// Each language's name is the same in both label columns, so a user can find their own language
// whichever one the menu is in.
constexpr Entry LANGUAGE_ITEMS[] = {
    check("lang_chinese", "中文", "中文", Mirrors::Language, "zh-CN"),
    check("lang_english", "English", "English", Mirrors::Language, "en-US"),
};

// While the console is left out, the submenu starts with query_performance. The three nested
// submenus are built by the same recursion as the top level.
constexpr Entry TOOLS_ITEMS[] = {
    item("console", "控制台", "Console", "Ctrl+`"),
    item("query_performance", "查询性能分析", "Query Performance Analysis"),
    separator(),
    item("extensions", "扩展管理", "Extensions Manager"),
    submenu("风格设置", "Style Settings", STYLE_ITEMS),
    submenu("模式设置", "Mode Settings", MODE_ITEMS),
    submenu("语言设置", "Language Settings", LANGUAGE_ITEMS),
    separator(),
    item("preferences", "首选项", "Preferences", "Ctrl,"),
};

constexpr Entry HELP_ITEMS[] = {
    item("user_manual", "用户手册", "User Manual", "F1"),
    keyed("shortcuts_help", "键盘快捷键", "Keyboard Shortcuts", "Ctrl+K", "tools_shortcuts"),
    separator(),
    item("sample_queries", "示例查询", "Sample Queries"),
    item("api_docs", "API文档", "API Documentation"),
    item("influxdb_docs", "InfluxDB文档", "InfluxDB Documentation"),
    separator(),
    item("check_updates", "检查更新", "Check for Updates"),
    item("report_issue", "反馈问题", "Report Issue"),
    item("about", "关于Tessaline", "About Tessaline"),
};

// The order here is the order of the menu bar. The submenu tables have to be defined above,
// because each entry holds a view of its table.
constexpr Entry MENU_BAR[] = {
    submenu("文件", "File", FILE_ITEMS),   submenu("编辑", "Edit", EDIT_ITEMS),
    submenu("查看", "View", VIEW_ITEMS),   submenu("数据库", "Database", DATABASE_ITEMS),
    submenu("查询", "Query", QUERY_ITEMS), submenu("工具", "Tools", TOOLS_ITEMS),
    submenu("帮助", "Help", HELP_ITEMS),
};

// The items whose screens the page does not have yet. An item is shown again by taking it off
// this list once its screen lands; its id, label and action stay in the tables above.
constexpr std::string_view NOT_YET_AVAILABLE[] = {
    "database_stats",    // database statistics
    "import_structure",  // structure import
    "export_structure",  // structure export
    "toggle_statusbar",  // the workbench has no status bar
    "console",           // log viewer
};

// What stays the same through the whole recursion. It borrows the settings and the shortcut list,
// so it must not outlive the call that supplied them.
struct BuildContext {
  bool english;
  bool all;
  const settings::AppSettings& settings;
  std::span<const settings::KeyboardShortcut> shortcuts;

  //! The keys an item shows: its list entry's while it is switched on, none while it is off, and
  //! the default when the list does not hold the entry.
  std::string shortcut_of(const Entry& entry) const {
    // An entry made without a shortcut id has fixed text, possibly none; the user's list is not
    // searched for it.
    if (entry.shortcut_id.empty()) return std::string(entry.shortcut);
    for (const auto& stored : shortcuts) {
      // The first stored entry with the id decides, so a later duplicate has no effect.
      if (stored.id != entry.shortcut_id) continue;
      if (!stored.enabled) return {};
      // Joins the keys in stored order with a plus sign between them: "Ctrl", "Shift", "P" become
      // "Ctrl+Shift+P". An enabled entry without keys gives an empty text, which shows like a
      // switched-off one.
      std::string text;
      for (const auto& key : stored.keys) text += (text.empty() ? "" : "+") + key;
      return text;
    }
    return std::string(entry.shortcut);
  }

  // The result is a view of the setting's own text, so it is valid only as long as the settings
  // are. A new kind of mirror needs a case here, or its items are compared with an empty text.
  std::string_view mirrored(Mirrors mirrors) const {
    switch (mirrors) {
      case Mirrors::ColorScheme:
        return settings.visualization.color_scheme;
      case Mirrors::Theme:
        return settings.general.theme;
      case Mirrors::Language:
        return settings.general.language;
      case Mirrors::None:
        break;
    }
    return {};
  }

  // Builds one entry and, through its children, everything below it. The availability filter is
  // applied to children only, so the entry passed in is always built.
  MenuItem build(const Entry& entry) const {
    MenuItem built;
    built.kind = entry.kind;
    built.id = entry.id;
    built.label = english ? entry.english : entry.chinese;
    // The tab is added only with a shortcut text, so an item without keys has its bare label.
    if (auto keys = shortcut_of(entry); !keys.empty()) built.label += "\t" + keys;
    if (entry.kind == MenuItemKind::Check) {
      // The active option shows a tick and cannot be chosen again.
      built.checked = mirrored(entry.mirrors) == entry.option;
      built.enabled = !built.checked;
    }
    for (const auto& child : entry.items) {
      // Checked before the separator rule, so that a separator is judged by the items that were
      // really kept, not by those in the table.
      if (!all && !child.id.empty() && !menu_item_available(child.id)) continue;
      // No separator at either end of a submenu, nor two in a row.
      if (child.kind == MenuItemKind::Separator &&
          (built.items.empty() || built.items.back().kind == MenuItemKind::Separator))
        continue;
      built.items.push_back(build(child));
    }
    // Whether anything follows a separator is not known inside the loop, so a trailing one is
    // taken off afterwards. One removal is enough, because the loop never adds two in a row.
    if (!built.items.empty() && built.items.back().kind == MenuItemKind::Separator) built.items.pop_back();
    return built;
  }
};

// Pairs an item's id with the text sent in its place.
struct ActionRow {
  std::string_view id;
  std::string_view action;
};

// These ids are left out of the forwarded list below: the page gets a route after "navigate:"
// instead of the id.
constexpr ActionRow NAVIGATIONS[] = {
    {"view_datasource", "navigate:/connections"},
    {"view_query", "navigate:/query"},
    {"view_visualization", "navigate:/visualization"},
    {"view_performance", "navigate:/performance"},
    {"extensions", "navigate:/extensions"},
};

// Sent as they are. theme_zinc, dev_tools and theme_settings have no item in the menu; the page
// may still know them.
constexpr std::string_view FORWARDED_IDS[] = {
    "new_query",
    "open_file",
    "save",
    "save_as",
    "import_data",
    "export_data",
    "undo",
    "redo",
    "cut",
    "copy",
    "paste",
    "find",
    "replace",
    "global_search",
    "toggle_sidebar",
    "toggle_statusbar",
    "fullscreen",
    "zoom_in",
    "zoom_out",
    "zoom_reset",
    "new_connection",
    "edit_connection",
    "test_connection",
    "delete_connection",
    "refresh_structure",
    "database_info",
    "database_stats",
    "import_structure",
    "export_structure",
    "execute_query",
    "stop_query",
    "execute_selection",
    "query_history",
    "save_query",
    "query_favorites",
    "query_plan",
    "explain_query",
    "format_query",
    "theme_default",
    "theme_shadcn",
    "theme_zinc",
    "theme_slate",
    "theme_indigo",
    "theme_emerald",
    "theme_blue",
    "theme_green",
    "theme_red",
    "theme_orange",
    "theme_purple",
    "theme_rose",
    "theme_yellow",
    "theme_violet",
    "mode_system",
    "mode_light",
    "mode_dark",
    "console",
    "dev_tools",
    "theme_settings",
    "lang_chinese",
    "lang_english",
    "user_manual",
    "shortcuts_help",
    "sample_queries",
    "api_docs",
    "influxdb_docs",
    "check_updates",
    "report_issue",
    "about",
    "query_performance",
    "preferences",
};

}  // namespace

// Anything not on the list counts as available, including an id that no table holds.
bool menu_item_available(std::string_view id) {
  for (auto hidden : NOT_YET_AVAILABLE)
    if (hidden == id) return false;
  return true;
}

// `language` chooses the labels only, while the ticked language item follows the stored setting.
// With "en-US" passed and "zh-CN" stored, the labels are English and the tick is on lang_chinese.
NativeMenu build_native_menu(std::string_view language, const settings::AppSettings& settings, MenuContent content,
                             std::span<const settings::KeyboardShortcut> shortcuts) {
  TESSALINE_LOG_INFO("为平台创建原生菜单: {}, 语言: {}", app_context::PLATFORM_OS, language);
  // Only the exact text "en-US" gives English; "en" or "en-us" gives Chinese labels.
  BuildContext context{
      .english = language == "en-US", .all = content == MenuContent::All, .settings = settings, .shortcuts = shortcuts};
  NativeMenu menu;
  for (const auto& entry : MENU_BAR) menu.submenus.push_back(context.build(entry));
  return menu;
}

// Availability plays no part here: "console" is still sent as itself although the menu leaves it
// out. A new menu item needs a row in one of the id tables, or its click ends as Unknown.
MenuAction menu_action(std::string_view id) {
  if (id == "quit") return MenuAction{MenuAction::Kind::Quit, {}};
  // Searched before the forwarded ids, so a route would win if an id stood in both tables.
  for (const auto& row : NAVIGATIONS)
    if (row.id == id) return MenuAction{MenuAction::Kind::Send, std::string(row.action)};
  for (auto forwarded : FORWARDED_IDS)
    if (forwarded == id) return MenuAction{MenuAction::Kind::Send, std::string(id)};
  return MenuAction{MenuAction::Kind::Unknown, {}};
}

}  // namespace tessaline::services::menu
