/*
 * Turns JSON objects into line protocol after first looking at the values under each key.
 * `next_piece()` cuts the text into pieces of whole elements, `survey()` gathers what a piece
 * holds, and `merge()` adds that to the totals of the source. `settle()` then decides from the
 * totals whether a key is a tag or a field and lists the faults found. `convert()` writes the
 * lines with those decisions, so it has to come after `settle()`. `rewind()` keeps totals and
 * decisions, which lets the pieces be cut again for it.
 */
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "services/data_write/text_sources.hpp"

namespace tessaline::services::data_write {

using nlohmann::json;
using utils::Error;
using utils::Result;
using utils::Status;

namespace {

// What one piece holds: the values seen per key, and the sets of keys with a non-empty value, with
// the first element number of each set. The JSON library iterates an object's keys in sorted
// order, so {"b":1,"a":2} and {"a":1,"b":2} give the same set.
struct JsonSurvey final : PieceSurvey {
  std::map<std::string, Observed, std::less<>> keys;
  std::map<std::vector<std::string>, std::uint64_t> shapes;
};

//! The text a JSON value is written from; none for values that give no field (null, arrays, objects).
std::optional<std::string> json_cell(const json& value) {
  if (value.is_null() || value.is_array() || value.is_object()) return std::nullopt;
  return json_value_text(value);
}

class JsonSource final : public ImportSource {
 public:
  JsonSource(std::unique_ptr<TextReader> reader, SourceOptions options)
      : reader_(std::move(reader)), options_(std::move(options)) {}

  std::optional<std::string> measurement() const override { return options_.measurement; }
  // Has to be set before `settle()`, which decides the kinds against it.
  void use_destination(Destination destination) override { destination_ = std::move(destination); }

  // Resets the reading state alone. `keys_`, `shapes_` and `kinds_` stay, while the rows without a
  // time are forgotten so that a second pass does not count them twice.
  Status rewind() override {
    TESSALINE_RETURN_IF_ERROR(reader_->rewind());
    splitter_ = JsonElementSplitter{};
    next_number_ = 1;
    started_ = false;
    timeless_.reset();
    return {};
  }

  Result<std::optional<Piece>> next_piece() override {
    if (!started_) {
      started_ = true;
      // A throwaway builder that tries the measurement once, so a bad one fails the import here
      // and not element by element in `convert()`.
      LineBuilder probe;
      TESSALINE_RETURN_IF_ERROR(probe.start(options_.measurement));
      // Reads on until something other than white space shows up. An empty array gets past this
      // check; a blank text does not.
      while (reader_->buffer().substr(reader_->position).find_first_not_of(" \t\r\n") == std::string_view::npos) {
        if (reader_->at_end())
          return std::unexpected(Error::invalid_input("JSON 解析失败: 文本为空").with_key("json_empty"));
        TESSALINE_RETURN_IF_ERROR(reader_->more());
      }
    }
    reader_->compact();
    // The reader's position stays here until `take()`, so the text of the piece remains in the
    // buffer while `at` runs ahead. It is read after `compact()`, which may move it.
    const std::size_t start = reader_->position;
    Piece piece;
    piece.first_line = next_number_;
    std::size_t at = start;
    // The size is tested before an element is taken, so the last one is kept whole and may carry
    // the piece past PIECE_BYTES.
    while (piece.spans.size() < options_.piece_rows && at - start < PIECE_BYTES) {
      auto buffer = reader_->buffer();
      std::size_t position = at;
      TESSALINE_ASSIGN_OR_RETURN(auto element, splitter_.next(buffer, position, reader_->at_end()));
      if (element) {
        const auto begin = static_cast<std::size_t>(element->data() - buffer.data());
        if (element->size() > MAX_RECORD_BYTES) return std::unexpected(too_long("个元素", next_number_));
        // Stored relative to `start`, because the piece's text will begin there. With `start` 10,
        // an element of 5 bytes at 12 becomes the span 2 to 7.
        piece.spans.emplace_back(begin - start, begin - start + element->size());
        // Kept for the error messages, which leave out the element number when this is set.
        splitter_single_ = splitter_.single();
        ++next_number_;
        at = position;
        continue;
      }
      // Brackets, commas and blanks taken; the end, or more text needed.
      at = position;
      // A piece that has elements is handed over as it is, without waiting for more text; the
      // unfinished element goes to the next piece. Reading on happens just while the piece is
      // still empty.
      if (reader_->at_end() || !piece.spans.empty()) break;
      // Stops an element without an end from filling memory: the text held for it may not grow
      // past the limit for one record.
      if (buffer.size() - at > MAX_RECORD_BYTES) return std::unexpected(too_long("个元素", next_number_));
      TESSALINE_RETURN_IF_ERROR(reader_->more());
    }
    if (piece.spans.empty()) return std::nullopt;
    piece.rows = piece.spans.size();
    piece.text = reader_->take(at);
    // Must follow `take()`, which moves the position: this is the count of bytes read up to the
    // end of the piece, not the size of the piece.
    piece.input_bytes = reader_->bytes_read();
    return piece;
  }

