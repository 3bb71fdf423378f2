#pragma once
// What the IoTDB commands share: cells as text, the name checks of CREATE statements, the rows of a
// result looked up by column name, and the statement texts built from the page's arguments.
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/model/query_result.hpp"
#include "utils/error.hpp"

namespace tessaline::commands::iotdb {

//! A cell as text: absent for null or past the row's end; numbers in their shortest exact form.
std::optional<std::string> iotdb_cell_to_string(::tessaline::database::RowRef row, std::size_t index);

utils::Status validate_iotdb_encoding(std::string_view name);
utils::Status validate_iotdb_data_type(std::string_view name);
utils::Status validate_iotdb_compression(std::string_view name);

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

//! One value of an INSERT for a series of `data_type` (none: the series does not exist yet, and
//! the server will pick its type from the literal). Numbers for FLOAT/DOUBLE from numbers or their
//! text, INT32/INT64 from integers or their text, BOOLEAN from true/false or their text, TEXT and
//! STRING quoted (a text already written as one quoted literal is taken as its content), null for
//! any type. A value that does not convert fails with a text naming `measurement`.
utils::Result<std::string> iotdb_value_literal(const nlohmann::json& value, const std::optional<std::string>& data_type,
                                               std::string_view measurement);
//! A name that stands for one node (a measurement, a template): back-quoted when it has to be.
utils::Result<std::string> iotdb_single_node(std::string_view name);

}  // namespace tessaline::commands::iotdb
