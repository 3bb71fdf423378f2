/*
 * Turns a QueryResult into JSON as one text, as a text streamed in pieces, or as a Json value. The
 * text forms share helpers over a JsonWriter, split so that a series, an item or the whole result
 * can stay open and be closed later. StreamedAnswer opens the result with the first piece that
 * holds rows, gives large pieces to worker threads and gathers their texts, in the order they were
 * started, into one buffer sent whenever it is large enough. Workers touch only their own Job,
 * never that buffer. At the end, finish or fail closes what begin opened and answers the text left
 * over.
 */
#include "database/model/query_result.hpp"

#include <atomic>
#include <cmath>
#include <deque>
#include <exception>
#include <system_error>
#include <thread>

#include "database/model/json_writer.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::database {
namespace {

// Writes the key in every case, with null for an absent value. The test for double has to stand
// before the one for signed types: std::is_signed_v<double> is true, so a double would otherwise
// reach integer() and lose its fraction.
template <class T>
void optional_or_null(JsonWriter& writer, std::string_view key, const std::optional<T>& value) {
  writer.key(key);
  if (!value) {
    writer.null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    writer.string(*value);
  } else if constexpr (std::is_same_v<T, double>) {
    writer.number(*value);
  } else if constexpr (std::is_signed_v<T>) {
    writer.integer(*value);
  } else {
    writer.unsigned_integer(*value);
  }
}

// An absent value leaves no trace, not even its key. A present double that is not finite still
// gets its key, with null behind it.
template <class T>
void optional_or_left_out(JsonWriter& writer, std::string_view key, const std::optional<T>& value) {
  if (value) optional_or_null(writer, key, value);
}

// The keys of the two parts that hold optional counters only, in the order both forms (the streamed
// text and the JSON value) write them; `put(key, value)` writes one that is present.
constexpr auto statistics_keys = [](const ExecutionStatistics& statistics, auto&& put) {
  // The keys are passed as literals because the two callers take them differently: write_part as a
  // string_view, put_part as a const char*. A counter added here appears in the text and in the
  // Json value alike.
  put("affectedRows", statistics.affected_rows);
  put("insertedRows", statistics.inserted_rows);
  put("updatedRows", statistics.updated_rows);
  put("deletedRows", statistics.deleted_rows);
  put("warnings", statistics.warnings);
  put("errors", statistics.errors);
};

constexpr auto aggregation_keys = [](const AggregationInfo& aggregations, auto&& put) {
  put("count", aggregations.count);
  put("sum", aggregations.sum);
  put("avg", aggregations.avg);
  put("max", aggregations.max);
  put("min", aggregations.min);
};

//! `part` as an object under `key`, when the result has it.
template <class Part, class Keys>
void write_part(JsonWriter& writer, std::string_view key, const std::optional<Part>& part, Keys keys) {
  // A part that is present but has none of its counters set is still written, as an empty object.
  if (!part) return;
  writer.key(key);
  writer.begin_object();
  keys(*part, [&](std::string_view name, const auto& value) { optional_or_left_out(writer, name, value); });
  writer.end_object();
}

//! A series up to its rows: the rows follow as the elements of the open "values" array.
void write_series_head(JsonWriter& writer, const Series& series) {
  // Leaves the series object and its "values" array open, as in
  // `{"name":"cpu","columns":["time","load"],"values":[`. Each call needs a write_series_end on
  // the same writer, or the brackets no longer pair up.
  writer.begin_object();
  writer.key("name");
  writer.string(series.name);
  writer.key("columns");
  writer.begin_array();
  for (const auto& column : series.columns) writer.string(column);
  writer.end_array();
  writer.key("values");
  writer.begin_array();
}

//! What follows the rows of a series: the tags.
void write_series_end(JsonWriter& writer, const std::optional<std::map<std::string, std::string>>& tags) {
  // Closes the "values" array first, then the series object that write_series_head opened. Absent
  // tags become null, while an empty map becomes `{}`.
  writer.end_array();
  writer.key("tags");
  if (!tags) {
    writer.null();
  } else {
    writer.begin_object();
    for (const auto& [key, value] : *tags) {
      writer.key(key);
      writer.string(value);
    }
    writer.end_object();
  }
  writer.end_object();
}

void write_series(JsonWriter& writer, const Series& series) {
  write_series_head(writer, series);
  writer.row_elements(series.values);
  write_series_end(writer, series.tags);
}

//! An item from its series after the first `skipped` to its end; the array of series is open.
void write_item_rest(JsonWriter& writer, const QueryResultItem& item, std::size_t skipped) {
  // The loop starts at `skipped`, so finish can pass 1 for a first series whose rows have been
  // streamed already. An item without series adds nothing here, but the array its caller opened is
  // still closed.
  if (item.series)
    for (std::size_t index = skipped; index < item.series->size(); ++index) write_series(writer, (*item.series)[index]);
  writer.end_array();
  optional_or_null(writer, "error", item.error);
  writer.end_object();
}

void write_item(JsonWriter& writer, const QueryResultItem& item) {
  writer.begin_object();
  writer.key("series");
  // No list of series gives null, while a list that is present but empty gives `[]`. The early
  // return must close the item itself, since write_item_rest would also close an array that was
  // not opened here.
  if (!item.series) {
    writer.null();
    optional_or_null(writer, "error", item.error);
    writer.end_object();
    return;
  }
  writer.begin_array();
  write_item_rest(writer, item, 0);
}

// Calls itself for the children, so the depth of the call stack follows the depth of the plan.
// "cost" and "rows" are written even when absent, as null; "details" and "children" are left out.
void write_step(JsonWriter& writer, const ExecutionPlanStep& step) {
  writer.begin_object();
  writer.key("operation");
  writer.string(step.operation);
  optional_or_null(writer, "cost", step.cost);
  optional_or_null(writer, "rows", step.rows);
  optional_or_left_out(writer, "details", step.details);
  if (step.children) {
    writer.key("children");
    writer.begin_array();
    for (const auto& child : *step.children) write_step(writer, child);
    writer.end_array();
  }
  writer.end_object();
}

//! Whether "data" taken from the series is written as its rows or as the text naming them.
enum class SeriesData : std::uint8_t { Rows, Named };

//! The members after "results", whose array was just closed.
void write_result_rest(JsonWriter& writer, const QueryResult& result, SeriesData series_data) {
  optional_or_null(writer, "executionTime", result.execution_time);
  optional_or_null(writer, "rowCount", result.row_count);
  optional_or_null(writer, "error", result.error);
  if (result.messages) {
    writer.key("messages");
    writer.begin_array();
    for (const auto& message : *result.messages) {
      writer.begin_object();
      writer.key("type");
      writer.string(message_type_name(message.type));
      writer.key("timestamp");
      writer.string(utils::format_rfc3339(message.timestamp));
      writer.key("message");
      writer.string(message.message);
      optional_or_left_out(writer, "details", message.details);
      optional_or_left_out(writer, "sqlStatement", message.sql_statement);
      writer.end_object();
    }
    writer.end_array();
  }
  write_part(writer, "statistics", result.statistics, statistics_keys);
  if (const auto& plan = result.execution_plan) {
    writer.key("executionPlan");
    writer.begin_object();
    writer.key("steps");
    writer.begin_array();
    for (const auto& step : plan->steps) write_step(writer, step);
    writer.end_array();
    optional_or_left_out(writer, "totalCost", plan->total_cost);
    optional_or_left_out(writer, "estimatedRows", plan->estimated_rows);
    writer.end_object();
  }
  write_part(writer, "aggregations", result.aggregations, aggregation_keys);
  optional_or_left_out(writer, "sqlType", result.sql_type);
  if (result.data.present()) {
    writer.key("data");
    // Rows held by the result itself are written in full whatever `series_data` says. The choice
    // between naming and repeating matters only when the data is that of the series.
    if (const Rows* own = result.data.rows()) {
      writer.rows(*own);
    } else if (series_data == SeriesData::Named) {
      writer.string(DATA_OF_RESULTS);
    } else {
      // The rows of all series of all items run together in one array: two series of 2 and 3 rows
      // give 5 elements, with nothing marking where one series ends.
      writer.begin_array();
      for (const auto& item : result.results)
        if (item.series)
          for (const auto& series : *item.series) writer.row_elements(series.values);
      writer.end_array();
    }
  }
  if (result.columns) {
    writer.key("columns");
    writer.begin_array();
    for (const auto& column : *result.columns) writer.string(column);
    writer.end_array();
  }
  writer.end_object();
}

void write_result(JsonWriter& writer, const QueryResult& result, SeriesData series_data) {
  writer.begin_object();
  writer.key("results");
  writer.begin_array();
  for (const auto& item : result.results) write_item(writer, item);
  writer.end_array();
  write_result_rest(writer, result, series_data);
}

// Only a figure for reserve(): a text that turns out longer still grows the string as usual. Rows
// taken from the series are written twice under SeriesData::Rows, hence the doubling: series of
// 1000 bytes give 256 + 1000 = 1256, then 2512.
std::size_t estimated_size(const QueryResult& result, SeriesData series_data) {
  std::size_t bytes = 256;
  auto rows_bytes = [](const Rows& rows) { return rows.memory_bytes(); };
  for (const auto& item : result.results)
    if (item.series)
      for (const auto& series : *item.series) bytes += rows_bytes(series.values);
  if (const Rows* own = result.data.rows())
    bytes += rows_bytes(*own);
  else if (result.data.from_series() && series_data == SeriesData::Rows)
    bytes *= 2;
  return bytes;
}

template <class T>
Json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, double>) {
    // Keeps the Json value in step with the text form, where append_json_double also writes null
    // for a number that is not finite.
    if (!std::isfinite(*value)) return nullptr;
  }
  return *value;
}

