#include "utils/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/fd_write.hpp"
#include "utils/json_text.hpp"
#include "utils/quiet_timer.hpp"
#include "utils/rfc3339.hpp"
#include "utils/utf8.hpp"

namespace tessaline::utils {

namespace fs = std::filesystem;

namespace {

std::mutex write_mutex;

}  // namespace

std::string os_cause(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

namespace {

std::unexpected<Error> not_utf8() {
  return std::unexpected(Error::invalid_input("stream did not contain valid UTF-8").with_key("not_utf8"));
}

//! Reads `fd` to its end into `out`, the text `before` bytes in with `after` bytes free behind it;
//! the text's length. Read straight into `out`, sized once from the file's `expected` length (a
//! file that grows meanwhile is read to its end all the same): a text grown piece by piece is
//! copied at every step.
Result<std::size_t> read_to_end(int fd, std::string& out, std::size_t before, std::size_t after, std::size_t expected) {
  auto room = [&](std::size_t text) {
    out.resize_and_overwrite(before + text + after, [](char*, std::size_t size) { return size; });
  };
  // One byte more than expected shows a file that grew meanwhile.
  room(expected > 0 ? expected + 1 : 4096);
  std::size_t length = 0;
  for (;;) {
    if (before + length + after == out.size()) room(length * 2);
    ssize_t got = ::read(fd, out.data() + before + length, out.size() - before - after - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  return length;
}

}  // namespace

std::string path_text(const fs::path& path) { return sanitize_utf8(path.native()); }

Status prepare_parent(const fs::path& path) {
  auto parent = path.parent_path();
  if (parent.empty() || parent == path) return {};
  struct stat info {};
  if (::stat(parent.c_str(), &info) == 0) return {};
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(Error(os_cause(error.value()), ErrorKind::Io));
  return {};
}

mode_t process_umask() {
  // Read, not set: umask(2) would change it for every thread meanwhile.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned int value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(value);
  }
  return static_cast<mode_t>(022);
}

Status replace_file(const fs::path& path, std::string_view bytes, mode_t new_mode, ExistingMode existing_mode) {
  std::lock_guard lock(write_mutex);
  // Everything happens relative to the folder's descriptor and never through a link at the name:
  // a link planted after the page's path was checked is refused, not written through.
  auto folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  auto name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::unexpected(Error(os_cause(EISDIR), ErrorKind::Io));
  int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  struct DirCloser {
    int fd;
    ~DirCloser() { ::close(fd); }
  } closer{dir_fd};
  mode_t mode = new_mode & ~process_umask();
  struct stat existing {};
  if (::fstatat(dir_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(existing.st_mode)) return std::unexpected(Error(os_cause(ELOOP), ErrorKind::Io));
    if (S_ISDIR(existing.st_mode)) return std::unexpected(Error(os_cause(EISDIR), ErrorKind::Io));
    if (existing_mode == ExistingMode::Keep)
      mode = existing.st_mode & 07777;
    else
      mode = new_mode;
  } else if (errno != ENOENT) {
    return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = fmt::format(".{}.{:06x}", name.native(), static_cast<unsigned>(std::rand()) & 0xFFFFFF);
    fd = ::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  }
  if (fd < 0) return std::unexpected(Error(os_cause(EEXIST), ErrorKind::Io));
  auto fail = [&](int error_number) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    return std::unexpected(Error(os_cause(error_number), ErrorKind::Io));
  };
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (!write_all(fd, bytes)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) return fail(errno);
  ::fsync(dir_fd);
  return {};
}

Result<std::string> read_text_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  struct stat info {};
  std::size_t expected = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  std::string text;
  auto length = read_to_end(fd, text, 0, 0, expected);
  ::close(fd);
  if (!length) return std::unexpected(std::move(length).error());
  text.resize(*length);
  if (valid_utf8_prefix(text) != text.size()) return not_utf8();
  return text;
}

namespace {

//! Where a piece read from the middle of a text may end so that no UTF-8 sequence runs across: before
//! a last sequence that lacks bytes.
std::size_t complete_prefix(std::string_view text) {
  std::size_t back = 0;
  while (back < 3 && back < text.size() && (static_cast<unsigned char>(text[text.size() - 1 - back]) & 0xC0) == 0x80)
    ++back;
  if (back == text.size()) return text.size();
  const auto lead = static_cast<unsigned char>(text[text.size() - 1 - back]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > back + 1 ? text.size() - 1 - back : text.size();
}

//! What tells one state of a file from another: any write moves its status-change time, which no
//! program can set back, and a file renamed into its place has another inode.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

bool same_time(const timespec& one, const timespec& other) {
  return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

bool operator==(const FileState& one, const FileState& other) {
  return one.device == other.device && one.inode == other.inode && one.size == other.size &&
         same_time(one.modified, other.modified) && same_time(one.changed, other.changed);
}

FileState state_of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// A file changed more recently than this may change again within one tick of a coarse file-system
// clock (a second; two on FAT) with its times unmoved: its answer is not kept.
constexpr std::int64_t SETTLED_NANOSECONDS = 2'000'000'000;

bool settled(const timespec& changed) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t since = (static_cast<std::int64_t>(now.tv_sec) - changed.tv_sec) * 1'000'000'000 +
                             (static_cast<std::int64_t>(now.tv_nsec) - changed.tv_nsec);
  return since >= SETTLED_NANOSECONDS;
}

//! The long file answered last: once it is answered again unchanged, its answer is kept for the
//! answers of it that follow. A file read once is answered as it is read, without the cost of
//! writing all of it to fresh memory.
struct KeptAnswer {
  std::string path;
  FileState state;
  std::uint64_t size = 0;
  std::shared_ptr<const std::string> answer;  //!< none yet after the first answer
  bool writing = false;                       //!< one reading writes it; the others go in pieces
};

std::mutex kept_mutex;
std::optional<KeptAnswer> kept_answer;

//! Files whose answer escaped to too much to keep, as they were then: writing it again would only
//! cost the whole file and twice it in memory once more, to the same end.
struct RefusedAnswer {
  std::string path;
  FileState state;
};
constexpr std::size_t REFUSALS_REMEMBERED = 16;
std::deque<RefusedAnswer> refused_answers;  // with kept_mutex held

bool refused_before(const std::string& path, const FileState& state) {
  return std::any_of(refused_answers.begin(), refused_answers.end(),
                     [&](const RefusedAnswer& refused) { return refused.path == path && refused.state == state; });
}

std::atomic<std::uint64_t> whole_answers_written{0};

// Dropped once it has not been answered for this long.
constexpr std::chrono::seconds KEPT_ANSWER_LIFE{10};

void drop_kept_answer() {
  std::optional<KeptAnswer> dropped;
  std::lock_guard lock(kept_mutex);
  dropped.swap(kept_answer);
}

void keep_a_while() {
  // Never destroyed: its thread runs for the process's life.
  static auto* dropper = new QuietTimer(KEPT_ANSWER_LIFE, drop_kept_answer);
  dropper->request();
}

//! The whole text of the file, read from its start, as the answer's JSON string; its length in
//! `length`. None when the escaped answer would be over twice the text's length: such a file goes
//! in pieces, never held whole so escaped.
Result<std::optional<std::string>> read_answer(int fd, std::size_t expected, std::uint64_t& length) {
  // Read between the quotes.
  std::string answer;
  TESSALINE_ASSIGN_OR_RETURN(const std::size_t filled, read_to_end(fd, answer, 1, 1, expected));
  length = filled;
  const std::string_view text(answer.data() + 1, filled);
  if (valid_utf8_prefix(text) != filled) return not_utf8();
  if (json_escapes_nothing(text)) {
    answer[0] = '"';
    answer[1 + filled] = '"';
    answer.resize(filled + 2);
    return answer;
  }
  std::string escaped = "\"";
  escaped.reserve(filled + filled / 8 + 2);
  constexpr std::size_t RUN = std::size_t{1} << 20;
  for (std::size_t at = 0; at < filled;) {
    const std::size_t cut = json_text_cut(text, std::min(filled, at + RUN));
    append_json_string_content(escaped, text.substr(at, cut - at));
    if (escaped.size() > 2 * filled + 2) return std::nullopt;
    at = cut;
  }
  escaped.push_back('"');
  return escaped;
}

//! The file opened for reading with its status, where it is a regular file; the descriptor is the
//! caller's to close.
Result<int> open_regular(const fs::path& path, struct stat& info) {
  // Opened without waiting, so that a FIFO with no writer or a device cannot hold the call; only a
  // regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(Error(os_cause(error), ErrorKind::Io));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(Error::invalid_input("不是普通文件").with_key("not_regular_file"));
  }
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

struct FoundAnswer {
  std::shared_ptr<const std::string> answer;  //!< none where it is not kept
  std::uint64_t size = 0;
};

//! The file's kept answer: the one kept for it as it is, or the one written now when it is answered
//! again unchanged; none while another reading writes it, or when it escaped to too much to keep.
Result<FoundAnswer> kept_answer_of(int fd, const std::string& path, const struct stat& info) {
  const FileState state = state_of(info);
  FoundAnswer found;
  bool write = false;
  {
    std::lock_guard lock(kept_mutex);
    const bool again = kept_answer && kept_answer->path == path && kept_answer->state == state;
    if (again && kept_answer->answer) {
      found = {kept_answer->answer, kept_answer->size};
    } else if (again) {
      write = !kept_answer->writing && !refused_before(path, state);
      kept_answer->writing = kept_answer->writing || write;
    } else {
      kept_answer = KeptAnswer{path, state};
    }
  }
  if (!write) return found;
  whole_answers_written.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t length = 0;
  auto answer = read_answer(fd, static_cast<std::size_t>(info.st_size), length);
  // Kept, or its refusal remembered, only as the file was while it was read.
  struct stat after {};
  const bool unchanged = answer && ::fstat(fd, &after) == 0 && state_of(after) == state &&
                         length == static_cast<std::uint64_t>(info.st_size);
  if (answer && *answer) found = {std::make_shared<const std::string>(std::move(**answer)), length};
  {
    std::lock_guard lock(kept_mutex);
    const bool same = kept_answer && kept_answer->path == path && kept_answer->state == state;
    if (same) kept_answer->writing = false;
    if (same && unchanged && found.answer) {
      kept_answer->size = length;
      kept_answer->answer = found.answer;
    }
    if (unchanged && !found.answer) {
      if (refused_answers.size() == REFUSALS_REMEMBERED) refused_answers.pop_front();
      refused_answers.push_back({path, state});
    }
  }
  if (!answer) return std::unexpected(std::move(answer).error());
  return found;
}

}  // namespace

Result<std::shared_ptr<TextFileReader>> TextFileReader::open(const fs::path& path) {
  std::shared_ptr<TextFileReader> reader(new TextFileReader());
  struct stat info {};
  TESSALINE_ASSIGN_OR_RETURN(const int fd, open_regular(path, info));
  if (static_cast<std::uint64_t>(info.st_size) <= HELD_BYTES) {
    ::close(fd);
    TESSALINE_ASSIGN_OR_RETURN(reader->text_, read_text_file(path));
    reader->size_ = reader->text_.size();
    return reader;
  }
  if (static_cast<std::uint64_t>(info.st_size) <= KEPT_ANSWER_BYTES && settled(info.st_ctim)) {
    auto found = kept_answer_of(fd, path.native(), info);
    if (!found) {
      ::close(fd);
      return std::unexpected(std::move(found).error());
    }
    if (found->answer) {
      reader->answer_ = std::move(found->answer);
      reader->size_ = found->size;
      ::close(fd);
      keep_a_while();
      return reader;
    }
  }
  reader->fd_ = fd;
  // Read through once: a text that is not UTF-8 is refused before any of it is answered. The first
  // pieces are kept as they were read, for the answer to send.
  constexpr std::size_t CHECK_PIECE = std::size_t{256} << 10;
  while (reader->size_ < READ_ONCE_BYTES) {
    HeldPiece held;
    TESSALINE_ASSIGN_OR_RETURN(auto length, reader->read_onto(held.text, CHECK_PIECE));
    if (length == 0) break;
    if (valid_utf8_prefix(held.text) != length) return not_utf8();
    held.as_is = json_escapes_nothing(held.text);
    reader->size_ += length;
    reader->held_.push_back(std::move(held));
    reader->after_held_ = reader->offset_;
    reader->after_held_kept_.assign(reader->buffer_.data(), reader->kept_);
  }
  for (;;) {
    TESSALINE_ASSIGN_OR_RETURN(auto piece, reader->read_on(CHECK_PIECE));
    if (piece.empty()) break;
    if (valid_utf8_prefix(piece) != piece.size()) return not_utf8();
    reader->size_ += piece.size();
  }
  reader->rewind();
  return reader;
}

std::uint64_t TextFileReader::answers_written() { return whole_answers_written.load(std::memory_order_relaxed); }

TextFileReader::~TextFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

void TextFileReader::rewind() {
  if (answer_) {
    offset_ = 0;
    return;
  }
  if (held_taken_) {
    // A piece read ahead went to an answer: the file is read again from its start.
    held_.clear();
    held_taken_ = false;
    after_held_ = 0;
    after_held_kept_.clear();
  }
  next_held_ = 0;
  offset_ = after_held_;
  piece_ = 0;
  kept_ = after_held_kept_.size();
  if (buffer_.size() < kept_) buffer_.resize(kept_);
  std::memcpy(buffer_.data(), after_held_kept_.data(), kept_);
  last_escaped_ = false;
}

Result<std::string_view> TextFileReader::next(std::size_t bytes) {
  if (next_held_ < held_.size()) return std::string_view(held_[next_held_++].text);
  if (fd_ < 0) {
    // A held text: pieces of it, cut between sequences.
    const std::size_t start = static_cast<std::size_t>(offset_);
    const std::size_t end = json_text_cut(text_, std::min(text_.size(), start + std::max<std::size_t>(bytes, 4)));
    offset_ = end;
    return std::string_view(text_).substr(start, end - start);
  }
  return read_on(bytes);
}

Result<std::string_view> TextFileReader::read_on(std::size_t bytes) {
  // The bytes of a sequence the last piece left unfinished begin this one.
  std::memmove(buffer_.data(), buffer_.data() + piece_, kept_);
  const std::size_t want = std::max<std::size_t>(bytes, 4);
  if (buffer_.size() < want) buffer_.resize(want);
  std::size_t filled = kept_;
  bool end = false;
  while (filled < want) {
    ssize_t got = ::pread(fd_, buffer_.data() + filled, want - filled, static_cast<off_t>(offset_));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
    }
    if (got == 0) {
      end = true;
      break;
    }
    filled += static_cast<std::size_t>(got);
    offset_ += static_cast<std::uint64_t>(got);
  }
  const std::string_view read(buffer_.data(), filled);
  // At the end a last unfinished sequence is given as it stands (the check refuses it).
  piece_ = end ? filled : complete_prefix(read);
  kept_ = filled - piece_;
  return read.substr(0, piece_);
}

Result<std::size_t> TextFileReader::read_onto(std::string& out, std::size_t bytes) {
  const std::size_t want = std::max<std::size_t>(bytes, 4);
  const std::size_t start = out.size();
  std::size_t filled = 0;
  bool end = false;
  int failure = 0;
  // Room for the answer's closing quote after it.
  out.reserve(start + want + 1);
  out.resize_and_overwrite(start + want, [&](char* data, std::size_t) {
    char* at = data + start;
    std::memcpy(at, buffer_.data() + piece_, kept_);
    filled = kept_;
    while (filled < want) {
      ssize_t got = ::pread(fd_, at + filled, want - filled, static_cast<off_t>(offset_));
      if (got < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      if (got == 0) {
        end = true;
        break;
      }
      filled += static_cast<std::size_t>(got);
      offset_ += static_cast<std::uint64_t>(got);
    }
    return start + filled;
  });
  if (failure != 0) {
    out.resize(start);
    return std::unexpected(Error(os_cause(failure), ErrorKind::Io));
  }
  const std::string_view read(out.data() + start, filled);
  // Cut as read_on cuts; the bytes of an unfinished sequence wait at the buffer's start.
  const std::size_t piece = end ? filled : complete_prefix(read);
  kept_ = filled - piece;
  piece_ = 0;
  if (buffer_.size() < kept_) buffer_.resize(4);
  std::memcpy(buffer_.data(), read.data() + piece, kept_);
  out.resize(start + piece);
  return piece;
}

Result<std::size_t> TextFileReader::append_json_piece(std::string& out, std::size_t bytes) {
  if (answer_) {
    // The kept answer between its quotes, cut between sequences.
    const std::string_view content = std::string_view(*answer_).substr(1, answer_->size() - 2);
    const std::size_t start = static_cast<std::size_t>(offset_);
    const std::size_t end = json_text_cut(content, std::min(content.size(), start + std::max<std::size_t>(bytes, 4)));
    offset_ = end;
    out.append(content.substr(start, end - start));
    return end - start;
  }
  if (next_held_ < held_.size()) {
    auto& held = held_[next_held_++];
    const std::size_t length = held.text.size();
    if (held.as_is && out.empty()) {
      out = std::move(held.text);
      held_taken_ = true;
    } else if (held.as_is) {
      out.append(held.text);
    } else {
      out.reserve(out.size() + length + length / 8 + 1);
      append_json_string_content(out, held.text);
    }
    return length;
  }
  if (fd_ < 0 || last_escaped_) {
    // Text that needs escaping is read aside and escaped into `out`, as long as it goes on so.
    TESSALINE_ASSIGN_OR_RETURN(auto piece, next(bytes));
    const std::size_t before = out.size();
    out.reserve(before + piece.size() + piece.size() / 8 + 1);
    append_json_string_content(out, piece);
    last_escaped_ = out.size() - before != piece.size();
    return piece.size();
  }
  const std::size_t start = out.size();
  TESSALINE_ASSIGN_OR_RETURN(auto length, read_onto(out, bytes));
  const std::string_view piece(out.data() + start, length);
  if (json_escapes_nothing(piece) && valid_utf8_prefix(piece) == length) return length;
  // Moved aside to be escaped, before the bytes kept for the next piece.
  const std::string kept(buffer_.data(), kept_);
  if (buffer_.size() < length + kept_) buffer_.resize(length + kept_);
  std::memcpy(buffer_.data(), piece.data(), length);
  std::memcpy(buffer_.data() + length, kept.data(), kept_);
  piece_ = length;
  out.resize(start);
  out.reserve(start + length + length / 8 + 1);
  append_json_string_content(out, std::string_view(buffer_.data(), length));
  last_escaped_ = true;
  return length;
}

Result<std::string> read_regular_text_file(const fs::path& path, std::size_t max_bytes) {
  // Non-blocking, so that a FIFO or a device at the path cannot hold the read; a link put in the
  // chosen file's place is not followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP)
    return std::unexpected(Error::invalid_input("不是普通文件").with_key("not_regular_file"));
  if (fd < 0) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  if (!S_ISREG(info.st_mode)) return std::unexpected(Error::invalid_input("不是普通文件").with_key("not_regular_file"));
  auto too_large = [&] {
    return std::unexpected(Error::invalid_input(fmt::format("文件超过 {} MiB", max_bytes >> 20))
                               .with_key("file_too_large", {std::to_string(max_bytes >> 20)}));
  };

  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large();
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // A file that grows while it is read is held to the same limit.
    if (text.size() > max_bytes) return too_large();
  }
  if (valid_utf8_prefix(text) != text.size()) return not_utf8();
  return text;
}

std::string rfc3339_offset_text(std::int64_t seconds, std::uint32_t nanoseconds) {
  return format_rfc3339_offset(UtcTime(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

std::string rfc3339_now_text() { return format_rfc3339_offset(utc_now()); }

Result<FileStat> stat_file(const fs::path& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    return std::unexpected(Error(os_cause(errno), ErrorKind::Io));
  FileStat result;
  result.size = info.stx_size;
  result.is_dir = S_ISDIR(info.stx_mode);
  result.is_file = !result.is_dir;  // links are followed, so the entry is never a link
  result.modified = (info.stx_mask & STATX_MTIME) != 0
                        ? rfc3339_offset_text(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec)
                        : rfc3339_now_text();
  result.created = (info.stx_mask & STATX_BTIME) != 0
                       ? rfc3339_offset_text(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                       : rfc3339_now_text();
  return result;
}

}  // namespace tessaline::utils
