/*
 * Quotes names and literals for InfluxQL, checks duration literals, and answers two questions
 * about whole statements: whether they only read, and how they look with passwords masked. Those
 * two both start from `lex_influxql`, so they agree on where strings, comments and statements end.
 * Quoting and the duration check work on the bare characters and need no tokens.
 */
#include "database/influxdb/influxql.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "database/model/statement_lexer.hpp"

namespace tessaline::database::influxdb {
namespace {

// Texts of different length are unequal, so a mere prefix does not match.
bool iequals(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  });
}

//! InfluxQL's keywords, after which an operand (and so a regex literal) may follow; TRUE and FALSE
//! are values and are left out.
bool influxql_operand_follows(std::string_view word) {
  // The word before a slash decides its meaning: in `FROM /cpu/` it opens a regex, in `a / b` it
  // divides.
  static constexpr std::string_view KEYWORDS[] = {
      "ALL",      "ALTER",       "AND",          "ANY",         "AS",       "ASC",          "BEGIN",
      "BY",       "CARDINALITY", "CREATE",       "CONTINUOUS",  "DATABASE", "DATABASES",    "DEFAULT",
      "DELETE",   "DESC",        "DESTINATIONS", "DIAGNOSTICS", "DISTINCT", "DROP",         "DURATION",
      "END",      "EVERY",       "EXACT",        "EXPLAIN",     "FIELD",    "FOR",          "FROM",
      "GRANT",    "GRANTS",      "GROUP",        "GROUPS",      "IN",       "INF",          "INSERT",
      "INTO",     "KEY",         "KEYS",         "KILL",        "LIMIT",    "MEASUREMENT",  "MEASUREMENTS",
      "NAME",     "NOT",         "OFFSET",       "ON",          "OR",       "ORDER",        "PASSWORD",
      "POLICY",   "POLICIES",    "PRIVILEGES",   "QUERIES",     "QUERY",    "READ",         "REPLICATION",
      "RESAMPLE", "RETENTION",   "REVOKE",       "SELECT",      "SERIES",   "SET",          "SHARD",
      "SHARDS",   "SHOW",        "SLIMIT",       "SOFFSET",     "STATS",    "SUBSCRIPTION", "SUBSCRIPTIONS",
      "TAG",      "TO",          "USER",         "USERS",       "VALUES",   "WHERE",        "WITH",
      "WRITE"};
  return std::ranges::any_of(KEYWORDS, [&](std::string_view keyword) { return iequals_ascii(word, keyword); });
}

}  // namespace

StatementTokens lex_influxql(std::string_view text) {
  // The server's reader turns a lone "\r" into a line feed, so it ends a -- comment. Inside a quote
  // or a regex a line end makes the server refuse the whole text before it runs any of it; the
  // quote is kept open here, so that a password in it is masked whole.
  static constexpr lexing::Rules RULES{.single_quote = lexing::Quote::String,
                                       .double_quote = lexing::Quote::Identifier,
                                       .backslash_escapes = true,
                                       .carriage_return_ends_line = true,
                                       .regex_literals = true,
                                       .operand_follows = influxql_operand_follows};
  return lexing::scan(text, RULES);
}

bool influxql_is_read_only(std::string_view text) {
  // One statement that may write settles the whole text: `SHOW DATABASES; DROP DATABASE x` gives
  // false. `front()` relies on `split_statements` giving no empty statement.
  for (const auto& statement : split_statements(lex_influxql(text))) {
    const auto& first = statement.front();
    if (first.is_word("SHOW") || first.is_word("EXPLAIN")) continue;
    if (!first.is_word("SELECT")) return false;
    // INTO is looked for in the whole statement, since it follows the field list: `SELECT * INTO b
    // FROM a` writes.
    if (std::ranges::any_of(statement, [](const auto& token) { return token.is_word("INTO"); })) return false;
  }
  return true;
}

std::string influxql_quoted(std::string_view text, char quote) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back(quote);
  for (char c : text) {
    // Only the quote in use is escaped; the other kind passes as it is. The backslash needs it as
    // well, or a name ending in one would escape its own closing quote. With `"`, the text `a"b\c`
    // becomes `"a\"b\\c"`.
    if (c == quote || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back(quote);
  return quoted;
}

std::string influxql_identifier(std::string_view name) { return influxql_quoted(name, '"'); }

bool is_influxql_duration(std::string_view text) {
  // INF counts only as the whole text; `INF1h` fails below for want of a leading digit.
  if (iequals(text, "INF")) return true;
  if (text.empty()) return false;
  std::size_t position = 0;
  // Each round takes one number and its unit: `1h30m` passes as `1h`, then `30m`.
  while (position < text.size()) {
    std::size_t digits_start = position;
    while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) ++position;
    // Refuses a unit without digits (`h`) and digits without a unit (`90`). It also ensures that
    // `rest` is not empty, which `rest.front()` needs.
    if (position == digits_start || position == text.size()) return false;
    auto rest = text.substr(position);
    // Two-byte units go first: were the `m` of `10ms` taken alone, the `s` left over would have no
    // digits and the text would be refused. The last one is µ in UTF-8.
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
  // The tokens must be lexed from the very text they are applied to.
  return redact_statement_tokens(statement, lex_influxql(statement)).text;
}

}  // namespace tessaline::database::influxdb
