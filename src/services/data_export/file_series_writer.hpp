#pragma once
// What the writers that write a file as the rows come share: the part file, the row count and its
// reports, and a number cell's text.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "database/model/rows.hpp"
#include "services/data_export/export_failures.hpp"
#include "services/data_export/export_writers.hpp"

namespace tessaline::services::data_export::detail {

//! A number's JSON text; empty for a value the JSON writer would write as null (NaN, infinity).
void append_number(std::string& out, const database::CellRef& cell);

//! The common part of the file writers: the part file, the row count and its reports.
class FileSeriesWriter : public SeriesWriter {
 protected:
  FileSeriesWriter(ExportFile file, const ExportControl& control) : file_(std::move(file)), control_(control) {}

  //! Counts a row; every PROGRESS_ROWS rows reports them, or stops when told to.
  utils::Status counted(std::string_view phase = "writing") {
    if (++rows_written_ % PROGRESS_ROWS != 0) return {};
    if (control_.stopped()) return std::unexpected(cancelled());
    control_.report(phase, rows_written_);
    return {};
  }
  utils::Status not_stopped(std::string_view phase) const {
    if (control_.stopped()) return std::unexpected(cancelled());
    control_.report(phase, rows_written_);
    return {};
  }
  utils::Result<std::uint64_t> committed() {
    TESSALINE_RETURN_IF_ERROR(not_stopped("writing"));
    return file_.commit();
  }

  ExportFile file_;
  ExportControl control_;
};

}  // namespace tessaline::services::data_export::detail
