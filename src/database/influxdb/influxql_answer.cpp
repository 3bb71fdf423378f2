#include "database/influxdb/influxql_answer.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <simdjson.h>

#include "database/influxdb/influxql_walk.hpp"
#include "database/connections/peer_detail.hpp"
#include "utils/json_depth.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::database::influxdb {

using namespace influxql_walk;

namespace {

utils::Result<InfluxqlAnswer> read_answer(const std::string& body, bool many) {
  std::optional<simdjson::padded_string> copy;
  simdjson::padded_string_view view;
  if (body.capacity() >= body.size() + simdjson::SIMDJSON_PADDING) {
    view = simdjson::padded_string_view(body.data(), body.size(), body.capacity());
  } else {
    copy.emplace(body);
    view = *copy;
  }
  auto not_json = [&](simdjson::error_code error) {
    return std::unexpected(not_json_error(simdjson::error_message(error)));
  };
  auto still_json = [&]() -> utils::Result<InfluxqlAnswer> {
    // Still JSON? Only then is it an answer without results rather than no JSON at all.
    simdjson::dom::parser validator;
    if (many) {
      simdjson::dom::document_stream documents;
      if (auto error = validator.parse_many(body).get(documents); error != simdjson::SUCCESS) return not_json(error);
      for (auto document : documents)
        if (auto error = document.error(); error != simdjson::SUCCESS) return not_json(error);
    } else {
      simdjson::dom::element ignored;
      if (auto error = validator.parse(body).get(ignored); error != simdjson::SUCCESS) return not_json(error);
    }
    return std::unexpected(utils::Error::query(MISSING_RESULTS));
  };
  od::parser parser;
  Assembly assembly;
  bool have_results = false;
  try {
    if (!many) {
      od::document document = parser.iterate(view);
      if (document.type() != od::json_type::object) return still_json();
      if (auto failure = read_document(document, assembly, have_results)) return std::unexpected(*failure);
    } else {
      od::document_stream documents;
      if (auto error = parser.iterate_many(view.data(), view.length(), 1 << 20).get(documents);
          error != simdjson::SUCCESS)
        return not_json(error);
      for (auto document : documents) {
        od::document_reference reference;
        if (auto error = std::move(document).get(reference); error != simdjson::SUCCESS) return not_json(error);
        if (reference.type() != od::json_type::object) return still_json();
        if (auto failure = read_document(reference, assembly, have_results)) return std::unexpected(*failure);
      }
      if (auto trailing = documents.truncated_bytes(); trailing != 0) return not_json(simdjson::TAPE_ERROR);
      if (!have_results) return still_json();
    }
  } catch (const Unreadable& unreadable) {
    return std::unexpected(unreadable.error());
  } catch (const TooDeep&) {
    return std::unexpected(utils::json_too_deep_error());
  } catch (const simdjson::simdjson_error& error) {
    return std::unexpected(not_json_error(error.what()));
  }
  return std::move(assembly.answer);
}

}  // namespace

utils::Result<InfluxqlAnswer> read_influxql_answer(const std::string& body) { return read_answer(body, false); }

utils::Result<InfluxqlAnswer> read_influxql_chunked_answer(const std::string& body) { return read_answer(body, true); }

namespace {

//! Reads one large document as it arrives: the rows of every "values" array that the answer's
//! reading takes them from (the first "results" array's objects, their "series" arrays' objects)
//! are cut out in batches and read at once, the rest (the skeleton) is kept and read with the
//! usual walk when the document ends, the taken rows put back where their arrays stand. Anything
//! the cutting does not follow (an escaped key, broken structure) is kept as it stands, for the
//! walk to read or refuse.
class LargeDocument {
 public:
  //! Takes the first series in batches of its rows, once they can go on; false stops the reading.
  using Stream = std::function<bool(Series&& piece)>;

  LargeDocument(od::parser& parser, const InfluxqlReadLimits& limits, Stream stream)
      : parser_(parser), limits_(limits), batch_bytes_(limits.row_batch_bytes), stream_(std::move(stream)) {}

