#pragma once
// The one way names go into IoTDB statements.
#include <string>
#include <string_view>

namespace tessaline::database::iotdb {

//! A dotted path with every node that is not a plain name (nor `*`, `**` or already in backticks)
//! put in backticks, inner backticks doubled: root.sg.`a b`.
std::string iotdb_path(std::string_view path);

//! A text as one string literal: in single quotes, inner single quotes doubled.
std::string iotdb_string_literal(std::string_view text);

}  // namespace tessaline::database::iotdb
