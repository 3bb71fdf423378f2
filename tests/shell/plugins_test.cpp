/*
 * Sends plugin calls through the real `Plugins` object and checks both the answer and what got as
 * far as the platform behind it. Most tests use a platform that only records, so a refused call
 * must give an error and leave no record, while an accepted one leaves its decoded arguments
 * there. Records build up over a test, which is why some tests clear them and others compare the
 * whole list at the end. The last test puts the browser-mode platform behind the same checks.
 */
#include "shell/plugins.hpp"

#include <gtest/gtest.h>

#include "plugin_test_support.hpp"
#include "shell/browser_platform.hpp"

namespace tessaline::shell {
namespace {

using testing::CapturedAnswer;
using testing::make_call;
using testing::PluginAnswer;

//! Records what reaches the desktop side; the checks before it are what is under test.
class RecordingPlatform final : public PluginPlatform {
 public:
  // Like the other methods here, this one calls `done` before it returns, so a test can read the
  // answer straight after the call without running a main loop.
  void write_clipboard_text(std::string text, Done done) override {
    clipboard = std::move(text);
    done(utils::Json(nullptr));
  }
  void read_clipboard_text(Done done) override { done(utils::Json(clipboard)); }
  void set_app_theme(std::optional<std::string> theme, Done done) override {
    // A missing theme is recorded as "system", so a null sent by the page shows up in the list.
    themes.push_back(theme.value_or("system"));
    done(utils::Json(nullptr));
  }
  void open_uri(std::string uri, Done done) override {
    opened.push_back(std::move(uri));
    done(utils::Json(nullptr));
  }
  // Paths and URIs share one list, so an empty `opened` proves that nothing was opened either way.
  void open_path(std::filesystem::path real_path, Done done) override {
    opened.push_back(real_path.string());
    done(utils::Json(nullptr));
  }
  // Keeps the decoded options for the test and always answers the same path, standing in for a
  // user who picked a file.
  void open_dialog(DialogOptions options, std::string label, Done done) override {
    dialogs.push_back(std::move(options));
    done(utils::Json("/picked/font.ttf"));
  }

  std::string clipboard;
  std::vector<std::string> themes;
  std::vector<std::string> opened;
  std::vector<DialogOptions> dialogs;
};

class PluginsTest : public ::testing::Test {
 protected:
  // Runs one call as the window named by `label`, which decides what is allowed. The answer is
  // read as soon as `handle` returns, which relies on the platform answering at once; a call left
  // unanswered would show neither value nor error.
  CapturedAnswer call(std::string command, utils::Json args, std::string label = "main") {
    PluginAnswer answer;
    plugins.handle(make_call(std::move(command), std::move(args), std::move(label), answer), true);
    return answer.get();
  }

  testing::TempAppDirs temp;
  RecordingPlatform platform;
  // Built from the two members above, so it must stay declared after them.
  Plugins plugins{platform, temp.dirs};
};

TEST_F(PluginsTest, RefusedCallsNeverReachThePlugin) {
  // The same command works from the main window in the next test, so it is the label that gets
  // this call refused.
  auto answer = call("plugin:clipboard-manager|write_text", {{"text", "secret"}}, "detached-tab-1-2");
  EXPECT_EQ(answer.error, "Command plugin:clipboard-manager|write_text not allowed by ACL");
  EXPECT_EQ(platform.clipboard, "");
  // The main window is not allowed everything either: a command that was not granted is refused
  // with the same message.
  answer = call("plugin:window|close", utils::Json::object());
  EXPECT_EQ(answer.error, "Command plugin:window|close not allowed by ACL");
  // Granted, but not a command this program's page uses.
  answer = call("plugin:fs|read_file", {{"path", "/etc/passwd"}});
  EXPECT_EQ(answer.error, "Command plugin:fs|read_file not found");
}

TEST_F(PluginsTest, ClipboardThemeAndEvents) {
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "SELECT 1"}}).value, "null");
  // Values are JSON text, which is why the string comes back inside quotes.
  EXPECT_EQ(call("plugin:clipboard-manager|read_text", utils::Json::object()).value, "\"SELECT 1\"");
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", utils::Json::object()).error,
            "invalid args `text` for command `plugin:clipboard-manager|write_text`: command "
            "plugin:clipboard-manager|write_text missing required key text");

  EXPECT_EQ(call("plugin:app|set_app_theme", {{"theme", "dark"}}).value, "null");
  EXPECT_EQ(call("plugin:app|set_app_theme", {{"theme", nullptr}}).value, "null");
  EXPECT_TRUE(call("plugin:app|set_app_theme", {{"theme", "blue"}}).error);
  // Two entries for three calls: "blue" was refused before it reached the platform.
  EXPECT_EQ(platform.themes, (std::vector<std::string>{"dark", "system"}));

  auto first = call("plugin:event|listen", {{"event", "menu-action"}, {"handler", 3}});
  auto second = call("plugin:event|listen", {{"event", "menu-action"}, {"handler", 4}});
  ASSERT_TRUE(first.value && second.value);
  // Two listeners to the same event need different ids, or `unlisten` could not tell them apart.
  EXPECT_NE(*first.value, *second.value);
  // Arguments as the page sends them: parsed from text.
  auto unlisten = utils::Json::parse(R"({"event": "menu-action", "eventId": )" + *first.value + "}");
  EXPECT_EQ(call("plugin:event|unlisten", unlisten).value, "null");
  EXPECT_TRUE(call("plugin:event|listen", utils::Json::object()).error);
}

