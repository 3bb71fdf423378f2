#include "database/influxdb/flux_csv.hpp"

#include <charconv>
#include <cstring>
#include <deque>
#include <cmath>
#include <optional>
#include <string>

namespace tessaline::database::influxdb {
namespace {

struct Record {
  //! Views into the text being read (rewritten in place where it may be), or into `decoded`.
  std::vector<std::string_view> fields;
  std::vector<bool> quoted;
  std::deque<std::string> decoded;

  bool blank() const {
    if (fields.size() != 1 || quoted[0]) return false;
    return fields[0].find_first_not_of(" \t") == std::string_view::npos;
  }
  bool annotation() const { return !fields.empty() && !quoted[0] && fields[0].starts_with('#'); }
};

bool separator(char character) { return character == ',' || character == '\n' || character == '\r'; }

//! RFC 4180 records: fields split at commas, a quoted field may hold commas, doubled quotes and
//! line breaks; a record ends at CRLF, LF or CR outside quotes. A field is not copied: over text
//! that may be rewritten its doubled quotes are undone in place, over text that may not only a
//! field that needs it is.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(const_cast<char*>(text.data())), size_(text.size()) {}
  RecordReader(char* text, std::size_t size) : text_(text), size_(size), writable_(true) {}

  bool next(Record& record) {
    if (position_ >= size_) return false;
    record.fields.clear();
    record.quoted.clear();
    record.decoded.clear();
    while (true) {
      bool quoted = false;
      std::string_view field;
      if (position_ < size_ && text_[position_] == '"') {
        quoted = true;
        field = quoted_field(record);
      } else {
        const std::size_t start = position_;
        while (position_ < size_ && !separator(text_[position_])) ++position_;
        field = std::string_view(text_ + start, position_ - start);
      }
      record.fields.push_back(field);
      record.quoted.push_back(quoted);
      if (position_ >= size_) return true;
      char ended_by = text_[position_++];
      if (ended_by == ',') continue;
      if (ended_by == '\r' && position_ < size_ && text_[position_] == '\n') ++position_;
      return true;
    }
  }

 private:
  //! From the opening quote: the content up to the closing quote with doubled quotes as one, and
  //! anything that stands after the closing quote up to the next separator.
  std::string_view quoted_field(Record& record) {
    const std::size_t content = ++position_;
    std::size_t length = 0;       // of the field so far, at `content` (written there, or standing there)
    std::string* copy = nullptr;  // read-only text: the field once it is not one run of the text
    auto take = [&](std::size_t from, std::size_t to) {
      const std::size_t count = to - from;
      if (count == 0) return;
      if (writable_) {
        if (content + length != from) std::memmove(text_ + content + length, text_ + from, count);
      } else if (copy != nullptr) {
        copy->append(text_ + from, count);
        return;
      } else if (content + length != from) {
        copy = &record.decoded.emplace_back(text_ + content, length);
        copy->append(text_ + from, count);
        return;
      }
      length += count;
    };
    while (position_ < size_) {
      const void* quote = std::memchr(text_ + position_, '"', size_ - position_);
      const std::size_t stop = quote == nullptr ? size_ : static_cast<const char*>(quote) - text_;
      take(position_, stop);
      position_ = stop;
      if (quote == nullptr) break;
      ++position_;
      if (position_ < size_ && text_[position_] == '"') {
        take(position_, position_ + 1);
        ++position_;
        continue;
      }
      break;
    }
    // Unquoted text, or anything that stands after a closing quote, runs to the next separator.
    const std::size_t rest = position_;
    while (position_ < size_ && !separator(text_[position_])) ++position_;
    take(rest, position_);
    if (copy != nullptr) return *copy;
    return {text_ + content, length};
  }

  char* text_;
  std::size_t size_;
  bool writable_ = false;
  std::size_t position_ = 0;
};

std::optional<double> parse_double(std::string_view text) {
  if (text == "NaN" || text == "+Inf" || text == "-Inf" || text == "Inf") return std::nan("");
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <class Integer>
std::optional<Integer> parse_integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  Integer value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index)
    if (std::tolower(static_cast<unsigned char>(text[index])) != word[index]) return false;
  return true;
}

void add_number(Rows& rows, double value) {
  if (std::isfinite(value))
    rows.add_float(value);
  else
    rows.add_null();
}

