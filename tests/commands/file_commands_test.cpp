// The page's file commands with a temporary HOME: what they write and read, and which paths they
// refuse.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_home.hpp"
#include "support/wait.hpp"

namespace tessaline::commands {
namespace {

namespace fs = std::filesystem;
using testing::AppHome;
using testing::read_text;
using utils::Json;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileCommandsTest, WritesAndReadsInsideTheProgramsFoldersAndChosenFiles) {
  AppHome home;
  auto chosen = home.root() / "Documents" / "new" / "report.csv";
  home.grants().grant(chosen);
  struct Row {
    const char* name;
    std::string write_command;
    Json write_args;
    std::string write_answer;
    fs::path file;
    std::string bytes;
    std::string read_command;  // empty: not read back through a command
    Json read_args;
  };
  const std::string data = home.data().string();
  const Row rows[] = {
      {"the page's log under the data folder",
       "write_file_env",
       {{"path", "logs/frontend.log"}, {"content", "第一行\n"}},
       "true",
       home.logs() / "frontend.log",
       "第一行\n",
       "read_file_env",
       {{"path", "logs/frontend.log"}}},
      {"a chosen file whose folders do not exist yet",
       "write_file",
       {{"path", chosen.string()}, {"content", "a,b\r\n"}},
       "null",
       chosen,
       "a,b\r\n",
       "read_file",
       {{"path", chosen.string()}}},
      {"an absolute path inside the data folder",
       "write_file",
       {{"path", data + "/exports/x.json"}, {"content", "{}"}},
       "null",
       home.data() / "exports/x.json",
       "{}",
       "read_file",
       {{"path", data + "/exports/x.json"}}},
      {"binary data sent as Base64",
       "write_binary_file",
       {{"path", data + "/chart.png"}, {"data", "AAEC/w=="}},
       "null",
       home.data() / "chart.png",
       std::string("\0\1\2\xff", 4),
       "",
       {}},
      {"empty Base64 data empties the file",
       "write_binary_file",
       {{"path", data + "/exports/x.json"}, {"data", ""}},
       "null",
       home.data() / "exports/x.json",
       "",
       "",
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto written = home.call(row.write_command, row.write_args);
    ASSERT_TRUE(written.resolved) << written.text;
    EXPECT_EQ(written.text, row.write_answer);
    EXPECT_EQ(read_text(row.file), row.bytes);
    if (!row.read_command.empty()) {
      auto read = home.call(row.read_command, row.read_args);
      ASSERT_TRUE(read.resolved) << read.text;
      EXPECT_EQ(read.text, Json(row.bytes).dump());
    }
  }
  // Writes go through a temporary file that is renamed: nothing is left beside the targets.
  EXPECT_EQ(names_in(home.logs()), std::vector<std::string>{"frontend.log"});
  EXPECT_EQ(names_in(chosen.parent_path()), std::vector<std::string>{"report.csv"});
}

// A long file is read a piece at a time as its answer is written: characters and escapes that fall
// across the pieces' edges come back whole, and bytes that are not UTF-8 anywhere in it refuse it
// before any of it is answered. The answer is the same whether it goes whole or in pieces, and
// whether the text lies in the part read once (while it is checked) or after it.
TEST(FileCommandsTest, ReadsLongFilesWholeAndRefusesThemWhole) {
  AppHome home;
  // Longer than what is held whole, with every kind of byte the answer escapes or keeps.
  std::string mixed;
  while (mixed.size() < (std::size_t{3} << 20)) mixed += "第一行 \"q\" \\ tab\t\x01 😀é\n";
  std::string plain(std::size_t{2} << 20, 'x');
  const std::string short_plain(std::size_t{300} << 10, 'x');
  struct Row {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Row rows[] = {
      {"ASCII only", plain, true},
      {"multi-byte characters and escapes across the pieces", mixed, true},
      {"plain text, then text to escape after the part read once", plain + plain + mixed, true},
      {"text to escape, then plain text again", mixed + plain + "\"" + plain, true},
      {"a character across the end of the part read once", plain.substr(1) + "中" + plain, true},
      {"one escape deep in plain text", plain + plain + "\n" + plain, true},
      {"a stray byte deep in the file", plain + "\xff" + plain, false},
      {"a stray byte in the part read once", short_plain + "\xff" + plain, false},
      {"a character cut off at the end", plain + "\xe7\xac", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AppHome::write(home.data() / "long.txt", row.bytes);
    for (bool streams : {false, true}) {
      SCOPED_TRACE(streams ? "in pieces" : "whole");
      auto read = home.ipc().call("read_file_env", {{"path", "long.txt"}}, {.streams = streams});
      EXPECT_EQ(read.resolved, row.valid);
      if (row.valid) {
        EXPECT_TRUE(read.text == Json(row.bytes).dump()) << "answer differs, " << read.text.size() << " bytes";
        EXPECT_EQ(read.pieces > 0, streams);
      } else {
        EXPECT_EQ(read.text, "读取文件失败: stream did not contain valid UTF-8");
        EXPECT_EQ(read.pieces, 0u);
      }
    }
  }
}

TEST(FileCommandsTest, RefusesPathsOutsideTheProgramsFoldersAndUnchosenFiles) {
  AppHome home;
  auto outside = home.root() / "outside";
  fs::create_directories(outside);
  AppHome::write(outside / "secret.txt", "secret");
  fs::create_directories(home.data());
  fs::create_symlink(outside, home.data() / "link");
  fs::create_symlink(outside / "secret.txt", home.data() / "secret-link.txt");
  const std::string data = home.data().string();
  const std::string env_refusal = "拒绝访问应用数据目录之外的路径: ";
  const std::string plain_refusal = "拒绝访问未经对话框选择的路径: ";
  struct Row {
    const char* name;
    std::string command;
    Json args;
    std::string error;
  };
  const Row rows[] = {
      {"env: absolute path",
       "write_file_env",
       {{"path", (outside / "x").string()}, {"content", "x"}},
       env_refusal + (outside / "x").string()},
      {"env: parent segment",
       "write_file_env",
       {{"path", "../outside-x"}, {"content", "x"}},
       env_refusal + "../outside-x"},
      {"env: parent segment further in",
       "read_file_env",
       {{"path", "logs/../../../outside/secret.txt"}},
       env_refusal + "logs/../../../outside/secret.txt"},
      {"env: a folder link pointing out",
       "write_file_env",
       {{"path", "link/x"}, {"content", "x"}},
       env_refusal + "link/x"},
      {"env: a file link pointing out",
       "read_file_env",
       {{"path", "secret-link.txt"}},
       env_refusal + "secret-link.txt"},
      {"env: deleting through a link",
       "delete_file_env",
       {{"path", "link/secret.txt"}},
       env_refusal + "link/secret.txt"},
      {"plain: a file no dialog returned",
       "read_file",
       {{"path", (outside / "secret.txt").string()}},
       plain_refusal + (outside / "secret.txt").string()},
      {"plain: relative path", "write_file", {{"path", "x.txt"}, {"content", "x"}}, plain_refusal + "x.txt"},
      {"plain: parent segment out of the data folder",
       "write_file",
       {{"path", data + "/../../outside/x"}, {"content", "x"}},
       plain_refusal + data + "/../../outside/x"},
      {"plain: a link inside the data folder",
       "delete_file",
       {{"path", data + "/link/secret.txt"}},
       plain_refusal + data + "/link/secret.txt"},
      {"plain: the configuration folder",
       "write_file",
       {{"path", (home.root() / ".config/tessaline/connections.json").string()}, {"content", "[]"}},
       "拒绝访问程序自身的文件: " + (home.root() / ".config/tessaline/connections.json").string()},
      {"plain: binary write",
       "write_binary_file",
       {{"path", (outside / "y").string()}, {"data", "AA=="}},
       plain_refusal + (outside / "y").string()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = home.call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
  }
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(read_text(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(home.root() / "outside-x"));
  EXPECT_EQ(home.call("file_exists", {{"path", (outside / "secret.txt").string()}}).text, "false");
  EXPECT_EQ(home.call("file_exists_env", {{"path", "../outside"}}).text, "false");
}

TEST(FileCommandsTest, ThePageCannotReachTheProgramsOwnFiles) {
  AppHome home;
  auto config = home.root() / ".config" / "tessaline";
  for (const char* name : {"connections.json", "app_settings.json", "dashboards.json", "app_settings.json.bak"})
    AppHome::write(config / name, "{}");
  AppHome::write(home.logs() / "backend.log", "log");
  AppHome::write(home.data() / "custom_fonts" / "a.ttf", "font");
  AppHome::write(home.root() / ".cache" / "tessaline" / "webview" / "cache.db", "db");
  const std::string own = "拒绝访问程序自身的文件: ";
  struct Row {
    const char* name;
    std::string command;
    Json args;
  };
  const std::string state = (config / "connections.json").string();
  const Row rows[] = {
      {"env: the back end's log", "write_file_env", {{"path", "logs/backend.log"}, {"content", "x"}}},
      {"env: deleting the back end's log", "delete_file_env", {{"path", "logs/backend.log"}}},
      {"env: the previous session's log", "read_file_env", {{"path", "logs/backend.log.1"}}},
      {"env: any other file in the logs folder", "write_file_env", {{"path", "logs/notes.txt"}, {"content", "x"}}},
      {"env: the fonts folder", "delete_file_env", {{"path", "custom_fonts/a.ttf"}}},
      {"env: the web engine's storage", "write_file_env", {{"path", "webview/x"}, {"content", "x"}}},
      {"plain: a state file", "read_file", {{"path", state}}},
      {"plain: a state file chosen in a dialog", "write_file", {{"path", state}, {"content", "[]"}}},
      {"plain: a set-aside copy", "delete_file", {{"path", (config / "app_settings.json.bak").string()}}},
      {"plain: a temporary file", "write_file", {{"path", (config / "dashboards.tmp").string()}, {"content", "x"}}},
      {"plain: the logs folder", "write_file", {{"path", (home.logs() / "backend.log").string()}, {"content", "x"}}},
      {"plain: the web engine's cache",
       "delete_file",
       {{"path", (home.root() / ".cache/tessaline/webview/cache.db").string()}}},
  };
  home.grants().grant(config / "connections.json");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = home.call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, own + row.args["path"].get<std::string>());
  }
  EXPECT_EQ(read_text(config / "connections.json"), "{}");
  EXPECT_EQ(read_text(home.logs() / "backend.log"), "log");
  EXPECT_TRUE(fs::exists(home.data() / "custom_fonts" / "a.ttf"));
  EXPECT_TRUE(fs::exists(home.root() / ".cache/tessaline/webview/cache.db"));
  // The page's own logs stay reachable, for every window.
  for (const char* path : {"logs/frontend.log", "logs/error.log", "logs/frontend-detached-tab-1.log"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(home.call("write_file_env", {{"path", path}, {"content", "x"}}).text, "true");
    EXPECT_EQ(home.call("delete_file_env", {{"path", path}}).text, "true");
  }
  EXPECT_EQ(home.call("create_dir_env", {{"path", "logs"}}).text, "true");
}

TEST(FileCommandsTest, AFileChosenToBeOpenedIsReadNeverWrittenOrDeleted) {
  AppHome home;
  auto opened = home.root() / "Documents" / "query.sql";
  AppHome::write(opened, "SELECT 1");
  home.grants().grant(opened, services::FileAccess::Read);
  const std::string refused = "拒绝访问未经对话框选择的路径: " + opened.string();
  EXPECT_EQ(home.call("read_file", {{"path", opened.string()}}).text, Json("SELECT 1").dump());
  EXPECT_EQ(home.call("write_file", {{"path", opened.string()}, {"content", "x"}}).text, refused);
  EXPECT_EQ(home.call("write_binary_file", {{"path", opened.string()}, {"data", "AA=="}}).text, refused);
  EXPECT_EQ(home.call("delete_file", {{"path", opened.string()}}).text, refused);
  EXPECT_EQ(read_text(opened), "SELECT 1");
  // Chosen later in a save dialog, it may be written.
  home.grants().grant(opened, services::FileAccess::Write);
  EXPECT_TRUE(home.call("write_file", {{"path", opened.string()}, {"content", "x"}}).resolved);
  EXPECT_EQ(read_text(opened), "x");
}

TEST(FileCommandsTest, AFileThatIsNoRegularFileIsRefusedAtOnce) {
  AppHome home;
  auto pipe = home.root() / "Documents" / "pipe.sql";
  std::filesystem::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  home.grants().grant(pipe, services::FileAccess::Read);
  // No writer ever opens the pipe: an open that waited for one would never answer.
  const auto start = std::chrono::steady_clock::now();
  auto answer = home.call("read_file", {{"path", pipe.string()}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.text, "读取文件失败: 不是普通文件");
}

TEST(FileCommandsTest, ALinkAtTheTargetIsNeverWrittenThrough) {
  AppHome home;
  auto folder = home.root() / "Documents";
  auto chosen = folder / "report.csv";
  auto victim = home.root() / ".bashrc";
  AppHome::write(victim, "original");
  AppHome::write(chosen, "old");
  home.grants().grant(chosen);
  // Swapped for a link after the dialog answered.
  fs::remove(chosen);
  fs::create_symlink(victim, chosen);
  for (const char* command : {"write_file", "write_binary_file"}) {
    SCOPED_TRACE(command);
    Json args = {{"path", chosen.string()}};
    if (std::string(command) == "write_file")
      args["content"] = "planted";
    else
      args["data"] = "AA==";
    auto answer = home.call(command, args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, "写入文件失败: Too many levels of symbolic links (os error 40)");
  }
  EXPECT_EQ(read_text(victim), "original");
  EXPECT_TRUE(fs::is_symlink(chosen));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"report.csv"}) << "no temporary file left";
}

TEST(FileCommandsTest, NewFilesHonourTheUmask) {
  AppHome home;
  auto folder = home.root() / "Documents";
  fs::create_directories(folder);
  struct Row {
    mode_t umask;
    mode_t mode;
  };
  for (auto row : {Row{077, 0600}, Row{022, 0644}, Row{002, 0644}}) {
    SCOPED_TRACE(row.umask);
    auto chosen = folder / ("file-" + std::to_string(row.umask));
    home.grants().grant(chosen);
    mode_t previous = ::umask(row.umask);
    auto answer = home.call("write_file", {{"path", chosen.string()}, {"content", "x"}});
    ::umask(previous);
    ASSERT_TRUE(answer.resolved) << answer.text;
    struct stat info {};
    ASSERT_EQ(::stat(chosen.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, row.mode);
  }
}

TEST(FileCommandsTest, AnswersFailuresWithTheirTexts) {
  AppHome home;
  const std::string data = home.data().string();
  AppHome::write(home.data() / "latin1.txt", "caf\xe9");
  AppHome::write(home.data() / "plain", "x");
  struct Row {
    const char* name;
    std::string command;
    Json args;
    std::string error;
  };
  const Row rows[] = {
      {"bytes that are not UTF-8",
       "read_file_env",
       {{"path", "latin1.txt"}},
       "读取文件失败: stream did not contain valid UTF-8"},
      {"missing file, plain delete",
       "delete_file",
       {{"path", data + "/gone.txt"}},
       "文件不存在: " + data + "/gone.txt"},
      {"missing file, env delete",
       "delete_file_env",
       {{"path", "gone.txt"}},
       "删除文件失败: No such file or directory (os error 2)"},
      {"missing file, info", "get_file_info", {{"path", data + "/gone.txt"}}, "文件不存在: " + data + "/gone.txt"},
      {"a parent that is a file",
       "write_file_env",
       {{"path", "plain/x.txt"}, {"content", "x"}},
       "写入文件失败: Not a directory (os error 20)"},
      {"a folder where a file is",
       "create_dir_env",
       {{"path", "plain"}},
       "创建目录失败: Not a directory (os error 20)"},
      {"a folder is not deleted", "delete_file_env", {{"path", ""}}, "删除文件失败: Is a directory (os error 21)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = home.call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.error);
  }
  // Malformed Base64 changes nothing on disk.
  const std::pair<const char*, const char*> base64_rows[] = {
      {"AA-A", "Invalid symbol 45, offset 2."},
      {"AAA_", "Invalid symbol 95, offset 3."},
      {"AAAAA", "Invalid input length: 5"},
      {"AA", "Invalid padding"},
      {"AA=A", "Invalid padding"},
      {"AAA=A===", "Invalid padding"},
      {"AB==", "Invalid last symbol 66, offset 1."},
  };
  for (const auto& [text, fault] : base64_rows) {
    SCOPED_TRACE(text);
    auto bad = home.call("write_binary_file", {{"path", data + "/new/x.bin"}, {"data", text}});
    EXPECT_FALSE(bad.resolved);
    EXPECT_EQ(bad.text, std::string("数据格式错误: ") + fault);
  }
  EXPECT_FALSE(fs::exists(home.data() / "new"));
}

TEST(FileCommandsTest, DescribesEntriesAndMakesFolders) {
  AppHome home;
  EXPECT_EQ(home.call("create_dir_env", {{"path", ""}}).text, "true");
  EXPECT_TRUE(fs::is_directory(home.data()));
  EXPECT_EQ(home.call("create_dir_env", {{"path", "a/b"}}).text, "true");
  EXPECT_EQ(home.call("create_dir", {{"path", (home.data() / "a/b").string()}}).text, "null");
  AppHome::write(home.data() / "a/file.txt", "12345");

  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  auto info = home.call("get_file_info_env", {{"path", "a/file.txt"}});
  ASSERT_TRUE(info.resolved) << info.text;
  EXPECT_TRUE(std::regex_match(
      info.text, std::regex(R"(\{"size":5,"modified":"[^"]+","created":"[^"]+","is_file":true,"is_dir":false\})")))
      << info.text;
  auto record = Json::parse(info.text);
  EXPECT_TRUE(std::regex_match(record["modified"].get<std::string>(), time));
  EXPECT_TRUE(std::regex_match(record["created"].get<std::string>(), time));
  auto dir = Json::parse(home.call("get_file_info", {{"path", (home.data() / "a").string()}}).text);
  EXPECT_EQ(dir["is_dir"], true);
  EXPECT_EQ(dir["is_file"], false);
  auto missing = Json::parse(home.call("get_file_info_env", {{"path", "nothing.txt"}}).text);
  EXPECT_EQ(missing["size"], 0);
  EXPECT_EQ(missing["is_file"], false);

  EXPECT_EQ(home.call("file_exists_env", {{"path", "a"}}).text, "true");
  EXPECT_EQ(home.call("file_exists_env", {{"path", "a/none"}}).text, "false");
  EXPECT_EQ(home.call("file_exists", {{"path", (home.data() / "a").string()}}).text, "true");
  EXPECT_EQ(home.call("file_exists", {{"path", ""}}).text, "false");
  EXPECT_EQ(home.call("delete_file_env", {{"path", "a/file.txt"}}).text, "true");
  EXPECT_FALSE(fs::exists(home.data() / "a/file.txt"));

  auto logs = home.call("get_logs_dir");
  EXPECT_EQ(logs.text, Json(home.logs().string()).dump());
  EXPECT_TRUE(fs::is_directory(home.logs()));
  auto downloads = home.call("get_downloads_dir");
  EXPECT_TRUE(downloads.resolved);
  EXPECT_TRUE(Json::parse(downloads.text).is_string());
}

TEST(FileCommandsTest, ConcurrentRewritesOfOneFileNeverMix) {
  AppHome home;
  std::vector<std::shared_ptr<testing::AnswerRecorder>> pending;
  std::set<std::string> contents;
  for (int index = 0; index < 40; ++index) {
    std::string content(20000 + index, static_cast<char>('a' + index % 26));
    contents.insert(content);
    pending.push_back(home.ipc().submit("write_file_env", {{"path", "logs/frontend.log"}, {"content", content}}));
  }
  for (auto& recorder : pending) {
    auto answer = recorder->wait();
    ASSERT_TRUE(answer && answer->resolved);
  }
  EXPECT_TRUE(contents.contains(read_text(home.logs() / "frontend.log")));
  EXPECT_EQ(names_in(home.logs()), std::vector<std::string>{"frontend.log"});
}

TEST(FileCommandsTest, OpensTheLogsFolderWithXdgOpenAsOneArgument) {
  AppHome home("share $(touch injected) 'q'");
  auto bin = home.root() / "bin";
  auto record = home.root() / "argv.txt";
  AppHome::write(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                                       ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  for (const char* command : {"open_logs_dir", "open_log_folder"}) {
    SCOPED_TRACE(command);
    fs::remove_all(home.logs());
    fs::remove(record);
    auto answer = home.call(command);
    ASSERT_TRUE(answer.resolved) << answer.text;
    EXPECT_TRUE(fs::is_directory(home.logs()));
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(record); }));
    EXPECT_EQ(read_text(record), home.logs().string() + "\n");
  }
  EXPECT_FALSE(fs::exists(home.root() / "injected"));
}

TEST(FileCommandsTest, DeletesPreviewVideosAndStagedUploadsInTheCacheFolderOnly) {
  AppHome home;
  auto cache = home.root() / ".cache/tessaline";
  auto previews = cache / "video_previews";
  fs::create_directories(previews);
  AppHome::write(previews / "video_preview_1.mp4", "v");
  AppHome::write(cache / "other.bin", "x");
  fs::create_directories(home.root() / "outside");
  AppHome::write(home.root() / "outside/secret.mp4", "s");
  fs::create_symlink(home.root() / "outside", previews / "link");
  const std::string refusal = "拒绝访问应用数据目录之外的路径: ";
  const std::string refused[] = {
      (cache / "other.bin").string(),
      previews.string() + "/../other.bin",
      (previews / "link/secret.mp4").string(),
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    auto answer = home.call("delete_file_env", {{"path", path}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, refusal + path);
  }
  EXPECT_TRUE(fs::exists(cache / "other.bin"));
  EXPECT_TRUE(fs::exists(home.root() / "outside/secret.mp4"));
  AppHome::write(cache / "upload_staging/upload_1.bin", "u");
  for (auto file : {previews / "video_preview_1.mp4", cache / "upload_staging/upload_1.bin"}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(home.call("delete_file_env", {{"path", file.string()}}).text, "true");
    EXPECT_FALSE(fs::exists(file));
  }
}

}  // namespace
}  // namespace tessaline::commands