template <class T>
void put_if_present(Json& object, const char* key, const std::optional<T>& value) {
  // Presence alone decides about the key: a present NaN is stored as null rather than dropped.
  if (value) object[key] = optional_value(value);
}

//! `part` as an object under `key`, when the result has it.
template <class Part, class Keys>
void put_part(Json& object, const char* key, const std::optional<Part>& part, Keys keys) {
  if (!part) return;
  Json entry = Json::object();
  keys(*part, [&](const char* name, const auto& value) { put_if_present(entry, name, value); });
  object[key] = std::move(entry);
}

Json rows_value(const Rows& rows) {
  Json array = Json::array();
  for (auto row : rows) {
    Json cells = Json::array();
    for (auto cell : row) {
      // Only float cells are checked, because number() is asked for only once the kind is known to
      // be Float.
      if (cell.kind() == CellKind::Float && !std::isfinite(cell.number()))
        cells.push_back(nullptr);
      else
        cells.push_back(cell.to_json());
    }
    array.push_back(std::move(cells));
  }
  return array;
}

Json step_value(const ExecutionPlanStep& step) {
  Json value = {
      {"operation", step.operation}, {"cost", optional_value(step.cost)}, {"rows", optional_value(step.rows)}};
  put_if_present(value, "details", step.details);
  if (step.children) {
    Json children = Json::array();
    for (const auto& child : *step.children) children.push_back(step_value(child));
    value["children"] = std::move(children);
  }
  return value;
}

}  // namespace

