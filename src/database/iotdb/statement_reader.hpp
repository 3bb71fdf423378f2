#pragma once
// The reader of IoTDB SQL.
#include "database/model/statement_tokens.hpp"

namespace tessaline::database {
class StatementReader;
}

namespace tessaline::database::iotdb {

//! The kind's reader of the language, or nullptr for a language the kind does not speak.
const StatementReader* statement_reader(StatementLanguage language);

}  // namespace tessaline::database::iotdb
