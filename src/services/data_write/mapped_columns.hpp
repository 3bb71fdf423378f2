#pragma once
// Columns written by the caller's mappings: rows handed over with their mappings, or CSV read by
// mappings. Each mapping names a column's target and its role (time, tag, field or skipped).
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "services/data_write/formats.hpp"

namespace tessaline::services::data_write {

struct MappedColumns {
  std::vector<FieldMapping> mappings;
  std::vector<Hint> hints;
  std::vector<ColumnKind> kinds;
  Destination destination;

  //! The hints and first kinds from the mappings and the destination.
  void prepare();

  //! One row as a line into `builder`; the row's texts by column.
  //! `row_index`: the row's place in the input, from 0, for the caller's row times.
  utils::Status import_row_to_line(LineBuilder& builder, std::span<const std::string_view> texts,
                                   const SourceOptions& options, std::vector<Observed>* observed,
                                   std::uint64_t row_number, std::uint64_t row_index) const;

  //! After the first pass: number columns become integer columns when every value was a whole number.
  void settle(const std::vector<Observed>& observed);
};

struct MappedSurvey final : PieceSurvey {
  std::vector<Observed> observed;
};

}  // namespace tessaline::services::data_write
