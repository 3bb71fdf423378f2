#pragma once
// An exported CSV file read back record by record with the program's own RFC 4180 reader.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/data_write/csv_reader.hpp"

namespace tessaline::testing {

inline std::vector<std::vector<std::string>> csv_records(const std::string& text) {
  services::data_write::CsvReader reader;
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> cells;
  std::size_t position = 0;
  for (;;) {
    auto read = reader.next(text, position, true, cells);
    EXPECT_TRUE(read) << (read ? "" : read.error().render());
    if (!read || !*read) break;
    records.push_back(cells);
  }
  return records;
}

}  // namespace tessaline::testing