  std::unique_ptr<PieceSurvey> survey(const Piece& piece) const override {
    auto survey = std::make_unique<JsonSurvey>();
    std::vector<std::string> shape;
    for (std::size_t index = 0; index < piece.spans.size(); ++index) {
      const auto number = piece.first_line + index;
      auto parsed = parse_element(piece, index);
      if (!parsed) {
        // Not wrapped, since `parse_element` has already put the number in where one is wanted.
        survey->note_fault(number, parsed.error());
        continue;
      }
      shape.clear();
      bool timed = false;
      for (const auto& [key, value] : parsed->items()) {
        if (is_time_key(key)) {
          timed = true;
          // A bad time is noted and the other keys are still surveyed. A time key holding null
          // counts as a bad time, not as a row without one.
          if (auto time = element_time(value); !time) survey->note_fault(number, element_fault(number, time.error()));
          continue;
        }
        auto text = json_cell(value);
        if (!text) continue;
        auto found = survey->keys.find(key);
        if (found == survey->keys.end()) found = survey->keys.emplace(key, Observed{}).first;
        found->second.note(look_of(*text), number, *text);
        // An empty text is noted for its key but left out of the shape, because `convert()` writes
        // nothing for it.
        if (!text->empty()) shape.push_back(key);
      }
      if (!timed) survey->note_timeless(number);
      note_shape(survey->shapes, shape, number);
    }
    return survey;
  }

  // Takes a survey made by this class, as the cast is unchecked. Pieces should come in input
  // order, which the check for rows without a time relies on.
  Status merge(PieceSurvey& piece) override {
    auto& survey = static_cast<JsonSurvey&>(piece);
    TESSALINE_RETURN_IF_ERROR(timeless_.merge(survey, options_, "个元素"));
    for (auto& [key, seen] : survey.keys) {
      auto found = keys_.find(key);
      if (found == keys_.end()) {
        // Limits memory when keys are data, such as an id used as a key. Keys already known still
        // merge once the limit is reached.
        if (keys_.size() >= MAX_TRACKED_NAMES)
          return std::unexpected(Error::invalid_input(fmt::format("JSON 中不同的键超过 {} 个", MAX_TRACKED_NAMES))
                                     .with_key("json_too_many_keys", {std::to_string(MAX_TRACKED_NAMES)}));
        keys_.emplace(key, std::move(seen));
      } else {
        found->second.merge(seen);
      }
    }
    for (const auto& [shape, line] : survey.shapes) note_shape(shapes_, shape, line);
    return {};
  }

  std::vector<RowFault> settle(const FieldKinds&) override {
    std::vector<RowFault> faults;
    kinds_.clear();
    for (const auto& [key, seen] : keys_) {
      auto kind = decide_column(seen, key, destination_, Hint::Cells);
      kinds_.emplace(key, kind);
      // Elements count from 1, so number 0 is free to mean that no value misfits.
      if (auto [number, cell] = first_misfit(seen, kind); number != 0)
        faults.push_back({number, element_fault(number, misfit_error(key, kind.field, cell))});
    }
    for (const auto& [shape, number] : shapes_) {
      // Finds elements made of tags alone. If host and region are both tags, the shape {host,
      // region} is a fault, while {host, load} passes with load as a field. An empty shape is a
      // fault too. The lookup adds no entries, because `survey()` records a key before it puts it
      // in a shape.
      bool field = std::any_of(shape.begin(), shape.end(), [&](const std::string& key) { return !kinds_[key].tag; });
      if (!field) faults.push_back({number, element_fault(number, no_field_error())});
    }
    return sorted_by_line(std::move(faults));
  }

