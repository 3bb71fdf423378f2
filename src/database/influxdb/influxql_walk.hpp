// The walk of an InfluxQL answer's JSON that both readers share, the whole answer's and the one
// that reads a long answer as it arrives: rows, series and results assembled into an answer.
// simdjson's types differ by the instruction set a file is compiled for: every file that includes
// this one is compiled with the reader's (CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <simdjson.h>

#include "database/influxdb/influxql_answer.hpp"
#include "database/model/query_result.hpp"
#include "database/connections/peer_detail.hpp"
#include "utils/error.hpp"

namespace tessaline::database::influxdb::influxql_walk {

namespace od = simdjson::ondemand;

inline constexpr const char* MISSING_RESULTS = "响应格式错误：缺少 results 字段";
inline constexpr const char* MISSING_COLUMNS = "缺少 columns 字段";

//! A reading failure that is not a syntax error; thrown through the walk, caught at its top.
struct Unreadable {
  std::string text;
  //! The server's own error of a statement, rather than an answer this reader could not read.
  bool server_said = false;

  utils::Error error() const {
    auto failure = utils::Error::query(text);
    if (server_said) failure = utils::Error(failure).with_peer(peer_said(0, {}, text));
    return failure;
  }
};

//! Thrown where a value nests deeper than the walk follows.
struct TooDeep {};

//! The rows of a "values" array of a large document, read as they arrived; the document read
//! afterwards holds an empty array in their place.
struct TakenRows {
  std::size_t offset = 0;  // of the array's '[' in the document read afterwards
  Rows values;
  std::uint64_t count = 0;
  bool streamed = false;  // handed to the sink instead of kept
  std::optional<simdjson::error_code> error;
  bool too_deep = false;
  //! The error is one of the text itself (bad UTF-8, a bare control character), which the parser
  //! finds before anything is read.
  bool in_text = false;

  void rethrow() const {
    if (too_deep) throw TooDeep{};
    if (error) throw simdjson::simdjson_error(*error);
  }
};

//! The taken rows of the document being read, found by where their array stands in it.
struct TakenRowsIndex {
  const char* base = nullptr;
  std::deque<TakenRows>* taken = nullptr;

  //! The rows taken out of `array`, if any; the failures of rows passed over are the walk's.
  TakenRows* at(od::value array) {
    const auto offset = static_cast<std::size_t>(array.raw_json_token().data() - base);
    while (!taken->empty() && taken->front().offset < offset) {
      taken->front().rethrow();
      taken->pop_front();
    }
    if (taken->empty() || taken->front().offset != offset) return nullptr;
    return &taken->front();
  }
};

//! Where the rows of the series being read go: a series of its own, or, in a chunked answer, the
//! series that the previous chunk left open when this one has its name and tags.
struct SeriesReading {
  Series series;
  bool partial = false;
  bool continued = false;
  bool has_columns = false;
};

//! The answer being assembled, across the chunks of a chunked answer.
struct Assembly {
  InfluxqlAnswer answer;
  std::vector<std::int64_t> statement_ids;  // of each item
  std::vector<bool> open_series;            // whether each item's last series goes on in a later chunk
};

// No JSON at all is invalid input with the parser's message; JSON that is no answer, or a
// statement's error, is a query error.
utils::Error not_json_error(std::string text);

//! One element of a "values" array: a row, or (not an array) an empty row that still counts.
void read_row(od::value cells, Rows& rows, std::uint64_t& row_count, std::size_t in_place_bytes = SIZE_MAX);

SeriesReading read_series(od::value value, std::uint64_t& row_count, Series* open, TakenRowsIndex* taken);

//! Reads a whole document only to prove that it is JSON, as the walk reads it (integers beyond 64
//! bits are JSON, nesting beyond the bound is not); throws what the walk would.
void prove_json(od::document& document);

//! One document's "results" into the assembly; the failure of a document that holds none.
std::optional<utils::Error> read_document(od::document_reference document, Assembly& assembly, bool& have_results,
                                          TakenRowsIndex* taken = nullptr);

}  // namespace tessaline::database::influxdb::influxql_walk