// The return after the switch covers a value outside the four enumerators, which then reads as
// "info". Without it such a value would run off the end of the function.
std::string_view message_type_name(MessageType type) {
  switch (type) {
    case MessageType::Success:
      return "success";
    case MessageType::Warning:
      return "warning";
    case MessageType::Error:
      return "error";
    case MessageType::Info:
      return "info";
  }
  return "info";
}

// Rows of the result's own are counted alone, and the series are not added to them. Data that is
// absent counts as 0, even if the results hold series with rows.
std::size_t QueryResult::data_row_count() const {
  std::size_t count = 0;
  if (const Rows* own = data.rows()) return own->size();
  if (data.from_series())
    for (const auto& item : results)
      if (item.series)
        for (const auto& series : *item.series) count += series.values.size();
  return count;
}

QueryResult build_query_result(std::vector<std::string> columns, Rows rows, std::uint64_t execution_time_ms) {
  QueryResult result;
  QueryResultItem item;
  // Counted before `rows` is moved into the series, since a moved-from object can no longer be
  // relied on for its size.
  const std::size_t row_count = rows.size();
  // Columns without rows still make a series, so the reader gets the headings. With neither, the
  // item keeps no series and is written as `"series":null`.
  if (!columns.empty() || !rows.empty()) {
    item.series.emplace();
    // The columns are copied here because the result needs them as well; the last use, further
    // down, moves them. The rows are held once only: `data` merely refers to the series.
    item.series->push_back(Series{.name = "query_result", .columns = columns, .values = std::move(rows), .tags = {}});
  }
  result.results.push_back(std::move(item));
  result.execution_time = execution_time_ms;
  result.row_count = row_count;
  result.data = ResultData::of_series();
  result.columns = std::move(columns);
  return result;
}

