#include "utils/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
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

//! The whole answer the reader gives, as the dispatcher writes it, read a piece at a time.
std::string answer_of(TextFileReader& reader) {
  std::string answer = "\"";
  reader.rewind();
  for (;;) {
    auto taken = reader.append_json_piece(answer, std::size_t{256} << 10);
    if (!taken || *taken == 0) break;
  }
  return answer + "\"";
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// A long file that had not changed for a while and is answered again unchanged has its answer kept
// for the answers after it; any change to the file since is answered afresh, whatever the change
// left of its size and times. Text that escapes to much more than itself is never kept, and text
// that is not UTF-8 is refused on every reading.
TEST(TextFileReaderTest, AFileAnsweredAgainUnchangedIsKeptAndAnyChangeIsAnsweredAfresh) {
  testing::TempDir folder;
  std::string text;
  while (text.size() < (std::size_t{1} << 20)) text += "第一行 \"q\" \\ tab\t\x01 😀é\n";
  std::string other = text;
  other.replace(other.size() / 2, 3, "二");  // the same length, a character in the middle changed
  auto write = [](const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  auto times_of = [](const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return std::array<timespec, 2>{info.st_atim, info.st_mtim};
  };
  struct Row {
    const char* name;
    std::string initial;
    std::function<std::string(const std::filesystem::path&)> change;  // the text after it
    bool kept;
  };
  const std::vector<Row> rows = {
      {"rewritten in place with the same length and its old times put back", text,
       [&](const std::filesystem::path& path) {
         auto times = times_of(path);
         write(path, other);
         ::utimensat(AT_FDCWD, path.c_str(), times.data(), 0);
         return other;
       },
       true},
      {"written on at its end", text,
       [&](const std::filesystem::path& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << "more";
         return text + "more";
       },
       true},
      {"cut short", text,
       [&](const std::filesystem::path& path) {
         const std::size_t cut = json_text_cut(text, 1000);
         ::truncate(path.c_str(), static_cast<off_t>(cut));
         return text.substr(0, cut);
       },
       true},
      {"replaced by another file of the same length and times", text,
       [&](const std::filesystem::path& path) {
         auto replacement = path.string() + ".new";
         auto times = times_of(path);
         write(replacement, other);
         ::utimensat(AT_FDCWD, replacement.c_str(), times.data(), 0);
         std::filesystem::rename(replacement, path);
         return other;
       },
       true},
      {"text that escapes to six times its length", std::string(std::size_t{600} << 10, '\x02'), nullptr, false},
  };
  std::vector<std::filesystem::path> paths;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    paths.push_back(folder.path() / fmt::format("kept-{}.txt", index));
    write(paths.back(), rows[index].initial);
  }
  const auto invalid = folder.path() / "invalid.txt";
  write(invalid, text + "\xff");
  const auto settled = folder.path() / "settled.txt";
  write(settled, text);
  // Past the time a coarse file-system clock may leave a change unseen in.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto& row = rows[index];
    SCOPED_TRACE(row.name);
    const std::string expected = json_string(row.initial);
    auto first = TextFileReader::open(paths[index]);
    ASSERT_TRUE(first.has_value()) << first.error().render();
    EXPECT_EQ((*first)->answer(), nullptr) << "a file read once is answered as it is read";
    EXPECT_TRUE(answer_of(**first) == expected);
    auto second = TextFileReader::open(paths[index]);
    ASSERT_TRUE(second.has_value());
    auto third = TextFileReader::open(paths[index]);
    ASSERT_TRUE(third.has_value());
    if (!row.kept) {
      EXPECT_EQ((*third)->answer(), nullptr);
      EXPECT_TRUE(answer_of(**third) == expected);
      continue;
    }
    ASSERT_NE((*second)->answer(), nullptr);
    EXPECT_EQ((*third)->answer(), (*second)->answer()) << "kept, not read again";
    EXPECT_TRUE(*(*third)->answer() == expected);
    EXPECT_TRUE(answer_of(**third) == expected) << "its pieces are the same text";
    EXPECT_EQ((*third)->size(), row.initial.size());

    const std::string changed = row.change(paths[index]);
    for (int reading = 0; reading < 3; ++reading) {
      auto after = TextFileReader::open(paths[index]);
      ASSERT_TRUE(after.has_value());
      const std::string answer = (*after)->answer() ? *(*after)->answer() : answer_of(**after);
      EXPECT_TRUE(answer == json_string(changed)) << "reading " << reading << ": " << answer.size() << " bytes";
    }
  }
  // Read again once the change is as old as the kept answer's file was: its times are all that
  // tell the two apart.
  for (int reading = 0; reading < 2; ++reading) ASSERT_TRUE(TextFileReader::open(settled).has_value());
  ASSERT_NE((*TextFileReader::open(settled))->answer(), nullptr);
  rows[0].change(settled);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (int reading = 0; reading < 3; ++reading) {
    auto after = TextFileReader::open(settled);
    ASSERT_TRUE(after.has_value());
    const std::string answer = (*after)->answer() ? *(*after)->answer() : answer_of(**after);
    EXPECT_TRUE(answer == json_string(other)) << "reading " << reading << " after the change settled";
  }
  for (int reading = 0; reading < 3; ++reading) {
    auto refused = TextFileReader::open(invalid);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().key(), "not_utf8");
  }
}

// A file's whole answer is written by one reading at a time, and once it has escaped to too much to
// keep it is never written again while the file stays as it was: readings that come together, or
// again and again, go in pieces instead, each with the whole text.
TEST(TextFileReaderTest, AWholeAnswerIsWrittenOnceAtATimeAndNotAgainOnceRefused) {
  testing::TempDir folder;
  std::string kept_text;
  while (kept_text.size() < (std::size_t{600} << 10)) kept_text += "一行 \"q\" tab\t 😀\n";
  const struct {
    const char* name;
    std::string text;
  } rows[] = {{"text that escapes to six times its length", std::string(std::size_t{600} << 10, '\x01')},
              {"text whose answer is kept", kept_text}};
  std::vector<std::filesystem::path> paths;
  for (std::size_t index = 0; index < std::size(rows); ++index) {
    paths.push_back(folder.path() / fmt::format("once-{}.txt", index));
    std::ofstream(paths.back(), std::ios::binary) << rows[index].text;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  for (std::size_t index = 0; index < std::size(rows); ++index) {
    SCOPED_TRACE(rows[index].name);
    const std::string expected = json_string(rows[index].text);
    auto answer_text = [&](const std::filesystem::path& path) {
      auto reader = TextFileReader::open(path);
      if (!reader) return reader.error().render();
      return (*reader)->answer() ? *(*reader)->answer() : answer_of(**reader);
    };
    ASSERT_TRUE(answer_text(paths[index]) == expected);  // the first reading only marks the file
    const auto before = TextFileReader::answers_written();
    constexpr int TOGETHER = 8;
    std::vector<std::string> answers(TOGETHER);
    std::atomic<int> waiting{TOGETHER};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < TOGETHER; ++reader)
      readers.emplace_back([&, reader] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        answers[reader] = answer_text(paths[index]);
      });
    for (auto& reader : readers) reader.join();
    for (int again = 0; again < 4; ++again) answers.push_back(answer_text(paths[index]));
    EXPECT_EQ(TextFileReader::answers_written() - before, 1u);
    for (const auto& answer : answers) EXPECT_TRUE(answer == expected) << answer.size() << " bytes";
  }
}

}  // namespace
}  // namespace tessaline::utils
