#pragma once
// The one result shape of every statement, whatever the database kind, and its three written
// forms: the compact JSON text, the indented text of an export file, and a JSON value (whose objects
// sort their keys) for answers built in memory; and the answer text of a command, which is the
// compact text with every row once. Rows are held once, in the series of "results"; "data" may name
// those same rows instead of holding a copy.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "database/model/row_text.hpp"
#include "database/model/rows.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::database {

struct Series {
  std::string name;
  std::vector<std::string> columns;
  Rows values;
  std::optional<std::map<std::string, std::string>> tags = {};

  bool operator==(const Series&) const = default;
};

//! Receives a result's rows in pieces as the server sends them: each call holds the series' name,
//! tags and columns and only the rows not handed over before. Answering false stops the query.
//! What the rows are for decides the rest: an answer takes the first statement's first series
//! only, keeps the later series in the result and stays within the client's row limit as an
//! answer read whole does; an export takes every series of every statement, in order and each at
//! least once (a series without rows as one piece without rows), numbered from 0 across the
//! whole answer, and nothing is kept.
class FirstSeriesSink {
 public:
  enum class Use : std::uint8_t { Export, Answer };

  template <class Take>
  requires std::is_invocable_r_v<bool, Take&, const Series&> FirstSeriesSink(
      Take take, Use use = Use::Export)  // NOLINT(google-explicit-constructor)
      : take_([take = std::move(take)](const Series& piece, std::size_t) mutable { return take(piece); }), use_(use) {}
  //! A sink that keeps the rows of pieces handed over as temporaries rather than copying them;
  //! pieces the caller keeps reach it copied.
  template <class Take>
  requires(std::is_invocable_r_v<bool, Take&, Series&&> && !std::is_invocable_v<Take&, const Series&>)
      FirstSeriesSink(Take take, Use use = Use::Export)  // NOLINT(google-explicit-constructor)
      : take_owned_([take = std::move(take)](Series&& piece, std::size_t) mutable { return take(std::move(piece)); }),
        use_(use) {}
  //! An export's sink that hears which series each piece is of.
  template <class Take>
  requires std::is_invocable_r_v<bool, Take&, const Series&, std::size_t>
  static FirstSeriesSink numbered(Take take) {
    FirstSeriesSink sink;
    sink.take_ = std::move(take);
    return sink;
  }

  bool operator()(const Series& piece, std::size_t series = 0) const {
    return take_ ? take_(piece, series) : take_owned_(Series(piece), series);
  }
  //! A piece the caller lets go of: its rows may be kept without a copy.
  bool operator()(Series&& piece, std::size_t series = 0) const {
    return take_owned_ ? take_owned_(std::move(piece), series) : take_(piece, series);
  }
  //! Whether pieces handed over as temporaries are kept without a copy.
  bool keeps_pieces() const { return static_cast<bool>(take_owned_); }

  //! Takes a piece's rows as their own text writer: `head` holds the series' name, tags and
  //! columns, no rows. Only a sink that `takes_texts` is handed such pieces.
  using TakeText = std::function<bool(const Series& head, std::shared_ptr<const RowText> rows)>;
  //! This sink, also taking pieces whose rows write their own text.
  FirstSeriesSink& with_texts(TakeText take) {
    take_text_ = std::move(take);
    return *this;
  }
  bool takes_texts() const { return static_cast<bool>(take_text_); }
  bool take_text(const Series& head, std::shared_ptr<const RowText> rows) const {
    return take_text_(head, std::move(rows));
  }
  Use use() const { return use_; }
  bool for_answer() const { return use_ == Use::Answer; }

 private:
  FirstSeriesSink() = default;
  std::function<bool(const Series&, std::size_t)> take_;
  std::function<bool(Series&&, std::size_t)> take_owned_;
  TakeText take_text_;
  Use use_ = Use::Export;
};

//! The answer to one statement of a text.
struct QueryResultItem {
  std::optional<std::vector<Series>> series = {};
  std::optional<std::string> error = {};

  bool operator==(const QueryResultItem&) const = default;
};

//! Written as "success", "warning", "error", "info".
enum class MessageType : std::uint8_t { Success, Warning, Error, Info };

struct ExecutionMessage {
  MessageType type = MessageType::Info;
  utils::UtcTime timestamp;
  std::string message;
  std::optional<std::string> details = {};
  std::optional<std::string> sql_statement = {};  //!< "sqlStatement"