  Converted convert(const Piece& piece) const override {
    Converted out;
    LineBuilder builder(&out.body);
    builder.limit_line_bytes(MAX_LINE_BYTES);
    for (std::size_t index = 0; index < piece.spans.size(); ++index) {
      const auto number = piece.first_line + index;
      auto parsed = parse_element(piece, index);
      // The index for row times counts from 0 over the whole input: with a piece starting at 1001,
      // its third element has number 1003 and index 1002.
      Status written =
          parsed ? json_object_to_point(builder, *parsed, number - 1) : Status(std::unexpected(parsed.error()));
      if (!written) {
        // Drops what the failed element has written, so the next line does not start behind half
        // of it.
        builder.discard();
        out.faults.push_back({number, parsed ? element_fault(number, written.error()) : written.error()});
        continue;
      }
      ++out.lines;
    }
    return out;
  }

  std::uint64_t total_bytes() const override { return reader_->total(); }

 private:
  Result<json> parse_element(const Piece& piece, std::size_t index) const {
    const auto [begin, end] = piece.spans[index];
    const auto text = std::string_view(piece.text).substr(begin, end - begin);
    json value;
    try {
      value = json::parse(text);
    } catch (const json::exception& error) {
      if (splitter_single_) return std::unexpected(json_parse_error(error.what()));
      const auto number = std::to_string(piece.first_line + index);
      return std::unexpected(Error::invalid_input(fmt::format("JSON 解析失败: 第 {} 个元素: {}", number, error.what()))
                                 .with_key("json_element_invalid", {number, error.what()}));
    }
    if (!value.is_object())
      return std::unexpected(Error::invalid_input(fmt::format("第 {} 个元素不是对象", piece.first_line + index))
                                 .with_key("json_not_object", {std::to_string(piece.first_line + index)}));
    return value;
  }

  // Puts the element number around an error, except when `splitter_single_` says there is none to
  // name.
  Error element_fault(std::uint64_t number, const Error& inner) const {
    if (splitter_single_) return inner;
    return Error::wrap(fmt::format("第 {} 个对象转换失败", number), inner)
        .with_key("json_object_failed", {std::to_string(number)});
  }

  Result<std::int64_t> element_time(const json& value) const {
    // These have no plain text to read a time from, so the error shows their JSON form.
    if (value.is_null() || value.is_array() || value.is_object())
      return std::unexpected(time_unreadable_error(value.dump()));
    return import_time(json_value_text(value), options_);
  }

  Status json_object_to_point(LineBuilder& builder, const json& object, std::uint64_t index) const {
    TESSALINE_RETURN_IF_ERROR(builder.start(options_.measurement));
    // Fields wait here because line protocol puts the tags first, and sorted keys can bring a
    // field such as "load" before a tag such as "zone". The pointers refer to keys inside
    // `object`, which outlives the list.
    std::vector<std::pair<const std::string*, std::string>> fields;
    for (const auto& [key, value] : object.items()) {
      if (is_time_key(key)) {
        TESSALINE_ASSIGN_OR_RETURN(auto time, element_time(value));
        builder.set_timestamp(time);
        continue;
      }
      auto text = json_cell(value);
      if (!text || text->empty()) continue;
      auto kind = kinds_.find(key);
      // A key without a decided kind is skipped; `settle()` gives one to the keys that `merge()`
      // collected.
      if (kind == kinds_.end()) continue;
      if (kind->second.tag) {
        TESSALINE_RETURN_IF_ERROR(builder.add_tag(key, *text));
      } else {
        fields.emplace_back(&key, std::move(*text));
      }
    }
    for (const auto& [key, text] : fields) TESSALINE_RETURN_IF_ERROR(write_cell(builder, *key, text, kinds_.at(*key)));
    // Also catches elements whose shape was not kept because MAX_SHAPES was reached, which
    // `settle()` cannot report.
    if (!builder.has_fields()) return std::unexpected(no_field_error());
    give_row_time(builder, options_, index);
    builder.finish();
    return {};
  }

  std::unique_ptr<TextReader> reader_;
  SourceOptions options_;
  JsonElementSplitter splitter_;
  bool splitter_single_ = false;
  // Runs on across pieces, so each piece can number its elements from its own `first_line`.
  std::uint64_t next_number_ = 1;
  bool started_ = false;
  Destination destination_;
  std::map<std::string, Observed, std::less<>> keys_;
  std::map<std::vector<std::string>, std::uint64_t> shapes_;
  std::map<std::string, ColumnKind, std::less<>> kinds_;
  TimelessRows timeless_;
};

}  // namespace

std::unique_ptr<ImportSource> json_source(std::unique_ptr<TextReader> reader, SourceOptions options) {
  return std::make_unique<JsonSource>(std::move(reader), std::move(options));
}

}  // namespace tessaline::services::data_write
