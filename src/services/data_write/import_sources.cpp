/*
 * Turns rows held in memory, or a CSV, JSON or line-protocol file, into items handed out one per
 * `next()` call: a line, a row error or the end mark. The file sources share one loop: parse from
 * the reader's buffer at its position, and while the parser lacks text and the file goes on, call
 * `more()` and try again. A row error leaves the source ready for the next row; a failed Result
 * reports trouble with the input itself. For files, `rewind()` opens the file and resets the
 * parsing, so it must run before the first `next()`; `file_source` sees to that.
 */
#include "services/data_write/import_sources.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "utils/unicode_text.hpp"

namespace tessaline::services::data_write {

using nlohmann::json;
using utils::Error;
using utils::Result;
using Item = LineSource::Item;

namespace {

// Size of one read, 1 MiB. `more()` also recognises the end of the file by a read that brings less
// than this.
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 20;

Item line_item(std::string text) { return Item{Item::Kind::Line, std::move(text)}; }
Item error_item(std::string text) { return Item{Item::Kind::RowError, std::move(text)}; }
Item end_item() { return Item{}; }

class RowsSource final : public LineSource {
 public:
  RowsSource(const std::vector<std::vector<json>>& rows, const std::vector<FieldMapping>& mappings,
             std::string measurement, Precision unit)
      : rows_(rows), mappings_(mappings), measurement_(std::move(measurement)), unit_(unit) {}
  Result<Item> next() override {
    if (index_ >= rows_.size()) return end_item();
    // The index moves on before the result is looked at, so a bad row is reported once and the
    // next call takes the row after it.
    auto line = import_row_to_line(rows_[index_++], mappings_, measurement_, unit_);
    if (!line) return error_item(line.error().render());
    return line_item(std::move(*line));
  }
  utils::Status rewind() override {
    index_ = 0;
    return {};
  }

 private:
  const std::vector<std::vector<json>>& rows_;
  const std::vector<FieldMapping>& mappings_;
  std::string measurement_;
  Precision unit_;
  std::size_t index_ = 0;
};

//! A file read in pieces: `buffer_` holds the unread rest from `position_`.
class FileReader {
 public:
  // Opens nothing yet: `file_` stays null until `open()`, and `more()` must not be called before
  // that.
  explicit FileReader(std::filesystem::path path) : path_(std::move(path)) {}
  ~FileReader() {
    if (file_) std::fclose(file_);
  }
  // Starts from the beginning of the file, also when it is open already, so the first opening and
  // a later rewind take the same path.
  utils::Status open() {
    if (file_) std::fclose(file_);
    // A failed open leaves null here, which keeps the destructor from closing the old handle a
    // second time.
    file_ = std::fopen(path_.c_str(), "rb");
    if (!file_) return std::unexpected(Error(fmt::format("读取文件失败: {}", std::strerror(errno))));
    std::error_code ignored;
    total_ = std::filesystem::file_size(path_, ignored);
    buffer_.clear();
    position_ = 0;
    consumed_ = 0;
    at_end_ = false;
    // A UTF-8 byte-order mark is not part of the first cell.
    TESSALINE_RETURN_IF_ERROR(more());
    // Skipping the mark by position, not erasing it, keeps its three bytes in `bytes_read()`, so
    // the count still matches places in the file.
    if (buffer_.starts_with("\xEF\xBB\xBF")) position_ = 3;
    return {};
  }
  //! Reads the next piece, keeping what is not consumed yet.
  utils::Status more() {
    if (at_end_) return {};
    if (position_ > 0) {
      // What is about to be erased is counted here, so `bytes_read()` does not change: with 700 of
      // 1000 held bytes taken, 0 + 700 becomes 700 + 0 and 300 bytes stay. Views of `buffer()`
      // from before this call are no longer valid.
      consumed_ += position_;
      buffer_.erase(0, position_);
      position_ = 0;
    }
    const auto kept = buffer_.size();
    // Makes room for a full read behind the kept text; the second resize cuts off what the read
    // did not fill, so no filler bytes reach a parser.
    buffer_.resize(kept + CHUNK_BYTES);
    auto got = std::fread(buffer_.data() + kept, 1, CHUNK_BYTES, file_);
    buffer_.resize(kept + got);
    // A short read means an error or the end. A file of exactly 1 MiB fills the first read, so its
    // end shows at the second, which gets 0 bytes.
    if (got < CHUNK_BYTES) {
      if (std::ferror(file_)) return std::unexpected(Error(fmt::format("读取文件失败: {}", std::strerror(errno))));
      at_end_ = true;
    }
    return {};
  }
  std::string_view buffer() const { return buffer_; }
  // A reference, because the parsers move the position past what they have taken; `more()` sets it
  // back to 0 when it drops that text.
  std::size_t& position() { return position_; }
  bool at_end() const { return at_end_; }
  std::uint64_t bytes_read() const { return consumed_ + position_; }
  std::uint64_t total() const { return total_; }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  std::size_t position_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t total_ = 0;
  bool at_end_ = false;
};

class FileSourceBase : public LineSource {
 public:
  explicit FileSourceBase(std::filesystem::path path) : reader_(std::move(path)) {}
  std::uint64_t bytes_read() const override { return reader_.bytes_read(); }
  std::uint64_t total_bytes() const override { return reader_.total(); }

