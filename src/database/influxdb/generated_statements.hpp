#pragma once
// The InfluxQL statements of the page's generator: every name goes through the one identifier
// quoting, an aggregate keeps its call only when it reads as one expression, and times are taken
// only as RFC 3339 texts, dates or now() expressions.
#include "database/client_kind.hpp"

namespace tessaline::database::influxdb {

//! Writes every type of the generator; the default kind's dialect, which answers for a kind that
//! writes no statement of a type.
const StatementGenerator& statement_generator();

}  // namespace tessaline::database::influxdb