  //! Bytes of the document, none of them a line feed.
  void feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && !refused_) {
      if (opaque_) {
        skeleton_.append(bytes.substr(at));
        break;
      }
      at = skip_ ? skip(bytes, at) : in_values() ? rows(bytes, at) : step(bytes, at);
    }
    // A row, or what is kept of the document besides its rows, that outgrows the limit is not
    // held: the rest of the document is passed over.
    if (!refused_ && (skeleton_.size() > limits_.max_row_bytes ||
                      (row_.in_row && batch_.size() - row_start_ > limits_.max_row_bytes))) {
      refused_ = true;
      skeleton_ = std::string();
      batch_ = FlatBuffer<char>();
      taken_.clear();
    }
  }

  //! Whether the document was passed over for a row too long to hold.
  bool refused() const { return refused_; }

  //! The document without its taken rows, and those rows, once every byte was fed.
  std::string& skeleton() {
    if (in_values()) broken();
    return skeleton_;
  }
  std::deque<TakenRows>& taken() { return taken_; }

 private:
  enum class Role : std::uint8_t { Top, Results, Result, SeriesList, Series, Values };
  //! What the container expects next: a key (or its end, when empty), the colon, a value (or its
  //! end, an empty array), a comma or its end.
  enum class Expect : std::uint8_t { Key, Colon, Value, Next };
  struct Frame {
    Role role = Role::Top;
    bool object = false;
    Expect expect = Expect::Key;
    std::size_t start = 0;     // of its bracket, in the skeleton
    std::size_t last_end = 0;  // in the skeleton, past its last complete member
    std::size_t elements = 0;
    std::size_t series_keys = 0;  // of a result
    std::size_t values_keys = 0;  // of a series
    std::string key;
    bool any = false;
  };
  //! A value passed over whole, into the skeleton.
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

  //! One JSON value passed over byte by byte without being read: a string, a scalar, or an array
  //! or object to its matching bracket.
  struct ValueScan {
    bool scalar = false;
    bool in_string = false;
    bool escape = false;
    std::size_t depth = 0;

    //! Takes `c`, else leaves it (the delimiter after a scalar is its container's); `ended` once
    //! the value is whole.
    bool take(char c, bool& ended) {
      if (in_string) {
        if (escape) {
          escape = false;
        } else if (c == '\\') {
          escape = true;
        } else if (c == '"') {
          in_string = false;
          ended = depth == 0;
        }
        return true;
      }
      if (scalar) {
        if (c == ',' || c == ']' || c == '}' || c == ':' || is_space(c) || c == '[' || c == '{' || c == '"') {
          ended = true;
          return false;
        }
        return true;
      }
      if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        // Brackets that do not match are the parser's to refuse.
        if (depth > 0) --depth;
        ended = depth == 0;
      }
      return true;
    }
  };

  bool in_values() const { return !frames_.empty() && frames_.back().role == Role::Values; }

  //! Structure the cutting cannot follow: the rest is kept as it stands. Rows of an array left
  //! open cannot be put back, so that array fails as broken JSON would.
  void broken() {
    if (in_values() && !taken_.empty()) {
      if (!taken_.back().error) taken_.back().error = simdjson::TAPE_ERROR;
      end_batch();  // its text is still proved
    }
    opaque_ = true;
    skip_.reset();
    frames_.clear();
  }

  //! Passes over the value being skipped; the position after what was taken.
  std::size_t skip(std::string_view bytes, std::size_t at) {
    ValueScan& state = *skip_;
    const std::size_t from = at;
    bool done = false;
    for (; at < bytes.size() && !done; ++at)
      if (!state.take(bytes[at], done)) break;
    skeleton_.append(bytes.substr(from, at - from));
    if (done) {
      skip_.reset();
      value_ended();
    }
    return at;
  }

  //! Rows of the "values" array being read, and what stands between them, into the batch; the
  //! position after what was taken.
  std::size_t rows(std::string_view bytes, std::size_t at) {
    Frame& frame = frames_.back();
    RowScan& row = row_;
    std::size_t from = at;
    auto keep = [&] { batch_.append(bytes.data() + from, at - from); };
    while (at < bytes.size()) {
      const char c = bytes[at];
      if (row.in_row) {
        bool ended = false;
        if (row.value.take(c, ended)) ++at;
        if (ended) {
          row = RowScan{};
          frame.expect = Expect::Next;
          ++frame.elements;
        }
        continue;
      }
      if (is_space(c)) {
        ++at;
        continue;
      }
      if (frame.expect == Expect::Value) {
        if (c == ']' && !frame.any) {
          keep();
          return close(at);
        }
        if (c == ',' || c == ']' || c == '}' || c == ':') {
          keep();
          broken();  // no value: a comma too many, or none
          return at;
        }
        frame.any = true;
        row.in_row = true;
        row_start_ = batch_.size() + (at - from);
        row.value.scalar = c != '"' && c != '[' && c != '{';
        if (!row.value.scalar) {
          row.value.in_string = c == '"';
          row.value.depth = c == '"' ? 0 : 1;
          ++at;
        }
        continue;
      }
      if (c == ']') {
        keep();
        return close(at);
      }
      if (c != ',') {
        keep();
        broken();
        return at;
      }
      frame.expect = Expect::Value;
      if (batch_.size() + (at - from) >= batch_bytes_) {
        keep();
        end_batch();
        from = ++at;  // the comma between two batches is neither's
        if (opaque_) return at;
        continue;
      }
      ++at;
    }
    keep();
    return at;
  }

  //! A member or element of the innermost container is complete.
  void value_ended() {
    if (frames_.empty()) {
      opaque_ = true;  // what follows the document is the walk's
      return;
    }
    Frame& frame = frames_.back();
    frame.expect = Expect::Next;
    frame.last_end = skeleton_.size();
    if (!frame.object) ++frame.elements;
  }

  void begin_skip(char first) { skip_ = ValueScan{.scalar = first != '"' && first != '[' && first != '{'}; }

  //! One token of the structure the cutting follows; the position after it.
  std::size_t step(std::string_view bytes, std::size_t at) {
    if (key_open_) return key(bytes, at);
    const char c = bytes[at];
    if (is_space(c)) {
      skeleton_.push_back(c);
      return at + 1;
    }
    if (frames_.empty()) {
      if (c != '{') {
        broken();
        return at;
      }
      open(Role::Top, true);
      return at + 1;
    }
    Frame& frame = frames_.back();
    switch (frame.expect) {
      case Expect::Key:
        if (c == '}' && !frame.any) return close(at);
        if (c != '"') break;
        return key(bytes, at);
      case Expect::Colon:
        if (c != ':') break;
        skeleton_.push_back(c);
        frame.expect = Expect::Value;
        return at + 1;
      case Expect::Value:
        if (!frame.object && c == ']' && !frame.any) return close(at);
        frame.any = true;
        return value(c, at);
      case Expect::Next:
        if (c == (frame.object ? '}' : ']')) return close(at);
        if (c != ',') break;
        skeleton_.push_back(c);
        frame.expect = frame.object ? Expect::Key : Expect::Value;
        return at + 1;
    }
    broken();
    return at;
  }

  //! Reads a key of a followed object whole; the position after it.
  std::size_t key(std::string_view bytes, std::size_t at) {
    Frame& frame = frames_.back();
    if (!key_open_) {
      key_open_ = true;
      frame.key.clear();
      skeleton_.push_back('"');
      ++at;
    }
    const auto end = bytes.find_first_of("\"\\", at);
    const auto stop = end == std::string_view::npos ? bytes.size() : end;
    frame.key.append(bytes.substr(at, stop - at));
    skeleton_.append(bytes.substr(at, stop - at));
    if (end == std::string_view::npos) return bytes.size();
    key_open_ = false;
    if (bytes[end] == '\\') {
      // An escaped key is compared as its reading unescapes it: left to the walk.
      broken();
      return end;
    }
    skeleton_.push_back('"');
    frame.expect = Expect::Colon;
    frame.any = true;
    return end + 1;
  }

  //! The start of a value in a followed container.
  std::size_t value(char c, std::size_t at) {
    if (c == ',' || c == ']' || c == '}' || c == ':') {
      broken();  // no value: a comma too many, or none
      return at;
    }
    Frame& frame = frames_.back();
    Role role = frame.role;
    std::optional<Role> child;
    switch (role) {
      case Role::Top:
        if (c == '[' && frame.key == "results" && !results_taken_) child = Role::Results;
        break;
      case Role::Results:
        if (c == '{') child = Role::Result;
        break;
      case Role::Result:
        if (c == '[' && frame.key == "series") child = Role::SeriesList;
        break;
      case Role::SeriesList:
        if (c == '{') child = Role::Series;
        break;
      case Role::Series:
        if (c == '[' && frame.key == "values") child = Role::Values;
        break;
      case Role::Values:
        break;  // its rows are read by rows()
    }
    if (!child) {
      begin_skip(c);
      return at;
    }
    if (*child == Role::Results) results_taken_ = true;
    if (*child == Role::Values) {
      begin_values();
    } else {
      open(*child, c == '{');
    }
    return at + 1;
  }

  void open(Role role, bool object) {
    const std::size_t start = skeleton_.size();
    skeleton_.push_back(object ? '{' : '[');
    Frame& frame = frames_.emplace_back();
    frame.role = role;
    frame.object = object;
    frame.expect = object ? Expect::Key : Expect::Value;
    frame.start = start;
    frame.last_end = start + 1;
  }

  std::size_t close(std::size_t at) {
    Frame frame = std::move(frames_.back());
    if (frame.role == Role::Values) end_values();
    skeleton_.push_back(frame.object ? '}' : ']');
    frames_.pop_back();
    // Counts of the parent that tell where the first series stands.
    if (!frames_.empty()) {
      if (frame.role == Role::SeriesList) ++frames_.back().series_keys;
      if (frame.role == Role::Values) ++frames_.back().values_keys;
    }
    value_ended();
    return at + 1;
  }

  //! The first array of the first result's first series: its rows can go on as they come.
  bool first_series() const {
    const std::size_t n = frames_.size();
    return n == 5 && taken_.empty() && frames_[1].elements == 0 && frames_[2].series_keys == 0 &&
           frames_[3].elements == 0 && frames_[4].values_keys == 0;
  }

  void begin_values() {
    const bool streams = stream_ && first_series() && header();
    open(Role::Values, false);
    TakenRows& rows = taken_.emplace_back();
    rows.offset = frames_.back().start;
    rows.streamed = streams;
    // With the parser's padding to spare, a batch is read where it stands.
    batch_.reserve(batch_bytes_ + batch_bytes_ / 4 + simdjson::SIMDJSON_PADDING);
    batch_.resize(0);
    batch_.push_back('[');
  }

  //! The series' name, tags and columns, from its members before the rows.
  bool header() {
    const Frame& series = frames_.back();
    std::string text = "[" + skeleton_.substr(series.start, series.last_end - series.start) + "}]";
    simdjson::padded_string padded(text);
    try {
      od::document document = parser_.iterate(padded);
      std::uint64_t ignored = 0;
      for (auto element : document.get_array()) {
        auto reading = read_series(element.value(), ignored, nullptr, nullptr);
        if (!reading.has_columns) return false;
        header_ = std::move(reading.series);
        return true;
      }
    } catch (...) {
      // Without its columns first (or unreadable) the series is kept and read whole.
    }
    return false;
  }

  void end_batch() {
    TakenRows& rows = taken_.back();
    if (batch_.size() > 1 && !rows.in_text) {
      batch_.push_back(']');
      read_batch(rows);
      restart_batch();
      if (rows.streamed && !rows.values.empty() && !rows.error && !rows.too_deep) {
        // stopped: nothing more is read
        if (!stream_(Series{header_.name, header_.columns, std::exchange(rows.values, Rows()), header_.tags}))
          opaque_ = true;
      }
      return;
    }
    restart_batch();
  }

  //! An empty batch; one that held a long row is let go, so that its rows (and what is written
  //! from them) do not sit beside it.
  void restart_batch() {
    if (batch_.capacity() > 4 * batch_bytes_ + simdjson::SIMDJSON_PADDING) batch_ = FlatBuffer<char>();
    batch_.resize(0);
    batch_.push_back('[');
  }

  void end_values() {
    end_batch();
    batch_ = FlatBuffer<char>();
  }

  void read_batch(TakenRows& rows) {
    // Read where it stands: its long texts are decoded in place.
    batch_.reserve(batch_.size() + simdjson::SIMDJSON_PADDING);
    simdjson::padded_string_view view(batch_.data(), batch_.size(), batch_.capacity());
    auto parsed = parser_.iterate(view);
    if (parsed.error() != simdjson::SUCCESS) {
      rows.error = parsed.error();
      rows.in_text = true;
      return;
    }
    // Rows after a failure are only proved to be text, as the parser proves the whole document.
    if (rows.error || rows.too_deep) return;
    try {
      od::document document = std::move(parsed).value_unsafe();
      for (auto element : document.get_array())
        read_row(element.value(), rows.values, rows.count, limits_.in_place_text_bytes);
    } catch (const TooDeep&) {
      rows.too_deep = true;
    } catch (const simdjson::simdjson_error& error) {
      rows.error = error.error();
    }
  }

  od::parser& parser_;
  const InfluxqlReadLimits& limits_;
  std::size_t batch_bytes_;
  Stream stream_;
  std::string skeleton_;
  FlatBuffer<char> batch_;
  //! Where the row being read begins in the batch.
  std::size_t row_start_ = 0;
  bool refused_ = false;
  std::deque<TakenRows> taken_;
  std::vector<Frame> frames_;
  std::optional<ValueScan> skip_;
  //! The row being read, across pieces.
  struct RowScan {
    bool in_row = false;
    ValueScan value;
  };
  RowScan row_;
  Series header_;
  bool opaque_ = false;
  bool key_open_ = false;
  bool results_taken_ = false;
};

}  // namespace