TEST_F(PluginsTest, ShellOpenTakesOnlyTheAllowedTargets) {
  struct Case {
    std::string target;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.com/docs", true},
      {"http://ab", true},
      {"mailto:team@example.com", true},
      {"tel:12345", true},
      {"http://x", false},  // a word and at least one more character
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"ftp://example.com/", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.target);
    // The platform lives as long as the test, so the list is emptied to count this row's openings
    // alone.
    platform.opened.clear();
    auto answer = call("plugin:shell|open", {{"path", row.target}});
    EXPECT_EQ(answer.value.has_value(), row.opened) << row.target;
    EXPECT_EQ(platform.opened.size(), row.opened ? 1u : 0u) << row.target;
  }
  // Naming a program to open with would run what the page names.
  platform.opened.clear();
  EXPECT_TRUE(call("plugin:shell|open", {{"path", "https://example.com"}, {"with", "/bin/sh"}}).error);
  // The opener refuses `with` even though the next test shows it accepting this very address
  // without it.
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.com"}, {"with", "firefox"}}).error);
  EXPECT_TRUE(platform.opened.empty());
}

TEST_F(PluginsTest, OpenUrlFollowsTheOpenerScope) {
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.com"}}).value);
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "ftp://example.com"}}).error);
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).error);
  // One entry after three calls: the refused addresses never reached the platform.
  EXPECT_EQ(platform.opened, std::vector<std::string>{"https://example.com"});
}

TEST_F(PluginsTest, OpenPathChecksTheRealPath) {
  // `file` really creates each file, so the refusals below come from where a file lies and not
  // from its absence. It also creates `video_previews`, which the link needs.
  auto video = temp.file("cache/tessaline/video_previews/clip.mp4");
  auto outside = temp.file("elsewhere/notes.txt");
  auto config = temp.file("config/tessaline/connections.json");
  auto link = temp.dirs.cache / "video_previews/innocent.mp4";
  std::filesystem::create_symlink(outside, link);
  // From `video_previews`, three steps up lead through `tessaline` and `cache` to the root, so
  // this path starts inside the cache but ends at `elsewhere/notes.txt`.
  auto dotted = temp.dirs.cache.string() + "/video_previews/../../../elsewhere/notes.txt";

  EXPECT_EQ(call("plugin:opener|open_path", {{"path", video.string()}}).value, "null");
  EXPECT_TRUE(call("plugin:opener|open_path", {{"path", outside.string()}}).error);
  EXPECT_TRUE(call("plugin:opener|open_path", {{"path", config.string()}}).error);
  EXPECT_TRUE(call("plugin:opener|open_path", {{"path", link.string()}}).error) << "a link out of the cache";
  EXPECT_TRUE(call("plugin:opener|open_path", {{"path", dotted}}).error);
  // No such file was created, so there is no real path to check and the call fails.
  EXPECT_TRUE(call("plugin:opener|open_path", {{"path", (temp.dirs.cache / "missing.mp4").string()}}).error);
  // The recorded path equals the one asked for because the temporary root was made canonical when
  // it was created.
  EXPECT_EQ(platform.opened, std::vector<std::string>{video.string()});
}

TEST_F(PluginsTest, PathAnswersTheApplicationDirectoriesAndJoins) {
  // Answers are JSON text, so the expected path goes through the same quoting and escaping.
  auto json_text = [](const std::filesystem::path& path) { return utils::Json(path.string()).dump(); };
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 16}}).value, json_text(temp.dirs.cache));
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 14}, {"path", "logs"}}).value,
            json_text(temp.dirs.data / "logs"));
  EXPECT_TRUE(call("plugin:path|resolve_directory", {{"directory", 21}}).error) << "home is not answered";
  EXPECT_TRUE(call("plugin:path|resolve_directory", {}).error);
  // The slash that ends the first part is not doubled in the joined path.
  EXPECT_EQ(call("plugin:path|join", {{"paths", {"/a/b/", "video_previews", "c.mp4"}}}).value,
            "\"/a/b/video_previews/c.mp4\"");
}

