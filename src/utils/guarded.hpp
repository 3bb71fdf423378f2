#pragma once
// A value behind a mutex that is marked broken for good when a holder leaves its locked section by
// an exception: what it left behind may be half changed, so later holders are refused rather than
// shown it. Commands then fail with their own lock-failure texts.
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "utils/error.hpp"

namespace tessaline::utils {

//! The text of a refused lock, which the lock-failure log lines carry.
inline constexpr std::string_view POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Lock {
   public:
    Lock(Lock&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    int exceptions_;
  };

  //! Waits for the mutex; refused with POISONED_LOCK_TEXT once a holder has failed inside.
  Result<Lock> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::unexpected(Error(std::string(POISONED_LOCK_TEXT)));
    }
    return Lock(this);
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // only read and written under mutex_
  T value_;
};

}  // namespace tessaline::utils
