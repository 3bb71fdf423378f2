// The readers of the languages an InfluxDB server speaks, each over its lexer and quoting.
#include "database/influxdb/statement_readers.hpp"

#include "database/influxdb/flux.hpp"
#include "database/influxdb/influxql.hpp"
#include "database/influxdb/sql.hpp"
#include "database/model/statement_reader.hpp"

namespace tessaline::database::influxdb {
namespace {

//! Quotes around the text; the quote and a backslash get a backslash, a line feed becomes \n
//! (the server's scanner refuses a raw line end inside quotes).
std::string backslash_quoted(std::string_view text, char quote) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back(quote);
  for (char c : text) {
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

class InfluxqlReader final : public StatementReader {
 public:
  StatementLanguage language() const override { return StatementLanguage::InfluxQL; }
  StatementTokens tokens(std::string_view text) const override { return lex_influxql(text); }
  std::string identifier(std::string_view name) const override { return influxql_identifier(name); }
  std::string literal(std::string_view text) const override { return backslash_quoted(text, '\''); }
  bool is_duration(std::string_view text) const override { return is_influxql_duration(text); }
};

class FluxReader final : public StatementReader {
 public:
  StatementLanguage language() const override { return StatementLanguage::Flux; }
  StatementTokens tokens(std::string_view text) const override { return lex_flux(text); }
  std::string identifier(std::string_view name) const override { return flux_string(name); }
  std::string literal(std::string_view text) const override { return flux_string(text); }
};

class SqlReader final : public StatementReader {
 public:
  StatementLanguage language() const override { return StatementLanguage::SQL; }
  StatementTokens tokens(std::string_view text) const override { return lex_sql(text); }
  std::string identifier(std::string_view name) const override { return sql_identifier(name); }
  std::string literal(std::string_view text) const override {
    std::string quoted = "'";
    for (char c : text) {
      if (c == '\'') quoted.push_back('\'');
      quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
  }
};

}  // namespace

const StatementReader* statement_reader(StatementLanguage language) {
  static const InfluxqlReader INFLUXQL;
  static const FluxReader FLUX;
  static const SqlReader SQL;
  switch (language) {
    case StatementLanguage::InfluxQL:
      return &INFLUXQL;
    case StatementLanguage::Flux:
      return &FLUX;
    case StatementLanguage::SQL:
      return &SQL;
    case StatementLanguage::IoTDBSql:
      break;
  }
  return nullptr;
}

}  // namespace tessaline::database::influxdb
