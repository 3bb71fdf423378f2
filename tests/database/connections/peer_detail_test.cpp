/*
 * Checks how a database server's refusal is turned into structured detail. One table feeds error
 * texts in several dialects and expects the line and column found in them; the other feeds HTTP
 * statuses with bodies and expects the server's words, its code and the kind of error.
 */
#include "database/connections/peer_detail.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessaline::database {
namespace {

TEST(PeerDetail, ThePlaceIsTakenFromTheServersOwnWords) {
  struct Row {
    std::string name;
    std::string words;
    // Lines and columns count from 1, so 0 means that none was given; a single point leaves both
    // end fields at 0.
    int line, column, end_line, end_column;
  };
  const Row rows[] = {
      {"InfluxQL", "error parsing query: found EOF, expected identifier at line 1, char 35", 1, 35, 0, 0},
      {"Flux, a range", "compilation failed: error @2:5-2:9: undefined identifier x", 2, 5, 2, 9},
      {"Flux, a point", "error @3:1: expected an expression", 3, 1, 0, 0},
      // IoTDB counts its columns from 0.
      {"IoTDB", "701: Error occurred while parsing SQL: line 1:7 mismatched input 'FRM'", 1, 8, 0, 0},
      {"no place", "database not found: x", 0, 0, 0, 0},
      {"an address is no place", "mail admin@2 about it; the pipeline 4:30 later", 0, 0, 0, 0},
      {"a word ending in line is none", "baseline 1:2 dropped", 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto said = peer_said(400, "", row.words);
    EXPECT_EQ(said.text, row.words) << "the words stay as the server sent them";
    EXPECT_EQ(said.line, row.line);
    EXPECT_EQ(said.column, row.column);
    EXPECT_EQ(said.end_line, row.end_line);
    EXPECT_EQ(said.end_column, row.end_column);
  }
}

TEST(PeerDetail, AnHttpAnswerGivesItsWordsAndCode) {
  struct Row {
    std::string name;
    int status;
    std::string body;
    std::string words, code;
    utils::ErrorKind kind;
  };
  // The words come from "error" or "message" in a JSON body, or from the plain text without its
  // trailing newline. Status 401 selects the authentication kind; 400 and 404 stay query errors.
  const Row rows[] = {
      {"1.x", 400, R"({"error":"error parsing query: found FORM, expected FROM at line 1, char 10"})",
       "error parsing query: found FORM, expected FROM at line 1, char 10", "", utils::ErrorKind::Query},
      {"2.x", 400, R"({"code":"invalid","message":"error @1:1-1:7: undefined identifier nosuch"})",
       "error @1:1-1:7: undefined identifier nosuch", "invalid", utils::ErrorKind::Query},
      {"refused credentials", 401, R"({"code":"unauthorized","message":"unauthorized access"})", "unauthorized access",
       "unauthorized", utils::ErrorKind::Authentication},
      {"plain text", 404, "404 page not found\n", "404 page not found", "", utils::ErrorKind::Query},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto refusal = http_refusal("查询失败", row.status, row.body);
    // Rendering shows the caller's text alone; what the server said is reached through peer().
    EXPECT_EQ(refusal.render(), "查询失败");
    EXPECT_EQ(refusal.kind(), row.kind);
    ASSERT_NE(refusal.peer(), nullptr);
    EXPECT_EQ(refusal.peer()->http_status, row.status);
    EXPECT_EQ(refusal.peer()->text, row.words);
    EXPECT_EQ(refusal.peer()->code, row.code);
  }
}

}  // namespace
}  // namespace tessaline::database
