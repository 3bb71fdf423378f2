#include "services/data_write/formats.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <span>

#include <fmt/format.h>

#include "services/data_write/csv_reader.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::services::data_write {

using nlohmann::json;
using utils::Error;
using utils::Result;
using utils::Status;

namespace {

constexpr std::size_t READ_BYTES = std::size_t{1} << 20;
//! A piece ends after this much text (or its rows), so that several are converted at once.
constexpr std::size_t PIECE_BYTES = std::size_t{4} << 20;
//! Distinct sets of filled columns followed for the check that every row has a field.
constexpr std::size_t MAX_SHAPES = 4096;

Error too_long(std::string_view what, std::uint64_t number) {
  return Error::invalid_input(fmt::format("第 {} {}超过 {} MiB，无法导入", number, what, MAX_RECORD_BYTES >> 20))
      .with_key(what == "行" ? "import_line_too_long" : "import_element_too_long",
                {std::to_string(number), std::to_string(MAX_RECORD_BYTES >> 20)});
}

//! The key of a row without a number before its line is known; `no_number_error` replaces it.
constexpr const char* NO_NUMBER_MARKER = "row_no_number";

Error no_number_error(std::uint64_t line) {
  return Error::invalid_input(fmt::format("第 {} 行没有有效的数值字段", line))
      .with_key("row_no_number", {std::to_string(line)});
}

Error no_value_error() { return Error::invalid_input("至少需要一个字段值").with_key("import_no_value"); }

Error csv_empty_error() { return Error::invalid_input("CSV 文件为空").with_key("csv_empty"); }

//! The system's own reason (errno) under "读取文件失败".
Error read_failed_error() { return Error::io("读取文件失败", std::strerror(errno)).with_key("read_file_failed"); }

Error cell_error(std::string_view text, std::string key, std::string_view cell) {
  return Error::invalid_input(fmt::format("{}: {}", text, cell)).with_key(std::move(key), {std::string(cell)});
}

Error no_field_error() { return Error::invalid_input("没有有效的数值字段").with_key("import_no_field"); }

}  // namespace

Error row_error(std::uint64_t line, Error cause) {
  return Error::wrap(fmt::format("第 {} 行", line), std::move(cause)).with_key("row_failed", {std::to_string(line)});
}

Error column_count_error(std::uint64_t line) {
  return Error::invalid_input(fmt::format("第 {} 行列数不匹配", line))
      .with_key("csv_column_count", {std::to_string(line)});
}

namespace {

// ---------------------------------------------------------------------------------------------
// Reading

//! The text of an input read front to back: `buffer()` from `position` is what is not taken yet.
class TextReader {
 public:
  virtual ~TextReader() = default;
  std::string_view buffer() const { return view_; }
  std::size_t position = 0;
  bool at_end() const { return at_end_; }
  //! Reads on; a row longer than what is held makes each read larger, so that it is scanned a
  //! bounded number of times, but never far past the longest row taken.
  virtual Status more() { return {}; }
  virtual Status rewind() = 0;
  //! Makes the text not taken yet begin at the start of `buffer()`.
  virtual void compact() {}
  //! The text from `position` to `end`, which is then taken.
  virtual std::string take(std::size_t end) {
    std::string text(view_.substr(position, end - position));
    position = end;
    return text;
  }
  std::uint64_t bytes_read() const { return consumed_ + position; }
  std::uint64_t total() const { return total_; }

 protected:
  std::string_view view_;
  bool at_end_ = false;
  std::uint64_t consumed_ = 0;
  std::uint64_t total_ = 0;
};

class MemoryReader final : public TextReader {
 public:
  explicit MemoryReader(std::string_view text) : text_(without_bom(text)) {
    view_ = text_;
    at_end_ = true;
    total_ = text_.size();
  }
  Status rewind() override {
    position = 0;
    return {};
  }

 private:
  std::string_view text_;
};

class FileReader final : public TextReader {
 public:
  static Result<std::unique_ptr<FileReader>> open(const std::filesystem::path& path) {
    // Opened without waiting, so that a pipe with no writer cannot hold the call; only a regular
    // file is read, and never through a link put in the chosen file's place.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP)
      return std::unexpected(Error::invalid_input(fmt::format("只能导入普通文件: {}", path.string()))
                                 .with_key("import_not_regular", {path.string()}));
    if (fd < 0) return std::unexpected(read_failed_error());
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd);
      return std::unexpected(Error::invalid_input(fmt::format("只能导入普通文件: {}", path.string()))
                                 .with_key("import_not_regular", {path.string()}));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    auto reader = std::unique_ptr<FileReader>(new FileReader(fd, static_cast<std::uint64_t>(status.st_size)));
    TESSALINE_RETURN_IF_ERROR(reader->rewind());
    return reader;
  }
  ~FileReader() override { ::close(fd_); }

  Status rewind() override {
    if (::lseek(fd_, 0, SEEK_SET) < 0) return std::unexpected(read_failed_error());
    buffer_.clear();
    position = 0;
    consumed_ = 0;
    at_end_ = false;
    TESSALINE_RETURN_IF_ERROR(more());
    if (buffer_.starts_with(BYTE_ORDER_MARK)) position = BYTE_ORDER_MARK.size();
    return {};
  }

  Status more() override {
    if (at_end_) return {};
    compact();
    const std::size_t pending = buffer_.size();
    // Half as much again as the row in hand, up to just past the longest row that may be taken.
    std::size_t want = std::max(READ_BYTES, pending / 2);
    if (pending < MAX_RECORD_BYTES) want = std::min(want, std::max(READ_BYTES, MAX_RECORD_BYTES + 1 - pending));
    // A row past a few pieces' size may grow to the limit: room for that is taken once, so that
    // the buffer is never copied into a larger one while it is held twice.
    if (pending + want > buffer_.capacity() && pending + want > PIECE_BYTES)
      buffer_.reserve(std::max(pending + want, MAX_RECORD_BYTES + 2 * READ_BYTES));
    buffer_.resize(pending + want);
    std::size_t got = 0;
    while (got < want) {
      auto read = ::read(fd_, buffer_.data() + pending + got, want - got);
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) {
        buffer_.resize(pending + got);
        view_ = buffer_;
        return std::unexpected(read_failed_error());
      }
      if (read == 0) {
        at_end_ = true;
        break;
      }
      got += static_cast<std::size_t>(read);
    }
    buffer_.resize(pending + got);
    view_ = buffer_;
    return {};
  }

  void compact() override {
    if (position == 0) return;
    consumed_ += position;
    buffer_.erase(0, position);
    position = 0;
    view_ = buffer_;
  }

  std::string take(std::size_t end) override {
    if (position == 0 && end > PIECE_BYTES) {
      // A long row: the buffer itself becomes the piece, the little read past it is kept.
      std::string rest = buffer_.substr(end);
      std::string text = std::move(buffer_);
      text.resize(end);
      buffer_ = std::move(rest);
      consumed_ += end;
      view_ = buffer_;
      return text;
    }
    return TextReader::take(end);
  }

 private:
  FileReader(int fd, std::uint64_t size) : fd_(fd) { total_ = size; }
  int fd_;
  std::string buffer_;
};