 protected:
  FileReader reader_;
};

class CsvFileSource final : public FileSourceBase {
 public:
  CsvFileSource(std::filesystem::path path, std::string measurement, Precision unit, bool has_header,
                std::vector<FieldMapping> mappings)
      : FileSourceBase(std::move(path)),
        measurement_(std::move(measurement)),
        unit_(unit),
        has_header_(has_header),
        mappings_(std::move(mappings)),
        converter_(measurement_, unit) {}

  // A fresh `CsvReader` drops what the old one had parsed so far. The converter is kept, as the
  // next first record gives it its header again.
  utils::Status rewind() override {
    TESSALINE_RETURN_IF_ERROR(reader_.open());
    csv_ = CsvReader{};
    started_ = false;
    return {};
  }

  Result<Item> next() override {
    TESSALINE_ASSIGN_OR_RETURN(bool read, read_record());
    // The first record settles the columns. With a header row it is used up and a second record is
    // read; without one it names the columns by position and is then converted as data itself.
    if (!started_) {
      started_ = true;
      if (!read) return std::unexpected(Error("CSV 文件为空"));
      if (has_header_) {
        TESSALINE_RETURN_IF_ERROR(converter_.header(cells_));
        width_ = cells_.size();
        // Reuses `read`, so a file with a header and no rows comes to the plain end below, not to
        // the empty-file error.
        TESSALINE_ASSIGN_OR_RETURN(read, read_record());
      } else {
        std::vector<std::string> names;
        for (std::size_t index = 0; index < cells_.size(); ++index) names.push_back(fmt::format("field{}", index));
        TESSALINE_RETURN_IF_ERROR(converter_.header(names));
        width_ = names.size();
      }
    }
    if (!read) return end_item();
    const auto line_number = csv_.record_line();
    if (mappings_.empty()) {
      auto line = converter_.row(cells_, line_number);
      if (!line) return error_item(line.error().render());
      return line_item(std::move(*line));
    }
    // `width_` comes from the header, or from the first row when there is none. After a header of
    // three columns, a row of two cells is a row error and reading goes on.
    if (cells_.size() != width_) return error_item(fmt::format("第 {} 行列数不匹配", line_number));
    row_.clear();
    // The cells are moved out, so `cells_` holds nothing usable until the next `read_record()`.
    for (auto& cell : cells_) row_.emplace_back(std::move(cell));
    auto line = import_row_to_line(row_, mappings_, measurement_, unit_);
    // The mapped conversion is not told the line number, so it is put in front of the error here.
    if (!line) return error_item(fmt::format("第 {} 行: {}", line_number, line.error().render()));
    return line_item(std::move(*line));
  }

 private:
  // True with a record in `cells_`, false when the file has no more.
  Result<bool> read_record() {
    while (true) {
      auto read = csv_.next(reader_.buffer(), reader_.position(), reader_.at_end(), cells_);
      if (!read) return std::unexpected(std::move(read).error());
      // The end is tested after the parser has run, so once `more()` has found the end the parser
      // gets one more try with `at_end` set. This lets it take a last record that has no line
      // break.
      if (*read || reader_.at_end()) return *read;
      TESSALINE_RETURN_IF_ERROR(reader_.more());
    }
  }

  std::string measurement_;
  Precision unit_;
  bool has_header_;
  std::vector<FieldMapping> mappings_;
  // Built from `measurement_`, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  CsvPointConverter converter_;
  CsvReader csv_;
  std::vector<std::string> cells_;
  std::vector<json> row_;
  std::size_t width_ = 0;
  bool started_ = false;
};

class JsonFileSource final : public FileSourceBase {
 public:
  JsonFileSource(std::filesystem::path path, std::string measurement, Precision unit)
      : FileSourceBase(std::move(path)), measurement_(std::move(measurement)), unit_(unit) {}

  utils::Status rewind() override {
    TESSALINE_RETURN_IF_ERROR(reader_.open());
    splitter_ = JsonElementSplitter{};
    number_ = 0;
    return {};
  }

