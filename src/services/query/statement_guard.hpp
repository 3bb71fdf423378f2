#pragma once
// Statement texts before they reach a database: their kind, the guard that enforces the
// statement controller's switches, the InfluxQL-style INSERT command turned into line protocol,
// and the form in which a statement may be logged or kept. Everything here reads the tokens of the
// dialect's one lexer, so a second statement, a comment, a string or a regex literal is seen where
// the server sees it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/model/statement_tokens.hpp"
#include "utils/error.hpp"

namespace tessaline::services::query {

//! The statement kinds, travelling as their texts ("SELECT_GROUP").
enum class SqlType {
  Select,
  SelectGroup,
  SelectAggregate,
  Insert,
  Delete,
  Update,
  Create,
  Drop,
  Alter,
  Show,
  Explain,
  Grant,
  Revoke,
  Unknown,
};

std::string_view sql_type_name(SqlType type);

//! How a statement text is quoted, commented and separated: the language it is sent in.
enum class StatementDialect {
  InfluxQL,  //!< '…' and "…" with backslash escapes; /…/ regex; -- and /* */ comments; ";" separates
  Flux,      //!< "…" with backslash escapes; /…/ regex; // comments; one script, nothing separates
  Sql,       //!< '…' and "…" with doubled quotes; -- and nested /* */ comments; ";" separates
  IoTDB,     //!< '…' and "…" strings and `…` names with doubled quotes; no comments; ";" separates
};

//! The dialect's lexer.
database::StatementTokens lex_statement(std::string_view text, StatementDialect dialect);

//! The kind of a text's first statement, by its first word (upper-cased, a plain prefix test) and,
//! for a SELECT, its aggregate calls and GROUP BY, read as tokens.
SqlType detect_sql_type(std::string_view statement, StatementDialect dialect = StatementDialect::InfluxQL);

//! The three switches of the statement controller that the guard reads.
struct StatementSwitches {
  bool allow_delete_statements = false;
  bool allow_drop_statements = false;
  bool allow_dangerous_operations = false;
};

//! Refuses empty, overlong and dangerous texts with the message the user reads. Every statement of
//! the text is checked. Without switches only the checks that do not depend on them apply. The
//! InfluxQL function hints apply only to InfluxQL.
utils::Status validate_query_safety(std::string_view statement, const std::optional<StatementSwitches>& switches,
                                    StatementDialect dialect = StatementDialect::InfluxQL);

//! What an export or its estimate may run: the checks of validate_query_safety first (its texts),
//! then only statements that read: in InfluxQL, SQL and IoTDB SQL a SELECT without INTO or a
//! SHOW; in Flux a script that neither writes (to(), wideTo()) nor imports a package that sends
//! data out. With `single`, a text of more than one statement is refused too.
utils::Status validate_read_statement(std::string_view statement, const std::optional<StatementSwitches>& switches,
                                      StatementDialect dialect, bool single = false);

//! One INSERT command ("INSERT" or "insert", then line protocol) as its line-protocol text.
utils::Result<std::string> validate_line_protocol(std::string_view statement);

//! The INSERT commands of a text as line protocol, one command after another joined by line
//! feeds, and the number of points they hold (blank and comment lines are no points). Commands are
//! separated by ";" or a line break outside quoted field values, and the keyword counts only at a
//! command's start.
struct LineProtocol {
  std::string lines;
  std::uint64_t points = 0;
};
utils::Result<LineProtocol> convert_insert_statement(std::string_view statement);
//! The text of convert_insert_statement alone.
utils::Result<std::string> convert_insert_to_line_protocol(std::string_view statement);

//! The statement as it may be logged or kept in the history, with the secrets that were masked
//! (to mask them in a server's answer that echoes them too).
database::RedactedStatement redact_statement(std::string_view statement,
                                             StatementDialect dialect = StatementDialect::InfluxQL);
//! The text of redact_statement alone.
std::string redact_statement_secrets(std::string_view statement, StatementDialect dialect = StatementDialect::InfluxQL);

}  // namespace tessaline::services::query
