#pragma once
// The scanner that each dialect's lexer configures with that dialect's rules (its quotes, escapes,
// comments, separators and regex literals). Only the dialects' lexers include this.
#include <string_view>

#include "database/model/statement_tokens.hpp"

namespace tessaline::database::lexing {

enum class Quote { None, String, Identifier };

struct Rules {
  Quote single_quote = Quote::String;
  Quote double_quote = Quote::Identifier;
  bool backtick_identifiers = false;
  bool backslash_escapes = false;  //!< inside quotes, a backslash escapes the next character
  bool doubled_quotes = false;     //!< inside quotes, a doubled quote stands for itself
  bool dash_comments = true;       //!< -- to the end of the line
  bool slash_comments = false;     //!< // to the end of the line
  //! A lone carriage return ends a line comment too, as a line feed (or both) does; otherwise only
  //! a line feed does.
  bool carriage_return_ends_line = false;
  bool block_comments = true;          //!< /* ... */
  bool nested_block_comments = false;  //!< a /* inside a block comment opens one more level
  bool separators = true;              //!< ";" ends a statement
  bool regex_literals = false;         //!< /.../ where an operand is expected
  //! For regex literals: whether an operand may follow this bare word (a keyword such as FROM).
  bool (*operand_follows)(std::string_view word) = nullptr;
};

StatementTokens scan(std::string_view text, const Rules& rules);

//! `text` between two `quote`s, each `quote` inside doubled: what `doubled_quotes` reads back.
std::string doubled_quoted(std::string_view text, char quote);

}  // namespace tessaline::database::lexing