//! Where the record starting at `from` ends (just past it), none when more text is needed.
using FindEnd =
    std::function<Result<std::optional<std::size_t>>(std::string_view buffer, std::size_t from, bool at_end)>;

//! Cuts the next piece of at most `rows` records (or PIECE_BYTES), each found by `find_end`;
//! `on_record` sees each record's text. A record past MAX_RECORD_BYTES fails with `too_long_error`.
Result<std::optional<Piece>> cut_piece(TextReader& reader, std::size_t rows, const FindEnd& find_end,
                                       const std::function<void(std::string_view)>& on_record,
                                       const std::function<Error()>& too_long_error) {
  reader.compact();
  Piece piece;
  const std::size_t start = reader.position;
  std::size_t at = start;
  while (piece.rows < rows && at - start < PIECE_BYTES) {
    auto buffer = reader.buffer();
    if (at >= buffer.size() && reader.at_end()) break;
    TESSALINE_ASSIGN_OR_RETURN(auto end, find_end(buffer, at, reader.at_end()));
    if (!end) {
      if (piece.rows > 0) break;
      if (buffer.size() - at > MAX_RECORD_BYTES) return std::unexpected(too_long_error());
      const auto offset = at - reader.position;
      TESSALINE_RETURN_IF_ERROR(reader.more());
      at = reader.position + offset;
      continue;
    }
    auto record = reader.buffer().substr(at, *end - at);
    if (record.size() - (record.ends_with('\n') ? 1 : 0) > MAX_RECORD_BYTES) return std::unexpected(too_long_error());
    if (on_record) on_record(record);
    at = *end;
    ++piece.rows;
  }
  if (piece.rows == 0) return std::nullopt;
  piece.text = reader.take(at);
  piece.input_bytes = reader.bytes_read();
  return piece;
}

//! A filled-columns shape: the first line on which rows of it began.
template <class Shape>
void note_shape(std::map<Shape, std::uint64_t>& shapes, const Shape& shape, std::uint64_t line) {
  auto found = shapes.find(shape);
  if (found != shapes.end()) {
    found->second = std::min(found->second, line);
  } else if (shapes.size() < MAX_SHAPES) {
    shapes.emplace(shape, line);
  }
}

std::vector<RowFault> sorted(std::vector<RowFault> faults) {
  std::stable_sort(faults.begin(), faults.end(), [](const RowFault& a, const RowFault& b) { return a.line < b.line; });
  return faults;
}

//! A time cell: a whole number in the caller's unit, or by its size when the caller named none.
Result<std::int64_t> import_time(std::string_view text, const SourceOptions& options) {
  auto unit = options.unit;
  if (!options.unit_given) {
    auto digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    unit = digits.size() <= 11   ? Precision::Seconds
           : digits.size() <= 14 ? Precision::Milliseconds
           : digits.size() <= 17 ? Precision::Microseconds
                                 : Precision::Nanoseconds;
  }
  return parse_import_timestamp(text, unit);
}

//! The time a row without one gets, when the caller chose row times; `index` counts from 0.
void give_row_time(LineBuilder& builder, const SourceOptions& options, std::uint64_t index) {
  if (builder.has_timestamp() || !options.row_times) return;
  builder.set_timestamp(options.row_times->start + static_cast<std::int64_t>(index) * options.row_times->step);
}

//! Rows without a time, as the surveys found them in order: the second one fails a write that
//! refuses them. `noun` names a row ("行", "个元素").
class TimelessRows {
 public:
  Status merge(const PieceSurvey& survey, const SourceOptions& options, std::string_view noun) {
    for (auto line : survey.timeless) {
      if (lines_.size() < 2) lines_.push_back(line);
      if (lines_.size() == 2 && options.refuse_timeless && !options.row_times) {
        const auto first = std::to_string(lines_[0]), second = std::to_string(lines_[1]);
        return std::unexpected(
            Error::invalid_input(
                fmt::format("第 {} {}和第 {} {}都没有时间：服务器会把没有时间的行写在同一时间，同一序列只留下最后一行。"
                            "请加入时间列（time、timestamp、_time、ts、date 或 datetime），"
                            "或设置 row_time_step 让每一行写在不同的时间",
                            first, noun, second, noun))
                .with_key("import_rows_without_time", {first, second}));
      }
    }
    return {};
  }
  void reset() { lines_.clear(); }

 private:
  std::vector<std::uint64_t> lines_;
};

// ---------------------------------------------------------------------------------------------
// Mapped columns: rows handed over with their mappings, or CSV read by mappings

struct MappedColumns {
  std::vector<FieldMapping> mappings;
  std::vector<Hint> hints;
  std::vector<ColumnKind> kinds;
  Destination destination;

  void prepare() {
    hints.clear();
    for (const auto& mapping : mappings) {
      const auto type = mapping.data_type.value_or("");
      hints.push_back(type == "number"    ? Hint::Number
                      : type == "integer" ? Hint::Integer
                      : type == "boolean" ? Hint::Boolean
                                          : Hint::String);
    }
    // Until the first pass has seen every number, a number column is checked as floats.
    kinds.clear();
    for (std::size_t column = 0; column < mappings.size(); ++column)
      kinds.push_back(decide_column(Observed{}, mappings[column].target_field, destination, hints[column]));
    for (std::size_t column = 0; column < mappings.size(); ++column)
      if (hints[column] == Hint::Number && !kinds[column].from_server) kinds[column].field = FieldKind::Float;
  }

