#include "shell/acl.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "plugin_test_support.hpp"

namespace tessaline::shell {
namespace {

TEST(PluginAclTest, AllowListHoldsEachPluginsCommandsOnce) {
  auto grants = app_context::allowed_plugin_commands();
  EXPECT_EQ(grants.size(), 153u);
  std::set<std::string_view> names;
  std::map<std::string, int> per_plugin;
  for (const auto& grant : grants) {
    EXPECT_TRUE(names.insert(grant.command).second) << "twice: " << grant.command;
    ASSERT_TRUE(grant.command.starts_with("plugin:")) << grant.command;
    auto bar = grant.command.find('|');
    ASSERT_NE(bar, std::string_view::npos) << grant.command;
    ++per_plugin[std::string(grant.command.substr(7, bar - 7))];
  }
  const std::map<std::string, int> expected = {{"app", 9},     {"clipboard-manager", 4},
                                               {"dialog", 3},  {"event", 4},
                                               {"fs", 24},     {"image", 5},
                                               {"menu", 22},   {"notification", 17},
                                               {"opener", 3},  {"os", 7},
                                               {"path", 8},    {"resources", 1},
                                               {"shell", 1},   {"tray", 12},
                                               {"webview", 4}, {"window", 29}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(PluginAclTest, CheckOfOneCall) {
  struct Case {
    std::string_view command;
    std::string_view label;
    bool local;
    bool admitted;
  };
  const Case cases[] = {
      {"plugin:event|listen", "main", true, true},
      {"plugin:event|unlisten", "main", true, true},
      {"plugin:clipboard-manager|read_text", "main", true, true},
      {"plugin:clipboard-manager|write_text", "main", true, true},
      {"plugin:app|set_app_theme", "main", true, true},
      {"plugin:shell|open", "main", true, true},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:dialog|open", "main", true, true},
      {"plugin:window|set_theme", "main", true, true},
      {"plugin:window|internal_toggle_maximize", "main", true, true},
      // A detached tab window gets none of them, event listening and the clipboard included.
      {"plugin:event|listen", "detached-tab-7-1718000000000", true, false},
      {"plugin:clipboard-manager|read_text", "detached-tab-7-1718000000000", true, false},
      {"plugin:shell|open", "detached-tab-7-1718000000000", true, false},
      // Never granted, in any window.
      {"plugin:window|close", "main", true, false},
      {"plugin:window|destroy", "main", true, false},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:window|set_focus", "main", true, false},
      {"plugin:global-shortcut|register", "main", true, false},
      {"plugin:global-shortcut|unregister_all", "main", true, false},
      {"plugin:clipboard-manager|clear", "main", true, false},
      {"plugin:clipboard-manager|write_html", "main", true, false},
      {"plugin:dialog|ask", "main", true, false},
      {"plugin:dialog|confirm", "main", true, false},
      {"plugin:shell|execute", "main", true, false},
      {"plugin:shell|spawn", "main", true, false},
      // Exact names and labels only.
      {"plugin:Event|listen", "main", true, false},
      {"plugin:event|listen ", "main", true, false},
      {"plugin:event|", "main", true, false},
      {"plugin:event|listen", "Main", true, false},
      {"plugin:event|listen", "main2", true, false},
      {"plugin:event|listen", "", true, false},
      // A page that this shell did not serve.
      {"plugin:event|listen", "main", false, false},
  };
  for (const auto& row : cases) {
    auto result = check_plugin_call(row.command, row.label, row.local);
    EXPECT_EQ(result.has_value(), row.admitted) << row.command << " from " << row.label;
    if (!row.admitted && !result) {
      EXPECT_EQ(result.error(), fmt::format("Command {} not allowed by ACL", row.command));
    }
  }
}

TEST(PluginAclTest, OnlyOpenPathCarriesTheCommandScope) {
  auto open_path = check_plugin_call("plugin:opener|open_path", "main", true);
  ASSERT_TRUE(open_path);
  EXPECT_EQ(open_path->scope_ids, std::vector<int>{app_context::OPEN_PATH_SCOPE});
  auto open_url = check_plugin_call("plugin:opener|open_url", "main", true);
  ASSERT_TRUE(open_url);
  EXPECT_TRUE(open_url->scope_ids.empty());
}

TEST(PluginScopesTest, WildcardMatch) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},           {"main", "mai", false},
      {"main", "mainx", false},         {"*", "", true},
      {"a*c", "abbbc", true},           {"a*c", "abcd", false},
      {"*.mp4", "x.mp4.txt", false},    {"*.mp4", ".mp4", true},
      {"a*b*c", "aXbYbZc", true},       {"https://*", "https://", true},
      {"https://*", "http://x", false},
  };
  for (const auto& row : cases)
    EXPECT_EQ(wildcard_match(row.pattern, row.text), row.matches) << row.pattern << " ~ " << row.text;
}

TEST(PluginScopesTest, OpenerUrlScope) {
  auto scope = app_context::opener_scope();
  struct Case {
    std::string_view url;
    bool admitted;
  };
  const Case cases[] = {
      {"https://example.com/docs", true}, {"http://127.0.0.1:8086/", true},
      {"mailto:team@example.com", true},  {"tel:+123", true},
      {"ftp://example.com/", false},      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},     {"HTTPS://example.com", false},
      {"tessaline://localhost/", false},  {"", false},
  };
  for (const auto& row : cases) EXPECT_EQ(url_admitted(row.url, scope.allow, scope.deny), row.admitted) << row.url;
}

