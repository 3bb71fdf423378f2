/*
 * Builds folders of sparse files with chosen sizes and ages, runs cleanup_temp_video_files on them
 * and checks what is left. make_file sets each size and modification time relative to the fixed
 * NOW, which is also handed to the cleanup, so no age depends on the real clock. remaining lists
 * the survivors, while the captured log shows which files went, for which reason and in which
 * order. The files must exist and the log capture must be in place before the cleanup runs.
 */
#include "services/video_server/temp_video_cleanup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tessaline::services::video_server {
namespace {

using namespace std::chrono_literals;
using tessaline::testing::LogCapture;
using tessaline::testing::TempDir;
using ::testing::ElementsAreArray;

constexpr std::uint64_t MIB = 1'048'576;
const auto NOW = std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000));

struct TestFile {
  std::string name;
  std::uint64_t size;
  std::chrono::system_clock::duration age;  // negative: modified in the future
};

//! A sparse file of the given size (no disk space used) with its modification time set.
void make_file(const std::filesystem::path& path, std::uint64_t size, std::chrono::system_clock::time_point modified) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // ASSERT macros leave only the function they stand in, so a failure here ends make_file while
  // the calling test goes on.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
  auto since_epoch = modified.time_since_epoch();
  // Rounding down keeps the remainder between 0 and 999,999,999 ns, the range utimensat accepts.
  // An age of 86,400.9 s gives 1,749,913,599.1 s, split into 1,749,913,599 s and 100,000,000 ns.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
  // modification time.
  timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(seconds.count()),
       static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count())}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Names of the direct children only, sub-folders and links included. A set is used because
