#pragma once
// The one way names go into SQL statements.
#include <optional>
#include <string>
#include <string_view>

#include "database/model/statement_tokens.hpp"

namespace tessaline::database::influxdb {

//! The tokens of an SQL text: '…' strings and "…" names with doubled quotes (a backslash is an
//! ordinary character), -- comments to a line feed, nested /* */ comments, ";" between statements.
StatementTokens lex_sql(std::string_view text);

//! The one table a single SELECT reads (`FROM name` or `FROM "name"`, its quotes undone), as an SQL or
//! InfluxQL text names it; nothing for several tables, a join, a subquery or no FROM.
std::optional<std::string> single_source_table(std::string_view statement);

//! A double-quoted identifier with every inner double quote doubled.
std::string sql_identifier(std::string_view name);

}  // namespace tessaline::database::influxdb
