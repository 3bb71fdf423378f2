#pragma once
// The tokens of a statement text, as each dialect's lexer yields them, and what is read off tokens
// the same way in every dialect: statements split at separators, and secrets redacted. Every token
// views the lexed text, so the text must outlive its tokens.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::database {

//! The language a statement is sent in.
enum class StatementLanguage : std::uint8_t { InfluxQL, Flux, SQL, IoTDBSql };

//! The language a page names ("influxql", "flux", "sql", "iotdb-sql", any letter case); nothing
//! for another text.
std::optional<StatementLanguage> parse_statement_language(std::string_view name);

struct StatementToken {
  enum class Kind {
    Word,              //!< a bare word: keyword, name, or a duration such as 1h
    Number,            //!< a literal starting with a digit (or a dot and a digit)
    String,            //!< a quoted string literal, quotes included
    QuotedIdentifier,  //!< a quoted name ("…" or `…`), quotes included
    Regex,             //!< a regex literal /…/, slashes included
    Comment,           //!< a line or block comment, markers included
    Separator,         //!< ";" between statements
    Symbol,            //!< an operator or punctuation, one to two characters
  };
  Kind kind;
  std::string_view text;
  //! A quote, regex or block comment that the text ends inside of.
  bool unterminated = false;

  //! Whether this is a bare word equal to `keyword` regardless of ASCII letter case.
  bool is_word(std::string_view keyword) const;
  //! Where the token starts in `lexed`, the text it was read from.
  std::size_t offset_in(std::string_view lexed) const { return static_cast<std::size_t>(text.data() - lexed.data()); }
};

using StatementTokens = std::vector<StatementToken>;

//! The statements of a token list, without comments or separators; empty statements are left out.
std::vector<StatementTokens> split_statements(const StatementTokens& tokens);

//! A statement with its secrets replaced, and the secrets that were replaced (their inner text).
struct RedactedStatement {
  std::string text;
  std::vector<std::string> secrets;
};

//! In every statement that sets a password (it has the word PASSWORD, or begins CREATE USER or
//! ALTER USER), every string literal and the literal that follows PASSWORD (or the "=" of SET
//! PASSWORD FOR ..., or the name of an IoTDB CREATE USER), quoted or not, becomes *** in its own
//! quotes. Other statements stay unchanged.
RedactedStatement redact_statement_tokens(std::string_view text, const StatementTokens& tokens);

//! `text` with every occurrence of each secret replaced by ***; a short secret (under four bytes)
//! only where it stands as a whole word.
std::string redact_known_secrets(std::string_view text, const std::vector<std::string>& secrets);

//! ASCII letter-case-insensitive equality.
bool iequals_ascii(std::string_view left, std::string_view right);

}  // namespace tessaline::database
