#pragma once
// The rows of 3.x answers: the Arrow record batches of a Flight stream turned into typed rows.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "database/model/row_text.hpp"
#include "database/model/rows.hpp"
#include "utils/error.hpp"

namespace tessaline::database::influxdb {

namespace arrow {
struct RecordBatch;
}

//! Column names (of the first batch whose schema has fields) and rows in arrival order.
struct FlightSqlResult {
  std::vector<std::string> columns;
  Rows rows;
};

//! Appends the rows of one batch (and, while `result` has none, its column names). Fails with
//! "类型转换失败: {type}" when a cell cannot be represented.
utils::Status append_batch(const arrow::RecordBatch& batch, FlightSqlResult& result);

//! The rows of one batch as their own answer text, written from its columns when asked: the same
//! text as the rows `append_batch` makes. Fails as `append_batch` does, before any row is written.
utils::Result<std::shared_ptr<const RowText>> batch_text(arrow::RecordBatch&& batch);

}  // namespace tessaline::database::influxdb
