#include "services/data_export/export_writers.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "database/model/json_writer.hpp"

namespace tessaline::services::data_export {

namespace fs = std::filesystem;
using database::CellKind;
using database::CellRef;
using database::RowRef;
using database::Series;

namespace {

constexpr std::size_t BUFFER_BYTES = 256 * 1024;

std::string system_text(int code) { return std::error_code(code, std::generic_category()).message(); }

utils::Error cancelled() { return utils::Error(std::string(CANCELLED_TEXT)); }

template <typename Fill>
utils::Result<std::uint64_t> write_file(const fs::path& target, Fill fill) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  TESSALINE_RETURN_IF_ERROR(fill(*file));
  return file->commit();
}

//! A number's JSON text; empty for a value the JSON writer would write as null (NaN, infinity).
void append_number(std::string& out, const CellRef& cell) {
  const auto mark = out.size();
  database::append_json_cell(out, cell);
  if (std::string_view(out).substr(mark) == "null") out.resize(mark);
}

}  // namespace

ExportFile::ExportFile(fs::path target, fs::path part, int fd)
    : target_(std::move(target)), part_(std::move(part)), fd_(fd) {
  buffer_.reserve(BUFFER_BYTES);
}

ExportFile::ExportFile(ExportFile&& other) noexcept
    : target_(std::move(other.target_)),
      part_(std::move(other.part_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {}

ExportFile::~ExportFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(part_.c_str());
}

utils::Result<ExportFile> ExportFile::create(const fs::path& target, std::string_view failure) {
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
    return std::unexpected(utils::Error::io(std::string(failure), fmt::format("{} 不是普通文件", target.string())));
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX.part")).string();
  int fd = ::mkstemps(pattern.data(), 5);
  if (fd < 0) return std::unexpected(utils::Error::io(std::string(failure), system_text(errno)));
  // mkstemp makes the file private; an export gets the mode a newly created file would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return ExportFile(target, fs::path(pattern), fd);
}

bool ExportFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  return buffer_.size() < BUFFER_BYTES || flush();
}

bool ExportFile::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    auto wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error_ = system_text(errno);
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  buffer_.clear();
  return true;
}

utils::Result<std::uint64_t> ExportFile::commit() {
  if (!flush()) return std::unexpected(utils::Error::io("刷新缓冲区失败", error_));
  if (::fsync(fd_) != 0) return std::unexpected(utils::Error::io("刷新缓冲区失败", system_text(errno)));
  struct stat done {};
  if (::fstat(fd_, &done) != 0) return std::unexpected(utils::Error::io("获取文件信息失败", system_text(errno)));
  if (::rename(part_.c_str(), target_.c_str()) != 0)
    return std::unexpected(utils::Error::io("写入文件失败", system_text(errno)));
  ::close(fd_);
  fd_ = -1;
  return static_cast<std::uint64_t>(done.st_size);
}

std::shared_ptr<std::atomic<bool>> ExportJobs::start(const std::string& id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (id.empty()) return flag;
  std::lock_guard lock(mutex_);
  if (auto early = std::ranges::find(early_cancels_, id); early != early_cancels_.end()) {
    early_cancels_.erase(early);
    flag->store(true);
  }
  running_[id] = flag;
  return flag;
}

void ExportJobs::finish(const std::string& id, const std::shared_ptr<std::atomic<bool>>& flag) {
  if (id.empty()) return;
  std::lock_guard lock(mutex_);
  if (auto found = running_.find(id); found != running_.end() && found->second == flag) running_.erase(found);
}

bool ExportJobs::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = running_.find(id);
  if (found == running_.end()) {
    // Stop pressed before the export got this far (its query and checks come first).
    if (!id.empty() && std::ranges::find(early_cancels_, id) == early_cancels_.end()) {
      if (early_cancels_.size() == KEPT_CANCELS) early_cancels_.pop_front();
      early_cancels_.push_back(id);
    }
    return false;
  }
  found->second->store(true);
  return true;
}

ExportJobs& running_exports() {
  static ExportJobs jobs;
  return jobs;
}

RunningExport::RunningExport(std::string id, std::function<void(std::string_view, std::uint64_t)> progress)
    : id_(std::move(id)), flag_(running_exports().start(id_)) {
  control_.cancelled = flag_.get();
  control_.progress = std::move(progress);
}

RunningExport::~RunningExport() { running_exports().finish(id_, flag_); }