// directory iteration has no defined order.
std::set<std::string> remaining(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(TempVideoCleanupTest, AgeAndSizeTable) {
  struct Row {
    std::string name;
    std::vector<TestFile> files;
    std::set<std::string> kept;
    // The order counts: the expected log lines are built from this list and compared one by one.
    std::vector<std::string> deleted_in_order;  // "expired:<name>" or "space:<name>"
    std::string summary;
  };
  // A file expires when its age in whole seconds exceeds 86,400, so 86,400.9 s stays and 86,401 s
  // goes. The size pass starts only above 500 MiB and removes the oldest files first: 600 MiB in
  // three files loses one and stops at 400. In the row with a stale file, 900 MiB drops to 600 by
  // expiry, then to 300 by one more deletion; still counting the stale file would have cost
  // "young" as well. The "MB" in the summaries is 1,048,576 bytes.
  const std::vector<Row> rows = {
      {"age boundary",
       {{"day", 1 * MIB, 86'400s}, {"day-and-a-fraction", 1 * MIB, 86'400s + 900ms}, {"older", 2 * MIB, 86'401s}},
       {"day", "day-and-a-fraction"},
       {"expired:older"},
       "Cleaned up 1 temp video files, freed 2.00MB, remaining 2.00MB"},
      {"future modification time never expires",
       {{"future", 1 * MIB, -100'000s}},
       {"future"},
       {},
       "No temp video files need cleanup, current size: 1.00MB"},
      {"exactly 500 MiB starts no size pass",
       {{"a", 250 * MIB, 20s}, {"b", 250 * MIB, 10s}},
       {"a", "b"},
       {},
       "No temp video files need cleanup, current size: 500.00MB"},
      {"one byte more deletes oldest first",
       {{"newer", 250 * MIB + 1, 10s}, {"older", 250 * MIB, 20s}},
       {"newer"},
       {"space:older"},
       "Cleaned up 1 temp video files, freed 250.00MB, remaining 250.00MB"},
      {"three of 200 MiB leave exactly 400 MiB",
       {{"one", 200 * MIB, 30s}, {"two", 200 * MIB, 20s}, {"three", 200 * MIB, 10s}},
       {"two", "three"},
       {"space:one"},
       "Cleaned up 1 temp video files, freed 200.00MB, remaining 400.00MB"},
      {"expired files are not counted twice",
       {{"stale", 300 * MIB, 90'000s}, {"old", 300 * MIB, 20s}, {"young", 300 * MIB, 10s}},
       {"young"},
       {"expired:stale", "space:old"},
       "Cleaned up 2 temp video files, freed 600.00MB, remaining 300.00MB"},
      {"whole files only: the rest may end well below the target",
       {{"big", 450 * MIB, 20s}, {"small", 60 * MIB, 10s}},
       {"small"},
       {"space:big"},
       "Cleaned up 1 temp video files, freed 450.00MB, remaining 60.00MB"},
      {"empty folder", {}, {}, {}, "No temp video files need cleanup, current size: 0.00MB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new directory for each row, so that no files carry over into the next total.
    TempDir dir;
    auto folder = dir.path() / "video_previews";
    std::filesystem::create_directories(folder);
    for (const auto& file : row.files) make_file(folder / file.name, file.size, NOW - file.age);
    LogCapture log("Tessaline::services::video_server=info");
    // The cleanup takes the cache directory and finds video_previews below it by itself.
    ASSERT_TRUE(cleanup_temp_video_files(dir.path(), NOW));
    EXPECT_EQ(remaining(folder), row.kept);

    std::vector<std::string> expected;
    for (const auto& deleted : row.deleted_in_order) {
      // Splits "space:old" into the reason and the file name. The log line quotes the full path,
      // so the folder is put back in front of the name.
      auto colon = deleted.find(':');
      auto quoted = "\"" + (folder / deleted.substr(colon + 1)).string() + "\"";
      expected.push_back("INFO Tessaline::services::video_server: " +
                         std::string(deleted.starts_with("expired") ? "Removed expired temp file: "
                                                                    : "Removed temp file to free space: ") +
                         quoted);
    }
    // The summary comes after the deletions. ElementsAreArray also compares the count, so an extra
    // or missing record fails the row.
    expected.push_back("INFO Tessaline::services::video_server: " + row.summary);
    EXPECT_THAT(log.records(), ElementsAreArray(expected));
  }
}

TEST(TempVideoCleanupTest, SubFoldersAndDanglingLinksAreLeftAlone) {
  TempDir dir;
  auto folder = dir.path() / "video_previews";
  std::filesystem::create_directories(folder / "sub");
  // 900 MiB would start the size pass if sub-folders were walked; the total expected below leaves
  // it out.
  make_file(folder / "sub" / "huge", 900 * MIB, NOW - 200'000s);
  std::filesystem::last_write_time(folder / "sub", std::filesystem::file_time_type::clock::now() - 1000h);
  // The target does not exist, so following this link to read a size or time fails. The cleanup
  // must still succeed and leave the link in place.
  std::filesystem::create_symlink(folder / "missing", folder / "dangling");
  make_file(dir.path() / "target", 3 * MIB, NOW - 10s);
  // This link counts with the size of the file it points to: the 3.00MB in the summary can only
  // come from the target.
  std::filesystem::create_symlink(dir.path() / "target", folder / "link");
  LogCapture log("Tessaline::services::video_server=info");
  ASSERT_TRUE(cleanup_temp_video_files(dir.path(), NOW));
  EXPECT_EQ(remaining(folder), (std::set<std::string>{"dangling", "link", "sub"}));
  EXPECT_TRUE(std::filesystem::exists(folder / "sub" / "huge"));
  EXPECT_THAT(log.records(), ElementsAreArray({"INFO Tessaline::services::video_server: No temp video files need "
                                               "cleanup, current size: 3.00MB"}));
}

TEST(TempVideoCleanupTest, MissingFolderOrUnknownDataDirectory) {
  TempDir dir;
  LogCapture log("Tessaline::services::video_server=info");
  EXPECT_TRUE(cleanup_temp_video_files(dir.path(), NOW));
  // The cleanup must not create the folder that it failed to find.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "video_previews"));
  EXPECT_THAT(log.records(), ElementsAreArray({"INFO Tessaline::services::video_server: Video previews directory does "
                                               "not exist, nothing to clean"}));
  // The directory lookup is passed in as a result that may hold an error. The cleanup then fails
  // with its own general message instead of the text it was given.
  auto unknown = cleanup_temp_video_files(std::unexpected(utils::Error("no XDG_CACHE_HOME")), NOW);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Failed to get cache directory");
}

}  // namespace
}  // namespace tessaline::services::video_server
