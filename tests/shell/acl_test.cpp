/*
 * Checks what the page may ask of the shell's plugins. A call is first judged by check_plugin_call
 * from its command name, the window label and whether the shell served the page; an admitted call
 * returns the scope ids tied to that command. Scopes are allow and deny patterns, which
 * url_admitted and path_admitted apply to the actual URL or file path. The tests take these stages
 * one by one, with the program's real allow-list and scopes and with temporary application
 * directories.
 */
#include "shell/acl.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "plugin_test_support.hpp"

namespace tessaline::shell {
namespace {

TEST(PluginAclTest, AllowListHoldsEachPluginsCommandsOnce) {
  auto grants = app_context::allowed_plugin_commands();
  // The sum of the per-plugin counts below, so granting or removing a command means changing both
  // this number and its plugin's entry.
  EXPECT_EQ(grants.size(), 153u);
  std::set<std::string_view> names;
  std::map<std::string, int> per_plugin;
  for (const auto& grant : grants) {
    // insert reports false for a name that is already in the set, which exposes a duplicate that
    // the totals alone would not explain.
    EXPECT_TRUE(names.insert(grant.command).second) << "twice: " << grant.command;
    ASSERT_TRUE(grant.command.starts_with("plugin:")) << grant.command;
    auto bar = grant.command.find('|');
    ASSERT_NE(bar, std::string_view::npos) << grant.command;
    // Takes the text between the 7 characters of "plugin:" and the bar: in "plugin:fs|..." the bar
    // is at 9, which leaves 2 characters, "fs". The two assertions before it guarantee that both
    // marks are there.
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
  // Comparing whole maps also fails on a plugin that is missing here or was added to the list.
  EXPECT_EQ(per_plugin, expected);
}

TEST(PluginAclTest, CheckOfOneCall) {
  struct Case {
    const char* name;
    std::string_view command;
    std::string_view label;
    // True when the page that makes the call was served by this shell.
    bool local;
    bool admitted;
  };
  // Whatever is not granted is refused, and all three inputs must fit. "plugin:event|listen"
  // passes from "main" on a local page, but fails once only the label or only `local` changes.
  // Names are compared exactly, with no trimming, case folding or prefix match, so a trailing
  // blank is enough for a refusal.
  const Case cases[] = {
      {"event listening", "plugin:event|listen", "main", true, true},
      {"event unlistening", "plugin:event|unlisten", "main", true, true},
      {"clipboard reading", "plugin:clipboard-manager|read_text", "main", true, true},
      {"clipboard writing", "plugin:clipboard-manager|write_text", "main", true, true},
      {"the app theme", "plugin:app|set_app_theme", "main", true, true},
      {"shell open", "plugin:shell|open", "main", true, true},
      {"opening a URL", "plugin:opener|open_url", "main", true, true},
      {"the open dialog", "plugin:dialog|open", "main", true, true},
      {"the window theme", "plugin:window|set_theme", "main", true, true},
      {"toggling maximise", "plugin:window|internal_toggle_maximize", "main", true, true},
      // A detached tab window gets none of them, event listening and the clipboard included.
      {"event listening from a detached tab", "plugin:event|listen", "detached-tab-7-1718000000000", true, false},
      {"clipboard reading from a detached tab", "plugin:clipboard-manager|read_text", "detached-tab-7-1718000000000",
       true, false},
      {"shell open from a detached tab", "plugin:shell|open", "detached-tab-7-1718000000000", true, false},
      // Never granted, in any window.
      {"closing a window", "plugin:window|close", "main", true, false},
      {"destroying a window", "plugin:window|destroy", "main", true, false},
      {"resizing a window", "plugin:window|set_size", "main", true, false},
      {"focusing a window", "plugin:window|set_focus", "main", true, false},
      {"registering a shortcut", "plugin:global-shortcut|register", "main", true, false},
      {"unregistering every shortcut", "plugin:global-shortcut|unregister_all", "main", true, false},
      {"clearing the clipboard", "plugin:clipboard-manager|clear", "main", true, false},
      {"writing HTML to the clipboard", "plugin:clipboard-manager|write_html", "main", true, false},
      {"the ask dialog", "plugin:dialog|ask", "main", true, false},
      {"the confirm dialog", "plugin:dialog|confirm", "main", true, false},
      {"shell execute", "plugin:shell|execute", "main", true, false},
      {"shell spawn", "plugin:shell|spawn", "main", true, false},
      // Exact names and labels only.
      {"a plugin name in another letter case", "plugin:Event|listen", "main", true, false},
      {"a trailing blank", "plugin:event|listen ", "main", true, false},
      {"no command", "plugin:event|", "main", true, false},
      {"a label in another letter case", "plugin:event|listen", "Main", true, false},
      {"a label that only begins like main", "plugin:event|listen", "main2", true, false},
      {"no label", "plugin:event|listen", "", true, false},
      // A page that this shell did not serve.
      {"a page this shell did not serve", "plugin:event|listen", "main", false, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto result = check_plugin_call(row.command, row.label, row.local);
    EXPECT_EQ(result.has_value(), row.admitted) << row.command << " from " << row.label;
    // Reading error() from a result that holds a value is undefined, so a row admitted by mistake
    // fails only at the check above.
    if (!row.admitted && !result) {
      // The text is the same for an unknown command, a wrong label and a foreign page, so it does
      // not tell the caller which of them applied.
      EXPECT_EQ(result.error(), fmt::format("Command {} not allowed by ACL", row.command));
    }
  }
}

TEST(PluginAclTest, OnlyOpenPathCarriesTheCommandScope) {
  auto open_path = check_plugin_call("plugin:opener|open_path", "main", true);
  ASSERT_TRUE(open_path);
  // The id stands for a set of path patterns that command_scope returns; the path tests below use
  // the same one. open_url is granted without an id.
  EXPECT_EQ(open_path->scope_ids, std::vector<int>{app_context::OPEN_PATH_SCOPE});
  auto open_url = check_plugin_call("plugin:opener|open_url", "main", true);
  ASSERT_TRUE(open_url);
  EXPECT_TRUE(open_url->scope_ids.empty());
}

TEST(PluginScopesTest, WildcardMatch) {
  struct Case {
    const char* name;
    std::string_view pattern, text;
    bool matches;
  };
  // A star stands for any run of characters, the empty one included, and the pattern has to cover
  // the whole text. "a*c" therefore fails on "abcd", where the d is left over. In "aXbYbZc" the
  // stars of "a*b*c" can take "X" and "YbZ", so a literal that occurs twice must not end the
  // search too early.
  const Case cases[] = {
      {"the same text", "main", "main", true},
      {"a shorter text", "main", "mai", false},
      {"a longer text", "main", "mainx", false},
      {"a star matches nothing", "*", "", true},
      {"a star matches several", "a*c", "abbbc", true},
      {"text after the last literal", "a*c", "abcd", false},
      {"a suffix that is not at the end", "*.mp4", "x.mp4.txt", false},
      {"only the suffix", "*.mp4", ".mp4", true},
      {"two stars", "a*b*c", "aXbYbZc", true},
      {"a star after a prefix matches nothing", "https://*", "https://", true},
      {"another prefix", "https://*", "http://x", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(wildcard_match(row.pattern, row.text), row.matches) << row.pattern << " ~ " << row.text;
  }
}

TEST(PluginScopesTest, OpenerUrlScope) {
  auto scope = app_context::opener_scope();
  struct Case {
    const char* name;
    std::string_view url;
    bool admitted;
  };
  const Case cases[] = {
      {"https", "https://example.com/docs", true},
      {"http", "http://127.0.0.1:8086/", true},
      {"mail", "mailto:team@example.com", true},
      {"telephone", "tel:+123", true},
      {"ftp", "ftp://example.com/", false},
      {"a local file", "file:///etc/passwd", false},
      {"script", "javascript:alert(1)", false},
      {"a scheme in capitals", "HTTPS://example.com", false},
      {"the program's own scheme", "tessaline://localhost/", false},
      {"no URL", "", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(url_admitted(row.url, scope.allow, scope.deny), row.admitted) << row.url;
  }
}

TEST(PluginScopesTest, PathScopesFollowTheApplicationDirectories) {
  testing::TempAppDirs temp;
  // Two scopes are put side by side: the one tied to open_path and the one for the file-system
  // plugin. Each row states the verdict of both.
  auto open_path = app_context::command_scope(app_context::OPEN_PATH_SCOPE);
  auto fs = app_context::fs_scope();
  struct Case {
    const char* name;
    std::string relative;
    bool open_path_admits;
    bool fs_admits;
  };
  // open_path covers the cache and data folders but not the configuration. The file-system scope
  // covers all three, except for the webview folders inside cache and data, so connections.json
  // and the web view's storage get opposite verdicts from the two scopes.
  const Case cases[] = {
      {"a video preview", "cache/tessaline/video_previews/clip.mp4", true, true},
      {"a file in the cache", "cache/tessaline/clip.mp4", true, true},
      {"a font", "data/tessaline/fonts/face.ttf", true, true},
      {"the log", "data/tessaline/logs/backend.log", true, true},
      {"the connections file", "config/tessaline/connections.json", false, true},
      {"outside the folders", "outside.txt", false, false},
      // A sibling whose name only begins like ours is not inside.
      {"a sibling folder", "cache/tessaline-other/clip.mp4", false, false},
      // The web view's own storage and caches are closed to the file-system plugin.
      {"the web view's storage", "data/tessaline/webview/localstorage/x.sqlite3", true, false},
      {"the web view's cache", "cache/tessaline/webview/WebKitCache/blob", true, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // This test creates none of these files, so admission must not depend on the file being there.
    auto path = temp.root / row.relative;
    EXPECT_EQ(path_admitted(path, open_path.allow, open_path.deny, temp.dirs), row.open_path_admits) << row.relative;
    EXPECT_EQ(path_admitted(path, fs.allow, fs.deny, temp.dirs), row.fs_admits) << row.relative;
  }
  // The directories themselves: fs lists them, open_path only what lies below them.
  EXPECT_TRUE(path_admitted(temp.dirs.cache, fs.allow, fs.deny, temp.dirs));
  // A path has to lie below the folder for open_path, so the folder itself cannot be opened.
  EXPECT_FALSE(path_admitted(temp.dirs.cache, open_path.allow, open_path.deny, temp.dirs));
  // Refused although the file name looks harmless: a relative path does not say which application
  // directory it belongs to.
  EXPECT_FALSE(path_admitted("relative/clip.mp4", fs.allow, fs.deny, temp.dirs));
}

TEST(PluginScopesTest, DirectoryNamesAreLiteral) {
  // A '*' in the user's own folder names must not widen the scope.
  testing::TempAppDirs temp;
  // A changed copy of the directories; patterns are resolved against whatever is passed to
  // path_admitted.
  shell::AppDirs dirs = temp.dirs;
  dirs.cache = temp.root / "c*" / "tessaline";
  // Both folders that open_path covers now carry the star, so neither can admit the path below
  // through an ordinary name.
  dirs.local_data = dirs.cache;
  auto scope = app_context::command_scope(app_context::OPEN_PATH_SCOPE);
  // "cx" would match if the star in "c*" acted as a wildcard.
  EXPECT_FALSE(path_admitted(temp.root / "cx/tessaline/clip.mp4", scope.allow, scope.deny, dirs));
  // The folder really named "c*" must still be admitted, so the star has to be taken literally and
  // not simply rejected.
  EXPECT_TRUE(path_admitted(temp.root / "c*/tessaline/clip.mp4", scope.allow, scope.deny, dirs));
}

}  // namespace
}  // namespace tessaline::shell