  bool operator==(const ExecutionMessage&) const = default;
};

struct ExecutionStatistics {
  std::optional<std::uint64_t> affected_rows = {};  //!< "affectedRows"
  std::optional<std::uint64_t> inserted_rows = {};  //!< "insertedRows"
  std::optional<std::uint64_t> updated_rows = {};   //!< "updatedRows"
  std::optional<std::uint64_t> deleted_rows = {};   //!< "deletedRows"
  std::optional<std::uint64_t> warnings = {};       //!< a count
  std::optional<std::uint64_t> errors = {};         //!< a count

  bool operator==(const ExecutionStatistics&) const = default;
};

struct ExecutionPlanStep {
  std::string operation;
  std::optional<double> cost = {};         //!< null when absent
  std::optional<std::uint64_t> rows = {};  //!< null when absent
  std::optional<std::string> details = {};
  std::optional<std::vector<ExecutionPlanStep>> children = {};

  bool operator==(const ExecutionPlanStep&) const = default;
};

struct ExecutionPlan {
  std::vector<ExecutionPlanStep> steps;
  std::optional<double> total_cost = {};             //!< "totalCost"
  std::optional<std::uint64_t> estimated_rows = {};  //!< "estimatedRows"

  bool operator==(const ExecutionPlan&) const = default;
};

struct AggregationInfo {
  std::optional<std::int64_t> count = {};
  std::optional<double> sum = {};
  std::optional<double> avg = {};
  std::optional<double> max = {};
  std::optional<double> min = {};

  bool operator==(const AggregationInfo&) const = default;
};

//! "data": absent, rows of its own, or every row of every series of "results" in answer order
//! (so that the rows are not held twice).
class ResultData {
 public:
  struct SeriesRows {
    bool operator==(const SeriesRows&) const = default;
  };

  ResultData() = default;
  ResultData(Rows rows) : value_(std::move(rows)) {}
  ResultData(SeriesRows) : value_(SeriesRows{}) {}
  static ResultData of_series() { return ResultData(SeriesRows{}); }

  bool present() const { return !std::holds_alternative<std::monostate>(value_); }
  bool from_series() const { return std::holds_alternative<SeriesRows>(value_); }
  //! The rows held here; nullptr when absent or taken from the series.
  const Rows* rows() const { return std::get_if<Rows>(&value_); }
  Rows* rows() { return std::get_if<Rows>(&value_); }

  bool operator==(const ResultData&) const = default;

 private:
  std::variant<std::monostate, Rows, SeriesRows> value_;
};

struct QueryResult {
  std::vector<QueryResultItem> results;
  std::optional<std::uint64_t> execution_time = {};  //!< "executionTime", milliseconds
  std::optional<std::uint64_t> row_count = {};       //!< "rowCount"
  std::optional<std::string> error = {};
  std::optional<std::vector<ExecutionMessage>> messages = {};
  std::optional<ExecutionStatistics> statistics = {};
  std::optional<ExecutionPlan> execution_plan = {};  //!< "executionPlan"
  std::optional<AggregationInfo> aggregations = {};
  std::optional<std::string> sql_type = {};  //!< "sqlType"
  ResultData data;
  std::optional<std::vector<std::string>> columns = {};

  bool operator==(const QueryResult&) const = default;

  //! Calls `visit(RowRef)` for every row of "data" in order (nothing when it is absent).
  template <class Visit>
  void for_each_data_row(Visit&& visit) const {
    if (const Rows* own = data.rows()) {
      for (auto row : *own) visit(row);
    } else if (data.from_series()) {
      for (const auto& item : results)
        if (item.series)
          for (const auto& series : *item.series)
            for (auto row : series.values) visit(row);
    }
  }
  //! Rows of "data" (0 when absent).
  std::size_t data_row_count() const;
};

//! One series "query_result" with these columns and rows (none when both are empty), "data" the
//! same rows (held once), "columns" the names, "rowCount" the number of rows.
QueryResult build_query_result(std::vector<std::string> columns, Rows rows, std::uint64_t execution_time_ms);

//! The result of a text's statements, one item per statement with every series as the server
//! answered it; "data" the rows of every series in order (held once), "columns" the first series'.
QueryResult query_result_from_items(std::vector<QueryResultItem> items, std::uint64_t execution_time_ms);