QueryResult query_result_from_items(std::vector<QueryResultItem> items, std::uint64_t execution_time_ms) {
  QueryResult result;
  std::uint64_t rows = 0;
  for (const auto& item : items)
    if (item.series)
      for (const auto& series : *item.series) {
        rows += series.values.size();
        // The first series decides the columns of the whole result, even if its list is empty;
        // those of later series stay with their series.
        if (!result.columns) result.columns = series.columns;
      }
  // Without any series, "columns" becomes an empty list instead of being left out.
  if (!result.columns) result.columns.emplace();
  result.results = std::move(items);
  // Guarantees at least one item, so "results" is not an empty array: it then holds a single item
  // with null for its series and error.
  if (result.results.empty()) result.results.emplace_back();
  result.execution_time = execution_time_ms;
  result.row_count = rows;
  result.data = ResultData::of_series();
  return result;
}

// Appends to `out` without clearing it. Rows of the series appear twice in the text, in "results"
// and again in "data".
void write_query_result(const QueryResult& result, std::string& out) {
  JsonWriter writer(out);
  write_result(writer, result, SeriesData::Rows);
}

std::string query_result_to_json(const QueryResult& result) {
  std::string out;
  out.reserve(estimated_size(result, SeriesData::Rows));
  write_query_result(result, out);
  return out;
}

// Differs from write_query_result only when the data is that of the series: the text then holds
// the string DATA_OF_RESULTS in place of a second copy of the rows.
void write_query_answer(const QueryResult& result, std::string& out) {
  JsonWriter writer(out);
  write_result(writer, result, SeriesData::Named);
}

std::string query_answer_to_json(const QueryResult& result) {
  std::string out;
  out.reserve(estimated_size(result, SeriesData::Named));
  write_query_answer(result, out);
  return out;
}

// Pieces of many rows are written on threads of their own while the driver reads on, the texts
// taken in order; a few are in hand at once.
struct StreamedAnswer::Writer {
  // `json` writes into the string it is given, the buffer_ of the StreamedAnswer, so text appended
  // to that buffer directly lands right behind what the writer wrote.
  explicit Writer(std::string& out) : json(out) {}
  ~Writer() {
    // Destroying a std::thread that is still joinable ends the program, and a running worker still
    // uses its Job. An answer given up halfway therefore waits here for its workers.
    for (auto& job : jobs) job->thread.join();
  }

  // Until the thread is joined, the worker owns all fields but `done` and `thread`. The worker
  // holds the Job's address, so a Job lives behind a unique_ptr and stays put while the deque
  // changes.
  struct Job {
    Rows rows;
    std::shared_ptr<const RowText> text;  // rows that write themselves, else `rows`
    std::vector<std::string> texts;
    std::exception_ptr failure;
    std::atomic<bool> done = false;
    std::thread thread;
  };

  //! Starts writing `rows` (taken when `owned`, else copied); false when no thread could be had.
  bool start(const Rows& rows, Rows* owned) {
    auto job = std::make_unique<Job>();
    if (owned) {
      job->rows = std::move(*owned);
    } else {
      job->rows = rows;
    }
    if (run(*job)) {
      jobs.push_back(std::move(job));
      return true;
    }
    // Gives the rows back when no thread could be started, so that add_piece can still write them
    // itself.
    if (owned) *owned = std::move(job->rows);
    return false;
  }
  //! Starts `text` writing its rows; false when no thread could be had.
  bool start(std::shared_ptr<const RowText> text) {
    auto job = std::make_unique<Job>();
    job->text = std::move(text);
    if (!run(*job)) return false;
    jobs.push_back(std::move(job));
    return true;
  }

