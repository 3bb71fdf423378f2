// The reader of IoTDB SQL, over its lexer and path quoting.
#include "database/iotdb/statement_reader.hpp"

#include "database/iotdb/iotdb_sql.hpp"
#include "database/iotdb/paths.hpp"
#include "database/model/statement_reader.hpp"

namespace tessaline::database::iotdb {
namespace {

// Holds no state, so the single static instance below can serve all callers.
class IotdbReader final : public StatementReader {
 public:
  StatementLanguage language() const override { return StatementLanguage::IoTDBSql; }
  StatementTokens tokens(std::string_view text) const override { return lex_iotdb_sql(text); }
  std::string identifier(std::string_view name) const override { return iotdb_path(name); }
  std::string literal(std::string_view text) const override { return iotdb_string_literal(text); }
  // The one method whose return type lets it fail: an error of iotdb_child_path reaches the caller
  // unchanged.
  utils::Result<std::string> table_name(std::string_view database, std::string_view table) const override {
    return iotdb_child_path(database, table);
  }
};

}  // namespace

const StatementReader* statement_reader(StatementLanguage language) {
  // Built on the first call and kept until the program ends, so callers hold a plain pointer and
  // must not delete it.
  static const IotdbReader IOTDB;
  return language == StatementLanguage::IoTDBSql ? &IOTDB : nullptr;
}

}  // namespace tessaline::database::iotdb
