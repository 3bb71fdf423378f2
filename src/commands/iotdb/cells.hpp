#pragma once
// What the IoTDB commands share: cells as text and the rows of a result looked up by column name.
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/model/query_result.hpp"
#include "utils/error.hpp"

namespace tessaline::commands::iotdb {

//! A cell as text: absent for null or past the row's end; numbers in their shortest exact form.
std::optional<std::string> iotdb_cell_to_string(::tessaline::database::RowRef row, std::size_t index);

//! The first series of a result: the rows the IoTDB client answers with.
struct ResultTable {
  const std::vector<std::string>* columns = nullptr;
  const ::tessaline::database::Rows* rows = nullptr;

  std::size_t size() const { return rows ? rows->size() : 0; }
  //! The first column of these names (compared without case), across server generations.
  std::optional<std::size_t> column(std::initializer_list<std::string_view> names) const;
  //! The column of these names, or `position` when the answer has none of them.
  std::optional<std::size_t> column_or(std::initializer_list<std::string_view> names, std::size_t position) const;
};
ResultTable first_table(const ::tessaline::database::QueryResult& result);

}  // namespace tessaline::commands::iotdb