const Series* first_series(const database::QueryResult& result) {
  if (result.results.empty() || !result.results.front().series || result.results.front().series->empty())
    return nullptr;
  return &result.results.front().series->front();
}

void append_cell_text(std::string& out, const CellRef& cell) {
  switch (cell.kind()) {
    case CellKind::Null:
      return;
    case CellKind::Boolean:
      out.append(cell.boolean() ? "true" : "false");
      return;
    case CellKind::Text:
    case CellKind::Json:
      out.append(cell.text());
      return;
    default:
      append_number(out, cell);
  }
}

void append_csv_field(std::string& out, std::string_view text, std::string_view delimiter, bool force) {
  bool quote = force || text.find_first_of(",\"\r\n") != std::string_view::npos ||
               (!delimiter.empty() && text.find(delimiter) != std::string_view::npos);
  if (!quote) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

namespace {

void append_csv_cell(std::string& out, const CellRef& cell, const CsvStyle& style) {
  switch (cell.kind()) {
    case CellKind::Null:
      return;
    case CellKind::Boolean:
      out.append(cell.boolean() ? "true" : "false");
      return;
    case CellKind::Text:
      append_csv_field(out, cell.text(), style.delimiter, style.quote_all_text);
      return;
    case CellKind::Json:
      append_csv_field(out, cell.text(), style.delimiter);
      return;
    default:
      append_number(out, cell);
  }
}

void append_sql_literal(std::string& out, std::string_view text) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

void append_sql_value(std::string& out, const CellRef& cell) {
  switch (cell.kind()) {
    case CellKind::Null:
      out.append("NULL");
      return;
    case CellKind::Boolean:
      out.append(cell.boolean() ? "TRUE" : "FALSE");
      return;
    case CellKind::Text:
    case CellKind::Json:
      append_sql_literal(out, cell.text());
      return;
    default: {
      const auto mark = out.size();
      append_number(out, cell);
      if (out.size() == mark) out.append("NULL");
    }
  }
}

}  // namespace

std::uint64_t saturating_count(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::uint64_t saturating_product(std::uint64_t rows, std::uint64_t bytes_per_row) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(rows, bytes_per_row, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

std::string formatted_size(std::uint64_t bytes) {
  static constexpr std::string_view UNITS[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.2f} {}", value, UNITS[unit]);
}

std::string sql_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

namespace {

//! The common part of the piece-fed writers: the part file, the row count and its reports.
class FileSeriesWriter : public SeriesWriter {
 protected:
  FileSeriesWriter(ExportFile file, const ExportControl& control) : file_(std::move(file)), control_(control) {}

  //! Counts a row; every PROGRESS_ROWS rows reports them, or stops when told to.
  utils::Status counted() {
    if (++rows_written_ % PROGRESS_ROWS != 0) return {};
    if (control_.stopped()) return std::unexpected(cancelled());
    control_.report("writing", rows_written_);
    return {};
  }
  utils::Result<std::uint64_t> committed() {
    if (control_.stopped()) return std::unexpected(cancelled());
    control_.report("writing", rows_written_);
    return file_.commit();
  }

  ExportFile file_;
  ExportControl control_;
  bool begun_ = false;
};

class CsvWriter final : public FileSeriesWriter {
 public:
  CsvWriter(ExportFile file, const CsvStyle& style, const ExportControl& control)
      : FileSeriesWriter(std::move(file), control), style_(style) {}

  utils::Status rows(const Series& piece) override {
    TESSALINE_RETURN_IF_ERROR(begin(&piece));
    for (RowRef row : piece.values) {
      line_.clear();
      const std::size_t cells = style_.fit_to_columns ? width_ : row.size();
      for (std::size_t i = 0; i < cells; ++i) {
        if (i > 0) line_.append(style_.delimiter);
        if (i < row.size()) append_csv_cell(line_, row[i], style_);
      }
      line_.push_back('\n');
      if (!file_.write(line_)) return std::unexpected(utils::Error::io("写入数据行失败", file_.error()));
      TESSALINE_RETURN_IF_ERROR(counted());
    }
    return {};
  }

  utils::Result<std::uint64_t> finish(const Series* last) override {
    TESSALINE_RETURN_IF_ERROR(begin(last));
    return committed();
  }

 private:
  utils::Status begin(const Series* series) {
    if (std::exchange(begun_, true)) return {};
    width_ = series ? series->columns.size() : 0;
    if (!style_.include_headers || (width_ == 0 && style_.fit_to_columns)) return {};
    line_.clear();
    for (std::size_t i = 0; i < width_; ++i) {
      if (i > 0) line_.append(style_.delimiter);
      append_csv_field(line_, series->columns[i], style_.delimiter);
    }
    line_.push_back('\n');
    if (!file_.write(line_)) return std::unexpected(utils::Error::io("写入表头失败", file_.error()));
    return {};
  }

  CsvStyle style_;
  std::size_t width_ = 0;
  std::string line_;
};

class JsonRowsWriter final : public FileSeriesWriter {
 public:
  JsonRowsWriter(ExportFile file, const ExportControl& control)
      : FileSeriesWriter(std::move(file), control), writer_(text_, 2) {
    writer_.begin_array();
  }

  utils::Status rows(const Series& piece) override {
    // One JSON text whatever the pieces: each row goes on as an element of the one array begun,
    // and a cancel is heard within a piece as the other writers hear it.
    for (RowRef row : piece.values) {
      writer_.begin_array();
      for (auto cell : row) writer_.cell(cell);
      writer_.end_array();
      if (!file_.write(text_)) return std::unexpected(utils::Error::io("写入文件失败", file_.error()));
      text_.clear();
      TESSALINE_RETURN_IF_ERROR(counted());
    }
    return {};
  }

  utils::Result<std::uint64_t> finish(const Series*) override {
    writer_.end_array();
    if (!file_.write(text_)) return std::unexpected(utils::Error::io("写入文件失败", file_.error()));
    return committed();
  }

 private:
  std::string text_;
  database::JsonWriter writer_;
};

class SqlWriter final : public FileSeriesWriter {
 public:
  SqlWriter(ExportFile file, const ExportControl& control) : FileSeriesWriter(std::move(file), control) {}

  utils::Status rows(const Series& piece) override {
    if (!std::exchange(begun_, true)) {
      width_ = piece.columns.size();
      prefix_ = "INSERT INTO " + sql_identifier(piece.name.empty() ? "measurement" : piece.name) + " (";
      for (std::size_t i = 0; i < width_; ++i) {
        if (i > 0) prefix_.append(", ");
        prefix_.append(sql_identifier(piece.columns[i]));
      }
      prefix_.append(") VALUES (");
    }
    for (RowRef row : piece.values) {
      line_ = prefix_;
      for (std::size_t i = 0; i < width_; ++i) {
        if (i > 0) line_.append(", ");
        if (i < row.size())
          append_sql_value(line_, row[i]);
        else
          line_.append("NULL");
      }
      line_.append(");\n");
      if (!file_.write(line_)) return std::unexpected(utils::Error::io("写入 SQL 语句失败", file_.error()));
      TESSALINE_RETURN_IF_ERROR(counted());
    }
    return {};
  }

  utils::Result<std::uint64_t> finish(const Series*) override { return committed(); }

 private:
  std::size_t width_ = 0;
  std::string prefix_, line_;
};

}  // namespace

struct ResultJsonWriter::Impl {
  Impl(ExportFile opened, const ExportControl& control) : file(std::move(opened)), control(control) {}

  ExportFile file;
  ExportControl control;
  std::string text;
  database::JsonWriter writer{text, 2};
  bool begun = false;
  std::optional<std::map<std::string, std::string>> tags;
  std::uint64_t rows = 0;

  //! Everything up to the first series' rows.
  void begin(const Series& series) {
    begun = true;
    tags = series.tags;
    writer.begin_object();
    writer.key("results");
    writer.begin_array();
    writer.begin_object();
    writer.key("series");
    writer.begin_array();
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
  utils::Status written() {
    if (!file.write(text)) return std::unexpected(utils::Error::io("写入文件失败", file.error()));
    text.clear();
    return {};
  }
};

ResultJsonWriter::ResultJsonWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ResultJsonWriter::~ResultJsonWriter() = default;

utils::Result<std::unique_ptr<ResultJsonWriter>> ResultJsonWriter::open(const fs::path& target,
                                                                        const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  return std::unique_ptr<ResultJsonWriter>(new ResultJsonWriter(std::make_unique<Impl>(std::move(*file), control)));
}

std::uint64_t ResultJsonWriter::rows_written() const { return impl_->rows; }

utils::Status ResultJsonWriter::rows(const Series& piece) {
  auto& impl = *impl_;
  if (!impl.begun) impl.begin(piece);
  for (RowRef row : piece.values) {
    impl.writer.begin_array();
    for (auto cell : row) impl.writer.cell(cell);
    impl.writer.end_array();
    TESSALINE_RETURN_IF_ERROR(impl.written());
    if (++impl.rows % PROGRESS_ROWS != 0) continue;
    if (impl.control.stopped()) return std::unexpected(cancelled());
    impl.control.report("writing", impl.rows);
  }
  return {};
}

utils::Result<std::uint64_t> ResultJsonWriter::finish(const database::QueryResult& result) {
  auto& impl = *impl_;
  auto& writer = impl.writer;
  const auto* first = first_series(result);
  if (!impl.begun && first) impl.begin(*first);
  if (impl.begun) {
    writer.end_array();
    writer.key("tags");
    if (impl.tags) {
      writer.begin_object();
      for (const auto& [key, value] : *impl.tags) {
        writer.key(key);
        writer.string(value);
      }
      writer.end_object();
    } else {
      writer.null();
    }
    writer.end_object();
    writer.end_array();
  } else {
    writer.begin_object();
    writer.key("results");
    writer.begin_array();
    if (!result.results.empty()) {
      writer.begin_object();
      writer.key("series");
      if (result.results.front().series) {
        writer.begin_array();
        writer.end_array();
      } else {
        writer.null();
      }
    }
  }
  if (!result.results.empty()) {
    const auto& error = result.results.front().error;
    writer.key("error");
    error ? writer.string(*error) : writer.null();
    writer.end_object();
  }
  writer.end_array();
  writer.key("executionTime");
  result.execution_time ? writer.unsigned_integer(*result.execution_time) : writer.null();
  writer.key("rowCount");
  writer.unsigned_integer(impl.rows);
  writer.key("error");
  result.error ? writer.string(*result.error) : writer.null();
  if (result.columns) {
    writer.key("columns");
    writer.begin_array();
    for (const auto& column : *result.columns) writer.string(column);
    writer.end_array();
  }
  writer.end_object();
  TESSALINE_RETURN_IF_ERROR(impl.written());
  if (impl.control.stopped()) return std::unexpected(cancelled());
  impl.control.report("writing", impl.rows);
  return impl.file.commit();
}

namespace {

//! Feeds one whole series to a writer just opened.
utils::Result<std::uint64_t> write_whole(utils::Result<std::unique_ptr<SeriesWriter>> opened, const Series* series) {
  if (!opened) return std::unexpected(std::move(opened).error());
  auto& writer = **opened;
  if (series && !series->values.empty()) {
    TESSALINE_RETURN_IF_ERROR(writer.rows(*series));
  }
  return writer.finish(series);
}

}  // namespace

utils::Result<std::unique_ptr<SeriesWriter>> open_csv(const fs::path& target, const CsvStyle& style,
                                                      const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  return std::make_unique<CsvWriter>(std::move(*file), style, control);
}

utils::Result<std::unique_ptr<SeriesWriter>> open_json_rows(const fs::path& target, const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  return std::make_unique<JsonRowsWriter>(std::move(*file), control);
}

utils::Result<std::unique_ptr<SeriesWriter>> open_sql(const fs::path& target, const ExportControl& control) {
  auto file = ExportFile::create(target);
  if (!file) return std::unexpected(std::move(file).error());
  return std::make_unique<SqlWriter>(std::move(*file), control);
}

utils::Result<std::uint64_t> write_csv(const Series* series, const CsvStyle& style, const fs::path& target,
                                       const ExportControl& control) {
  return write_whole(open_csv(target, style, control), series);
}

utils::Result<std::uint64_t> write_json_rows(const Series* series, const fs::path& target) {
  return write_whole(open_json_rows(target, {}), series);
}

utils::Result<std::uint64_t> write_text(std::string_view text, const fs::path& target) {
  return write_file(target, [&](ExportFile& file) -> utils::Status {
    if (!file.write(text) || !file.flush()) return std::unexpected(utils::Error::io("写入文件失败", file.error()));
    return {};
  });
}

utils::Result<std::uint64_t> write_sql(const Series* series, const fs::path& target, const ExportControl& control) {
  return write_whole(open_sql(target, control), series);
}

}  // namespace tessaline::services::data_export
