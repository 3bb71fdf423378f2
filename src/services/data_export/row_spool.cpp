// The rows of an export that must be written after the answer has ended, kept in a private file.
#include "services/data_export/export_writers.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "services/data_export/export_failures.hpp"

namespace tessaline::services::data_export {

namespace fs = std::filesystem;
using database::CellKind;
using database::CellRef;
using database::RowRef;
using database::Rows;
using namespace detail;

// The spool: per piece its series number, its row count, then per row its cell count and per
// cell its kind and value (eight bytes, or a length and the text's bytes).

namespace {

// Copies the value's bytes in the machine's own order, which is enough because the same process
// reads them back. T must be trivially copyable.
template <class T>
void put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

//! Reads the spool back a buffer at a time.
class SpoolReader {
 public:
  // Borrows the descriptor and reads from its current offset, so the caller rewinds it first and
  // closes it later.
  explicit SpoolReader(int fd) : fd_(fd) {}

  //! False at the end; fails on a read error or a spool cut short.
  utils::Result<bool> more() {
    // Running out of bytes is the normal end only between two pieces. Inside a piece, `get` and
    // `bytes` go through `need`, which makes the same shortage an error.
    TESSALINE_RETURN_IF_ERROR(fill(1));
    return at_ < data_.size();
  }
  template <class T>
  utils::Result<T> get() {
    TESSALINE_RETURN_IF_ERROR(need(sizeof(T)));
    T value;
    // Copied rather than cast, since values stand at odd offsets: after two 8-byte numbers, a
    // 4-byte cell count and a kind byte, the first value starts at byte 21.
    std::memcpy(&value, data_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  // The view points into `data_` and holds only until the next read, which may erase or move those
  // bytes.
  utils::Result<std::string_view> bytes(std::size_t count) {
    TESSALINE_RETURN_IF_ERROR(need(count));
    std::string_view text(data_.data() + at_, count);
    at_ += count;
    return text;
  }

 private:
  utils::Status need(std::size_t count) {
    TESSALINE_RETURN_IF_ERROR(fill(count));
    if (data_.size() - at_ < count)
      return std::unexpected(fail("读取临时文件失败", "export_spool_read_failed", file_incomplete()));
    return {};
  }
  // Makes `count` unread bytes available, or as many as the file still has; a shortage is not an
  // error here. With 6 bytes unread and 8 wanted, the 6 move to the front and one more chunk is
  // read behind them. A text longer than a chunk takes several rounds.
  utils::Status fill(std::size_t count) {
    if (data_.size() - at_ >= count) return {};
    // Dropping what was consumed keeps memory near one chunk or the largest text, not the whole
    // spool.
    data_.erase(0, at_);
    at_ = 0;
    char chunk[1 << 16];
    while (data_.size() < count) {
      auto got = ::read(fd_, chunk, sizeof chunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(fail("读取临时文件失败", "export_spool_read_failed", system_text(errno)));
      }
      if (got == 0) break;
      data_.append(chunk, static_cast<std::size_t>(got));
    }
    return {};
  }
  int fd_;
  std::string data_;
  std::size_t at_ = 0;
};

}  // namespace

utils::Result<RowSpool> RowSpool::create(const fs::path& folder) {
  // A target named without a folder gives an empty path, which means the current folder. `mkstemp`
  // fills in the X's in place, so the string must be writable.
  std::string pattern = ((folder.empty() ? fs::path(".") : folder) / ".export-rows.XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return std::unexpected(fail("创建临时文件失败", "export_spool_create_failed", system_text(errno)));
  // Unnamed from the start: nothing is left behind, however the export ends.
  ::unlink(pattern.c_str());
  return RowSpool(fd);
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
RowSpool::RowSpool(RowSpool&& other) noexcept : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

// The file has no name, so closing its last descriptor also frees its disk space.
RowSpool::~RowSpool() {
  if (fd_ >= 0) ::close(fd_);
}

// A true answer from `write_all` means failure. Callers then read errno, so nothing that could
// change it may come in between.
bool RowSpool::flush() {
  if (write_all(fd_, buffer_)) return false;
  buffer_.clear();
  return true;
}

utils::Status RowSpool::add(const Rows& rows, std::size_t series, std::size_t begin, std::size_t end) {
  // Clamps the range instead of failing: of 10 rows, begin 4 with the default end gives 6 rows,
  // and begin 12 gives none. An empty piece is still recorded, so `replay` visits a series without
  // rows too.
  end = std::min(end, rows.size());
  begin = std::min(begin, end);
  put<std::uint64_t>(buffer_, series);
  put<std::uint64_t>(buffer_, end - begin);
  for (std::size_t index = begin; index < end; ++index) {
    RowRef row = rows[index];
    // Stored per row because rows may differ in length.
    put<std::uint32_t>(buffer_, static_cast<std::uint32_t>(row.size()));
    for (auto cell : row) {
      buffer_.push_back(static_cast<char>(cell.kind()));
      switch (cell.kind()) {
        case CellKind::Null:
          break;
        case CellKind::Boolean:
          buffer_.push_back(cell.boolean() ? 1 : 0);
          break;
        case CellKind::Integer:
        case CellKind::Unsigned:
          put<std::uint64_t>(buffer_, cell.unsigned_integer());
          break;
        case CellKind::Float:
          // The raw bits, so NaN, infinity and every digit survive the round trip.
          put<double>(buffer_, cell.number());
          break;
        case CellKind::Text:
        case CellKind::Json:
          // Text and JSON are stored alike; the kind byte alone tells `replay` which one to add.
          put<std::uint32_t>(buffer_, static_cast<std::uint32_t>(cell.text().size()));
          buffer_.append(cell.text());
          break;
      }
    }
    // Looked at after each whole row, so the buffer outgrows BUFFER_BYTES by less than one row.
    // What remains waits for `replay` to flush it.
    if (buffer_.size() >= BUFFER_BYTES && !flush())
      return std::unexpected(fail("写入临时文件失败", "export_spool_write_failed", system_text(errno)));
  }
  return {};
}

// Writes out the buffered tail, then rewinds, since adding left the offset at the end. Reading and
// writing share that offset, so `visit` must not add to this spool.
utils::Status RowSpool::replay(const std::function<utils::Status(const Rows&, std::size_t)>& visit) {
  if (!flush()) return std::unexpected(fail("写入临时文件失败", "export_spool_write_failed", system_text(errno)));
  if (::lseek(fd_, 0, SEEK_SET) < 0)
    return std::unexpected(fail("读取临时文件失败", "export_spool_read_failed", system_text(errno)));
  SpoolReader reader(fd_);
  Rows rows;
  for (;;) {
    TESSALINE_ASSIGN_OR_RETURN(bool more, reader.more());
    if (!more) return {};
    TESSALINE_ASSIGN_OR_RETURN(auto series, reader.get<std::uint64_t>());
    TESSALINE_ASSIGN_OR_RETURN(auto count, reader.get<std::uint64_t>());
    // Starts afresh for each piece, so `visit` may use the rows only during its call, and memory
    // holds one piece at a time.
    rows = Rows();
    for (std::uint64_t row = 0; row < count; ++row) {
      TESSALINE_ASSIGN_OR_RETURN(auto cells, reader.get<std::uint32_t>());
      for (std::uint32_t index = 0; index < cells; ++index) {
        TESSALINE_ASSIGN_OR_RETURN(auto kind, reader.get<std::uint8_t>());
        switch (static_cast<CellKind>(kind)) {
          case CellKind::Null:
            rows.add_null();
            break;
          case CellKind::Boolean: {
            TESSALINE_ASSIGN_OR_RETURN(auto value, reader.get<std::uint8_t>());
            rows.add_bool(value != 0);
            break;
          }
          case CellKind::Integer: {
            TESSALINE_ASSIGN_OR_RETURN(auto value, reader.get<std::uint64_t>());
            // The kind restores the sign: the stored 18446744073709551615 becomes -1 again.
            rows.add_int(static_cast<std::int64_t>(value));
            break;
          }
          case CellKind::Unsigned: {
            TESSALINE_ASSIGN_OR_RETURN(auto value, reader.get<std::uint64_t>());
            rows.add_uint(value);
            break;
          }
          case CellKind::Float: {
            TESSALINE_ASSIGN_OR_RETURN(auto value, reader.get<double>());
            rows.add_float(value);
            break;
          }
          case CellKind::Text:
          case CellKind::Json: {
            TESSALINE_ASSIGN_OR_RETURN(auto length, reader.get<std::uint32_t>());
            TESSALINE_ASSIGN_OR_RETURN(auto text, reader.bytes(length));
            if (static_cast<CellKind>(kind) == CellKind::Text)
              rows.add_text(text);
            else
              rows.add_json_text(text);
            break;
          }
          default:
            // An unknown kind has no known length, so the next cell could not be found and reading
            // has to stop.
            return std::unexpected(fail("读取临时文件失败", "export_spool_read_failed", spool_unreadable()));
        }
      }
      rows.end_row();
    }
    // An error from `visit`, such as a failed write, ends the replay with the remaining pieces
    // unread.
    TESSALINE_RETURN_IF_ERROR(visit(rows, static_cast<std::size_t>(series)));
  }
}

}  // namespace tessaline::services::data_export
