// Clean-up of the scratch folders on real files with set times: what goes, what stays, and that
// links, cycles and foreign folders never lead it outside its own folders.
#include "services/resource_cleanup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"

namespace tessaline::services {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixed clock handed to the cleanup in place of the real one, so a file's age is exact to the
// second.
constexpr std::time_t NOW = 1'800'000'000;

// Creates missing parent folders, then writes `size` bytes. The stream is a temporary closed at
// the end of its statement, so no late write can change a time that set_time sets afterwards.
void write_file(const fs::path& path, std::size_t size = 1) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

//! Sets the last write of `path` itself (a link, not its target) to `seconds` since 1970.
void set_time(const fs::path& path, std::time_t seconds) {
  // utimensat takes the access time first and the last write second; both get the same value. The
  // ASSERT below ends this helper alone, so the calling test runs on after a failure.
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Gives a test its own root for the two folders the cleanup works on. Neither exists until a test
// creates it. The fields that folders() fills can hold an error instead of a path, which the
// failure test uses.
class ResourceCleanupTest : public ::testing::Test {
 protected:
  fs::path temp() const { return root_.path() / "runtime" / "tessaline"; }
  fs::path local() const { return root_.path() / "cache" / "tessaline"; }
  CleanupFolders folders() const { return {temp(), local()}; }

  testing::TempDir root_;
};

// A missing folder means nothing to do, not a failure. The summary order is fixed (temporary
// files, logs, cache size), so later tests pick lines by index 0, 1 and 2.
TEST_F(ResourceCleanupTest, NothingThereGivesThreeZeroLines) {
  auto report = cleanup_resources(folders(), NOW);
  EXPECT_THAT(report.summary, ElementsAre("清理临时文件: 0 个", "清理过期日志: 0 个", "清理缓存文件: 0.00 MB"));
  EXPECT_THAT(report.failures, IsEmpty());
}

TEST_F(ResourceCleanupTest, TemporaryFilesOlderThanAnHourGo) {
  struct Entry {
    const char* name;
    std::time_t written;
    bool removed;
  };
  // The limit is strict: an age of 3600 seconds stays, 3601 goes. Times after NOW or before 1970
  // keep their file. The read-only file still goes, since unlinking needs write access to the
  // folder, not to the file.
  const Entry entries[] = {
      {"hour", NOW - 3600, false},  {"hour-and-a-second", NOW - 3601, true},
      {"future", NOW + 100, false}, {"read-only", NOW - 7200, true},
      {"before-1970", -10, false},
  };
  for (const auto& entry : entries) {
    write_file(temp() / entry.name);
    set_time(temp() / entry.name, entry.written);
  }
  ::chmod((temp() / "read-only").c_str(), 0400);
  fs::create_directories(temp() / "old-dir");
  // Old enough to go, but a directory: it must stay and is not counted among the three.
  set_time(temp() / "old-dir", NOW - 99999);
  // An expired link goes; the file it points to, outside the folder, stays.
  write_file(root_.path() / "outside.txt");
  set_time(root_.path() / "outside.txt", NOW - 99999);
  fs::create_symlink(root_.path() / "outside.txt", temp() / "link");
  set_time(temp() / "link", NOW - 99999);

  auto report = cleanup_resources(folders(), NOW);
  EXPECT_EQ(report.summary.at(0), "清理临时文件: 3 个");
  for (const auto& entry : entries) EXPECT_EQ(fs::exists(temp() / entry.name), !entry.removed) << entry.name;
  EXPECT_TRUE(fs::is_directory(temp() / "old-dir"));
  // is_symlink looks at the link itself; exists would follow it and call a dangling link absent.
  EXPECT_FALSE(fs::is_symlink(temp() / "link"));
  EXPECT_TRUE(fs::exists(root_.path() / "outside.txt"));
}

TEST_F(ResourceCleanupTest, OnlyExpiredDotLogFilesGo) {
  // The second value is an age in seconds. Seven days are 604800, which stays, and 604801 goes; -5
  // puts new.log five seconds after NOW. The other four are old enough but fail on the name: the
  // ending is case-sensitive, must come last, and `.log` alone does not count.
  const std::pair<const char*, std::time_t> files[] = {
      {"old.log", 604801},   {"week.log", 604800}, {"old.LOG", 999999}, {".log", 999999},
      {"old.log.1", 999999}, {"old.txt", 999999},  {"new.log", -5},
  };
  for (const auto& [name, age] : files) {
    write_file(local() / "logs" / name);
    set_time(local() / "logs" / name, NOW - age);
  }
  auto report = cleanup_resources(folders(), NOW);
  EXPECT_EQ(report.summary.at(1), "清理过期日志: 1 个");
  // Comparing with a std::string compares text; two const char pointers would compare addresses.
  for (const auto& [name, age] : files)
    EXPECT_EQ(fs::exists(local() / "logs" / name), name != std::string("old.log")) << name;
}

TEST_F(ResourceCleanupTest, CacheIsMeasuredAndOnlyEmptyDirectoriesGo) {
  write_file(local() / "a" / "one.bin", 1048576);
  write_file(local() / "b" / "c" / "two.bin", 524288);
  // Removing `deepest` empties `deeper`, and that in turn empties `empty`, so the whole chain goes
  // in one run.
  fs::create_directories(local() / "empty" / "deeper" / "deepest");
  // A link back up (a cycle) and a link to an outside folder holding an empty directory: neither
  // is walked, and nothing outside is removed.
  fs::create_symlink(local(), local() / "a" / "loop");
  fs::create_directories(root_.path() / "elsewhere" / "empty");
  fs::create_symlink(root_.path() / "elsewhere", local() / "b" / "away");
  auto links = fs::symlink_status(local() / "a" / "loop").type() == fs::file_type::symlink;
  ASSERT_TRUE(links);

  testing::LogCapture log("Tessaline::commands=trace");
  auto report = cleanup_resources(folders(), NOW);
  // A link counts with its own size, the length of the target path it stores. That length varies
  // with the temporary root, so it is computed here.
  auto link_bytes = fs::read_symlink(local() / "a" / "loop").native().size() +
                    fs::read_symlink(local() / "b" / "away").native().size();
  auto expected_mb = fmt::format("清理缓存文件: {:.2f} MB", (1572864.0 + link_bytes) / 1048576.0);
  EXPECT_EQ(report.summary.at(2), expected_mb);
  // The files make 1572864 / 1048576 = 1.50; the two link paths would need more than 5242 bytes to
  // turn that into 1.51.
  EXPECT_EQ(expected_mb, "清理缓存文件: 1.50 MB");
  EXPECT_THAT(log.records(), ::testing::Contains("DEBUG Tessaline::commands::system: 清理缓存文件成功: " +
                                                 std::to_string(1572864 + link_bytes) + " 字节"));
  EXPECT_TRUE(fs::exists(local() / "a" / "one.bin"));
  EXPECT_TRUE(fs::exists(local() / "b" / "c" / "two.bin"));
  EXPECT_FALSE(fs::exists(local() / "empty"));
  EXPECT_TRUE(fs::is_directory(root_.path() / "elsewhere" / "empty"));
  EXPECT_THAT(report.failures, IsEmpty());
}

// The cache folder itself goes too once nothing is left in it.
TEST_F(ResourceCleanupTest, FolderOfEmptyDirectoriesGoesWhole) {
  fs::create_directories(local() / "x" / "y");
  fs::create_directories(local() / "z");
  auto report = cleanup_resources(folders(), NOW);
  EXPECT_EQ(report.summary.at(2), "清理缓存文件: 0.00 MB");
  EXPECT_FALSE(fs::exists(local()));
}

TEST_F(ResourceCleanupTest, TheWebEnginesFoldersAreMeasuredNeverPruned) {
  // WebKit creates these itself and expects them to stay, empty or not.
  for (const char* folder : {"webview/WebKitCache/Version 16/Blobs", "webview/CacheStorage", "webview/empty"})
    fs::create_directories(local() / folder);
  write_file(local() / "webview" / "WebKitCache" / "Version 16" / "salt", 8);
  // `ours` becomes empty when its child is removed, so both go in the same run that leaves
  // `webview/empty` alone.
  fs::create_directories(local() / "ours" / "empty");
  auto report = cleanup_resources(folders(), NOW);
  EXPECT_EQ(report.summary.at(2), "清理缓存文件: 0.00 MB");
  for (const char* folder : {"webview/WebKitCache/Version 16/Blobs", "webview/CacheStorage", "webview/empty"})
    EXPECT_TRUE(fs::is_directory(local() / folder)) << folder;
  EXPECT_FALSE(fs::exists(local() / "ours")) << "our own empty folders still go";
  EXPECT_THAT(report.failures, IsEmpty());
}

TEST_F(ResourceCleanupTest, FailuresAreReportedAndLaterStepsStillRun) {
  // A temporary folder planted as a link to someone's files is not touched.
  fs::create_directories(temp().parent_path());
  write_file(root_.path() / "victim" / "old.txt");
  set_time(root_.path() / "victim" / "old.txt", NOW - 99999);
  // Following this link would delete old.txt, which is well past the hour.
  fs::create_symlink(root_.path() / "victim", temp());
  auto planted = cleanup_resources(folders(), NOW);
  ASSERT_EQ(planted.failures.size(), 1u);
  EXPECT_TRUE(planted.failures[0].starts_with("清理临时文件失败: 读取临时目录失败: ")) << planted.failures[0];
  // A failed step puts the same text in its summary place and in failures, so the other lines keep
  // their index.
  EXPECT_EQ(planted.summary.at(0), planted.failures[0]);
  EXPECT_EQ(planted.summary.at(2), "清理缓存文件: 0.00 MB");
  EXPECT_TRUE(fs::exists(root_.path() / "victim" / "old.txt"));

  // A folder others may write to is refused too.
  fs::remove(temp());
  // The remove above deleted the link, not the victim folder, so this makes a real directory.
  fs::create_directories(temp());
  fs::permissions(temp(), fs::perms::others_write, fs::perm_options::add);
  auto shared = cleanup_resources(folders(), NOW);
  ASSERT_EQ(shared.failures.size(), 1u);
  EXPECT_TRUE(shared.failures[0].starts_with("清理临时文件失败: 读取临时目录失败: ")) << shared.failures[0];

  // With neither folder known, the temporary step reports zero and the other two fail with their
  // own messages; the error text given here appears in none of them.
  CleanupFolders unknown{std::unexpected(utils::Error("无法获取系统缓存目录")),
                         std::unexpected(utils::Error("无法获取系统缓存目录"))};
  auto none = cleanup_resources(unknown, NOW);
  EXPECT_THAT(none.summary, ElementsAre("清理临时文件: 0 个", "清理过期日志失败: 无法获取本地数据目录",
                                        "清理缓存文件失败: 无法获取缓存目录"));
  EXPECT_THAT(none.failures,
              ElementsAre("清理过期日志失败: 无法获取本地数据目录", "清理缓存文件失败: 无法获取缓存目录"));

  // Root passes over permission bits and could still list the folder, so the case holds for other
  // users alone.
  if (::geteuid() != 0) {
    fs::create_directories(local() / "locked" / "inner");
    // Write and execute without read: the folder can be entered but not listed. The temporary
    // folder is still writable by others here, so the check below looks at the cache line alone.
    fs::permissions(local() / "locked", fs::perms::owner_write | fs::perms::owner_exec, fs::perm_options::replace);
    auto locked = cleanup_resources(folders(), NOW);
    fs::permissions(local() / "locked", fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_TRUE(locked.summary.at(2).starts_with("清理缓存文件失败: 清理缓存目录失败: ")) << locked.summary.at(2);
  }
}

TEST_F(ResourceCleanupTest, CommandAnswersTheReportFromTheUsersFolders) {
  // The command takes no paths: it reaches temp() and local() by adding `tessaline` to these two
  // variables, so both must be set before the call.
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (root_.path() / "runtime").string());
  testing::ScopedEnv cache("XDG_CACHE_HOME", (root_.path() / "cache").string());
  write_file(temp() / "stale");
  // Aged against the real time, not NOW, because the command is given no clock.
  set_time(temp() / "stale", std::time(nullptr) - 7200);
  testing::IpcHarness ipc;
  auto answer = ipc.call("cleanup_resources");
  ASSERT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(answer.text,
            R"({"summary":["清理临时文件: 1 个","清理过期日志: 0 个","清理缓存文件: 0.00 MB"],"failures":[]})");
  EXPECT_FALSE(fs::exists(temp() / "stale"));
}

}  // namespace
}  // namespace tessaline::services
