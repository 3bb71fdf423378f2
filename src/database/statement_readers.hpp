#pragma once
// The reader of each statement language, found through the kind that speaks it.
#include "database/model/statement_reader.hpp"

namespace tessaline::database {

//! The reader of a language; every language has one.
const StatementReader& statement_reader(StatementLanguage language);

}  // namespace tessaline::database
