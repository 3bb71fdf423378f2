#include "database/influxdb/influxql.hpp"

#include <algorithm>
#include <cctype>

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

}  // namespace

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

bool is_influxql_read_only(std::string_view text) {
  std::string first_word;
  std::string word;
  bool statement_started = false;
  auto end_word = [&]() -> bool {
    if (word.empty()) return true;
    if (!statement_started) {
      first_word = word;
      statement_started = true;
    } else if (iequals(word, "INTO")) {
      return false;
    }
    word.clear();
    return true;
  };
  auto end_statement = [&]() -> bool {
    if (!end_word()) return false;
    bool reading = !statement_started || iequals(first_word, "SELECT") || iequals(first_word, "SHOW") ||
                   iequals(first_word, "EXPLAIN");
    statement_started = false;
    first_word.clear();
    return reading;
  };
  for (std::size_t position = 0; position < text.size(); ++position) {
    char c = text[position];
    if (c == '\'' || c == '"') {
      if (!end_word()) return false;
      if (!statement_started) return false;  // a statement cannot start with a literal
      for (++position; position < text.size() && text[position] != c; ++position)
        if (text[position] == '\\') ++position;
    } else if (c == '-' && position + 1 < text.size() && text[position + 1] == '-') {
      if (!end_word()) return false;
      while (position < text.size() && text[position] != '\n') ++position;
    } else if (c == ';') {
      if (!end_statement()) return false;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word.push_back(c);
    } else {
      if (!end_word()) return false;
    }
  }
  return end_statement();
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
