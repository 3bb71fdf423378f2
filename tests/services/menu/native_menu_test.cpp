/*
 * Builds the native menu from a label language, settings and a shortcut list, and compares it as
 * flat text. lines_of and flatten turn the menu tree into lines with marks for nesting, which the
 * label, shortcut and availability tests compare, while checked_ids walks the tree itself for
 * ticks and enabled flags. EXPECTED_MENU holds the complete menu in both languages and is compared
 * with MenuContent::All; the default content is compared with a filtered copy of the complete one.
 * The last test maps item ids to actions.
 */
#include "services/menu/native_menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/settings/app_settings.hpp"
#include "services/settings/user_preferences.hpp"
#include "support/test_support.hpp"

namespace tessaline::services::menu {
namespace {

using settings::AppSettings;

// LC_ALL is set before the defaults are built, so the locale of the machine that runs the test
// does not decide them. The three values the tests vary are then overwritten, and all other
// settings stay at their defaults.
AppSettings settings_with(std::string color_scheme, std::string theme, std::string language) {
  tessaline::testing::ScopedEnv locale("LC_ALL", "C");
  auto settings = settings::default_app_settings();
  settings.visualization.color_scheme = std::move(color_scheme);
  settings.general.theme = std::move(theme);
  settings.general.language = std::move(language);
  return settings;
}

//! One line per entry, depth first: "> title" for a submenu, "-" for a separator, "id label".
void flatten(const std::vector<MenuItem>& items, std::vector<std::string>& lines) {
  for (const auto& item : items) {
    switch (item.kind) {
      case MenuItemKind::Separator:
        lines.push_back("-");
        break;
      case MenuItemKind::Submenu:
        lines.push_back("> " + item.label);
        flatten(item.items, lines);
        // The closing mark keeps the nesting visible. Without it, an item moved from the end of a
        // submenu to just after it would give the same lines.
        lines.push_back("<");
        break;
      // Plain and check items end up here alike, so a tick does not show in the lines; checked_ids
      // looks at ticks. The label already carries its shortcut after a tab.
      default:
        lines.push_back(item.id + " " + item.label);
    }
  }
}

// The menu bar itself may hold nothing but submenus. A wrong kind is recorded as a failure without
// stopping the walk, so the caller still gets all lines to compare.
std::vector<std::string> lines_of(const NativeMenu& menu) {
  std::vector<std::string> lines;
  for (const auto& submenu : menu.submenus) {
    EXPECT_EQ(submenu.kind, MenuItemKind::Submenu);
    lines.push_back("> " + submenu.label);
    flatten(submenu.items, lines);
    lines.push_back("<");
  }
  return lines;
}

// The menu as the user sees it: Chinese and English label of each entry, with the shortcut's
// text after a tab; the items the shortcut list runs show that list's default keys.
struct Expected {
  std::string_view chinese;
  std::string_view english;
};
// The order of the rows is the order in the menu, and a nested submenu runs from its "> " row to
// its own "<" row. Ids are the same in both columns, and so are the marks. The two language items
// read the same in both columns as well, since each language is named in itself.
const Expected EXPECTED_MENU[] = {
    {"> 文件", "> File"},
    {"new_query 新建查询\tCtrl+N", "new_query New Query\tCtrl+N"},
    {"open_file 打开文件\tCtrl+O", "open_file Open File\tCtrl+O"},
    {"save 保存\tCtrl+S", "save Save\tCtrl+S"},
    {"save_as 另存为\tCtrl+Shift+S", "save_as Save As\tCtrl+Shift+S"},
    {"-", "-"},
    {"import_data 导入数据", "import_data Import Data"},
    {"export_data 导出数据", "export_data Export Data"},
    {"-", "-"},
    {"quit 退出\tCtrl+Q", "quit Quit\tCtrl+Q"},
    {"<", "<"},
    {"> 编辑", "> Edit"},
    {"undo 撤销\tCtrl+Z", "undo Undo\tCtrl+Z"},
    {"redo 重做\tCtrl+Y", "redo Redo\tCtrl+Y"},
    {"-", "-"},
    {"cut 剪切\tCtrl+X", "cut Cut\tCtrl+X"},
    {"copy 复制\tCtrl+C", "copy Copy\tCtrl+C"},
    {"paste 粘贴\tCtrl+V", "paste Paste\tCtrl+V"},
    {"-", "-"},
    {"find 查找\tCtrl+F", "find Find\tCtrl+F"},
    {"replace 替换\tCtrl+H", "replace Replace\tCtrl+H"},
    {"global_search 全局搜索\tCtrl+Shift+P", "global_search Global Search\tCtrl+Shift+P"},
    {"<", "<"},
    {"> 查看", "> View"},
    {"view_datasource 数据源管理\tCtrl+1", "view_datasource Data Source Manager\tCtrl+1"},
    {"view_query 查询编辑器\tCtrl+3", "view_query Query Editor\tCtrl+3"},
    {"view_visualization 数据可视化\tCtrl+5", "view_visualization Data Visualization\tCtrl+5"},
    {"view_performance 性能监控\tCtrl+6", "view_performance Performance Monitor\tCtrl+6"},
    {"-", "-"},
    {"toggle_sidebar 切换侧边栏\tCtrl+B", "toggle_sidebar Toggle Sidebar\tCtrl+B"},
    {"toggle_statusbar 切换状态栏", "toggle_statusbar Toggle Status Bar"},
    {"fullscreen 全屏模式\tF11", "fullscreen Full Screen\tF11"},
    {"-", "-"},
    {"zoom_in 放大\tCtrl++", "zoom_in Zoom In\tCtrl++"},
    {"zoom_out 缩小\tCtrl+-", "zoom_out Zoom Out\tCtrl+-"},
    {"zoom_reset 重置缩放\tCtrl+0", "zoom_reset Reset Zoom\tCtrl+0"},
    {"<", "<"},
    {"> 数据库", "> Database"},
    {"new_connection 新建连接\tCtrl+Shift+N", "new_connection New Connection\tCtrl+Shift+N"},
    {"edit_connection 编辑连接", "edit_connection Edit Connection"},
    {"test_connection 测试连接", "test_connection Test Connection"},
    {"delete_connection 删除连接", "delete_connection Delete Connection"},
    {"-", "-"},
    {"refresh_structure 刷新数据库结构\tF5", "refresh_structure Refresh Database Structure\tF5"},
    {"database_info 查看数据库信息", "database_info View Database Info"},
    {"database_stats 数据库统计", "database_stats Database Statistics"},
    {"-", "-"},
    {"import_structure 导入数据库结构", "import_structure Import Database Structure"},
    {"export_structure 导出数据库结构", "export_structure Export Database Structure"},
    {"<", "<"},
    {"> 查询", "> Query"},
    {"execute_query 执行查询\tCtrl+Enter", "execute_query Execute Query\tCtrl+Enter"},
    {"stop_query 停止查询\tCtrl+Shift+C", "stop_query Stop Query\tCtrl+Shift+C"},
    {"execute_selection 执行选中", "execute_selection Execute Selection"},
    {"-", "-"},
    {"query_history 查询历史\tCtrl+H", "query_history Query History\tCtrl+H"},
    {"save_query 保存查询", "save_query Save Query"},
    {"query_favorites 查询收藏夹", "query_favorites Query Favorites"},
    {"-", "-"},
    {"query_plan 查询计划", "query_plan Query Plan"},
    {"explain_query 解释查询", "explain_query Explain Query"},
    {"format_query 格式化查询\tCtrl+L", "format_query Format Query\tCtrl+L"},
    {"<", "<"},
    {"> 工具", "> Tools"},
    {"console 控制台\tCtrl+`", "console Console\tCtrl+`"},
    {"query_performance 查询性能分析", "query_performance Query Performance Analysis"},
    {"-", "-"},
    {"extensions 扩展管理", "extensions Extensions Manager"},
    {"> 风格设置", "> Style Settings"},
    {"theme_default 默认蓝色", "theme_default Default Blue"},
    {"theme_shadcn 极简黑", "theme_shadcn Minimalist Black"},
    {"theme_slate 石板灰", "theme_slate Slate Gray"},
    {"theme_indigo 靛蓝色", "theme_indigo Indigo"},
    {"theme_emerald 翡翠绿", "theme_emerald Emerald Green"},
    {"theme_blue 经典蓝", "theme_blue Classic Blue"},
    {"theme_green 自然绿色", "theme_green Natural Green"},
    {"theme_red 活力红色", "theme_red Vibrant Red"},
    {"theme_orange 温暖橙色", "theme_orange Warm Orange"},
    {"theme_purple 优雅紫色", "theme_purple Elegant Purple"},
    {"theme_rose 浪漫玫瑰", "theme_rose Romantic Rose"},
    {"theme_yellow 明亮黄色", "theme_yellow Bright Yellow"},
    {"theme_violet 神秘紫罗兰", "theme_violet Mysterious Violet"},
    {"<", "<"},
    {"> 模式设置", "> Mode Settings"},
    {"mode_system 跟随系统", "mode_system Follow System"},
    {"mode_light 浅色模式", "mode_light Light Mode"},
    {"mode_dark 深色模式", "mode_dark Dark Mode"},
    {"<", "<"},
    {"> 语言设置", "> Language Settings"},
    {"lang_chinese 中文", "lang_chinese 中文"},
    {"lang_english English", "lang_english English"},
    {"<", "<"},
    {"-", "-"},
    {"preferences 首选项\tCtrl,", "preferences Preferences\tCtrl,"},
    {"<", "<"},
    {"> 帮助", "> Help"},
    {"user_manual 用户手册\tF1", "user_manual User Manual\tF1"},
    {"shortcuts_help 键盘快捷键\tCtrl+K", "shortcuts_help Keyboard Shortcuts\tCtrl+K"},
    {"-", "-"},
    {"sample_queries 示例查询", "sample_queries Sample Queries"},
    {"api_docs API文档", "api_docs API Documentation"},
    {"influxdb_docs InfluxDB文档", "influxdb_docs InfluxDB Documentation"},
    {"-", "-"},
    {"check_updates 检查更新", "check_updates Check for Updates"},
    {"report_issue 反馈问题", "report_issue Report Issue"},
    {"about 关于Tessaline", "about About Tessaline"},
    {"<", "<"},
};

TEST(NativeMenuTest, LabelsInBothLanguages) {
  // The stored language stays zh-CN for the whole test, yet "en-US" as the first argument must
  // give English labels: the labels follow the argument and not the settings.
  auto settings = settings_with("default", "system", "zh-CN");
  std::vector<std::string> chinese, english;
  std::size_t labels = 0;
  for (const auto& row : EXPECTED_MENU) {
    chinese.emplace_back(row.chinese);
    english.emplace_back(row.english);
    // Submenu titles count as labels, separators and closing marks do not.
    if (row.chinese != "-" && row.chinese != "<") ++labels;
  }
  // This count guards the table, not the menu. An entry removed from both the table and the menu
  // would still compare equal below, but would make this number wrong.
  EXPECT_EQ(labels, 83u) << "7 menu-bar titles, 3 settings submenus and 73 items";
  EXPECT_EQ(lines_of(build_native_menu("en-US", settings, MenuContent::All)), english);
  // Only exactly "en-US" is English.
  for (auto language : {"zh-CN", "en-us", "en", "", "fr-FR", "en-US "}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(lines_of(build_native_menu(language, settings, MenuContent::All)), chinese);
  }
}

TEST(NativeMenuTest, ItemsShowTheKeysOfTheUsersShortcutList) {
  auto settings = settings_with("default", "system", "en-US");
  // Just the id, the keys and the enabled flag matter for the menu text here, so the descriptive
  // fields are left empty.
  auto entry = [](std::string id, std::vector<std::string> keys, bool enabled = true) {
    return settings::KeyboardShortcut{.id = std::move(id),
                                      .name = "",
                                      .description = "",
                                      .keys = std::move(keys),
                                      .category = "",
                                      .enabled = enabled};
  };
  // Returns every line that matches, so comparing with a single expected element also proves that
  // the item appears exactly once. The blank after the id keeps "save" from matching "save_as".
  auto label_of = [](const NativeMenu& menu, std::string_view id) {
    std::vector<std::string> lines;
    for (const auto& line : lines_of(menu))
      if (line.starts_with(std::string(id) + " ")) lines.push_back(line);
    return lines;
  };
  // Shortcut entries have ids of their own, which differ from the ids of the items they run:
  // "search_global" belongs to the item global_search and "file_new_query" to new_query. The keys
  // are joined with "+", so {"Ctrl", "+"} shows as "Ctrl++". An entry that is switched off takes
  // the shortcut text away and does not bring back the default, so Format Query stands without a
  // tab.
  const std::vector<settings::KeyboardShortcut> list = {
      entry("search_global", {"Ctrl", "Shift", "K"}),  // moved
      entry("query_format", {"Ctrl", "L"}, false),     // switched off
      entry("view_zoom_in", {"Ctrl", "+"}),            // as it was
      entry("file_new_query", {"Alt", "N"}),
  };
  auto menu = build_native_menu("en-US", settings, MenuContent::All, list);
  struct Row {
    std::string_view id;
    std::string_view line;
  };
  const Row rows[] = {
      {"global_search", "global_search Global Search\tCtrl+Shift+K"},
      {"format_query", "format_query Format Query"},
      {"zoom_in", "zoom_in Zoom In\tCtrl++"},
      {"new_query", "new_query New Query\tAlt+N"},
      // Entries the list does not hold keep their default keys; items no entry runs keep theirs.
      {"execute_query", "execute_query Execute Query\tCtrl+Enter"},
      {"save_as", "save_as Save As\tCtrl+Shift+S"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_THAT(label_of(menu, row.id), ::testing::ElementsAre(std::string(row.line)));
  }
}

//! Ids of the checked items; every checked item is disabled and every other one enabled.
std::vector<std::string> checked_ids(const std::vector<MenuItem>& items) {
  std::vector<std::string> checked;
  for (const auto& item : items) {
    // The flag is compared both ways: an unticked check item that is disabled fails as well as a
    // ticked one that is enabled.
    if (item.kind == MenuItemKind::Check) {
      EXPECT_EQ(item.enabled, !item.checked) << item.id;
      if (item.checked) checked.push_back(item.id);
    } else {
      // Submenus, separators and plain items must be enabled and unticked. The label is printed on
      // failure because not every kind is shown to have an id.
      EXPECT_TRUE(item.enabled) << item.label;
      EXPECT_FALSE(item.checked) << item.label;
    }
    // An item's children follow the item itself, so the ids come in menu order. That is why the
    // rows below list theme, mode and language in this order.
    auto inner = checked_ids(item.items);
    checked.insert(checked.end(), inner.begin(), inner.end());
  }
  return checked;
}

TEST(NativeMenuTest, CheckItemsMirrorTheSettings) {
  struct Row {
    const char* name;
    std::string label_language, color_scheme, theme, language;
    std::vector<std::string> checked;
  };
  // Each row gives the label language, then the three stored values, then the ticks expected from
  // them. Matching is exact: "violet" ticks theme_violet, while "Default" ticks nothing, and no
  // default item is ticked in its place. "zinc" has an action of its own but no item in the menu,
  // so it ticks nothing either.
  const Row rows[] = {
      {"the defaults", "zh-CN", "default", "system", "zh-CN", {"theme_default", "mode_system", "lang_chinese"}},
      {"English labels, dark", "en-US", "violet", "dark", "en-US", {"theme_violet", "mode_dark", "lang_english"}},
      // The label language and the language tick are decided apart.
      {"Chinese labels, English ticked",
       "zh-CN",
       "shadcn",
       "light",
       "en-US",
       {"theme_shadcn", "mode_light", "lang_english"}},
      // Values without an item, or in another letter case, tick nothing.
      {"values without an item", "zh-CN", "zinc", "Dark", "en", {}},
      {"values in another letter case", "zh-CN", "Default", "", "zh-cn", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The default content is used here, so this also shows that the theme, mode and language items
    // are not among those left out.
    auto menu = build_native_menu(row.label_language, settings_with(row.color_scheme, row.theme, row.language));
    EXPECT_EQ(checked_ids(menu.submenus), row.checked);
  }
}

TEST(NativeMenuTest, LeavesOutWhatThePageCannotDoYet) {
  auto settings = settings_with("default", "system", "zh-CN");
  // The expected lines are derived from the complete menu and menu_item_available instead of a
  // second table, so an item that becomes available needs no change in this loop.
  auto full = lines_of(build_native_menu("en-US", settings, MenuContent::All));
  auto shown = lines_of(build_native_menu("en-US", settings));
  std::vector<std::string> expected;
  for (const auto& line : full) {
    // The id is the text before the first blank. The marks "-" and "<" have no blank, so find
    // gives npos and substr returns the whole line; they are excluded from the availability
    // question just below, as are submenu titles.
    auto id = line.substr(0, line.find(' '));
    if (line != "-" && line != "<" && !line.starts_with("> ") && !menu_item_available(id)) continue;
    // Separators only between items: none first, last or doubled once items are gone.
    if (line == "-" && (expected.empty() || expected.back() == "-" || expected.back().starts_with("> "))) continue;
    // A separator can turn out to be the last one only when its submenu closes. For "a", "-", "b",
    // "<" with b unavailable, the separator is first added after a and then removed here, which
    // leaves "a", "<".
    if (line == "<" && !expected.empty() && expected.back() == "-") expected.pop_back();
    expected.push_back(line);
  }
  EXPECT_EQ(shown, expected);
  // Asks both sides: the item is reported as unavailable, and no shown line begins with its id.
  // The comparison above alone would also pass if the items were available and shown.
  for (auto id : {"database_stats", "import_structure", "console"}) {
    EXPECT_FALSE(menu_item_available(id)) << id;
    EXPECT_EQ(std::ranges::count_if(shown, [&](const std::string& line) { return line.starts_with(id); }), 0) << id;
  }
  for (auto id :
       {"save", "execute_query", "format_query", "about", "sample_queries", "user_manual", "mode_dark", "preferences",
        "shortcuts_help", "query_history", "save_query", "query_favorites", "check_updates", "import_data",
        "export_data", "extensions", "view_visualization", "view_performance", "query_performance"})
    EXPECT_TRUE(menu_item_available(id)) << id;
  // The File menu keeps its save items, import and export, and quit, with one separator between each group.
  EXPECT_THAT(
      std::vector(shown.begin(), shown.begin() + 11),
      ::testing::ElementsAre("> File", "new_query New Query\tCtrl+N", "open_file Open File\tCtrl+O",
                             "save Save\tCtrl+S", "save_as Save As\tCtrl+Shift+S", "-", "import_data Import Data",
                             "export_data Export Data", "-", "quit Quit\tCtrl+Q", "<"));
}

TEST(NativeMenuTest, EveryItemHasAnAction) {
  struct Row {
    const char* name;
    std::string_view id;
    MenuAction::Kind kind;
    std::string_view text;
  };
  // Ids that open a page are turned into "navigate:" and a route, which need not resemble the id:
  // view_datasource leads to /connections. Other known ids are sent unchanged. Quit and Unknown
  // carry no text. Ids are matched exactly, so a capital letter or a trailing blank makes one
  // unknown.
  const Row rows[] = {
      {"the data sources page", "view_datasource", MenuAction::Kind::Send, "navigate:/connections"},
      {"the query page", "view_query", MenuAction::Kind::Send, "navigate:/query"},
      {"the visualization page", "view_visualization", MenuAction::Kind::Send, "navigate:/visualization"},
      {"the performance page", "view_performance", MenuAction::Kind::Send, "navigate:/performance"},
      {"the extensions page", "extensions", MenuAction::Kind::Send, "navigate:/extensions"},
      {"quit", "quit", MenuAction::Kind::Quit, ""},
      {"a plain item", "new_query", MenuAction::Kind::Send, "new_query"},
      // Known although no item shows them.
      {"a theme no item shows", "theme_zinc", MenuAction::Kind::Send, "theme_zinc"},
      {"developer tools", "dev_tools", MenuAction::Kind::Send, "dev_tools"},
      {"theme settings", "theme_settings", MenuAction::Kind::Send, "theme_settings"},
      {"another letter case", "New_Query", MenuAction::Kind::Unknown, ""},
      {"a trailing blank", "quit ", MenuAction::Kind::Unknown, ""},
      {"no id", "", MenuAction::Kind::Unknown, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto action = menu_action(row.id);
    EXPECT_EQ(action.kind, row.kind) << row.id;
    EXPECT_EQ(action.text, row.text) << row.id;
  }
  // Each item of the menu: quit ends the program, every other one is sent.
  std::size_t sent = 0;
  auto settings = settings_with("default", "system", "zh-CN");
  // Walks the complete content, so items the page does not offer yet need an action too.
  for (const auto& line : lines_of(build_native_menu("en-US", settings, MenuContent::All))) {
    // Titles and marks have no id to look up.
    if (line == "-" || line == "<" || line.starts_with("> ")) continue;
    auto id = line.substr(0, line.find(' '));
    auto action = menu_action(id);
    // The kind expected for quit is checked in the table above, so it is skipped before the check
    // for Send.
    if (id == "quit") continue;
    EXPECT_EQ(action.kind, MenuAction::Kind::Send) << id;
    ++sent;
  }
  // The 73 items counted in the label test less quit. The number also fails the test if the loop
  // saw fewer lines than it should, which the checks inside it could not notice.
  EXPECT_EQ(sent, 72u);
}

}  // namespace
}  // namespace tessaline::services::menu
