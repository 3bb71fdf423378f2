/*
 * Prepares text for IoTDB statements: paths are split at their dots and quoted node by node,
 * strings become single-quoted literals, and statements are cut into tokens under IoTDB's lexical
 * rules. The helpers decide which nodes can stand bare, so a path already quoted is not quoted
 * twice.
 */
#include "database/iotdb/iotdb_sql.hpp"

#include "database/iotdb/paths.hpp"
#include "database/model/statement_lexer.hpp"

namespace tessaline::database::iotdb {
namespace {

bool is_name_start(unsigned char c) {
  // Bytes from 0x80 up count as letters, so UTF-8 names stay bare; the argument must be unsigned
  // for this test to work.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool is_name_byte(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

bool is_plain(std::string_view node) {
  if (node.empty() || !is_name_start(static_cast<unsigned char>(node.front()))) return false;
  for (char c : node)
    if (!is_name_byte(static_cast<unsigned char>(c))) return false;
  return true;
}

//! A node already in backticks: every inner backtick doubled.
bool is_quoted(std::string_view node) {
  if (node.size() < 2 || node.front() != '`' || node.back() != '`') return false;
  auto inner = node.substr(1, node.size() - 2);
  for (std::size_t index = 0; index < inner.size(); ++index) {
    if (inner[index] != '`') continue;
    // A lone backtick would end the quoting early: `a``b` passes, `a`b` does not.
    if (index + 1 >= inner.size() || inner[index + 1] != '`') return false;
    ++index;
  }
  return true;
}

std::string quote_node(std::string_view node) {
  // Wildcards must stay bare to keep matching, and an empty node stays empty.
  if (node.empty() || node == "*" || node == "**" || is_plain(node) || is_quoted(node)) return std::string(node);
  return backquoted_node(node);
}

}  // namespace

std::string iotdb_path(std::string_view path) {
  std::string quoted;
  std::size_t node_start = 0;
  bool in_backticks = false;
  // Runs one step past the end so that the last node is flushed too.
  for (std::size_t index = 0; index <= path.size(); ++index) {
    // A doubled backtick toggles twice, so the dot in `a``.b` still splits nothing.
    if (index < path.size() && path[index] == '`') in_backticks = !in_backticks;
    if (index < path.size() && (in_backticks || path[index] != '.')) continue;
    if (node_start > 0) quoted.push_back('.');
    quoted += quote_node(path.substr(node_start, index - node_start));
    node_start = index + 1;
  }
  return quoted;
}

std::string iotdb_string_literal(std::string_view text) { return lexing::doubled_quoted(text, '\''); }

StatementTokens lex_iotdb_sql(std::string_view text) {
  // The server's tree-model grammar knows no comments: "--", "//" and "/*" are operators to it, and
  // it refuses them where it wants a statement. A line end inside a quote is part of it.
  static constexpr lexing::Rules RULES{.single_quote = lexing::Quote::String,
                                       .double_quote = lexing::Quote::String,
                                       .backtick_identifiers = true,
                                       .doubled_quotes = true,
                                       .dash_comments = false,
                                       .block_comments = false};
  return lexing::scan(text, RULES);
}

}  // namespace tessaline::database::iotdb
