// Browser mode's page storage: what the page kept is there after the program starts again, each
// patch acts as a whole or not at all, and a file it cannot read is kept aside rather than lost.
#include "shell/page_storage.hpp"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tessaline::shell {
namespace {

using nlohmann::json;

TEST(PageStorage, EntriesOutliveTheProgram) {
  tessaline::testing::TempDir dir;
  // The "data" directory does not exist yet, so the storage has to create it before it can write.
  auto file = dir.path() / "data" / PageStorage::FILE_NAME;
  {
    PageStorage storage(file);
    EXPECT_EQ(storage.entries(), json::object());
    ASSERT_TRUE(storage.apply({{"set", {{"theme", "dark"}, {"tabs", R"({"state":{"tabs":[1]}})"}}}}));
    // Removing a key that is not there is no error, and setting an existing key replaces its
    // value.
    ASSERT_TRUE(storage.apply({{"set", {{"theme", "light"}}}, {"remove", {"missing"}}}));
  }
  // The first storage is gone by now, so these entries can only come from the file.
  PageStorage again(file);
  EXPECT_EQ(again.entries(), (json{{"theme", "light"}, {"tabs", R"({"state":{"tabs":[1]}})"}}));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The page's data is for the owner alone; the mask drops the file type bits from the mode.
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST(PageStorage, PatchesApplyWholeOrNotAtAll) {
  struct Row {
    const char* name;
    json patch;
    bool accepted;
    json after;
  };
  const json before = {{"a", "1"}, {"b", "2"}};
  // Members of a patch act in a fixed order: clear, remove, set. Removing "a" and setting it to
  // "9" therefore leaves "9". In "unknown member" the set part is valid by itself, yet it must not
  // be applied either.
  const std::vector<Row> rows = {
      {"set adds and replaces", {{"set", {{"b", "3"}, {"c", "4"}}}}, true, {{"a", "1"}, {"b", "3"}, {"c", "4"}}},
      {"remove drops", {{"remove", {"a", "z"}}}, true, {{"b", "2"}}},
      {"clear then set", {{"clear", true}, {"set", {{"c", "5"}}}}, true, {{"c", "5"}}},
      {"remove before set", {{"remove", {"a"}}, {"set", {{"a", "9"}}}}, true, {{"a", "9"}, {"b", "2"}}},
      {"empty patch", json::object(), true, before},
      {"value not a text", {{"set", {{"a", 1}}}}, false, before},
      {"unknown member", {{"set", {{"a", "x"}}}, {"drop", true}}, false, before},
      {"remove not a list", {{"remove", "a"}}, false, before},
      {"not an object", json::array(), false, before},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tessaline::testing::TempDir dir;
    auto file = dir.path() / PageStorage::FILE_NAME;
    PageStorage storage(file);
    ASSERT_TRUE(storage.apply({{"set", before}}));
    auto applied = storage.apply(row.patch);
    EXPECT_EQ(applied.has_value(), row.accepted);
    if (!applied) {
      EXPECT_EQ(applied.error().render(), "页面存储的更改格式无效");
    }
    EXPECT_EQ(storage.entries(), row.after);
    // A second storage reads the file again, so a refused patch must leave the disk as unchanged
    // as the memory.
    EXPECT_EQ(PageStorage(file).entries(), row.after);
  }
}

TEST(PageStorage, UnreadableFileIsSetAside) {
  // Broken JSON, a value that is not text, and a list where an object belongs are all treated
  // alike.
  for (const char* text : {"{not json", R"({"a": 1})", "[]"}) {
    SCOPED_TRACE(text);
    tessaline::testing::TempDir dir;
    auto file = dir.path() / PageStorage::FILE_NAME;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // storage reads it.
    std::ofstream(file) << text;
    PageStorage storage(file);
    EXPECT_EQ(storage.entries(), json::object());
    EXPECT_EQ(tessaline::testing::read_text(dir.path() / "page_storage.json.bak"), text);
    // Setting the old file aside must not block new writes under the usual name.
    ASSERT_TRUE(storage.apply({{"set", {{"a", "2"}}}}));
    EXPECT_EQ(PageStorage(file).entries(), (json{{"a", "2"}}));
  }
}

}  // namespace
}  // namespace tessaline::shell