//! The compact form, appended to `out`.
void write_query_result(const QueryResult& result, std::string& out);
std::string query_result_to_json(const QueryResult& result);
//! What the answer text writes for "data" when it is the rows of the series: the page takes those
//! rows from "results" instead of reading them twice.
inline constexpr std::string_view DATA_OF_RESULTS = "results";
//! The answer text of a command, appended to `out`: the compact form, except that "data" holding
//! the rows of the series is written as the text DATA_OF_RESULTS.
void write_query_answer(const QueryResult& result, std::string& out);
std::string query_answer_to_json(const QueryResult& result);
//! Writes a command's answer while the rows of the first series arrive (a FirstSeriesSink's
//! pieces), handing the text to `send` a piece at a time: together the pieces and the text `finish`
//! returns are the text write_query_answer writes for the whole result. Nothing is sent until
//! rows arrive, so a query that fails before its first rows is refused as ever.
class StreamedAnswer {
 public:
  //! Takes the next piece; false once the page has gone (the query then stops).
  using Send = std::function<bool(std::string piece)>;
  //! Sends nothing before `first_piece_bytes` are written (a small answer goes whole, in one
  //! write), then pieces of `piece_bytes`.
  explicit StreamedAnswer(Send send, std::size_t piece_bytes = std::size_t{768} << 10,
                          std::size_t first_piece_bytes = std::size_t{64} << 10);
  StreamedAnswer(const StreamedAnswer&) = delete;
  StreamedAnswer& operator=(const StreamedAnswer&) = delete;
  ~StreamedAnswer();

  //! The sink's body: the piece's rows, written and sent once a piece's worth is there (the
  //! first soon, so the answer begins while the server still sends).
  bool add(const Series& piece);
  //! The same, the piece's rows kept rather than copied where they are written apart.
  bool add(Series&& piece);
  //! The same for a piece whose rows write their own text (`head` holds no rows).
  bool add_text(const Series& head, std::shared_ptr<const RowText> rows);
  //! Whether a piece was sent (a failure must then end the answer).
  bool started() const { return sent_first_; }
  //! The rest of the answer, for the result the query returned (its first series without the
  //! rows handed over); the whole answer when nothing was sent.
  std::string finish(const QueryResult& result);
  //! The rest of an answer begun, closed well-formed with the failure's record (its JSON text)
  //! under STREAM_ERROR_KEY, which the page reads as the call's failure.
  std::string fail(std::string_view failure_json);

  static constexpr std::string_view STREAM_ERROR_KEY = "streamError";
  //! Pieces of at least this many rows are written beside the reading.
  static constexpr std::size_t ROWS_APART = 2048;
  //! The memory a piece is written in: below the allocator's mapping threshold, so that pieces
  //! reuse the memory of pieces sent before instead of faulting in fresh pages.
  static constexpr std::size_t PIECE_ROOM = std::size_t{960} << 10;

 private:
  struct Writer;
  //! Takes the texts written apart (the oldest waited for when `wait`, at most `most` of them),
  //! then sends what is in hand once a piece's worth is there; false once the page has gone.
  bool send_ready(bool wait, std::size_t most = SIZE_MAX);
  //! Sends what is in hand; false once the page has gone.
  bool send_buffer();
  //! `add`'s body; `owned` is the piece's rows when they may be taken.
  bool add_piece(const Series& piece, Rows* owned);
  //! The answer's head, up to its first series' rows.
  void begin(const Series& piece);
  //! Hands on texts written apart, in order, sending once a piece's worth is there.
  bool take_texts(std::vector<std::string>& texts);
  //! Takes the comma off the first rows of the answer's array when they came written apart.
  void drop_first_comma(std::string& text);
  Send send_;
  std::size_t piece_bytes_;
  std::size_t first_piece_bytes_;
  std::string buffer_;
  std::unique_ptr<Writer> writer_;
  bool started_ = false;
  bool sent_first_ = false;
  bool first_comma_ = false;  // the first rows' text, not yet taken, begins with a comma to drop
  std::optional<std::map<std::string, std::string>> tags_;
};

//! Two spaces per level, one member per line, as an export file holds it.
std::string query_result_to_pretty_json(const QueryResult& result);
//! A JSON value with the same members; its objects keep their keys sorted.
Json query_result_to_value(const QueryResult& result);

std::string_view message_type_name(MessageType type);

}  // namespace tessaline::database