  Result<Item> next() override {
    while (true) {
      auto element = splitter_.next(reader_.buffer(), reader_.position(), reader_.at_end());
      if (!element) return std::unexpected(std::move(element).error());
      if (*element) {
        // Counted before parsing, so messages number the elements from 1 and include those that
        // fail.
        ++number_;
        json value;
        try {
          value = json::parse(**element);
        } catch (const json::exception& error) {
          // Broken JSON fails the whole read, while an element that parses but is not an object is
          // a row error and the next one can follow.
          return std::unexpected(Error(fmt::format("JSON 解析失败: 第 {} 个元素: {}", number_, error.what())));
        }
        if (!value.is_object()) return error_item(fmt::format("第 {} 个元素不是对象", number_));
        auto line = json_object_to_point(value, measurement_, unit_);
        if (!line) return error_item(fmt::format("第 {} 个对象转换失败: {}", number_, line.error().render()));
        return line_item(std::move(*line));
      }
      // No element came back. Before the end of the file that just means the text so far is
      // incomplete, so the source ends here only once the reader has.
      if (reader_.at_end()) {
        if (number_ == 0 &&
            reader_.buffer().substr(reader_.position()).find_first_not_of(" \t\r\n") == std::string_view::npos &&
            reader_.bytes_read() <= 3)
          return std::unexpected(Error("JSON 解析失败: 文件为空"));
        return end_item();
      }
      TESSALINE_RETURN_IF_ERROR(reader_.more());
    }
  }

 private:
  std::string measurement_;
  Precision unit_;
  JsonElementSplitter splitter_;
  std::size_t number_ = 0;
};

class LineProtocolFileSource final : public FileSourceBase {
 public:
  using FileSourceBase::FileSourceBase;

  utils::Status rewind() override { return reader_.open(); }

  Result<Item> next() override {
    while (true) {
      // Taken anew on each round, since `more()` moves the text and leaves older views dangling.
      auto rest = reader_.buffer().substr(reader_.position());
      auto end = rest.find('\n');
      if (end == std::string_view::npos && !reader_.at_end()) {
        TESSALINE_RETURN_IF_ERROR(reader_.more());
        continue;
      }
      // Reached with nothing left only at the end of the file; an empty rest before that has no
      // line break and was sent to read more above.
      if (rest.empty()) return end_item();
      auto line = end == std::string_view::npos ? rest : rest.substr(0, end);
      // The line break is taken too, if there is one. For "a\nb" the position moves by 2 for the
      // first line and by 1 for the last.
      reader_.position() += end == std::string_view::npos ? rest.size() : end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Blank lines and comments carry no point.
      auto trimmed = utils::trim_white_space(line);
      if (trimmed.empty() || trimmed.front() == '#') continue;
      // Copies the line with its outer blanks, as trimming served the test alone. The copy is
      // needed because the buffer changes with the next read.
      return line_item(std::string(line));
    }
  }
};

}  // namespace

// The match is exact, so "CSV" in capitals gives none.
std::optional<FileFormat> parse_file_format(std::string_view text) {
  if (text == "csv") return FileFormat::Csv;
  if (text == "json") return FileFormat::Json;
  if (text == "line_protocol") return FileFormat::LineProtocol;
  return std::nullopt;
}

std::unique_ptr<LineSource> rows_source(const std::vector<std::vector<json>>& rows,
                                        const std::vector<FieldMapping>& mappings, std::string measurement,
                                        Precision unit) {
  return std::make_unique<RowsSource>(rows, mappings, std::move(measurement), unit);
}

Result<std::unique_ptr<LineSource>> file_source(const std::filesystem::path& path, FileFormat format,
                                                std::string measurement, Precision unit, bool has_header,
                                                std::vector<FieldMapping> mappings) {
  std::unique_ptr<LineSource> source;
  switch (format) {
    case FileFormat::Csv:
      source = std::make_unique<CsvFileSource>(path, std::move(measurement), unit, has_header, std::move(mappings));
      break;
    case FileFormat::Json:
      source = std::make_unique<JsonFileSource>(path, std::move(measurement), unit);
      break;
    case FileFormat::LineProtocol:
      // The measurement, unit, header flag and mappings go unused here, since the lines are passed
      // on as written.
      source = std::make_unique<LineProtocolFileSource>(path);
      break;
  }
  // Opening the file here makes a missing or unreadable one fail this call, not the first
  // `next()`.
  TESSALINE_RETURN_IF_ERROR(source->rewind());
  return source;
}

}  // namespace tessaline::services::data_write
