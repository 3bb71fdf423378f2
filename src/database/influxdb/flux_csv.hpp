#pragma once
// Reads the annotated CSV that an InfluxDB 2.x server answers Flux queries with: RFC 4180
// records (quoted fields may hold commas, quotes and line breaks), tables separated by blank lines
// or by a new block of annotation rows, each table with its own header. Annotation rows ("#datatype",
// "#group", "#default") and the leading annotation column (the one without a name) are never data;
// "#datatype" types the cells. The "result" and "table" columns are data like any other.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/model/query_result.hpp"

namespace tessaline::database::influxdb {

struct FluxTables {
  std::vector<Series> tables;  //!< one per table, named by its "result" column ("_result" when none)
  std::uint64_t row_count = 0;
};

//! Never fails: text that is not CSV still reads as some table. Without a "#datatype" annotation a
//! cell is typed by its look (integer, number, true/false, else text). NaN and the infinities are null.
FluxTables read_flux_csv(std::string_view body);

//! The same reading of an answer given piece by piece as it arrives: only the record that has not
//! ended yet is kept, never the whole body.
class FluxCsvReader {
 public:
  FluxCsvReader();
  ~FluxCsvReader();
  FluxCsvReader(const FluxCsvReader&) = delete;
  FluxCsvReader& operator=(const FluxCsvReader&) = delete;

  //! From now on rows go to `sink` as they are read instead of being kept (each table stays in the
  //! answer with its name and header): an answer's first table only, the later ones kept; an
  //! export's every table, numbered by its place in the answer.
  void drain_into(const FirstSeriesSink* sink);
  //! True once the sink answered false.
  bool stopped() const;

  void feed(std::string_view piece);
  //! The tables, as `read_flux_csv` reads the whole text that was fed.
  FluxTables finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaline::database::influxdb
