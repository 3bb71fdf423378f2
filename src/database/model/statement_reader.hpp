#pragma once
// How one statement language is read and written: its lexer, the one reader of its text, and the
// one way names and literals go into it. Each kind implements the languages it speaks in its own
// folder; database/statement_readers.hpp finds the reader of a language.
#include <string>
#include <string_view>
#include <vector>

#include "database/model/statement_tokens.hpp"
#include "utils/error.hpp"

namespace tessaline::database {

class StatementReader {
 public:
  virtual ~StatementReader() = default;

  virtual StatementLanguage language() const = 0;
  //! The tokens of a text as the server's scanner reads it.
  virtual StatementTokens tokens(std::string_view text) const = 0;
  //! A name as the language's statements write it: a quoted identifier; in IoTDB a dotted path,
  //! each node that needs it in backticks; in Flux a string, as a script compares a measurement.
  virtual std::string identifier(std::string_view name) const = 0;
  //! A text as one string literal.
  virtual std::string literal(std::string_view text) const = 0;
  //! A table as a statement's FROM names it: its identifier; in IoTDB its path below the
  //! database (a full path below another database is refused).
  virtual utils::Result<std::string> table_name(std::string_view database, std::string_view table) const {
    (void)database;
    return identifier(table);
  }
  //! Whether the text is a duration literal (1h30m) the language reads; false where the program
  //! writes none of the language's durations.
  virtual bool is_duration(std::string_view text) const {
    (void)text;
    return false;
  }

  //! The statements of a text, without comments or separators (a Flux script is one program).
  std::vector<StatementTokens> statements(std::string_view text) const { return split_statements(tokens(text)); }
};

}  // namespace tessaline::database