struct InfluxqlChunkReader::Impl {
  static constexpr std::size_t HEAD_BYTES = 4096;
  explicit Impl(InfluxqlReadLimits limits) : limits(limits) {}
  InfluxqlReadLimits limits;
  od::parser parser;
  // Proves a refused document's JSON; it allocates only when one is refused.
  od::parser prover;
  Assembly assembly;
  bool have_results = false;
  bool saw_document = false;
  std::optional<utils::Error> failure;
  std::string pending;
  std::size_t consumed = 0;  // of `pending`
  std::string head;
  const FirstSeriesSink* sink = nullptr;
  bool stopped = false;
  //! The document being read as it arrives, once it outgrew `limits.whole_document_bytes`.
  std::optional<LargeDocument> large;

  //! An export's place in the answer: the first series that may still get rows (every one before
  //! it was handed over whole), its number across the answer, and whether it was handed already.
  struct Cursor {
    std::size_t item = 0;
    std::size_t series = 0;
    std::size_t number = 0;
    bool handed = false;
  };
  Cursor cursor;

  //! Hands the rows read so far over and lets go of every row held. An answer takes the first
  //! statement's first series; an export takes every series in order, a series without rows as an
  //! empty piece once no later document can continue it (`at_end`: none can).
  void drain(bool at_end = false) {
    if (!sink || stopped || failure) return;
    if (sink->for_answer()) {
      // Only the first statement's first series goes; the rest stay in the answer.
      auto& items = assembly.answer.results;
      if (items.empty() || !items.front().series || items.front().series->empty()) return;
      auto& series = items.front().series->front();
      if (series.values.empty()) return;
      if (!(*sink)(Series{series.name, series.columns, std::exchange(series.values, Rows()), series.tags}))
        stopped = true;
      return;
    }
    auto& items = assembly.answer.results;
    for (; cursor.item < items.size(); ++cursor.item, cursor.series = 0) {
      auto& item = items[cursor.item];
      const bool last_item = cursor.item + 1 == items.size();
      if (item.series) {
        auto& list = *item.series;
        for (; cursor.series < list.size(); ++cursor.series, ++cursor.number, cursor.handed = false) {
          auto& series = list[cursor.series];
          // The answer's last series may go on in the next document.
          const bool open =
              last_item && cursor.series + 1 == list.size() && !at_end && assembly.open_series[cursor.item];
          if (!series.values.empty() || (!cursor.handed && !open)) {
            if (!(*sink)(series, cursor.number)) stopped = true;
            cursor.handed = true;
            series.values = Rows();
          }
          if (stopped) return;
          if (open) return;
        }
      }
      if (last_item) {
        // A later document may add series to this statement.
        if (!at_end) return;
      }
    }
  }

