#pragma once
// A call's raw request body (an upload), handed from the shell that reads it off its connection to
// the command that consumes it, a window of bytes at a time: the shell stops reading while the
// window is full, so a file of any size costs the program only the window.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace tessaline::ipc {

//! The commands whose calls may carry a raw body; the shells refuse one for any other.
bool takes_streamed_body(std::string_view command);

//! Largest raw body a call may carry: what the object stores take in one request.
inline constexpr std::uint64_t STREAMED_BODY_LIMIT = std::uint64_t{5} << 30;

class BodyPipe {
 public:
  //! `size`: the body's announced length, which it must have exactly. The window is two of the
  //! shell's reads: one arrives while the consumer takes the other, and an upload's streams run
  //! side by side, each holding its window.
  explicit BodyPipe(std::uint64_t size, std::size_t window = 2u << 20);
  BodyPipe(const BodyPipe&) = delete;
  BodyPipe& operator=(const BodyPipe&) = delete;

  std::uint64_t size() const { return size_; }

  // -- the shell's side ---------------------------------------------------------------------------
  //! Adds bytes that arrived. True while there is room for more; false when the window is full,
  //! and `resume` then runs once (on the consumer's thread) when there is room again, or when the
  //! consumer goes away. Bytes past the announced size fail the body.
  bool push(std::string_view bytes, std::function<void()> resume);
  //! The connection ended or broke off: a body that has not had all its bytes fails with `reason`.
  void end(std::string_view reason);
  //! The page cancelled: the consumer's next read fails, unless it has read every byte already.
  void cancel();
  //! The consumer is gone (answered or failed): the shell stops reading.
  bool abandoned() const;

  // -- the command's side -------------------------------------------------------------------------
  //! Waits for the next bytes; 0 once all of them have been read. Fails when the body broke off.
  utils::Result<std::size_t> read(std::span<char> buffer);
  //! Stops consuming; a shell waiting for room is resumed and then sees `abandoned`.
  void abandon();
  //! Bytes the consumer has read so far.
  std::uint64_t consumed() const;

 private:
  std::function<void()> take_resume_locked();

  const std::uint64_t size_;
  const std::size_t window_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> chunks_;
  std::size_t front_offset_ = 0;
  std::size_t buffered_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t consumed_ = 0;
  std::optional<std::string> failure_;
  bool ended_ = false;
  bool abandoned_ = false;
  std::function<void()> resume_;
};

}  // namespace tessaline::ipc
