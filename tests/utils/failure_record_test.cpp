// The failure header a page receives beside a failed call's text: each text once, measured escaped
// and cut, so that the header stays under 8 KB whatever a server sent; the page's reading of it
// gives back the record's every message.
#include "utils/failure_record.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_harness.hpp"

namespace tessaline::utils {
namespace {

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

Error with_server_words(std::string words) {
  PeerDetail peer;
  peer.http_status = 400;
  peer.code = "Refused";
  peer.text = "SERVER" + words;
  return Error("Failed to write", Error("CAUSE" + words, ErrorKind::Query).with_peer(std::move(peer)))
      .with_key("write_failed", {"ARG" + words});
}

TEST(FailureHeader, HoldsEachTextOnceEscapedAndCutBelowEightKilobytes) {
  struct Row {
    const char* name;
    std::string words;
  };
  const Row rows[] = {
      {"control characters", std::string(5000, '\x01')},
      {"quotes and line breaks", std::string(5000, '"') + std::string(5000, '\n')},
      {"Chinese",
       [] {
         std::string text;
         for (int i = 0; i < 5000; ++i) text += "错";
         return text;
       }()},
      {"characters outside the BMP",
       [] {
         std::string text;
         for (int i = 0; i < 3000; ++i) text += "\xF0\x9F\x98\x80";
         return text;
       }()},
      {"bytes that are no UTF-8", std::string(5000, '\xFF')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto error = with_server_words(row.words);
    auto header = failure_record_text(error);
    EXPECT_LT(header.size(), 8192u);
    EXPECT_TRUE(std::ranges::all_of(header, [](char c) { return c >= 0x20 && c < 0x7F; })) << "ASCII only";
    // The outer text, the cause's, the argument and the server's words, once each.
    for (const auto* mark : {"CAUSE", "ARG", "SERVER", "Failed to write"})
      EXPECT_EQ(occurrences(header, mark), 1u) << mark;
    auto record = Json::parse(header, nullptr, false);
    ASSERT_TRUE(record.is_object());
    EXPECT_TRUE(record["causes"][0]["text"].get<std::string>().ends_with("\u2026"));
    EXPECT_EQ(record["detail"]["code"], "Refused");
  }
}

// The page rebuilds each message from the texts: the same as the whole record's for every way a
// chain renders (a kind's prefix, a timeout's prefix alone, causes left unrendered).
TEST(FailureHeader, ThePagesReadingGivesBackEveryMessage) {
  const Error errors[] = {
      Error("连接测试失败", Error("dispatch failure", Error("connection refused: Failed to connect"))),
      Error::wrap(ErrorKind::Query, "解析查询结果失败", Error::query("bad column")),
      Error("查询请求失败", Error::timeout()),
      Error("outer", Error("quiet", Error("never shown")).quiet_causes()),
      Error("outer", Error::wrap(ErrorKind::Timeout, "waited", Error("too long")).quiet_causes()),
  };
  for (const auto& error : errors) {
    SCOPED_TRACE(error.render());
    auto whole = failure_record(error);
    auto read = Json::parse(testing::page_failure_record(failure_record_text(error), error.render()));
    EXPECT_EQ(read["message"], whole["message"]);
    ASSERT_EQ(read["causes"].size(), whole["causes"].size());
    for (std::size_t at = 0; at < whole["causes"].size(); ++at) {
      EXPECT_EQ(read["causes"][at]["message"], whole["causes"][at]["message"]) << at;
      EXPECT_EQ(read["causes"][at]["text"], whole["causes"][at]["text"]) << at;
    }
  }
}

}  // namespace
}  // namespace tessaline::utils
