/*
 * Feeds the import sources with text from memory or a file and cuts it into pieces of whole
 * records. Both readers expose a view of the unread text and a `position` in it; `more` adds
 * bytes, `compact` drops those already used and `take` hands a piece over. `cut_piece` drives
 * these calls, leaving the question of where a record ends to its caller's `find_end`. The file
 * reader's buffer moves under these calls, so offsets and views taken before one must be worked
 * out again after it. The remaining functions give the sources their shared errors, time rules and
 * fault order.
 */
#include "services/data_write/import_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "utils/unicode_text.hpp"

namespace tessaline::services::data_write {

using utils::Error;
using utils::Result;
using utils::Status;

namespace {

constexpr std::size_t READ_BYTES = std::size_t{1} << 20;

//! The system's own reason (errno) under "读取文件失败".
Error read_failed_error() { return Error::io("读取文件失败", std::strerror(errno)).with_key("read_file_failed"); }

class MemoryReader final : public TextReader {
 public:
  // The text is viewed, not copied, so it must outlive the reader. The mark is already cut off
  // here, which is why `rewind` can go back to 0. Being at the end from the start tells
  // `cut_piece` that no more bytes will come.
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

// Owns the descriptor and a buffer that holds only the unread part of the file plus the piece
// being cut. `view_` points into that buffer and has to be set again after each change to it.
class FileReader final : public TextReader {
 public:
  static Result<std::unique_ptr<FileReader>> open(const std::filesystem::path& path) {
    // Opened without waiting, so that a pipe with no writer cannot hold the call; only a regular
    // file is read, and never through a link put in the chosen file's place.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    // With O_NOFOLLOW the system reports a link in the last part of the path as ELOOP; it gets the
    // same error as a pipe or folder, not a read failure.
    if (fd < 0 && errno == ELOOP)
      return std::unexpected(Error::invalid_input(fmt::format("只能导入普通文件: {}", path.string()))
                                 .with_key("import_not_regular", {path.string()}));
    if (fd < 0) return std::unexpected(read_failed_error());
    struct stat status {};
    // The check is made on the open descriptor, so it concerns the very file that will be read,
    // even if the path is changed meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd);
      return std::unexpected(Error::invalid_input(fmt::format("只能导入普通文件: {}", path.string()))
                                 .with_key("import_not_regular", {path.string()}));
    }
    // Waiting was switched off only for the opening; reads go back to the usual blocking mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here the reader owns the descriptor, so a failing `rewind` below closes it through the
    // destructor.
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
    // Has to be cleared before `more`, which returns at once while the end is marked.
    at_end_ = false;
    TESSALINE_RETURN_IF_ERROR(more());
    // The first read has to come before this test. The mark is stepped over rather than erased, so
    // it still counts among the bytes read.
    if (buffer_.starts_with(BYTE_ORDER_MARK)) position = BYTE_ORDER_MARK.size();
    return {};
  }