  //! One row as a line into `builder`; the row's texts by column.
  //! `row_index`: the row's place in the input, from 0, for the caller's row times.
  Status import_row_to_line(LineBuilder& builder, std::span<const std::string_view> texts, const SourceOptions& options,
                            std::vector<Observed>* observed, std::uint64_t row_number, std::uint64_t row_index) const {
    if (texts.empty()) return std::unexpected(no_value_error());
    TESSALINE_RETURN_IF_ERROR(builder.start(options.measurement));
    const std::size_t count = std::min(texts.size(), mappings.size());
    for (std::size_t column = 0; column < count; ++column) {
      const auto& type = mappings[column].field_type;
      if (type == "time") {
        // An empty time is the server's now, unless the caller chose row times.
        if (texts[column].empty() && options.row_times) continue;
        TESSALINE_ASSIGN_OR_RETURN(auto time, import_time(texts[column], options));
        builder.set_timestamp(time);
      } else if (type == "tag") {
        TESSALINE_RETURN_IF_ERROR(builder.add_tag(mappings[column].target_field, texts[column]));
      } else if (type != "field" && type != "skip") {
        return std::unexpected(
            Error::invalid_input(fmt::format("未知字段类型: {}", type)).with_key("field_type_unknown", {type}));
      }
    }
    for (std::size_t column = 0; column < count; ++column) {
      const auto text = texts[column];
      if (mappings[column].field_type != "field" || text.empty()) continue;
      const auto& kind = kinds[column];
      if (observed && hints[column] == Hint::Number) (*observed)[column].note(look_of(text), row_number, text);
      auto written = write_cell(builder, mappings[column].target_field, text, kind);
      if (written || kind.from_server || written.error().key() != "field_kind_misfit") {
        TESSALINE_RETURN_IF_ERROR(written);
        continue;
      }
      switch (hints[column]) {
        case Hint::Number:
          return std::unexpected(cell_error("无效的数字值", "cell_not_number", text));
        case Hint::Integer:
          return std::unexpected(cell_error("无效的整数值", "cell_not_integer", text));
        case Hint::Boolean:
          return std::unexpected(cell_error("无效的布尔值", "cell_not_boolean", text));
        case Hint::String:
        case Hint::Cells:
          break;
      }
      return written;
    }
    if (!builder.has_fields()) return std::unexpected(no_value_error());
    give_row_time(builder, options, row_index);
    builder.finish();
    return {};
  }

  //! After the first pass: number columns become integer columns when every value was a whole number.
  void settle(const std::vector<Observed>& observed) {
    for (std::size_t column = 0; column < mappings.size(); ++column)
      if (hints[column] == Hint::Number && !kinds[column].from_server)
        kinds[column] = decide_column(observed[column], mappings[column].target_field, Destination{}, Hint::Number);
  }
};

struct MappedSurvey final : PieceSurvey {
  std::vector<Observed> observed;
};

// ---------------------------------------------------------------------------------------------
// CSV

struct CsvSurvey final : PieceSurvey {
  std::vector<Observed> columns;
  std::map<std::vector<bool>, std::uint64_t> shapes;
};

class CsvSource final : public ImportSource {
 public:
  CsvSource(std::unique_ptr<TextReader> reader, SourceOptions options)
      : reader_(std::move(reader)), options_(std::move(options)) {
    mapped_.mappings = options_.mappings;
  }

  std::optional<std::string> measurement() const override { return options_.measurement; }
  void use_destination(Destination destination) override {
    destination_ = std::move(destination);
    mapped_.destination = destination_;
  }

  Status rewind() override {
    TESSALINE_RETURN_IF_ERROR(reader_->rewind());
    started_ = false;
    timeless_.reset();
    return {};
  }

  Result<std::optional<Piece>> next_piece() override {
    if (!started_) TESSALINE_RETURN_IF_ERROR(read_header());
    const auto first_line = cutter_.line();
    auto piece = cut_piece(
        *reader_, options_.piece_rows,
        [&](std::string_view buffer, std::size_t from, bool at_end) -> Result<std::optional<std::size_t>> {
          std::size_t position = from;
          TESSALINE_ASSIGN_OR_RETURN(bool read, cutter_.next(buffer, position, at_end, nullptr));
          if (!read) return std::nullopt;
          return position;
        },
        nullptr, [&] { return too_long("行", cutter_.line()); });
    if (piece && *piece) (*piece)->first_line = first_line;
    return piece;
  }

  std::unique_ptr<PieceSurvey> survey(const Piece& piece) const override {
    if (!mapped_.mappings.empty()) return survey_mapped(piece);
    auto survey = std::make_unique<CsvSurvey>();
    survey->columns.resize(columns_.size());
    CsvReader reader(separator_, piece.first_line);
    CsvRecord record;
    std::size_t position = 0;
    std::vector<bool> shape(columns_.size());
    std::vector<bool> last_shape;
    while (true) {
      auto read = reader.next(piece.text, position, true, &record);
      if (!read || !*read) break;
      const auto line = reader.record_line();
      if (record.blank()) continue;
      if (record.cells.size() != columns_.size()) {
        survey->note_fault(line, column_count_error(line));
        continue;
      }
      std::fill(shape.begin(), shape.end(), false);
      bool timed = false;
      for (std::size_t column = 0; column < columns_.size(); ++column) {
        const auto cell = record.cells[column];
        if (cell.empty()) continue;
        if (time_columns_[column]) {
          timed = true;
          if (auto time = import_time(cell, options_); !time) survey->note_fault(line, row_error(line, time.error()));
          continue;
        }
        survey->columns[column].note(look_of(cell), line, cell);
        shape[column] = true;
      }
      if (!timed) survey->note_timeless(line);
      if (shape != last_shape) {
        note_shape(survey->shapes, shape, line);
        last_shape = shape;
      }
    }
    return survey;
  }

  Status merge(PieceSurvey& piece) override {
    if (auto* mapped = dynamic_cast<MappedSurvey*>(&piece)) {
      observed_.resize(mapped_.mappings.size());
      for (std::size_t column = 0; column < observed_.size(); ++column)
        observed_[column].merge(mapped->observed[column]);
      return {};
    }
    auto& survey = static_cast<CsvSurvey&>(piece);
    TESSALINE_RETURN_IF_ERROR(timeless_.merge(survey, options_, "行"));
    observed_.resize(columns_.size());
    for (std::size_t column = 0; column < columns_.size(); ++column) observed_[column].merge(survey.columns[column]);
    for (const auto& [shape, line] : survey.shapes) note_shape(shapes_, shape, line);
    return {};
  }