//! A cell without a declared type: integer, then number, then true/false in any case, else text.
void add_by_look(Rows& rows, std::string_view text) {
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
  if (auto integer = parse_integer<std::int64_t>(trimmed)) return rows.add_int(*integer);
  auto number_text = trimmed.starts_with('+') && !trimmed.starts_with("+Inf") ? trimmed.substr(1) : trimmed;
  if (auto number = parse_double(number_text)) return add_number(rows, *number);
  if (equals_ignoring_case(trimmed, "true")) return rows.add_bool(true);
  if (equals_ignoring_case(trimmed, "false")) return rows.add_bool(false);
  rows.add_text(trimmed);
}

//! A cell of a column whose "#datatype" is `type`; an empty cell is null (text columns keep "").
void add_typed(Rows& rows, std::string_view text, std::string_view type) {
  if (type == "string" || type.empty()) return rows.add_text(text);
  if (text.empty()) return rows.add_null();
  if (type == "long") {
    if (auto value = parse_integer<std::int64_t>(text)) return rows.add_int(*value);
  } else if (type == "unsignedLong") {
    if (auto value = parse_integer<std::uint64_t>(text)) return rows.add_uint(*value);
  } else if (type == "double") {
    if (auto value = parse_double(text)) return add_number(rows, *value);
  } else if (type == "boolean") {
    if (text == "true") return rows.add_bool(true);
    if (text == "false") return rows.add_bool(false);
  }
  // Times, durations, base64 and anything unreadable stay text.
  rows.add_text(text);
}

class TableBuilder {
 public:
  explicit TableBuilder(FluxTables& out) : out_(out) {}

  //! From now on rows go to `sink` instead of being kept: an answer's first block of tables (the
  //! later blocks are kept), an export's every block, each a series numbered by its place.
  void drain_into(const FirstSeriesSink* sink) { sink_ = sink; }
  bool stopped() const { return stopped_; }

  //! Hands over the rows read so far; an export's block without rows goes once it ends (`ended`).
  void drain(bool ended = false) {
    if (!sink_ || !header_ || stopped_) return;
    const bool answer = sink_->for_answer();
    if (answer && !out_.tables.empty()) return;  // kept, as without a sink
    if (rows_.empty() && (answer || handed_ || !ended)) return;
    out_.row_count += rows_.size();
    if (!name_) name_ = table_name();
    Series piece{*name_, *header_, std::move(rows_), std::nullopt};
    handed_ = true;
    if (!(*sink_)(std::move(piece), out_.tables.size())) stopped_ = true;
    rows_ = Rows();
  }

  void annotation(const Record& record) {
    if (header_) finish();
    if (record.fields[0] == "#datatype")
      datatypes_ = texts(record);
    else if (record.fields[0] == "#default")
      defaults_ = texts(record);
  }

  //! The cells go straight into the rows: a long one is copied once, from the text being read.
  void row(const Record& record) {
    if (!header_) {
      header_ = texts(record);
      // The leading column without a name stands under the annotations' own names: no data.
      skip_first_ = !header_->empty() && header_->front().empty();
      if (skip_first_) header_->erase(header_->begin());
      return;
    }
    for (std::size_t column = skip_first_ ? 1 : 0; column < record.fields.size(); ++column) {
      std::string_view text = record.fields[column];
      if (!datatypes_) {
        add_by_look(rows_, text);
        continue;
      }
      // Column 0 stands under the annotation names and carries no type.
      std::string_view type = column > 0 && column < datatypes_->size() ? std::string_view((*datatypes_)[column]) : "";
      if (text.empty() && defaults_ && column > 0 && column < defaults_->size() && !(*defaults_)[column].empty())
        text = (*defaults_)[column];
      add_typed(rows_, text, type);
    }
    rows_.end_row();
  }

  void finish() {
    if (header_) {
      drain(true);
      std::string name = name_ ? std::move(*name_) : table_name();
      out_.row_count += rows_.size();
      out_.tables.push_back(Series{std::move(name), std::move(*header_), std::move(rows_), std::nullopt});
    }
    header_.reset();
    skip_first_ = false;
    datatypes_.reset();
    defaults_.reset();
    name_.reset();
    handed_ = false;
    rows_ = Rows();
  }

 private:
  //! The table's "result" cell of its first row, "_result" when there is none.
  std::string table_name() const {
    for (std::size_t column = 0; column < header_->size(); ++column) {
      if ((*header_)[column] == "result" && !rows_.empty() && column < rows_[0].size() && rows_[0][column].is_text() &&
          !rows_[0][column].text().empty())
        return std::string(rows_[0][column].text());
    }
    return "_result";
  }