  Status more() override {
    if (at_end_) return {};
    // Moves the unread bytes to the front, so `position` is 0 afterwards and offsets a caller took
    // earlier no longer fit.
    compact();
    const std::size_t pending = buffer_.size();
    // Half as much again as the row in hand, up to just past the longest row that may be taken.
    std::size_t want = std::max(READ_BYTES, pending / 2);
    // For example, with 6 MiB pending, `want` is 3 MiB; as the pending row nears the limit it
    // shrinks, though never below READ_BYTES. Reading one byte past the limit is what lets
    // `cut_piece` see that a row is too long.
    if (pending < MAX_RECORD_BYTES) want = std::min(want, std::max(READ_BYTES, MAX_RECORD_BYTES + 1 - pending));
    // A row past a few pieces' size may grow to the limit: room for that is taken once, so that
    // the buffer is never copied into a larger one while it is held twice.
    if (pending + want > buffer_.capacity() && pending + want > PIECE_BYTES)
      buffer_.reserve(std::max(pending + want, MAX_RECORD_BYTES + 2 * READ_BYTES));
    buffer_.resize(pending + want);
    std::size_t got = 0;
    // A read may give fewer bytes than asked, so it is repeated until the request is filled or a
    // read of 0 marks the end. A file that ends exactly at a filled request is marked only by the
    // next call.
    while (got < want) {
      auto read = ::read(fd_, buffer_.data() + pending + got, want - got);
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) {
        // The bytes that did arrive are kept and the view is renewed, so the buffer has no
        // unfilled tail.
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
    // The dropped bytes are added to `consumed_`, as `position` no longer accounts for them.
    consumed_ += position;
    buffer_.erase(0, position);
    position = 0;
    view_ = buffer_;
  }

  std::string take(std::size_t end) override {
    if (position == 0 && end > PIECE_BYTES) {
      // A long row: the buffer itself becomes the piece, the little read past it is kept.
      std::string rest = buffer_.substr(end);
      // Moving avoids a second copy of a long row. `rest` has to be copied out first, since the
      // buffer is given away here; `position` stays 0, the start of what was left.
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

}  // namespace

Error too_long(std::string_view what, std::uint64_t number) {
  // The shift by 20 turns bytes into MiB. `what` is both part of the message and the choice of
  // key: only "行" gives the line key, any other noun the element key.
  return Error::invalid_input(fmt::format("第 {} {}超过 {} MiB，无法导入", number, what, MAX_RECORD_BYTES >> 20))
      .with_key(what == "行" ? "import_line_too_long" : "import_element_too_long",
                {std::to_string(number), std::to_string(MAX_RECORD_BYTES >> 20)});
}

Error no_number_error(std::uint64_t line) {
  return Error::invalid_input(fmt::format("第 {} 行没有有效的数值字段", line))
      .with_key("row_no_number", {std::to_string(line)});
}

Error no_value_error() { return Error::invalid_input("至少需要一个字段值").with_key("import_no_value"); }

Error csv_empty_error() { return Error::invalid_input("CSV 文件为空").with_key("csv_empty"); }

Error cell_error(std::string_view text, std::string key, std::string_view cell) {
  return Error::invalid_input(fmt::format("{}: {}", text, cell)).with_key(std::move(key), {std::string(cell)});
}

Error no_field_error() { return Error::invalid_input("没有有效的数值字段").with_key("import_no_field"); }

std::unique_ptr<TextReader> memory_reader(std::string_view text) { return std::make_unique<MemoryReader>(text); }

Result<std::unique_ptr<TextReader>> file_reader(const std::filesystem::path& path) {
  TESSALINE_ASSIGN_OR_RETURN(auto reader, FileReader::open(path));
  return std::unique_ptr<TextReader>(std::move(reader));
}

Result<std::optional<Piece>> cut_piece(TextReader& reader, std::size_t rows, const FindEnd& find_end,
                                       const std::function<void(std::string_view)>& on_record,
                                       const std::function<Error()>& too_long_error) {
  // Puts the piece at position 0, which the file reader's `take` needs to hand over a long row
  // without copying it.
  reader.compact();
  Piece piece;
  const std::size_t start = reader.position;
  std::size_t at = start;
  // The size limit is tested between records, so the last one may carry a piece past PIECE_BYTES;
  // a record is never split.
  while (piece.rows < rows && at - start < PIECE_BYTES) {
    auto buffer = reader.buffer();
    if (at >= buffer.size() && reader.at_end()) break;
    TESSALINE_ASSIGN_OR_RETURN(auto end, find_end(buffer, at, reader.at_end()));
    if (!end) {
      // Records already found go out as they are; the unfinished one stays in the buffer and
      // starts the next piece.
      if (piece.rows > 0) break;
      if (buffer.size() - at > MAX_RECORD_BYTES) return std::unexpected(too_long_error());
      const auto offset = at - reader.position;
      // `more` may shift the buffer, so the place is kept relative to `position`. At the end of
      // the input it adds nothing, so `find_end` must by then return an end or an error, or this
      // loop would not finish.
      TESSALINE_RETURN_IF_ERROR(reader.more());
      at = reader.position + offset;
      continue;
    }
    auto record = reader.buffer().substr(at, *end - at);
    // The closing newline is not counted: a record of exactly MAX_RECORD_BYTES plus "\n" still
    // passes.
    if (record.size() - (record.ends_with('\n') ? 1 : 0) > MAX_RECORD_BYTES) return std::unexpected(too_long_error());
    // The view is good only during the call, because a later `more` or `take` may change the
    // buffer behind it.
    if (on_record) on_record(record);
    at = *end;
    ++piece.rows;
  }
  // No record means the end of the input. Otherwise only text, row count and bytes read are filled
  // in; the line number and spans are left to the caller.
  if (piece.rows == 0) return std::nullopt;
  piece.text = reader.take(at);
  piece.input_bytes = reader.bytes_read();
  return piece;
}

Result<FirstCsvLine> skip_blank_csv_lines(TextReader& reader, std::optional<char> separator) {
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
    // The caller's separator wins; the line is still looked for, as an input of blank lines alone
    // must fail as empty.
    if (!utils::trim_white_space(raw).empty()) return FirstCsvLine{separator.value_or(detect_separator(raw)), line};
    if (end >= buffer.size()) return std::unexpected(csv_empty_error());
    reader.position = end + 1;
    ++line;
  }
}

std::vector<RowFault> sorted_by_line(std::vector<RowFault> faults) {
  // The sort is stable, so faults on the same line keep the order in which they were found.
  std::stable_sort(faults.begin(), faults.end(), [](const RowFault& a, const RowFault& b) { return a.line < b.line; });
  return faults;
}

//! A time cell: a whole number in the caller's unit, or by its size when the caller named none.
Result<std::int64_t> import_time(std::string_view text, const SourceOptions& options) {
  auto unit = options.unit;
  if (!options.unit_given) {
    // Sign and leading zeros do not count towards the size: "-1700000000000" has 13 digits and is
    // read as milliseconds, "0001700000000" has 10 and is read as seconds. Only the count uses the
    // shortened text; the parser gets the cell unchanged.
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
  // `index` counts over the whole input, not within a piece, or times would repeat from piece to
  // piece. With start 1000 and step 10, index 3 gets 1030.
  builder.set_timestamp(options.row_times->start + static_cast<std::int64_t>(index) * options.row_times->step);
}

//! Rows without a time, as the surveys found them in order: the second one fails a write that
//! refuses them. `noun` names a row ("行", "个元素").
Status TimelessRows::merge(const PieceSurvey& survey, const SourceOptions& options, std::string_view noun) {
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

}  // namespace tessaline::services::data_write
