#include "database/influxdb/sql.hpp"

#include "database/model/statement_lexer.hpp"

namespace tessaline::database::influxdb {

std::string sql_identifier(std::string_view name) { return lexing::doubled_quoted(name, '"'); }

StatementTokens lex_sql(std::string_view text) {
  // As DataFusion's tokenizer reads it in its default dialect: a -- comment ends at a line feed only,
  // block comments nest.
  static constexpr lexing::Rules RULES{.single_quote = lexing::Quote::String,
                                       .double_quote = lexing::Quote::Identifier,
                                       .doubled_quotes = true,
                                       .nested_block_comments = true};
  return lexing::scan(text, RULES);
}

}  // namespace tessaline::database::influxdb