  std::vector<RowFault> settle(const FieldKinds&) override {
    std::vector<RowFault> faults;
    if (!mapped_.mappings.empty()) {
      observed_.resize(mapped_.mappings.size());
      mapped_.settle(observed_);
      return faults;
    }
    observed_.resize(columns_.size());
    kinds_.assign(columns_.size(), ColumnKind{});
    for (std::size_t column = 0; column < columns_.size(); ++column) {
      if (time_columns_[column]) continue;
      kinds_[column] = decide_column(observed_[column], columns_[column], destination_, Hint::Cells);
      const auto& seen = observed_[column];
      if (std::none_of(seen.first.begin(), seen.first.end(), [](std::uint64_t line) { return line != 0; })) continue;
      // A name the line cannot carry fails at the header, once a row fills its column.
      LineBuilder probe;
      (void)probe.start("m");
      auto named = kinds_[column].tag ? probe.add_tag(columns_[column], "x") : probe.add_string(columns_[column], "x");
      if (!named) faults.push_back({header_line_, row_error(header_line_, named.error())});
      if (auto [line, cell] = first_misfit(seen, kinds_[column]); line != 0)
        faults.push_back({line, row_error(line, misfit_error(columns_[column], kinds_[column].field, cell))});
    }
    for (const auto& [shape, line] : shapes_) {
      bool field = false;
      for (std::size_t column = 0; column < shape.size() && !field; ++column)
        field = shape[column] && !kinds_[column].tag;
      if (!field) faults.push_back({line, no_number_error(line)});
    }
    return sorted(std::move(faults));
  }

  Converted convert(const Piece& piece) const override {
    Converted out;
    LineBuilder builder(&out.body);
    builder.limit_line_bytes(MAX_LINE_BYTES);
    CsvReader reader(separator_, piece.first_line);
    CsvRecord record;
    std::size_t position = 0;
    while (true) {
      auto read = reader.next(piece.text, position, true, &record);
      if (!read || !*read) break;
      const auto line = reader.record_line();
      if (record.blank()) continue;
      auto fault = [&](Error error) {
        builder.discard();
        out.faults.push_back({line, std::move(error)});
      };
      if (!mapped_.mappings.empty()) {
        if (!options_.has_header || record.cells.size() == columns_.size()) {
          if (auto written =
                  mapped_.import_row_to_line(builder, record.cells, options_, nullptr, line, row_index(line));
              !written) {
            fault(row_error(line, written.error()));
          } else {
            ++out.lines;
          }
        } else {
          fault(column_count_error(line));
        }
        continue;
      }
      if (record.cells.size() != columns_.size()) {
        fault(column_count_error(line));
        continue;
      }
      auto written = write_row(builder, record.cells, row_index(line));
      if (!written) {
        fault(written.error().key() == NO_NUMBER_MARKER ? no_number_error(line) : row_error(line, written.error()));
        continue;
      }
      ++out.lines;
    }
    return out;
  }

  std::uint64_t total_bytes() const override { return reader_->total(); }

 private:
  //! Skips blank lines before the header, finds the separator from the header line, and reads the
  //! header (or, without one, names the columns from the first row).
  Status read_header() {
    started_ = true;
    std::uint64_t line = 1;
    while (true) {
      auto buffer = reader_->buffer();
      auto end = buffer.find('\n', reader_->position);
      if (end == std::string_view::npos && !reader_->at_end()) {
        if (buffer.size() - reader_->position > MAX_RECORD_BYTES) return std::unexpected(too_long("行", line));
        TESSALINE_RETURN_IF_ERROR(reader_->more());
        continue;
      }
      if (end == std::string_view::npos) end = buffer.size();
      auto raw = buffer.substr(reader_->position, end - reader_->position);
      if (!utils::trim_white_space(raw).empty()) {
        separator_ = options_.separator.value_or(detect_separator(raw));
        break;
      }
      if (end >= buffer.size()) return std::unexpected(csv_empty_error());
      reader_->position = end + 1;
      ++line;
    }
    cutter_ = CsvReader(separator_, line);
    CsvRecord record;
    while (true) {
      std::size_t position = reader_->position;
      CsvReader peek = cutter_;
      TESSALINE_ASSIGN_OR_RETURN(bool read, peek.next(reader_->buffer(), position, reader_->at_end(), &record));
      if (read) {
        if (options_.has_header) {
          columns_.assign(record.cells.begin(), record.cells.end());
          header_line_ = peek.record_line();
          cutter_ = peek;
          reader_->position = position;
        } else {
          columns_.clear();
          for (std::size_t column = 0; column < record.cells.size(); ++column)
            columns_.push_back(fmt::format("field{}", column));
          header_line_ = 0;
        }
        break;
      }
      if (reader_->at_end()) return std::unexpected(csv_empty_error());
      if (reader_->buffer().size() - reader_->position > MAX_RECORD_BYTES) return std::unexpected(too_long("行", line));
      TESSALINE_RETURN_IF_ERROR(reader_->more());
    }
    time_columns_.clear();
    for (const auto& name : columns_) time_columns_.push_back(is_time_key(name));
    // Once: the second pass reads the header again, and must keep the kinds the first settled.
    if (!mapped_.mappings.empty() && !prepared_) mapped_.prepare();
    prepared_ = true;
    LineBuilder probe;
    return probe.start(options_.measurement);
  }

  std::unique_ptr<PieceSurvey> survey_mapped(const Piece& piece) const {
    auto survey = std::make_unique<MappedSurvey>();
    survey->observed.resize(mapped_.mappings.size());
    CsvReader reader(separator_, piece.first_line);
    CsvRecord record;
    std::size_t position = 0;
    std::string scratch;
    LineBuilder builder(&scratch);
    while (true) {
      auto read = reader.next(piece.text, position, true, &record);
      if (!read || !*read) break;
      const auto line = reader.record_line();
      if (record.blank()) continue;
      if (options_.has_header && record.cells.size() != columns_.size()) {
        survey->note_fault(line, column_count_error(line));
        continue;
      }
      scratch.clear();
      if (auto written =
              mapped_.import_row_to_line(builder, record.cells, options_, &survey->observed, line, row_index(line));
          !written)
        survey->note_fault(line, row_error(line, written.error()));
    }
    return survey;
  }

