/*
 * Sends one large body to the object store as numbered parts, from several threads at once. One
 * entry point opens, completes or aborts the upload itself; the other only sends parts into an
 * upload its caller holds. The threads share one `Parts` object: each takes the next range under
 * one mutex, sends it with no lock held, and records the result under another. A file is read by
 * offset from any thread, while a produced body is read in order under the first mutex. The first
 * failure is kept and stops further parts from being taken.
 */
#include "database/s3/multipart_upload.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "utils/base64.hpp"
#include "utils/file_ops.hpp"
#include "utils/logger.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::database::s3 {
namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::database::s3_client";

using utils::Error;

// Continues a running CRC, starting from 0, so chunks fed in order give the value of the whole.
// Empty input returns `crc` unchanged without calling zlib, which would reset the value on a null
// pointer.
std::uint32_t crc32_of(std::uint32_t crc, std::string_view bytes) {
  // zlib takes a length of at most uInt per call.
  constexpr std::size_t STEP = std::size_t{1} << 30;
  while (!bytes.empty()) {
    auto count = std::min(bytes.size(), STEP);
    crc = static_cast<std::uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(count)));
    bytes.remove_prefix(count);
  }
  return crc;
}

// The shifts fix the byte order whatever the host's: 0x01020304 is encoded as the bytes 01 02 03
// 04.
std::string crc_text(std::uint32_t crc) {
  std::array<unsigned char, 4> big{static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                   static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
  return utils::base64_encode(std::string_view(reinterpret_cast<const char*>(big.data()), big.size()));
}

// Closes the descriptor on every return path. It must be declared before the `Parts` that reads
// from it, so that it is destroyed after it.
struct File {
  int fd = -1;
  ~File() {
    if (fd >= 0) ::close(fd);
  }
};

Error read_failure(int error) {
  return Error::io("Failed to read file", utils::os_cause(error)).with_key("file_read_failed");
}

//! One upload's shared state: the next part to take, the parts sent, the first failure.
class Parts {
 public:
  // Keeps references and views, so the arguments must outlive this object. An `fd` below 0 selects
  // the produced body. `part_size` must not be 0, as it divides here; the count rounds up, so 20
  // MiB in 8 MiB parts makes 3 slots.
  Parts(const S3Api& api, std::string_view bucket, std::string_view key, std::string_view upload_id,
        const UploadBody& body, int fd, std::uint64_t size, std::uint64_t part_size, int first_part)
      : api_(api),
        bucket_(bucket),
        key_(key),
        upload_id_(upload_id),
        body_(body),
        fd_(fd),
        size_(size),
        part_size_(part_size),
        first_part_(first_part),
        sent_((size + part_size - 1) / part_size) {}

  //! Takes parts until none are left or one failed.
  void work() {
    // Both buffers belong to one thread and are reused from part to part, so a produced body costs
    // at most one part of memory per thread.
    std::string buffer;
    std::vector<char> scratch;
    while (!stop_.load()) {
      std::uint64_t offset = 0;
      std::uint64_t length = 0;
      int number = 0;
      {
        // A produced body is read in order: a part is read whole before the next is taken.
        std::lock_guard lock(take_mutex_);
        // Checked again under the lock because another thread may have failed while this one
        // waited. After a failed `fill` the producer stands somewhere inside a part, and reading
        // on would send misplaced bytes.
        if (stop_.load() || next_offset_ >= size_) return;
        offset = next_offset_;
        // With 20 MiB, 8 MiB parts and `first_part` 5, the takes are part 5 at 0, part 6 at 8 MiB
        // and part 7 at 16 MiB with 4 MiB left.
        length = std::min(part_size_, size_ - offset);
        number = first_part_ + next_index_++;
        next_offset_ += length;
        if (fd_ < 0) {
          // `fail` runs while `take_mutex_` is still held, so the next thread to take sees the
          // stop. The lock order is therefore take, then result; nothing may lock them the other
          // way round.
          if (auto read = fill(buffer, length); !read) return fail(std::move(read).error());
        }
      }
      // Filling can take long; a part read while another thread failed is dropped instead of sent.
      if (stop_.load()) return;
      auto sent = fd_ < 0 ? send_held(number, buffer) : send_range(number, offset, length, scratch);
      if (!sent) return fail(std::move(sent).error());
    }
  }

  // Read without a lock, as is `sent()`: call them only after `run` has returned.
  const std::optional<Error>& failure() const { return failure_; }
  std::vector<UploadedPart>& sent() { return sent_; }

  //! Runs `work` on `parallel` threads (this one among them) until every part is sent or one failed.
  void run(int parallel) {
    // No more threads than parts: 8 asked for 3 parts gives this thread and two helpers. With no
    // parts, `work` returns at once.
    const auto count =
        static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(parallel, 1)), sent_.size()));
    // The jthreads join when this vector is destroyed, so `run` returns only after every helper
    // has finished.
    std::vector<std::jthread> helpers;
    for (int index = 1; index < count; ++index)
      helpers.emplace_back([this] {
        utils::install_thread_signal_stack();
        work();
      });
    work();
  }

 private:
  utils::Status fill(std::string& buffer, std::uint64_t length) {
    buffer.resize(length);
    std::size_t have = 0;
    // The producer may give fewer bytes than asked for, so it is called until the part is full.
    // The span ends at the part's end, which leaves later bytes for the next take.
    while (have < length) {
      TESSALINE_ASSIGN_OR_RETURN(auto got, body_.producer(std::span<char>(buffer.data() + have, length - have)));
      if (got == 0)
        return std::unexpected(
            Error::io("The upload broke off", fmt::format("the body ended before its {} bytes", size_))
                .with_key("upload_broke_off", {std::to_string(size_)}));
      have += got;
    }
    return {};
  }

  utils::Status send_held(int number, const std::string& bytes) {
    auto crc = crc32_base64(bytes);
    TESSALINE_ASSIGN_OR_RETURN(auto etag,
                               api_.upload_part(bucket_, key_, upload_id_, number, UploadBody{.bytes = bytes}, crc));
    record(number, std::move(etag), std::move(crc));
    return {};
  }

  //! A file's part: read once for its checksum, then again as it is sent, never held whole.
  utils::Status send_range(int number, std::uint64_t offset, std::uint64_t length, std::vector<char>& scratch) {
    // The file is read in steps of at most 1 MiB, whatever the part size.
    scratch.resize(std::size_t{1} << 20);
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < length;) {
      auto want = static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), length - done));
      // pread takes its own offset and leaves the descriptor's position alone, so the threads can
      // share one descriptor.
      auto got = ::pread(fd_, scratch.data(), want, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(read_failure(errno));
      if (got == 0)
        return std::unexpected(
            Error::io("Failed to read file", "the file became shorter").with_key("file_became_shorter"));
      crc = crc32_of(crc, std::string_view(scratch.data(), static_cast<std::size_t>(got)));
      done += static_cast<std::uint64_t>(got);
    }
    std::uint64_t at = offset;
    const std::uint64_t end = offset + length;
    // The producer refers to the local `at`, so this body is usable only until the function
    // returns.
    UploadBody body{
        .producer = [this, &at, end](std::span<char> out) -> utils::Result<std::size_t> {
          auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), end - at));
          // Zero marks the end of this part, even though the file may go on.
          if (want == 0) return 0;
          for (;;) {
            auto got = ::pread(fd_, out.data(), want, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::unexpected(read_failure(errno));
            at += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
          }
        },
        .size = length,
    };
    auto text = crc_text(crc);
    TESSALINE_ASSIGN_OR_RETURN(auto etag, api_.upload_part(bucket_, key_, upload_id_, number, body, text));
    record(number, std::move(etag), std::move(text));
    return {};
  }

  // Parts finish in any order; the slot comes from the number, so `sent_` ends up in part order.
  // With `first_part` 5, part 7 goes to slot 2.
  void record(int number, std::string etag, std::string crc) {
    std::lock_guard lock(result_mutex_);
    sent_[static_cast<std::size_t>(number - first_part_)] = {
        .number = number, .etag = std::move(etag), .crc32 = std::move(crc)};
  }

  // Later failures are dropped. Parts already being sent by other threads run to their end.
  void fail(Error error) {
    std::lock_guard lock(result_mutex_);
    if (!failure_) failure_ = std::move(error);
    stop_.store(true);
  }

  const S3Api& api_;
  std::string_view bucket_;
  std::string_view key_;
  std::string_view upload_id_;
  const UploadBody& body_;
  const int fd_;
  const std::uint64_t size_;
  const std::uint64_t part_size_;
  const int first_part_;

  // Guards the two counters below and the reads from the producer.
  std::mutex take_mutex_;
  std::uint64_t next_offset_ = 0;
  int next_index_ = 0;

  // Guards `failure_` and `sent_` while threads run; `stop_` is atomic because the loop reads it
  // without a lock.
  std::mutex result_mutex_;
  std::atomic<bool> stop_ = false;
  std::optional<Error> failure_;
  std::vector<UploadedPart> sent_;
};

}  // namespace

