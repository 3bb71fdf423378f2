#pragma once
// The IoTDB kind's series statements: every name from outside checked node by node and quoted by
// the kind's own path helpers.
#include "database/model/series_statements.hpp"

namespace tessaline::database::iotdb {

//! The one instance; it holds no state.
const SeriesStatements& series_statements();

}  // namespace tessaline::database::iotdb