  void feed(std::string_view piece) {
    // After a failure nothing more is read, nor held.
    if (failure) return;
    while (large) {
      if (stopped) return;
      auto end = piece.find('\n');
      large->feed(piece.substr(0, end));
      if (end == std::string_view::npos) return;
      end_large();
      piece.remove_prefix(end + 1);
    }
    // Only the new bytes can end the document begun: the rest was searched before.
    const std::size_t searched = pending.size();
    pending.append(piece);
    // Documents end at line feeds, which JSON keeps out of its strings.
    for (;;) {
      auto end = pending.find('\n', std::max(consumed, searched));
      if (end == std::string::npos) break;
      document(std::string_view(pending).substr(consumed, end - consumed));
      consumed = end + 1;
      drain();
    }
    if (pending.size() - consumed > limits.whole_document_bytes && !failure) {
      begin_large();
      large->feed(std::string_view(pending).substr(consumed));
      pending = std::string();
      consumed = 0;
      return;
    }
    if (consumed > 0 && consumed * 2 >= pending.size()) {
      pending.erase(0, consumed);
      consumed = 0;
    }
  }

  void begin_large() {
    // Only the answer's very first document can hand its first series on as it comes: later
    // ones may continue any series.
    LargeDocument::Stream stream;
    if (sink != nullptr && !saw_document && !stopped)
      stream = [this](Series&& piece) {
        // The first series of the answer: number 0 for an export.
        cursor.handed = true;
        if (!(*sink)(std::move(piece))) stopped = true;
        return !stopped;
      };
    large.emplace(parser, limits, std::move(stream));
  }