// 100 GiB is 102400 MiB: over 10000 parts that is 10.24 MiB each, rounded up to 11 MiB, which
// makes 9310 parts.
std::uint64_t part_size_for(std::uint64_t size) {
  if (size <= PART_SIZE * MAX_PARTS) return PART_SIZE;
  constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
  auto per_part = (size + MAX_PARTS - 1) / MAX_PARTS;
  return (per_part + MIB - 1) / MIB * MIB;
}

std::string crc32_base64(std::string_view bytes) { return crc_text(crc32_of(0, bytes)); }

// Takes only a produced body; a `size` of 0 sends nothing and answers an empty list.
utils::Result<std::vector<UploadedPart>> upload_parts(const S3Api& api, std::string_view bucket, std::string_view key,
                                                      std::string_view upload_id, const UploadBody& body,
                                                      std::uint64_t size, int first_part, MultipartOptions options) {
  if (!body.producer)
    return std::unexpected(Error::invalid_input("the parts' body is missing").with_key("upload_parts_body_missing"));
  const auto part_size = options.part_size > 0 ? options.part_size : part_size_for(size);
  Parts parts(api, bucket, key, upload_id, body, -1, size, part_size, first_part);
  parts.run(options.parallel);
  if (parts.failure()) return std::unexpected(*parts.failure());
  return std::move(parts.sent());
}

