#include "database/influxdb/sql.hpp"

#include "database/model/statement_lexer.hpp"

namespace tessaline::database::influxdb {

std::string sql_identifier(std::string_view name) { return lexing::doubled_quoted(name, '"'); }

std::optional<std::string> single_source_table(std::string_view statement) {
  // Both dialects quote names in double quotes with the quote doubled (InfluxQL also takes a
  // backslash, which a table name seldom holds: such a name is left unnamed).
  auto statements = split_statements(lex_sql(statement));
  if (statements.size() != 1) return std::nullopt;
  const auto& tokens = statements.front();
  std::optional<std::string> table;
  for (std::size_t index = 0; index < tokens.size(); ++index) {
    const auto& token = tokens[index];
    if (token.is_word("JOIN")) return std::nullopt;
    if (!token.is_word("FROM")) continue;
    if (table || index + 1 >= tokens.size()) return std::nullopt;
    const auto& name = tokens[index + 1];
    if (name.kind == StatementToken::Kind::Word) {
      table = std::string(name.text);
    } else if (name.kind == StatementToken::Kind::QuotedIdentifier && !name.unterminated && name.text.size() >= 2 &&
               name.text.front() == '"' && name.text.find('\\') == std::string_view::npos) {
      std::string unquoted;
      auto inner = name.text.substr(1, name.text.size() - 2);
      for (std::size_t at = 0; at < inner.size(); ++at) {
        unquoted.push_back(inner[at]);
        if (inner[at] == '"') ++at;
      }
      table = std::move(unquoted);
    } else {
      return std::nullopt;
    }
    // "FROM a, b" and "FROM db.table" read more than a plain name.
    if (index + 2 < tokens.size() && tokens[index + 2].kind == StatementToken::Kind::Symbol &&
        (tokens[index + 2].text == "," || tokens[index + 2].text == "."))
      return std::nullopt;
  }
  return table;
}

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