  //! A row's place among the rows, by its line: lines only grow, so places stay apart.
  std::uint64_t row_index(std::uint64_t line) const { return line > header_line_ ? line - header_line_ - 1 : 0; }

  //! One row by the settled column kinds; an error with an empty text when it has no field.
  Status write_row(LineBuilder& builder, const std::vector<std::string_view>& cells, std::uint64_t index) const {
    TESSALINE_RETURN_IF_ERROR(builder.start(options_.measurement));
    for (std::size_t column = 0; column < cells.size(); ++column) {
      if (cells[column].empty()) continue;
      if (time_columns_[column]) {
        TESSALINE_ASSIGN_OR_RETURN(auto time, import_time(cells[column], options_));
        builder.set_timestamp(time);
      } else if (kinds_[column].tag) {
        TESSALINE_RETURN_IF_ERROR(builder.add_tag(columns_[column], cells[column]));
      }
    }
    for (std::size_t column = 0; column < cells.size(); ++column)
      if (!cells[column].empty() && !time_columns_[column] && !kinds_[column].tag)
        TESSALINE_RETURN_IF_ERROR(write_cell(builder, columns_[column], cells[column], kinds_[column]));
    // The caller names the line: this marker is told by its key, never shown.
    if (!builder.has_fields())
      return std::unexpected(Error("", utils::ErrorKind::InvalidInput).with_key(NO_NUMBER_MARKER));
    give_row_time(builder, options_, index);
    builder.finish();
    return {};
  }

  std::unique_ptr<TextReader> reader_;
  SourceOptions options_;
  bool started_ = false;
  bool prepared_ = false;
  char separator_ = ',';
  CsvReader cutter_;
  std::vector<std::string> columns_;
  std::vector<bool> time_columns_;
  std::uint64_t header_line_ = 1;
  Destination destination_;
  std::vector<Observed> observed_;
  std::map<std::vector<bool>, std::uint64_t> shapes_;
  std::vector<ColumnKind> kinds_;
  MappedColumns mapped_;
  TimelessRows timeless_;
};