  static std::vector<std::string> texts(const Record& record) {
    return std::vector<std::string>(record.fields.begin(), record.fields.end());
  }

  FluxTables& out_;
  const FirstSeriesSink* sink_ = nullptr;
  bool stopped_ = false;
  bool handed_ = false;
  std::optional<std::string> name_;
  std::optional<std::vector<std::string>> header_;
  bool skip_first_ = false;
  std::optional<std::vector<std::string>> datatypes_;
  std::optional<std::vector<std::string>> defaults_;
  Rows rows_;
};

}  // namespace

namespace {

//! Finds where whole records end in a text that grows at its end, looking at each byte once, as
//! RecordReader reads: a quote opens a quoted field only at a field's start, and a doubled quote
//! inside one is a quote.
class RecordEnds {
 public:
  //! Past the last whole record's line feed, in `text` (the text seen before and what was added).
  std::size_t scan(std::string_view text) {
    while (position_ < text.size()) {
      if (quoted_) {
        const void* quote = std::memchr(text.data() + position_, '"', text.size() - position_);
        if (quote == nullptr) {
          position_ = text.size();
          break;
        }
        position_ = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
        if (position_ + 1 >= text.size()) break;  // a doubled quote or the closing one: not known yet
        if (text[position_ + 1] == '"') {
          position_ += 2;
        } else {
          quoted_ = false;
          position_ += 1;
        }
        continue;
      }
      const char character = text[position_++];
      if (field_start_ && character == '"') {
        quoted_ = true;
        field_start_ = false;
        continue;
      }
      field_start_ = separator(character);
      if (character == '\n') end_ = position_;
    }
    return end_;
  }
  //! The first `count` bytes were read and removed from the text.
  void consumed(std::size_t count) {
    position_ -= count;
    end_ -= count;
  }

 private:
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool quoted_ = false;
  bool field_start_ = true;
};

//! Every record `reader` holds into `builder`: a blank line ends a table, annotations name the next.
void build_tables(RecordReader& reader, TableBuilder& builder) {
  Record record;
  while (reader.next(record)) {
    if (record.blank())
      builder.finish();
    else if (record.annotation())
      builder.annotation(record);
    else
      builder.row(record);
  }
}

}  // namespace

struct FluxCsvReader::Impl {
  FluxTables result;
  TableBuilder builder{result};
  //! What has not been read yet: the record not ended, grown by remapping rather than copying.
  FlatBuffer<char> pending;
  RecordEnds ends;

  void read(char* text, std::size_t size) {
    RecordReader reader(text, size);
    build_tables(reader, builder);
  }

  //! Drops the first `count` bytes, letting go of the room a long record took.
  void drop(std::size_t count) {
    const std::size_t rest = pending.size() - count;
    if (pending.capacity() > (std::size_t{8} << 20) && rest < pending.capacity() / 4) {
      FlatBuffer<char> kept;
      kept.append(pending.data() + count, rest);
      pending = std::move(kept);
    } else {
      if (rest != 0) std::memmove(&pending[0], pending.data() + count, rest);
      pending.resize(rest);
    }
    ends.consumed(count);
  }
};

FluxCsvReader::FluxCsvReader() : impl_(std::make_unique<Impl>()) {}
FluxCsvReader::~FluxCsvReader() = default;

void FluxCsvReader::feed(std::string_view piece) {
  auto& impl = *impl_;
  impl.pending.append(piece.data(), piece.size());
  std::size_t end = impl.ends.scan(impl.pending.view());
  if (end == 0) return;
  impl.read(&impl.pending[0], end);
  impl.drop(end);
  impl.builder.drain();
}

void FluxCsvReader::drain_into(const FirstSeriesSink* sink) { impl_->builder.drain_into(sink); }

bool FluxCsvReader::stopped() const { return impl_->builder.stopped(); }

FluxTables FluxCsvReader::finish() {
  auto& impl = *impl_;
  if (!impl.pending.empty()) impl.read(&impl.pending[0], impl.pending.size());
  impl.pending = FlatBuffer<char>();
  impl.builder.finish();
  return std::move(impl.result);
}

FluxTables read_flux_csv(std::string_view body) {
  FluxTables result;
  TableBuilder builder(result);
  RecordReader reader(body);
  build_tables(reader, builder);
  builder.finish();
  return result;
}

}  // namespace tessaline::database::influxdb