  void end_large() {
    LargeDocument read = std::move(*large);
    large.reset();
    if (stopped) {
      saw_document = true;
      return;
    }
    if (read.refused()) {
      saw_document = true;
      if (!failure)
        failure = utils::Error::query(fmt::format(ROW_TOO_LONG, limits.max_row_bytes >> 20))
                      .with_key("row_too_long", {std::to_string(limits.max_row_bytes >> 20)});
      return;
    }
    document(read.skeleton(), &read.taken());
    drain();
  }

  utils::Result<InfluxqlAnswer> finish() {
    if (large) end_large();
    document(std::string_view(pending).substr(consumed));
    drain(true);
    pending.clear();
    consumed = 0;
    if (failure) return std::unexpected(*failure);
    if (!saw_document) return std::unexpected(not_json_error("empty body"));
    if (!have_results) return std::unexpected(utils::Error::query(MISSING_RESULTS));
    return std::move(assembly.answer);
  }

  //! A document refused for what it says is still refused as no JSON where it is none: the walk
  //! stops at the first thing it cannot use, which in a broken document may stand before the break,
  //! and where the break stands depends on how the document was cut.
  void broken_json(const simdjson::padded_string& text, const std::deque<TakenRows>* taken) {
    try {
      if (taken != nullptr)
        for (const auto& rows : *taken) rows.rethrow();
      od::document whole = prover.iterate(text);
      prove_json(whole);
    } catch (const TooDeep&) {
      failure = utils::json_too_deep_error();
    } catch (const simdjson::simdjson_error& error) {
      failure = not_json_error(error.what());
    }
  }

