#pragma once
// Statement texts before they reach a database: their kind, the guard that enforces the
// statement controller's switches, and the InfluxQL-style INSERT command turned into line
// protocol. The guard reads a text as the server's grammar does (quotes, comments, statement
// separators), so that a second statement or a comment cannot slip a DROP or DELETE past it.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::utils {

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

//! The kind by the statement's upper-cased, trimmed text (plain prefix and substring tests).
SqlType detect_sql_type(std::string_view statement);

//! How a statement text is quoted, commented and separated.
enum class StatementDialect {
  InfluxQL,  //!< '…' and "…" with backslash escapes; -- and /* */ comments; ";" separates
  Flux,      //!< "…" with backslash escapes; // comments; one script, nothing separates
  Sql,       //!< '…' and "…" with doubled quotes; -- and /* */ comments; ";" separates
  IoTDB,     //!< '…' and "…" strings and `…` names with doubled quotes; ";" separates
};

//! The three switches of the statement controller that the guard reads.
struct StatementSwitches {
  bool allow_delete_statements = false;
  bool allow_drop_statements = false;
  bool allow_dangerous_operations = false;
};

//! One token of a statement outside comments: a bare word, a quoted text (string or name, quotes
//! included) or one other character.
struct StatementToken {
  enum class Kind { Word, Quoted, Symbol };
  Kind kind;
  std::string_view text;
};

//! The statements of a text, each as its tokens; statements without tokens are left out.
std::vector<std::vector<StatementToken>> tokenize_statements(std::string_view text, StatementDialect dialect,
                                                             bool with_comments = true);

//! Refuses empty, overlong and dangerous texts with the message the user reads. Without switches
//! only the checks that do not depend on them apply. The InfluxQL function hints apply only to
//! InfluxQL.
std::expected<void, std::string> validate_query_safety(std::string_view statement,
                                                       const std::optional<StatementSwitches>& switches,
                                                       StatementDialect dialect = StatementDialect::InfluxQL);

//! One INSERT command ("INSERT" or "insert", then line protocol) as its line-protocol text.
std::expected<std::string, std::string> validate_line_protocol(std::string_view statement);

//! Every INSERT command of a text as line protocol, one line per command, joined by line feeds.
//! Commands are separated by ";" or a line break outside quoted field values, and the keyword
//! counts only at a command's start.
std::expected<std::string, std::string> convert_insert_to_line_protocol(std::string_view statement);

//! The statement as it may be logged or kept in the history: when it sets a password (PASSWORD,
//! CREATE USER), every quoted literal is replaced by '***'.
std::string redact_statement_secrets(std::string_view statement);

}  // namespace tessaline::utils
