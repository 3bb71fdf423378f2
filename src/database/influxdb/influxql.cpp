#include "database/influxdb/influxql.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace tessaline::database::influxdb {
namespace {

bool iequals(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  });
}

bool mentions_password(std::string_view text) {
  constexpr std::string_view WORD = "PASSWORD";
  for (std::size_t start = 0; start + WORD.size() <= text.size(); ++start)
    if (iequals(text.substr(start, WORD.size()), WORD)) return true;
  return false;
}

//! The bare words of one statement, upper-cased, and where the statement ends.
struct StatementWords {
  std::vector<std::string> words;
  std::size_t end = 0;
};

StatementWords next_statement(std::string_view text, std::size_t at) {
  StatementWords statement;
  while (at < text.size()) {
    char c = text[at];
    if (c == ';') {
      ++at;
      break;
    }
    if (c == '\'' || c == '"') {
      // A quoted literal or identifier: a backslash escapes the next character.
      for (++at; at < text.size() && text[at] != c; ++at)
        if (text[at] == '\\') ++at;
      ++at;
      continue;
    }
    if (c == '-' && at + 1 < text.size() && text[at + 1] == '-') {
      while (at < text.size() && text[at] != '\n') ++at;
      continue;
    }
    if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
      auto close = text.find("*/", at + 2);
      at = close == std::string_view::npos ? text.size() : close + 2;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::string word;
      while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
        word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[at++]))));
      statement.words.push_back(std::move(word));
      continue;
    }
    ++at;
  }
  statement.end = at;
  return statement;
}

}  // namespace

bool influxql_is_read_only(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto statement = next_statement(text, at);
    at = statement.end;
    if (statement.words.empty()) continue;
    const auto& first = statement.words.front();
    if (first == "SHOW" || first == "EXPLAIN") continue;
    if (first != "SELECT") return false;
    if (std::ranges::find(statement.words, "INTO") != statement.words.end()) return false;
  }
  return true;
}

std::string influxql_identifier(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.push_back('"');
  for (char c : name) {
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  return quoted;
}

bool is_influxql_duration(std::string_view text) {
  if (iequals(text, "INF")) return true;
  if (text.empty()) return false;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t digits_start = position;
    while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) ++position;
    if (position == digits_start || position == text.size()) return false;
    auto rest = text.substr(position);
    if (rest.starts_with("ns") || rest.starts_with("ms") || rest.starts_with("\xC2\xB5")) {
      position += 2;
    } else if (std::string_view("usmhdw").find(rest.front()) != std::string_view::npos) {
      position += 1;
    } else {
      return false;
    }
  }
  return true;
}

std::string redact_influxql_secrets(std::string_view statement) {
  if (!mentions_password(statement)) return std::string(statement);
  std::string redacted;
  redacted.reserve(statement.size());
  for (std::size_t position = 0; position < statement.size(); ++position) {
    char c = statement[position];
    if (c != '\'') {
      redacted.push_back(c);
      continue;
    }
    redacted += "'***'";
    // Skip to the closing quote; a backslash escapes the next character.
    for (++position; position < statement.size() && statement[position] != '\''; ++position)
      if (statement[position] == '\\') ++position;
  }
  return redacted;
}

}  // namespace tessaline::database::influxdb