  void document(std::string_view line, std::deque<TakenRows>* taken = nullptr) {
    if (failure || line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    saw_document = true;
    if (taken != nullptr) {
      // As the parser would find it in the whole document, before reading anything.
      for (const auto& rows : *taken) {
        if (rows.in_text) {
          failure = not_json_error(simdjson::error_message(*rows.error));
          return;
        }
      }
    }
    simdjson::padded_string padded(line);
    TakenRowsIndex index{.base = padded.data(), .taken = taken};
    try {
      od::document parsed = parser.iterate(padded);
      if (auto refused = read_document(parsed, assembly, have_results, taken != nullptr ? &index : nullptr)) {
        failure = *refused;
        broken_json(padded, taken);
      } else if (taken != nullptr) {
        // Rows the walk passed over were still JSON to be proved.
        for (const auto& rows : *taken) rows.rethrow();
      }
    } catch (const Unreadable& unreadable) {
      failure = unreadable.error();
      broken_json(padded, taken);
    } catch (const TooDeep&) {
      failure = utils::json_too_deep_error();
    } catch (const simdjson::simdjson_error& error) {
      failure = not_json_error(error.what());
    }
  }
};

InfluxqlChunkReader::InfluxqlChunkReader(InfluxqlReadLimits limits) : impl_(std::make_unique<Impl>(limits)) {}
InfluxqlChunkReader::~InfluxqlChunkReader() = default;

void InfluxqlChunkReader::feed(std::string_view piece) {
  auto& impl = *impl_;
  if (impl.head.size() < Impl::HEAD_BYTES) impl.head.append(piece.substr(0, Impl::HEAD_BYTES - impl.head.size()));
  impl.feed(piece);
}

utils::Result<InfluxqlAnswer> InfluxqlChunkReader::finish() { return impl_->finish(); }

void InfluxqlChunkReader::drain_into(const FirstSeriesSink* sink) { impl_->sink = sink; }

bool InfluxqlChunkReader::stopped() const { return impl_->stopped; }

const std::string& InfluxqlChunkReader::head() const { return impl_->head; }

}  // namespace tessaline::database::influxdb
