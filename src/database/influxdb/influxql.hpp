#pragma once
// The one way names and literals go into InfluxQL statements, and the form in which a statement
// may be written to a log.
#include <string>
#include <string_view>

#include "database/model/statement_tokens.hpp"

namespace tessaline::database::influxdb {

//! The tokens of an InfluxQL text as the server's scanner reads it: '…' strings and "…" names with
//! backslash escapes, /…/ regex literals where an operand is expected ("\/" inside), -- comments to
//! a line feed or a carriage return, /* */ comments (not nested), ";" between statements.
StatementTokens lex_influxql(std::string_view text);

//! A double-quoted identifier: `"` and `\` get a backslash, a line feed becomes `\n`.
std::string influxql_identifier(std::string_view name);
//! The same quoting with `quote` around the text (`'` for a string literal).
std::string influxql_quoted(std::string_view text, char quote);

//! True for the duration literals that InfluxQL accepts where a retention policy wants one:
//! INF, or one or more <digits><unit> with the units ns, u, µ, ms, s, m, h, d, w ("1h30m").
bool is_influxql_duration(std::string_view text);

//! True when every statement of the text only reads (SELECT without INTO, SHOW, EXPLAIN): such a
//! text may go by GET; anything else must be POSTed. Quotes and comments are skipped.
bool influxql_is_read_only(std::string_view text);

//! The text with the passwords of its statements masked (redact_statement_tokens on its tokens).
std::string redact_influxql_secrets(std::string_view statement);

}  // namespace tessaline::database::influxdb
