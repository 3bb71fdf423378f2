/*
 * Moves a request body from the shell to a command through a bounded queue of chunks under one
 * mutex. push queues bytes and, once the window is full, keeps a resume callback; read drains the
 * queue and runs that callback when the queue is down to half the window. end, cancel and abandon
 * can wake a waiting reader and release a paused shell.
 */
#include "ipc/body_pipe.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace tessaline::ipc {

bool takes_streamed_body(std::string_view command) {
  return command == "s3_upload_object" || command == "s3_upload_parts" || command == "open_file_dialog" ||
         command == "write_binary_file";
}

BodyPipe::BodyPipe(std::uint64_t size, std::size_t window) : size_(size), window_(std::max<std::size_t>(window, 1)) {}

// Needs mutex_ held. Emptying the member makes each resume run at most once; callers run it after
// unlocking, since it may call back into the pipe.
std::function<void()> BodyPipe::take_resume_locked() {
  auto resume = std::move(resume_);
  resume_ = nullptr;
  return resume;
}

bool BodyPipe::push(std::string_view bytes, std::function<void()> resume) {
  std::unique_lock lock(mutex_);
  if (abandoned_ || failure_ || ended_) return true;
  // received_ never exceeds size_, so the subtraction cannot wrap. With 10 bytes announced and 8
  // received, a push of 3 fails the body and queues none of them.
  if (bytes.size() > size_ - received_) {
    failure_ = fmt::format("the body is longer than the {} bytes announced", size_);
    ready_.notify_all();
    return true;
  }
  if (!bytes.empty()) {
    chunks_.emplace_back(bytes);
    buffered_ += bytes.size();
    received_ += bytes.size();
    ready_.notify_all();
  }
  if (buffered_ < window_) return true;
  resume_ = std::move(resume);
  return false;
}

void BodyPipe::end(std::string_view reason) {
  std::function<void()> resume;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    if (received_ < size_ && !failure_) failure_ = std::string(reason);
    resume = take_resume_locked();
  }
  ready_.notify_all();
  if (resume) resume();
}

void BodyPipe::cancel() {
  std::function<void()> resume;
  {
    std::lock_guard lock(mutex_);
    // A body read to its end stays successful, and an earlier failure keeps its own reason.
    if (consumed_ == size_ || failure_) return;
    failure_ = "cancelled";
    resume = take_resume_locked();
  }
  ready_.notify_all();
  if (resume) resume();
}

bool BodyPipe::abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

utils::Result<std::size_t> BodyPipe::read(std::span<char> buffer) {
  std::function<void()> resume;
  std::size_t copied = 0;
  {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return failure_ || !chunks_.empty() || consumed_ == size_ || abandoned_; });
    // Tested before the chunks, so a failed body yields no more bytes even if some are queued.
    if (failure_)
      return std::unexpected(utils::Error::io("The upload broke off", *failure_).with_key("upload_broke_off"));
    if (abandoned_)
      return std::unexpected(utils::Error::io("The upload broke off", "abandoned").with_key("upload_broke_off"));

    // A chunk may span reads: 10 bytes through a 4-byte buffer come out as 4, 4 and 2, with
    // front_offset_ holding the place.
    while (copied < buffer.size() && !chunks_.empty()) {
      auto& front = chunks_.front();
      auto count = std::min(buffer.size() - copied, front.size() - front_offset_);
      std::memcpy(buffer.data() + copied, front.data() + front_offset_, count);
      copied += count;
      front_offset_ += count;
      if (front_offset_ == front.size()) {
        chunks_.pop_front();
        front_offset_ = 0;
      }
    }
    buffered_ -= copied;
    consumed_ += copied;
    // Half empty before the shell reads again: fewer wake-ups than one per chunk.
    if (buffered_ <= window_ / 2) resume = take_resume_locked();
  }
  if (resume) resume();
  return copied;
}

void BodyPipe::abandon() {
  std::function<void()> resume;
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    chunks_.clear();
    buffered_ = 0;
    resume = take_resume_locked();
  }
  ready_.notify_all();
  if (resume) resume();
}

std::uint64_t BodyPipe::consumed() const {
  std::lock_guard lock(mutex_);
  return consumed_;
}

}  // namespace tessaline::ipc