utils::Status upload_in_parts(const S3Api& api, std::string_view bucket, std::string_view key, const UploadBody& body,
                              std::uint64_t size, const std::optional<std::string>& content_type,
                              MultipartOptions options) {
  File file;
  if (body.file) {
    // Opened before the upload is created, so an unreadable file leaves nothing to abort.
    file.fd = ::open(body.file->c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) return std::unexpected(read_failure(errno));
  } else if (!body.producer) {
    return std::unexpected(
        Error::invalid_input("a multipart upload takes a file or a produced body").with_key("upload_body_missing"));
  }
  const auto part_size = options.part_size > 0 ? options.part_size : part_size_for(size);
  TESSALINE_ASSIGN_OR_RETURN(auto upload_id, api.create_multipart_upload(bucket, key, content_type));
  Parts parts(api, bucket, key, upload_id, body, file.fd, size, part_size, 1);
  parts.run(options.parallel);
  // Completing needs every slot filled, which holds only when no part failed. A `size` of 0 makes
  // no parts and ends in the abort and the error below.
  if (!parts.failure() && !parts.sent().empty()) {
    auto completed = api.complete_multipart_upload(bucket, key, upload_id, parts.sent());
    if (completed) return {};
    // The abort's own result is not answered, so the caller gets the error from completing.
    abort_upload(api, bucket, key, upload_id);
    return completed;
  }
  abort_upload(api, bucket, key, upload_id);
  if (parts.failure()) return std::unexpected(*parts.failure());
  return std::unexpected(Error::invalid_input("an empty body is sent in one request").with_key("upload_parts_empty"));
}

void abort_upload(const S3Api& api, std::string_view bucket, std::string_view key, std::string_view upload_id) {
  // The parts already stored would stay, unseen and billed, until aborted.
  if (auto aborted = api.abort_multipart_upload(bucket, key, upload_id); !aborted)
    TESSALINE_LOG_WARN("Multipart upload of '{}/{}' not aborted: {}", bucket, key, aborted.error().message());
}

}  // namespace tessaline::database::s3