TEST(PluginScopesTest, PathScopesFollowTheApplicationDirectories) {
  testing::TempAppDirs temp;
  auto open_path = app_context::command_scope(app_context::OPEN_PATH_SCOPE);
  auto fs = app_context::fs_scope();
  struct Case {
    std::string relative;
    bool open_path_admits;
    bool fs_admits;
  };
  const Case cases[] = {
      {"cache/tessaline/video_previews/clip.mp4", true, true},
      {"cache/tessaline/clip.mp4", true, true},
      {"data/tessaline/fonts/face.ttf", true, true},
      {"data/tessaline/logs/backend.log", true, true},
      {"config/tessaline/connections.json", false, true},
      {"outside.txt", false, false},
      // A sibling whose name only begins like ours is not inside.
      {"cache/tessaline-other/clip.mp4", false, false},
      // The web view's own storage and caches are closed to the file-system plugin.
      {"data/tessaline/webview/localstorage/x.sqlite3", true, false},
      {"cache/tessaline/webview/WebKitCache/blob", true, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.relative);
    auto path = temp.root / row.relative;
    EXPECT_EQ(path_admitted(path, open_path.allow, open_path.deny, temp.dirs), row.open_path_admits) << row.relative;
    EXPECT_EQ(path_admitted(path, fs.allow, fs.deny, temp.dirs), row.fs_admits) << row.relative;
  }
  // The directories themselves: fs lists them, open_path only what lies below them.
  EXPECT_TRUE(path_admitted(temp.dirs.cache, fs.allow, fs.deny, temp.dirs));
  EXPECT_FALSE(path_admitted(temp.dirs.cache, open_path.allow, open_path.deny, temp.dirs));
  EXPECT_FALSE(path_admitted("relative/clip.mp4", fs.allow, fs.deny, temp.dirs));
}

TEST(PluginScopesTest, DirectoryNamesAreLiteral) {
  // A '*' in the user's own folder names must not widen the scope.
  testing::TempAppDirs temp;
  shell::AppDirs dirs = temp.dirs;
  dirs.cache = temp.root / "c*" / "tessaline";
  dirs.local_data = dirs.cache;
  auto scope = app_context::command_scope(app_context::OPEN_PATH_SCOPE);
  EXPECT_FALSE(path_admitted(temp.root / "cx/tessaline/clip.mp4", scope.allow, scope.deny, dirs));
  EXPECT_TRUE(path_admitted(temp.root / "c*/tessaline/clip.mp4", scope.allow, scope.deny, dirs));
}

}  // namespace
}  // namespace tessaline::shell