// ---------------------------------------------------------------------------------------------
// JSON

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
  void use_destination(Destination destination) override { destination_ = std::move(destination); }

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
      LineBuilder probe;
      TESSALINE_RETURN_IF_ERROR(probe.start(options_.measurement));
      while (reader_->buffer().substr(reader_->position).find_first_not_of(" \t\r\n") == std::string_view::npos) {
        if (reader_->at_end())
          return std::unexpected(Error::invalid_input("JSON 解析失败: 文本为空").with_key("json_empty"));
        TESSALINE_RETURN_IF_ERROR(reader_->more());
      }
    }
    reader_->compact();
    const std::size_t start = reader_->position;
    Piece piece;
    piece.first_line = next_number_;
    std::size_t at = start;
    while (piece.spans.size() < options_.piece_rows && at - start < PIECE_BYTES) {
      auto buffer = reader_->buffer();
      std::size_t position = at;
      TESSALINE_ASSIGN_OR_RETURN(auto element, splitter_.next(buffer, position, reader_->at_end()));
      if (element) {
        const auto begin = static_cast<std::size_t>(element->data() - buffer.data());
        if (element->size() > MAX_RECORD_BYTES) return std::unexpected(too_long("个元素", next_number_));
        piece.spans.emplace_back(begin - start, begin - start + element->size());
        splitter_single_ = splitter_.single();
        ++next_number_;
        at = position;
        continue;
      }
      // Brackets, commas and blanks taken; the end, or more text needed.
      at = position;
      if (reader_->at_end() || !piece.spans.empty()) break;
      if (buffer.size() - at > MAX_RECORD_BYTES) return std::unexpected(too_long("个元素", next_number_));
      TESSALINE_RETURN_IF_ERROR(reader_->more());
    }
    if (piece.spans.empty()) return std::nullopt;
    piece.rows = piece.spans.size();
    piece.text = reader_->take(at);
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
        survey->note_fault(number, parsed.error());
        continue;
      }
      shape.clear();
      bool timed = false;
      for (const auto& [key, value] : parsed->items()) {
        if (is_time_key(key)) {
          timed = true;
          if (auto time = element_time(value); !time) survey->note_fault(number, element_fault(number, time.error()));
          continue;
        }
        auto text = json_cell(value);
        if (!text) continue;
        auto found = survey->keys.find(key);
        if (found == survey->keys.end()) found = survey->keys.emplace(key, Observed{}).first;
        found->second.note(look_of(*text), number, *text);
        if (!text->empty()) shape.push_back(key);
      }
      if (!timed) survey->note_timeless(number);
      note_shape(survey->shapes, shape, number);
    }
    return survey;
  }

  Status merge(PieceSurvey& piece) override {
    auto& survey = static_cast<JsonSurvey&>(piece);
    TESSALINE_RETURN_IF_ERROR(timeless_.merge(survey, options_, "个元素"));
    for (auto& [key, seen] : survey.keys) {
      auto found = keys_.find(key);
      if (found == keys_.end()) {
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
      if (auto [number, cell] = first_misfit(seen, kind); number != 0)
        faults.push_back({number, element_fault(number, misfit_error(key, kind.field, cell))});
    }
    for (const auto& [shape, number] : shapes_) {
      bool field = std::any_of(shape.begin(), shape.end(), [&](const std::string& key) { return !kinds_[key].tag; });
      if (!field) faults.push_back({number, element_fault(number, no_field_error())});
    }
    return sorted(std::move(faults));
  }

  Converted convert(const Piece& piece) const override {
    Converted out;
    LineBuilder builder(&out.body);
    builder.limit_line_bytes(MAX_LINE_BYTES);
    for (std::size_t index = 0; index < piece.spans.size(); ++index) {
      const auto number = piece.first_line + index;
      auto parsed = parse_element(piece, index);
      Status written =
          parsed ? json_object_to_point(builder, *parsed, number - 1) : Status(std::unexpected(parsed.error()));
      if (!written) {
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

  Error element_fault(std::uint64_t number, const Error& inner) const {
    if (splitter_single_) return inner;
    return Error::wrap(fmt::format("第 {} 个对象转换失败", number), inner)
        .with_key("json_object_failed", {std::to_string(number)});
  }

  Result<std::int64_t> element_time(const json& value) const {
    if (value.is_null() || value.is_array() || value.is_object())
      return std::unexpected(time_unreadable_error(value.dump()));
    return import_time(json_value_text(value), options_);
  }

  Status json_object_to_point(LineBuilder& builder, const json& object, std::uint64_t index) const {
    TESSALINE_RETURN_IF_ERROR(builder.start(options_.measurement));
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
      if (kind == kinds_.end()) continue;
      if (kind->second.tag) {
        TESSALINE_RETURN_IF_ERROR(builder.add_tag(key, *text));
      } else {
        fields.emplace_back(&key, std::move(*text));
      }
    }
    for (const auto& [key, text] : fields) TESSALINE_RETURN_IF_ERROR(write_cell(builder, *key, text, kinds_.at(*key)));
    if (!builder.has_fields()) return std::unexpected(no_field_error());
    give_row_time(builder, options_, index);
    builder.finish();
    return {};
  }

  std::unique_ptr<TextReader> reader_;
  SourceOptions options_;
  JsonElementSplitter splitter_;
  bool splitter_single_ = false;
  std::uint64_t next_number_ = 1;
  bool started_ = false;
  Destination destination_;
  std::map<std::string, Observed, std::less<>> keys_;
  std::map<std::vector<std::string>, std::uint64_t> shapes_;
  std::map<std::string, ColumnKind, std::less<>> kinds_;
  TimelessRows timeless_;
};

// ---------------------------------------------------------------------------------------------
// Line protocol

//! The kinds a measurement's field was written with, each on its first line, with that value.
struct FieldUse {
  std::array<std::uint64_t, 5> first{};
  std::array<std::string, 5> sample;
  void note(FieldKind kind, std::uint64_t line, std::string_view value) {
    const auto index = static_cast<std::size_t>(kind);
    if (first[index] != 0 && first[index] <= line) return;
    first[index] = line;
    sample[index] = Observed::sample_text(value);
  }
};
using FieldUses = std::map<std::pair<std::string, std::string>, FieldUse>;

struct LineSurvey final : PieceSurvey {
  FieldUses fields;
  std::set<std::string> measurements;
};

class LineProtocolSource final : public ImportSource {
 public:
  LineProtocolSource(std::unique_ptr<TextReader> reader, SourceOptions options)
      : reader_(std::move(reader)), options_(std::move(options)) {}

  Status rewind() override {
    TESSALINE_RETURN_IF_ERROR(reader_->rewind());
    line_ = 1;
    return {};
  }

  Result<std::optional<Piece>> next_piece() override {
    const auto first_line = line_;
    auto piece = cut_piece(
        *reader_, options_.piece_rows,
        [&](std::string_view buffer, std::size_t from, bool at_end) -> Result<std::optional<std::size_t>> {
          const auto end = line_protocol_line_end(buffer, from, at_end);
          if (end == std::string_view::npos) return std::nullopt;
          const auto record = buffer.substr(from, end - from);
          line_ += 1 + static_cast<std::uint64_t>(std::count(record.begin(), record.end(), '\n'));
          return std::min(end + 1, buffer.size());
        },
        nullptr, [&] { return too_long("行", line_); });
    if (piece && *piece) (*piece)->first_line = first_line;
    return piece;
  }

  std::unique_ptr<PieceSurvey> survey(const Piece& piece) const override {
    auto survey = std::make_unique<LineSurvey>();
    CheckedLine checked;
    for_each_line(piece, [&](std::uint64_t line, std::string_view text) {
      if (auto fault = check(line, text, checked)) {
        survey->note_fault(line, std::move(*fault));
        return;
      }
      if (survey->measurements.size() < MAX_TRACKED_NAMES) survey->measurements.insert(checked.measurement);
      for (const auto& field : checked.fields) {
        auto key = std::make_pair(checked.measurement, field.key);
        auto found = survey->fields.find(key);
        if (found == survey->fields.end()) {
          if (survey->fields.size() >= MAX_TRACKED_NAMES) continue;
          found = survey->fields.emplace(std::move(key), FieldUse{}).first;
        }
        found->second.note(field.kind, line, field.value);
      }
    });
    return survey;
  }

  Status merge(PieceSurvey& piece) override {
    auto& survey = static_cast<LineSurvey&>(piece);
    for (auto& name : survey.measurements)
      if (measurements_.size() < MAX_TRACKED_NAMES) measurements_.insert(name);
    for (auto& [key, use] : survey.fields) {
      auto found = uses_.find(key);
      if (found == uses_.end()) {
        // Past the most followed, later fields go unchecked for their types; the server checks them.
        if (uses_.size() < MAX_TRACKED_NAMES) uses_.emplace(key, std::move(use));
        continue;
      }
      for (std::size_t kind = 0; kind < use.first.size(); ++kind)
        if (use.first[kind] != 0) found->second.note(static_cast<FieldKind>(kind), use.first[kind], use.sample[kind]);
    }
    return {};
  }

  std::set<std::string> measurements_seen() const override { return measurements_; }

  std::vector<RowFault> settle(const FieldKinds& field_kinds) override {
    std::vector<RowFault> faults;
    kinds_.clear();
    for (const auto& [key, use] : uses_) {
      // The server's type, else the one the file wrote first.
      std::optional<FieldKind> kind;
      if (auto measurement = field_kinds.find(key.first); measurement != field_kinds.end())
        if (auto field = measurement->second.find(key.second); field != measurement->second.end()) kind = field->second;
      if (!kind) {
        std::uint64_t earliest = 0;
        for (std::size_t index = 0; index < use.first.size(); ++index)
          if (use.first[index] != 0 && (earliest == 0 || use.first[index] < earliest))
            earliest = use.first[index], kind = static_cast<FieldKind>(index);
      }
      kinds_.emplace(key, *kind);
      for (std::size_t index = 0; index < use.first.size(); ++index)
        if (use.first[index] != 0 && static_cast<FieldKind>(index) != *kind)
          faults.push_back(
              {use.first[index], row_error(use.first[index], misfit_error(key.second, *kind, use.sample[index]))});
    }
    return sorted(std::move(faults));
  }

  Converted convert(const Piece& piece) const override {
    Converted out;
    CheckedLine checked;
    for_each_line(piece, [&](std::uint64_t line, std::string_view text) {
      if (auto fault = check(line, text, checked)) {
        out.faults.push_back({line, std::move(*fault)});
        return;
      }
      for (const auto& field : checked.fields) {
        auto found = kinds_.find(std::make_pair(checked.measurement, field.key));
        if (found != kinds_.end() && found->second != field.kind) {
          out.faults.push_back({line, row_error(line, misfit_error(field.key, found->second, field.value))});
          return;
        }
      }
      if (text.size() > MAX_LINE_BYTES) {
        out.faults.push_back({line, row_error(line, line_bytes_error(MAX_LINE_BYTES))});
        return;
      }
      if (!out.body.empty()) out.body.push_back('\n');
      out.body.append(text);
      ++out.lines;
    });
    return out;
  }

  std::uint64_t total_bytes() const override { return reader_->total(); }

 private:
  template <class Visit>
  static void for_each_line(const Piece& piece, Visit&& visit) {
    std::string_view text = piece.text;
    std::uint64_t line = piece.first_line;
    std::size_t at = 0;
    while (at < text.size()) {
      const auto end = line_protocol_line_end(text, at, true);
      const auto record = text.substr(at, end - at);
      if (auto point = point_line(record)) visit(line, *point);
      line += 1 + static_cast<std::uint64_t>(std::count(record.begin(), record.end(), '\n'));
      at = end + 1;
    }
  }

  std::optional<Error> check(std::uint64_t line, std::string_view text, CheckedLine& checked) const {
    auto valid = check_line(text, options_.unsigned_values, options_.unit, checked);
    if (!valid) return malformed_line_error(line, std::move(valid).error());
    return std::nullopt;
  }

  std::unique_ptr<TextReader> reader_;
  SourceOptions options_;
  std::uint64_t line_ = 1;
  std::set<std::string> measurements_;
  FieldUses uses_;
  std::map<std::pair<std::string, std::string>, FieldKind> kinds_;
};

// ---------------------------------------------------------------------------------------------
// Mapped rows handed over

class RowsSource final : public ImportSource {
 public:
  RowsSource(const std::vector<std::vector<json>>& rows, const std::vector<FieldMapping>& mappings,
             SourceOptions options)
      : rows_(rows), options_(std::move(options)) {
    mapped_.mappings = mappings;
    mapped_.prepare();
  }

  std::optional<std::string> measurement() const override { return options_.measurement; }
  void use_destination(Destination destination) override {
    mapped_.destination = std::move(destination);
    mapped_.prepare();
  }

  Status rewind() override {
    next_ = 0;
    return {};
  }

  Result<std::optional<Piece>> next_piece() override {
    if (next_ >= rows_.size()) return std::nullopt;
    Piece piece;
    piece.first_row = next_;
    piece.rows = std::min(options_.piece_rows, rows_.size() - next_);
    piece.first_line = next_ + 1;
    next_ += piece.rows;
    return piece;
  }

  std::unique_ptr<PieceSurvey> survey(const Piece& piece) const override {
    auto survey = std::make_unique<MappedSurvey>();
    survey->observed.resize(mapped_.mappings.size());
    std::string scratch;
    LineBuilder builder(&scratch);
    for_each_row(piece, [&](std::uint64_t number, std::span<const std::string_view> texts) {
      scratch.clear();
      if (auto written = mapped_.import_row_to_line(builder, texts, options_, &survey->observed, number, number - 1);
          !written)
        survey->note_fault(number, row_error(number, written.error()));
    });
    return survey;
  }

  Status merge(PieceSurvey& piece) override {
    auto& survey = static_cast<MappedSurvey&>(piece);
    observed_.resize(mapped_.mappings.size());
    for (std::size_t column = 0; column < observed_.size(); ++column) observed_[column].merge(survey.observed[column]);
    return {};
  }

  std::vector<RowFault> settle(const FieldKinds&) override {
    observed_.resize(mapped_.mappings.size());
    mapped_.settle(observed_);
    return {};
  }

  Converted convert(const Piece& piece) const override {
    Converted out;
    LineBuilder builder(&out.body);
    builder.limit_line_bytes(MAX_LINE_BYTES);
    for_each_row(piece, [&](std::uint64_t number, std::span<const std::string_view> texts) {
      if (auto written = mapped_.import_row_to_line(builder, texts, options_, nullptr, number, number - 1); !written) {
        builder.discard();
        out.faults.push_back({number, row_error(number, written.error())});
        return;
      }
      ++out.lines;
    });
    return out;
  }

 private:
  template <class Visit>
  void for_each_row(const Piece& piece, Visit&& visit) const {
    std::vector<std::string> texts;
    std::vector<std::string_view> views;
    for (std::size_t index = piece.first_row; index < piece.first_row + piece.rows; ++index) {
      texts.clear();
      views.clear();
      for (const auto& value : rows_[index]) texts.push_back(json_value_text(value));
      for (const auto& text : texts) views.push_back(text);
      visit(index + 1, std::span<const std::string_view>(views));
    }
  }

  const std::vector<std::vector<json>>& rows_;
  SourceOptions options_;
  MappedColumns mapped_;
  std::vector<Observed> observed_;
  std::size_t next_ = 0;
};

std::unique_ptr<ImportSource> make_source(InputFormat format, std::unique_ptr<TextReader> reader,
                                          SourceOptions options) {
  switch (format) {
    case InputFormat::Csv:
      return std::make_unique<CsvSource>(std::move(reader), std::move(options));
    case InputFormat::Json:
      return std::make_unique<JsonSource>(std::move(reader), std::move(options));
    case InputFormat::LineProtocol:
      break;
  }
  return std::make_unique<LineProtocolSource>(std::move(reader), std::move(options));
}

}  // namespace

std::optional<InputFormat> parse_input_format(std::string_view text) {
  if (text == "csv") return InputFormat::Csv;
  if (text == "json") return InputFormat::Json;
  if (text == "line_protocol") return InputFormat::LineProtocol;
  return std::nullopt;
}

std::unique_ptr<ImportSource> text_source(InputFormat format, std::string_view text, SourceOptions options) {
  return make_source(format, std::make_unique<MemoryReader>(text), std::move(options));
}

Result<std::unique_ptr<ImportSource>> file_source(InputFormat format, const std::filesystem::path& path,
                                                  SourceOptions options) {
  TESSALINE_ASSIGN_OR_RETURN(auto reader, FileReader::open(path));
  return make_source(format, std::move(reader), std::move(options));
}

std::unique_ptr<ImportSource> rows_source(const std::vector<std::vector<json>>& rows,
                                          const std::vector<FieldMapping>& mappings, SourceOptions options) {
  return std::make_unique<RowsSource>(rows, mappings, std::move(options));
}

struct CsvRecordStream::State {
  std::unique_ptr<TextReader> reader;
  std::optional<CsvReader> csv;
  std::optional<char> separator;
  bool any = false;
};

CsvRecordStream::CsvRecordStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
CsvRecordStream::~CsvRecordStream() = default;

std::unique_ptr<CsvRecordStream> CsvRecordStream::of_text(std::string_view text, std::optional<char> separator) {
  auto state = std::make_unique<State>();
  state->reader = std::make_unique<MemoryReader>(text);
  state->separator = separator;
  return std::unique_ptr<CsvRecordStream>(new CsvRecordStream(std::move(state)));
}

Result<std::unique_ptr<CsvRecordStream>> CsvRecordStream::of_file(const std::filesystem::path& path,
                                                                  std::optional<char> separator) {
  auto state = std::make_unique<State>();
  TESSALINE_ASSIGN_OR_RETURN(state->reader, FileReader::open(path));
  state->separator = separator;
  return std::unique_ptr<CsvRecordStream>(new CsvRecordStream(std::move(state)));
}

Result<bool> CsvRecordStream::next(CsvRecord& record) {
  auto& reader = *state_->reader;
  if (!state_->csv) {
    // The separator of the first line that is not blank.
    std::uint64_t line = 1;
    while (true) {
      auto buffer = reader.buffer();
      auto end = buffer.find('\n', reader.position);
      if (end == std::string_view::npos && !reader.at_end()) {
        if (buffer.size() - reader.position > MAX_RECORD_BYTES) return std::unexpected(too_long("行", line));
        TESSALINE_RETURN_IF_ERROR(reader.more());
        continue;
      }
      if (end == std::string_view::npos) end = buffer.size();
      auto raw = buffer.substr(reader.position, end - reader.position);
      if (!utils::trim_white_space(raw).empty()) {
        state_->csv.emplace(state_->separator.value_or(detect_separator(raw)), line);
        break;
      }
      if (end >= buffer.size()) return std::unexpected(csv_empty_error());
      reader.position = end + 1;
      ++line;
    }
  }
  auto& csv = *state_->csv;
  while (true) {
    std::size_t position = reader.position;
    TESSALINE_ASSIGN_OR_RETURN(bool read, csv.next(reader.buffer(), position, reader.at_end(), &record));
    if (read) {
      auto taken = reader.buffer().substr(reader.position, position - reader.position);
      if (taken.size() - (taken.ends_with('\n') ? 1 : 0) > MAX_RECORD_BYTES)
        return std::unexpected(too_long("行", csv.record_line()));
      reader.position = position;
      if (record.blank()) continue;
      state_->any = true;
      return true;
    }
    if (reader.at_end()) {
      if (!state_->any) return std::unexpected(csv_empty_error());
      return false;
    }
    if (reader.buffer().size() - reader.position > MAX_RECORD_BYTES) return std::unexpected(too_long("行", csv.line()));
    TESSALINE_RETURN_IF_ERROR(reader.more());
  }
}

std::uint64_t CsvRecordStream::line() const { return state_->csv ? state_->csv->record_line() : 0; }
char CsvRecordStream::separator() const {
  return state_->csv ? state_->csv->separator() : state_->separator.value_or(',');
}

Status CsvRecordStream::rewind() {
  TESSALINE_RETURN_IF_ERROR(state_->reader->rewind());
  state_->csv.reset();
  state_->any = false;
  return {};
}

Result<std::string> convert_text(InputFormat format, std::string_view text, const SourceOptions& options,
                                 const Destination& destination) {
  auto source = text_source(format, text, options);
  return convert_source(*source, destination);
}

Result<std::string> convert_source(ImportSource& input, const Destination& destination) {
  auto* source = &input;
  source->use_destination(destination);
  std::optional<RowFault> first;
  while (!first) {
    TESSALINE_ASSIGN_OR_RETURN(auto piece, source->next_piece());
    if (!piece) break;
    auto survey = source->survey(*piece);
    first = survey->fault;
    TESSALINE_RETURN_IF_ERROR(source->merge(*survey));
  }
  auto settled = source->settle(FieldKinds{});
  if (!settled.empty() && (!first || settled.front().line < first->line)) first = settled.front();
  if (first) return std::unexpected(std::move(first->error));
  TESSALINE_RETURN_IF_ERROR(source->rewind());
  std::string out;
  while (true) {
    TESSALINE_ASSIGN_OR_RETURN(auto piece, source->next_piece());
    if (!piece) break;
    auto converted = source->convert(*piece);
    if (!converted.faults.empty()) return std::unexpected(std::move(converted.faults.front().error));
    if (converted.body.empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out += converted.body;
  }
  return out;
}

Result<std::optional<RowTimes>> row_times_of(std::optional<std::uint64_t> step, const std::optional<std::string>& start,
                                             Precision unit) {
  if (!step && !start) return std::nullopt;
  if (step && *step == 0)
    return std::unexpected(Error::invalid_input("row_time_step 必须至少为 1").with_key("row_time_step_zero"));
  RowTimes times;
  const auto factor = parse_import_timestamp("1", unit);
  if (!factor || __builtin_mul_overflow(static_cast<std::int64_t>(std::min<std::uint64_t>(step.value_or(1), INT64_MAX)),
                                        *factor, &times.step))
    return std::unexpected(Error::invalid_input(fmt::format("row_time_step 过大: {}", *step))
                               .with_key("row_time_step_too_large", {std::to_string(*step)}));
  TESSALINE_ASSIGN_OR_RETURN(times.start, parse_import_timestamp(start.value_or(""), unit));
  return times;
}

Result<std::string> parse_csv_points(std::string_view data, std::string_view measurement, Precision unit) {
  if (without_bom(data).empty()) return std::unexpected(csv_empty_error());
  return convert_text(InputFormat::Csv, data, SourceOptions{.measurement = std::string(measurement), .unit = unit});
}

Result<std::string> parse_json_points(std::string_view data, std::string_view measurement, Precision unit) {
  return convert_text(InputFormat::Json, data, SourceOptions{.measurement = std::string(measurement), .unit = unit});
}

}  // namespace tessaline::services::data_write
