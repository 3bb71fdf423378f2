#include "utils/file_ops.hpp"

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "utils/json_text.hpp"

namespace tessaline::utils {
namespace {

// A file cut short after it was checked is answered with what is left of it (read by position,
// never mapped): the pieces read before the cut and what the file still holds, never a crash.
TEST(TextFileReaderTest, AFileCutShortAfterTheCheckAnswersWhatIsLeft) {
  testing::TempDir folder;
  const auto path = folder.path() / "long.txt";
  std::string text;
  while (text.size() < (std::size_t{4} << 20)) text += "line \"of\" text\n";
  struct Row {
    const char* name;
    std::size_t cut;
  };
  const Row rows[] = {
      {"after the part read once", std::size_t{3} << 20},
      {"inside the part read once", std::size_t{1} << 20},
      {"to nothing", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    auto reader = TextFileReader::open(path);
    ASSERT_TRUE(reader.has_value()) << reader.error().render();
    EXPECT_EQ((*reader)->size(), text.size());
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(row.cut)), 0);
    std::string answer;
    std::size_t length = 0;
    for (;;) {
      auto taken = (*reader)->append_json_piece(answer, std::size_t{256} << 10);
      ASSERT_TRUE(taken.has_value()) << taken.error().render();
      if (*taken == 0) break;
      length += *taken;
    }
    EXPECT_GE(length, row.cut);
    EXPECT_LE(length, text.size());
    std::string expected;
    append_json_string_content(expected, std::string_view(text).substr(0, length));
    EXPECT_TRUE(answer == expected) << "answer differs, " << answer.size() << " bytes";
  }
}

}  // namespace
}  // namespace tessaline::utils
