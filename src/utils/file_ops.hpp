#pragma once
// Whole-file reads and writes for the page's file commands. A write goes to a temporary file
// beside the target, is flushed and renamed over it, so an interrupted write leaves the old
// content in place; writes of the whole program are serialised, so a page's repeated rewrites of
// one log file never interleave.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::utils {

//! "{strerror} (os error {n})".
std::string os_cause(int error_number);

//! The path as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

//! Creates the parent of `path` with its missing ancestors when nothing is there; a bare name's
//! empty parent is success. The failure is the cause.
Status prepare_parent(const std::filesystem::path& path);

enum class ExistingMode { Keep, Replace };

//! Replaces the file's content with `bytes`; a new file gets `new_mode` less the umask, an existing
//! one keeps its mode unless `existing` says Replace (a file holding secrets: exactly `new_mode`).
//! The file is written beside the target through the folder's descriptor and renamed over it; a
//! symbolic link at `path` is refused (ELOOP), never followed. The failure is the cause.
Status replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t new_mode,
                    ExistingMode existing = ExistingMode::Keep);

//! The process's file-creation mask, read without changing it.
mode_t process_umask();

//! The whole file as UTF-8 text; "stream did not contain valid UTF-8" for other bytes.
Result<std::string> read_text_file(const std::filesystem::path& path);

//! A file's UTF-8 text for an answer, read a piece at a time as the answer is written, so that a
//! long file is never held whole. Opening checks that the text is UTF-8 before any of it is
//! answered: a short file, or one that is not a regular file, is read whole then and held; of a
//! long one the first READ_ONCE_BYTES are read once into the pieces the answer sends (held until
//! the check has seen the rest), and only what follows them is read again as the answer goes.
//! A long file of at most KEPT_ANSWER_BYTES that had not changed for a while and is answered again
//! unchanged is the exception: its whole answer is written then and kept, and answers it as long as
//! the file stays as it was, until it has not been answered for a while.
class TextFileReader {
 public:
  //! The failures of read_text_file.
  static Result<std::shared_ptr<TextFileReader>> open(const std::filesystem::path& path);
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;
  ~TextFileReader();

  //! The text's length when it was checked.
  std::uint64_t size() const { return size_; }
  //! The whole answer, the text as a JSON string, where it is kept; then the pieces come from it.
  const std::shared_ptr<const std::string>& answer() const { return answer_; }
  //! The next piece of the text, about `bytes` long and cut where no UTF-8 sequence runs across,
  //! appended to `out` as append_json_string_content escapes it, read straight into `out` where it
  //! needs no escaping (a piece read ahead may become `out` when `out` is empty); the piece's
  //! length, 0 at the end (of a kept answer: the length of its piece). A file changed since it was
  //! checked is read as it now stands. The failure is the cause.
  Result<std::size_t> append_json_piece(std::string& out, std::size_t bytes);
  //! The next call starts from the beginning again.
  void rewind();

  //! Files up to this long are held whole.
  static constexpr std::size_t HELD_BYTES = std::size_t{512} << 10;
  //! Of a longer file, this much is read only once: about what an answer has in flight at a time,
  //! so holding it adds nothing to the answer's memory, and the first pieces go out at once. Held
  //! further, the pieces are written to memory that is not in the cache, which slows the check
  //! more than the second read it saves (the second read overlaps with sending).
  static constexpr std::size_t READ_ONCE_BYTES = std::size_t{2} << 20;
  //! Files up to this long may have their answer kept.
  static constexpr std::size_t KEPT_ANSWER_BYTES = std::size_t{32} << 20;
  //! How many whole answers were written to be kept since the start: one at a time per file, and
  //! never again for a file as it was when its answer escaped to too much to keep.
  static std::uint64_t answers_written();

 private:
  TextFileReader() = default;
  //! The next piece of the text, cut as append_json_piece cuts it; valid until the next call.
  Result<std::string_view> next(std::size_t bytes);
  //! Reads the next piece onto the end of `out` (the bytes of an unfinished sequence go with the
  //! next); the piece's length.
  Result<std::size_t> read_onto(std::string& out, std::size_t bytes);
  //! The next piece read from the file into the buffer.
  Result<std::string_view> read_on(std::size_t bytes);

  struct HeldPiece {
    std::string text;
    bool as_is = false;  //!< needs no escaping
  };

  int fd_ = -1;             //!< a long regular file, read as the answer goes
  std::string text_;        //!< a held file's whole text
  std::uint64_t size_ = 0;  //!< length when checked
  std::uint64_t offset_ = 0;
  std::string buffer_;
  std::size_t piece_ = 0;        //!< length of the piece last given
  std::size_t kept_ = 0;         //!< bytes of an unfinished sequence after it, given with the next
  std::vector<HeldPiece> held_;  //!< the first pieces of a long file, read while it was checked
  std::size_t next_held_ = 0;
  bool held_taken_ = false;       //!< a held piece went to an answer: rewinding reads the file again
  std::uint64_t after_held_ = 0;  //!< where the file is read on after the held pieces
  std::string after_held_kept_;   //!< with the bytes of a sequence the last one left unfinished
  bool last_escaped_ = false;     //!< the last piece needed escaping: the next is read aside
  //! A kept answer.
  std::shared_ptr<const std::string> answer_;
};

//! The whole file as UTF-8 text, read only when it is a regular file of at most `max_bytes`:
//! "不是普通文件" or "文件超过 {n} MiB" otherwise.
Result<std::string> read_regular_text_file(const std::filesystem::path& path, std::size_t max_bytes);

//! What get_file_info and the log listing tell of an entry (links followed).
struct FileStat {
  std::uint64_t size = 0;
  std::string modified;  //!< RFC 3339 with "+00:00"
  std::string created;
  bool is_file = false;
  bool is_dir = false;
};

//! The failure is the cause.
Result<FileStat> stat_file(const std::filesystem::path& path);

//! RFC 3339 in UTC with the offset written "+00:00"; the current time when `nanoseconds` is empty.
std::string rfc3339_offset_text(std::int64_t seconds, std::uint32_t nanoseconds);
std::string rfc3339_now_text();

}  // namespace tessaline::utils
