// The dialog commands with a dialog double: what they ask the dialog, what they answer and log,
// and that a chosen path becomes usable by the file commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/app_home.hpp"
#include "support/fake_desktop.hpp"
#include "support/test_support.hpp"

namespace tessaline::commands {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using Json = nlohmann::json;

// Each test gets a fresh application home whose dialog host is a double. A test sets the user's
// answer with choose() or press(), runs a command through the home, then reads what the double
// recorded in opened, saved or messages.
class DialogCommandsTest : public ::testing::Test {
 protected:
  DialogCommandsTest() {
    // Registered as the DialogHost interface but kept with its concrete type, so the tests can
    // reach choose(), press() and the recorded requests.
    dialogs_ = home_.ipc().manage_as<services::desktop::DialogHost>(std::make_shared<testing::FakeDialogHost>());
  }

  testing::AppHome home_;
  std::shared_ptr<testing::FakeDialogHost> dialogs_;
};

TEST_F(DialogCommandsTest, OpenDialogAnswersEveryChosenFileAndGrantsThem) {
  // The capture starts before the first call because the checks further down look for records of
  // both the cancelled and the single choice.
  testing::LogCapture log("Tessaline::commands=trace");
  // No choice has been set yet, so the double acts as a user who cancels: the command still
  // resolves, with null, and the request is recorded.
  auto plain = home_.call("open_file_dialog");
  EXPECT_EQ(plain.text, "null") << "cancelled";
  ASSERT_EQ(dialogs_->opened.size(), 1u);
  // A title that was not given stays absent; the second request below shows that an empty title is
  // passed on as an empty text instead.
  EXPECT_FALSE(dialogs_->opened[0].title.has_value());
  EXPECT_TRUE(dialogs_->opened[0].filters.empty());
  EXPECT_FALSE(dialogs_->opened[0].multiple);

  auto root = home_.root();
  dialogs_->choose({root / "a.sql", root / "b.sql", root / "c d.sql"});
  auto many =
      home_.call("open_file_dialog",
                 {{"title", ""}, {"multiple", true}, {"filters", {{{"name", "SQL"}, {"extensions", {"sql"}}}}}});
  ASSERT_TRUE(many.resolved) << many.text;
  auto answer = Json::parse(many.text);
  // path and name describe the first chosen file; paths holds all of them in the order of choice,
  // the first one included.
  EXPECT_EQ(answer["path"], (root / "a.sql").string());
  EXPECT_EQ(answer["name"], "a.sql");
  EXPECT_EQ(answer["paths"],
            Json::array({(root / "a.sql").string(), (root / "b.sql").string(), (root / "c d.sql").string()}));
  EXPECT_EQ(dialogs_->opened[1].title, "");
  EXPECT_TRUE(dialogs_->opened[1].multiple);
  ASSERT_EQ(dialogs_->opened[1].filters.size(), 1u);
  EXPECT_THAT(dialogs_->opened[1].filters[0].extensions, ElementsAre("sql"));
  // The grant must cover each file of a multiple choice, not just the one named in path.
  for (const char* name : {"a.sql", "b.sql", "c d.sql"}) EXPECT_TRUE(home_.grants().granted(root / name)) << name;

  // A single choice answers the record alone; the page then reads the file it was granted.
  testing::AppHome::write(root / "q.sql", "SELECT 1");
  dialogs_->choose({root / "q.sql"});
  // A null multiple is accepted like an absent one. The answer is compared as text, which also
  // shows that no paths member is added for one file.
  auto single = home_.call("open_file_dialog", {{"multiple", nullptr}});
  EXPECT_EQ(single.text, R"({"path":")" + (root / "q.sql").string() + R"(","name":"q.sql"})");
  EXPECT_EQ(home_.call("read_file", {{"path", (root / "q.sql").string()}}).text, "\"SELECT 1\"");
  // other.sql was neither chosen nor written, so this read has to fail.
  EXPECT_FALSE(home_.call("read_file", {{"path", (root / "other.sql").string()}}).resolved);

  EXPECT_THAT(log.records(), Contains("INFO Tessaline::commands::system: 用户取消了文件打开对话框"));
  EXPECT_THAT(log.records(),
              Contains("INFO Tessaline::commands::system: 文件打开对话框结果: FileDialogResult { path: \"" +
                       (root / "q.sql").string() + "\", name: \"q.sql\" }"));

  // Invalid arguments never reach the dialog.
  for (Json args : {Json{{"title", 1}}, Json{{"multiple", "yes"}}, Json{{"filters", {{{"name", "x"}}}}},
                    Json{{"filters", {{"x"}}}}}) {
    SCOPED_TRACE(args.dump());
    auto refused = home_.call("open_file_dialog", args);
    EXPECT_FALSE(refused.resolved);
    // Just the prefix is compared, since the key named in the message differs from one case to the
    // next.
    EXPECT_TRUE(refused.text.starts_with("invalid args `")) << refused.text;
  }
  // The cancelled, multiple and single choices make three requests; the refused calls must add
  // none.
  EXPECT_EQ(dialogs_->opened.size(), 3u);
}

// The rows run with no choice set, so each call answers null and what counts is the proposal
// handed to the dialog and the lines logged. A chosen target follows after the loop.
TEST_F(DialogCommandsTest, SaveDialogProposesDirectoryAndName) {
  struct Row {
    const char* name;
    Json params;
    // No value means the dialog must get no proposal for that part, which is not the same as an
    // empty text.
    std::optional<std::string> directory, file_name;
    // Messages that must be among the row's records, without their common prefix; further records
    // are allowed.
    std::vector<std::string> lines;
  };
  // The path is split at its last separator: "/srv/exports/report.csv" gives the directory
  // "/srv/exports" and the name "report.csv", while "/r.csv" gives "/" and "r.csv". The empty text
  // and "/" alone give neither part. The array form passes the members by position, here
  // default_path and then a null for filters.
  const Row rows[] = {
      {"bare name",
       {{"default_path", "report.csv"}},
       std::nullopt,
       "report.csv",
       {"设置默认路径: report.csv", "没有父目录，使用纯文件名", "设置文件名: report.csv"}},
      {"absolute",
       {{"default_path", "/srv/exports/report.csv"}},
       "/srv/exports",
       "report.csv",
       {"设置默认路径: /srv/exports/report.csv", "设置目录: /srv/exports", "设置文件名: report.csv"}},
      {"in the root", {{"default_path", "/r.csv"}}, "/", "r.csv", {"设置目录: /", "设置文件名: r.csv"}},
      {"empty text",
       {{"default_path", ""}},
       std::nullopt,
       std::nullopt,
       {"没有父目录，使用纯文件名", "无法提取文件名"}},
      {"root alone",
       {{"default_path", "/"}},
       std::nullopt,
       std::nullopt,
       {"没有父目录，使用纯文件名", "无法提取文件名"}},
      {"no params keys", Json::object(), std::nullopt, std::nullopt, {"没有提供默认路径"}},
      {"array form", Json::array({"a.txt", nullptr}), std::nullopt, "a.txt", {"设置文件名: a.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new capture for each row, so that a line logged for an earlier row cannot satisfy this
    // one.
    testing::LogCapture log("Tessaline::commands=trace");
    // The double keeps its requests from call to call; clearing them makes saved[0] the request of
    // this row.
    dialogs_->saved.clear();
    auto answer = home_.call("save_file_dialog", {{"params", row.params}});
    ASSERT_TRUE(answer.resolved) << answer.text;
    EXPECT_EQ(answer.text, "null");
    ASSERT_EQ(dialogs_->saved.size(), 1u);
    const auto& asked = dialogs_->saved[0];
    EXPECT_EQ(asked.directory ? std::optional(asked.directory->string()) : std::nullopt, row.directory);
    EXPECT_EQ(asked.file_name, row.file_name);
    for (const auto& line : row.lines)
      EXPECT_THAT(log.records(), Contains("INFO Tessaline::commands::system: " + line));
    EXPECT_THAT(log.records(), Contains("INFO Tessaline::commands::system: 用户取消了文件保存对话框"));
  }

  testing::LogCapture log("Tessaline::commands=trace");
  // The test itself does not create the "out" directory, yet the write to this target further down
  // must succeed.
  auto target = home_.root() / "out" / "saved.sql";
  dialogs_->choose({target});
  auto chosen = home_.call(
      "save_file_dialog",
      {{"params", {{"default_path", "q.sql"}, {"filters", {{{"name", "SQL \"files\""}, {"extensions", {"sql"}}}}}}}});
  EXPECT_EQ(chosen.text, R"({"path":")" + target.string() + R"(","name":"saved.sql"})");
  // Quotes inside a filter name are escaped in the logged structure, so SQL "files" appears there
  // with a backslash before each quote.
  EXPECT_THAT(log.records(), Contains("DEBUG Tessaline::commands::system: 接收到的参数结构体: SaveFileDialogParams { "
                                      "default_path: Some(\"q.sql\"), filters: Some([FileFilter { name: \"SQL "
                                      "\\\"files\\\"\", extensions: [\"sql\"] }]) }"));
  // Choosing a target in the save dialog is enough for write_file to accept that path.
  EXPECT_TRUE(home_.call("write_file", {{"path", target.string()}, {"content", "x"}}).resolved);

  // params itself is required, even though an empty object is accepted for it, as the "no params
  // keys" row shows.
  EXPECT_EQ(
      home_.call("save_file_dialog").text,
      "invalid args `params` for command `save_file_dialog`: command save_file_dialog missing required key params");
  EXPECT_FALSE(home_.call("save_file_dialog", {{"params", {{"filters", {{{"name", "x"}}}}}}}).resolved);
}

TEST_F(DialogCommandsTest, MessageBoxShowsItsButtonsAndAnswersThePressedOne) {
  struct Row {
    const char* name;
    Json args;
    // The index of the pressed button; no value stands for a box closed without a press.
    std::optional<std::size_t> pressed;
    std::string answer;
    bool warning;
    std::size_t default_button;
  };
  // A closed box answers its last index: "2" for three buttons, "0" for one. A default button
  // beyond the list falls back to 0, as with 5 for two buttons. The box with one button is the
  // only row without the warning style; even the empty list has it.
  const Row rows[] = {
      {"second of two", {{"buttons", {"删除", "取消"}}}, 1, "1", true, 0},
      {"first of two", {{"buttons", {"删除", "取消"}}, {"defaultButton", 1}}, 0, "0", true, 1},
      {"closed answers the last", {{"buttons", {"是", "否", "取消"}}}, std::nullopt, "2", true, 0},
      {"one button", {{"buttons", {"好"}}}, std::nullopt, "0", false, 0},
      {"no buttons", {{"buttons", Json::array()}}, 0, "0", true, 0},
      {"default past the end", {{"buttons", {"a", "b"}}, {"defaultButton", 5}}, 1, "1", true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dialogs_->messages.clear();
    dialogs_->press(row.pressed);
    // The rows are const and share title and message, so those two are added to a copy.
    auto args = row.args;
    args["title"] = "标题";
    args["message"] = "正文";
    auto answer = home_.call("show_message_dialog", args);
    ASSERT_TRUE(answer.resolved) << answer.text;
    EXPECT_EQ(answer.text, row.answer);
    ASSERT_EQ(dialogs_->messages.size(), 1u);
    EXPECT_EQ(dialogs_->messages[0].buttons, row.args["buttons"].get<std::vector<std::string>>());
    EXPECT_EQ(dialogs_->messages[0].warning, row.warning);
    EXPECT_EQ(dialogs_->messages[0].default_button, row.default_button);
    EXPECT_EQ(dialogs_->messages[0].title, "标题");
  }
  for (Json args : {Json{{"title", "t"}, {"message", "m"}, {"buttons", {"a"}}, {"defaultButton", -1}},
                    Json{{"title", "t"}, {"message", "m"}}, Json{{"title", "t"}, {"message", "m"}, {"buttons", {1}}}}) {
    // A negative default index, missing buttons and a button that is not text must each be
    // refused.
    SCOPED_TRACE(args.dump());
    EXPECT_FALSE(home_.call("show_message_dialog", args).resolved);
  }
}

TEST_F(DialogCommandsTest, PathThatIsNotUnicodeKeepsItsValidParts) {
  // The byte 0xFF never occurs in valid UTF-8, yet a file name on Linux may hold it.
  auto path = home_.root() / std::string("caf\xff.sql");
  dialogs_->choose({path});
  auto answer = home_.call("open_file_dialog");
  ASSERT_TRUE(answer.resolved);
  auto value = Json::parse(answer.text);
  // JSON text has to be valid UTF-8, so the bad byte becomes U+FFFD, the bytes EF BF BD, while the
  // characters around it stay as they were.
  EXPECT_EQ(value["name"], "caf\xEF\xBF\xBD.sql");
  EXPECT_TRUE(value["path"].get<std::string>().ends_with("/caf\xEF\xBF\xBD.sql"));
}

}  // namespace
}  // namespace tessaline::commands
