#pragma once
// Reads the JSON answer of an InfluxDB query endpoint (results, series, columns, values) in one
// pass over the body, without building a document tree.
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "database/model/query_result.hpp"
#include "utils/error.hpp"

namespace tessaline::database::influxdb {

struct InfluxqlAnswer {
  std::vector<QueryResultItem> results;
  std::uint64_t row_count = 0;
};

//! Every series of every statement is kept. Fails when there is no "results" array, when any
//! statement carries an "error" text, or when a series has no "columns" array: a query error
//! (`Error::query`) saying which. A body that is no JSON document fails as invalid input with the
//! parser's message. Reads the body in place when it has HTTP_BODY_PADDING spare capacity.
utils::Result<InfluxqlAnswer> read_influxql_answer(const std::string& body);

//! The same for a chunked answer: one JSON document per chunk, each series that a chunk marks as
//! "partial" continued by the next chunk's series of that name and tags. Gives the very items and
//! series of the plain answer; a plain answer reads the same way.
utils::Result<InfluxqlAnswer> read_influxql_chunked_answer(const std::string& body);

//! The longest row (its JSON text) an answer may hold; a longer one is refused with
//! ROW_TOO_LONG rather than read into memory several times over.
inline constexpr std::size_t MAX_ANSWER_ROW_BYTES = std::size_t{512} << 20;
//! The text of that refusal, with the limit in MiB.
inline constexpr std::string_view ROW_TOO_LONG = "查询结果中有一行超过 {} MiB，无法读取";

//! Where a chunked answer's reader stops holding a document whole: a document (a line) longer
//! than `whole_document_bytes` (a server's answer sent as one document) is read as it arrives,
//! its rows in batches of about `row_batch_bytes`, texts of `in_place_text_bytes` or more decoded
//! where they stand. Such a document with a row (or, rows aside, a rest) longer than
//! `max_row_bytes` is refused.
struct InfluxqlReadLimits {
  std::size_t whole_document_bytes = std::size_t{4} << 20;
  std::size_t row_batch_bytes = std::size_t{1} << 20;
  std::size_t in_place_text_bytes = std::size_t{64} << 10;
  std::size_t max_row_bytes = MAX_ANSWER_ROW_BYTES;
};

//! Reads a chunked answer as it arrives, one line (one document) at a time, so that the body is
//! never held whole; a line too long to hold (a plain answer of one document) is read as it
//! arrives too. The result is that of `read_influxql_chunked_answer` on the whole body.
class InfluxqlChunkReader {
 public:
  explicit InfluxqlChunkReader(InfluxqlReadLimits limits = {});
  ~InfluxqlChunkReader();
  InfluxqlChunkReader(const InfluxqlChunkReader&) = delete;
  InfluxqlChunkReader& operator=(const InfluxqlChunkReader&) = delete;

  //! From now on rows go to `sink` after each document and are not kept: for an answer the first
  //! series' rows (the others are kept), for an export every series' (nullptr: everything is kept).
  void drain_into(const FirstSeriesSink* sink);
  //! True once the sink answered false.
  bool stopped() const;

  void feed(std::string_view piece);
  //! After the last piece; fails as `read_influxql_answer` does.
  utils::Result<InfluxqlAnswer> finish();
  //! The body's first bytes, for the texts of failures.
  const std::string& head() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

//! Feeds a reader from a thread of its own, so that the HTTP client receives the next pieces while
//! the last become rows (and, through the reader's sink, answer text): the server is not kept
//! waiting on the conversion. Holds at most a few MiB of pieces not yet read.
class PipelinedFeed {
 public:
  explicit PipelinedFeed(InfluxqlChunkReader& reader);
  ~PipelinedFeed();
  PipelinedFeed(const PipelinedFeed&) = delete;
  PipelinedFeed& operator=(const PipelinedFeed&) = delete;

  //! Queues a piece, waiting while the queue is full; false once the reader stopped.
  bool feed(std::string_view piece);
  //! Waits until every piece queued is read; the reader may then be finished.
  void close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tessaline::database::influxdb