TEST_F(PluginsTest, DialogOptionsAreDecoded) {
  auto answer = call("plugin:dialog|open", {{"options",
                                             {{"title", "Import font"},
                                              {"multiple", false},
                                              {"filters", {{{"name", "Fonts"}, {"extensions", {"ttf", "otf"}}}}}}}});
  // This is the recording platform's fixed answer, so the call went all the way through.
  EXPECT_EQ(answer.value, "\"/picked/font.ttf\"");
  ASSERT_EQ(platform.dialogs.size(), 1u);
  EXPECT_EQ(platform.dialogs[0].title, "Import font");
  ASSERT_EQ(platform.dialogs[0].filters.size(), 1u);
  EXPECT_EQ(platform.dialogs[0].filters[0].extensions, (std::vector<std::string>{"ttf", "otf"}));
  // Options of the wrong shape are refused rather than ignored: `multiple` has to be a boolean,
  // and a filter has to list its extensions.
  EXPECT_TRUE(call("plugin:dialog|open", {{"options", {{"multiple", "yes"}}}}).error);
  EXPECT_TRUE(call("plugin:dialog|open", {{"options", {{"filters", {{{"name", "x"}}}}}}}).error);
}

TEST(BrowserPlatformTest, ClearErrorsWithoutHooksAndQueuedAnswersWithThem) {
  testing::TempAppDirs temp;
  BrowserPlatform plain(false);
  Plugins without_hooks(plain, temp.dirs);
  PluginAnswer answer;
  without_hooks.handle(make_call("plugin:clipboard-manager|read_text", utils::Json::object(), "main", answer), true);
  // Without hooks the call passes the access check, and it is the platform that answers with an
  // error.
  EXPECT_EQ(answer->error, "浏览器模式下没有系统剪贴板");
  without_hooks.handle(make_call("plugin:dialog|open", utils::Json::object(), "main", answer), true);
  EXPECT_EQ(answer->error, "浏览器模式下没有文件对话框");
  without_hooks.handle(make_call("plugin:shell|open", {{"path", "https://example.com"}}, "main", answer), true);
  EXPECT_TRUE(answer->error);

  BrowserPlatform hooked(true);
  Plugins with_hooks(hooked, temp.dirs);
  with_hooks.handle(make_call("plugin:clipboard-manager|read_text", utils::Json::object(), "main", answer), true);
  // With hooks, an empty clipboard has a message of its own, different from having no clipboard at
  // all.
  EXPECT_EQ(answer->error, "剪贴板中没有文本");
  with_hooks.handle(make_call("plugin:clipboard-manager|write_text", {{"text", "copied"}}, "main", answer), true);
  EXPECT_EQ(hooked.clipboard_text(), "copied");
  // The test and the page share one clipboard: the page's text was readable above, and text placed
  // here is what the page reads next.
  hooked.set_clipboard_text("pasted");
  with_hooks.handle(make_call("plugin:clipboard-manager|read_text", utils::Json::object(), "main", answer), true);
  EXPECT_EQ(answer->value, "\"pasted\"");

  // Queued answers are used up in order, one per dialog. The path comes first, then the null,
  // which is a value and not an error; the third call finds the queue empty and fails.
  hooked.queue_dialog_answer("/tmp/a.ttf");
  hooked.queue_dialog_answer(nullptr);
  with_hooks.handle(make_call("plugin:dialog|open", utils::Json::object(), "main", answer), true);
  EXPECT_EQ(answer->value, "\"/tmp/a.ttf\"");
  with_hooks.handle(make_call("plugin:dialog|open", utils::Json::object(), "main", answer), true);
  EXPECT_EQ(answer->value, "null");
  with_hooks.handle(make_call("plugin:dialog|open", utils::Json::object(), "main", answer), true);
  EXPECT_EQ(answer->error, "没有排队的对话框答复");
  // The access rules hold in browser mode too.
  with_hooks.handle(make_call("plugin:clipboard-manager|read_text", utils::Json::object(), "detached-tab-1-2", answer),
                    true);
  // The clipboard still holds "pasted" here, so the refusal comes from the window's label and not
  // from a lack of text.
  EXPECT_EQ(answer->error, "Command plugin:clipboard-manager|read_text not allowed by ACL");
}

}  // namespace
}  // namespace tessaline::shell