  static bool run(Job& job) {
    try {
      // The std::thread constructor throws std::system_error when the system has no thread to
      // give; that is the only failure turned into false here.
      job.thread = std::thread([job = &job] {
        utils::install_thread_signal_stack();
        try {
          if (job->text)
            job->text->write(job->texts, PIECE_ROOM);
          else
            append_json_row_pieces(job->texts, job->rows, PIECE_ROOM);
        } catch (...) {
          // An exception leaving a thread's function would end the program. It is kept in the Job
          // and thrown again by take, on the calling thread.
          job->failure = std::current_exception();
        }
        // The rows are released by the worker as soon as their text exists, not when the Job is
        // taken, so a finished piece waiting its turn holds only its texts.
        job->rows = Rows();
        job->text.reset();
        // Pairs with the acquire load in take.
        job->done.store(true, std::memory_order_release);
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  //! The oldest piece's texts, waited for when `wait`; nothing when none is done.
  std::optional<std::vector<std::string>> take(bool wait) {
    // Only the oldest job is looked at: a later piece that is done waits behind an earlier one
    // still running, which keeps the rows in order.
    if (jobs.empty() || (!wait && !jobs.front()->done.load(std::memory_order_acquire))) return std::nullopt;
    auto job = std::move(jobs.front());
    jobs.pop_front();
    job->thread.join();
    if (job->failure) std::rethrow_exception(job->failure);
    return std::move(job->texts);
  }

  //! How many pieces may be written at once: a core of their own each, the reading's aside.
  static std::size_t most_in_hand(std::size_t most) {
    // Asked once: the count of cores is read from a file.
    static const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may answer 0 when the count is unknown; like a single core, that gives
    // 0 and all writing stays on the calling thread. With a limit of 3, two cores give 1 and eight
    // give min(7, 3) = 3.
    return cores <= 1 ? std::size_t{0} : std::min<std::size_t>(cores - 1, most);
  }
  static std::size_t most_rows_in_hand() { return most_in_hand(3); }
  // Rows that write themselves come in large batches, often in bursts: five at once take a burst
  // and shorten the wait for the last ones.
  static std::size_t most_texts_in_hand() { return most_in_hand(5); }

  JsonWriter json;
  std::deque<std::unique_ptr<Job>> jobs;
};

StreamedAnswer::StreamedAnswer(Send send, std::size_t piece_bytes, std::size_t first_piece_bytes)
    : send_(std::move(send)),
      piece_bytes_(piece_bytes),
      first_piece_bytes_(first_piece_bytes),
      writer_(std::make_unique<Writer>(buffer_)) {}

// Defined here, where Writer is a complete type, as destroying the writer requires.
StreamedAnswer::~StreamedAnswer() = default;

// The caller keeps its rows: a worker gets a copy of them.
bool StreamedAnswer::add(const Series& piece) { return add_piece(piece, nullptr); }

// The rows may be moved out of `piece`, so the caller must not count on them afterwards.
bool StreamedAnswer::add(Series&& piece) { return add_piece(piece, &piece.values); }

// Opens the text as far as the first series' "values" array:
// `{"results":[{"series":[{"name":...,"values":[`. The tags are kept because they come after the
// rows, and the result given to finish may hold no series to read them from.
void StreamedAnswer::begin(const Series& piece) {
  auto& json = writer_->json;
  started_ = true;
  tags_ = piece.tags;
  buffer_.reserve(PIECE_ROOM);
  json.begin_object();
  json.key("results");
  json.begin_array();
  json.begin_object();
  json.key("series");
  json.begin_array();
  write_series_head(json, piece);
}

bool StreamedAnswer::add_piece(const Series& piece, Rows* owned) {
  // Nothing is begun for an empty first piece, so an answer that never gets a row is written whole
  // by finish.
  if (piece.values.empty() && !started_) return true;
  auto& json = writer_->json;
  if (!started_) {
    begin(piece);
    // The first rows are written here, so the answer's array has begun for the texts that follow.
    json.row_elements(piece.values);
    return send_ready(false);
  }
  if (piece.values.empty()) return send_ready(false);
  if (piece.values.size() >= ROWS_APART && Writer::most_rows_in_hand() > 0) {
    // Every thread busy: the oldest piece is waited for, then this one takes its place.
    if (writer_->jobs.size() >= Writer::most_rows_in_hand() && !send_ready(true, 1)) return false;
    // `owned` points at the rows of `piece` itself. When start fails it has put them back, so the
    // code below still finds them in `piece.values`.
    if (writer_->start(piece.values, owned)) return send_ready(false);
  }
  // The pieces in hand come before these rows in the answer, so their texts must be in the buffer
  // before the writer appends to it.
  if (!send_ready(true)) return false;
  json.row_elements(piece.values);
  return send_ready(false);
}

bool StreamedAnswer::add_text(const Series& head, std::shared_ptr<const RowText> rows) {
  const std::size_t count = rows->size();
  // An empty batch does not begin the answer, but once begun it is used to pass on pieces that
  // have become ready.
  if (count == 0) return started_ ? send_ready(false) : true;
  if (!started_) {
    begin(head);
    // The first rows of the answer's array go without their comma, wherever they are written.
    first_comma_ = writer_->json.claim_elements();
  }
  if (count >= ROWS_APART && Writer::most_texts_in_hand() > 0) {
    if (writer_->jobs.size() >= Writer::most_texts_in_hand() && !send_ready(true, 1)) return false;
    // The shared pointer is copied, not moved, because `rows` is still needed below when no thread
    // could be started.
    if (writer_->start(rows)) return send_ready(false);
  }
  if (!send_ready(true)) return false;
  std::vector<std::string> texts;
  rows->write(texts, PIECE_ROOM);
  if (!take_texts(texts)) return false;
  return send_ready(false);
}

// Every row text begins with a comma: as the first of the array, `,[1],[2]` becomes `[1],[2]`. An
// empty text leaves the flag set for the next one.
void StreamedAnswer::drop_first_comma(std::string& text) {
  if (!first_comma_ || text.empty()) return;
  text.erase(0, 1);
  first_comma_ = false;
}

bool StreamedAnswer::take_texts(std::vector<std::string>& texts) {
  bool going = true;
  for (auto& text : texts) {
    drop_first_comma(text);
    // The first piece may go out at a size of its own, first_piece_bytes_; piece_bytes_ counts
    // from then on. send_buffer stands left of `&&` so that it runs even after an earlier send
    // answered false.
    if (buffer_.size() >= (sent_first_ ? piece_bytes_ : first_piece_bytes_)) going = send_buffer() && going;
    // A piece's worth goes as it is, after what is in hand, rather than copied behind it (the
    // buffer would outgrow its room and be mapped afresh).
    if (!buffer_.empty() && text.size() >= piece_bytes_ && buffer_.size() >= first_piece_bytes_)
      going = send_buffer() && going;
    // Say piece_bytes_ is 1000, first_piece_bytes_ is 100 and a text of 1200 arrives after the
    // first send. With 150 bytes in hand, the buffer goes first and the text follows by move; with
    // 50, the text is appended and the 1250 bytes go at the next check.
    if (buffer_.empty() && text.size() >= piece_bytes_) {
      sent_first_ = true;
      going = send_(std::move(text)) && going;
      continue;
    }
    buffer_.append(text);
  }
  return going;
}

bool StreamedAnswer::send_ready(bool wait, std::size_t most) {
  bool going = true;
  for (std::size_t taken = 0; taken < most; ++taken) {
    // Without `wait` this stops at the first piece still being written; with it, when no job is
    // left or `most` pieces have been taken.
    auto texts = writer_->take(wait);
    if (!texts) break;
    going = take_texts(*texts) && going;
  }
  if (buffer_.size() < (sent_first_ ? piece_bytes_ : first_piece_bytes_)) return going;
  return send_buffer() && going;
}

bool StreamedAnswer::send_buffer() {
  sent_first_ = true;
  std::string out;
  out.reserve(PIECE_ROOM);
  // Swapping hands the filled memory to the receiver uncopied and leaves buffer_ with fresh room.
  // buffer_ remains the same object, so the JsonWriter goes on writing into it.
  out.swap(buffer_);
  return send_(std::move(out));
}

// Answers the end of the text instead of sending it: the caller has to deliver it after the pieces
// already sent.
std::string StreamedAnswer::finish(const QueryResult& result) {
  auto& json = writer_->json;
  // The rows still being written go as pieces too; the page is past stopping anything by now.
  if (started_) (void)send_ready(true);
  if (!started_) {
    write_query_answer(result, buffer_);
    return std::move(buffer_);
  }
  const QueryResultItem* first = result.results.empty() ? nullptr : &result.results.front();
  // The first series of the first item stands for the streamed rows: only its tags are taken, and
  // write_item_rest skips it. Further series and items are written whole from `result`.
  const bool has_first = first != nullptr && first->series && !first->series->empty();
  write_series_end(json, has_first ? first->series->front().tags : tags_);
  if (first != nullptr) {
    write_item_rest(json, *first, has_first ? 1 : 0);
  } else {
    write_item_rest(json, QueryResultItem{}, 0);
  }
  for (std::size_t index = 1; index < result.results.size(); ++index) write_item(json, result.results[index]);
  json.end_array();
  write_result_rest(json, result, SeriesData::Named);
  return std::move(buffer_);
}

std::string StreamedAnswer::fail(std::string_view failure_json) {
  auto& json = writer_->json;
  while (auto written = writer_->take(true))
    for (const auto& text : *written) buffer_.append(text);
  // As long as nothing has been sent, the caller can still answer with the failure alone, which
  // the empty string tells it.
  if (!sent_first_) return {};
  // Closes the streamed series, its item and the array of results before the error is added as a
  // member of the outermost object. `failure_json` goes in as it is, so it must already be JSON
  // text.
  write_series_end(json, std::nullopt);
  write_item_rest(json, QueryResultItem{}, 0);
  json.end_array();
  json.key(STREAM_ERROR_KEY);
  json.raw(failure_json);
  json.end_object();
  return std::move(buffer_);
}

std::string query_result_to_pretty_json(const QueryResult& result) {
  std::string out;
  // Twice the compact estimate, to leave room for the line breaks and indentation.
  out.reserve(estimated_size(result, SeriesData::Rows) * 2);
  JsonWriter writer(out, 2);
  write_result(writer, result, SeriesData::Rows);
  return out;
}

// Builds the members the text form has, but copies the rows of the series into "data" in full;
// there is no form here that merely names them.
Json query_result_to_value(const QueryResult& result) {
  Json value = Json::object();
  Json results = Json::array();
  for (const auto& item : result.results) {
    Json item_value = {{"series", nullptr}, {"error", optional_value(item.error)}};
    if (item.series) {
      Json series_list = Json::array();
      for (const auto& series : *item.series) {
        // Stays null for a series without tags, as in write_series_end.
        Json tags = nullptr;
        if (series.tags) tags = Json(*series.tags);
        series_list.push_back({{"name", series.name},
                               {"columns", series.columns},
                               {"values", rows_value(series.values)},
                               {"tags", std::move(tags)}});
      }
      item_value["series"] = std::move(series_list);
    }
    results.push_back(std::move(item_value));
  }
  value["results"] = std::move(results);
  value["executionTime"] = optional_value(result.execution_time);
  value["rowCount"] = optional_value(result.row_count);
  value["error"] = optional_value(result.error);
  if (result.messages) {
    Json messages = Json::array();
    for (const auto& message : *result.messages) {
      Json entry = {{"type", message_type_name(message.type)},
                    {"timestamp", utils::format_rfc3339(message.timestamp)},
                    {"message", message.message}};
      put_if_present(entry, "details", message.details);
      put_if_present(entry, "sqlStatement", message.sql_statement);
      messages.push_back(std::move(entry));
    }
    value["messages"] = std::move(messages);
  }
  put_part(value, "statistics", result.statistics, statistics_keys);
  if (const auto& plan = result.execution_plan) {
    Json steps = Json::array();
    for (const auto& step : plan->steps) steps.push_back(step_value(step));
    Json entry = {{"steps", std::move(steps)}};
    put_if_present(entry, "totalCost", plan->total_cost);
    put_if_present(entry, "estimatedRows", plan->estimated_rows);
    value["executionPlan"] = std::move(entry);
  }
  put_part(value, "aggregations", result.aggregations, aggregation_keys);
  put_if_present(value, "sqlType", result.sql_type);
  if (result.data.present()) {
    // Starts as an array, so series without a single row give `[]` rather than null.
    Json data = Json::array();
    if (const Rows* own = result.data.rows()) {
      data = rows_value(*own);
    } else {
      for (const auto& item : result.results)
        if (item.series)
          for (const auto& series : *item.series)
            for (auto& row : rows_value(series.values)) data.push_back(std::move(row));
    }
    value["data"] = std::move(data);
  }
  if (result.columns) value["columns"] = *result.columns;
  return value;
}

}  // namespace tessaline::database
