#pragma once
// The readers of the languages an InfluxDB server speaks: InfluxQL, Flux and SQL.
#include "database/model/statement_tokens.hpp"

namespace tessaline::database {
class StatementReader;
}

namespace tessaline::database::influxdb {

//! The kind's reader of the language, or nullptr for a language the kind does not speak.
const StatementReader* statement_reader(StatementLanguage language);

}  // namespace tessaline::database::influxdb
