#pragma once
// A growable array of trivially copyable values. A small one grows with realloc; a large one is
// mapped here, on huge pages where the system has them, and growing it remaps its pages instead
// of copying them into a second block: a vector's growth keeps the old and the new block resident
// at once, which for the rows of a large answer is twice their size at the moment of the last
// growth.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

namespace tessaline::database {

//! Asks for huge pages under a large block that is about to be filled: a large answer then takes
//! one page fault per 2 MiB instead of one per 4 KiB, which is most of the time of filling it.
inline void advise_huge_pages(void* data, std::size_t bytes) {
  constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;  // on x86-64 and most arm64 systems
  if (bytes < 2 * HUGE_PAGE) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(HUGE_PAGE - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

namespace flat_buffer_detail {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
//! Blocks this large or larger are mapped by the buffer itself rather than by the allocator.
constexpr std::size_t MAPPED = std::size_t{4} << 20;

//! `bytes` (a multiple of the huge page) of fresh or moved mapping at a huge-page boundary, so
//! that all of it can be backed by huge pages and moving it keeps them whole. With `old` given,
//! its pages move there (no copy) and `old` is gone; nullptr when the system refuses.
inline void* map_aligned(void* old, std::size_t old_bytes, std::size_t bytes) {
  void* reserved = ::mmap(nullptr, bytes + HUGE_PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(reserved);
  const auto aligned = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  if (aligned > start) ::munmap(reserved, aligned - start);
  const auto tail = start + bytes + HUGE_PAGE - (aligned + bytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  void* at = reinterpret_cast<void*>(aligned);
  void* mapped = old == nullptr
                     ? ::mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
                     : ::mremap(old, old_bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, at);
  if (mapped == MAP_FAILED) {
    ::munmap(at, bytes);
    return nullptr;
  }
  ::madvise(mapped, bytes, MADV_HUGEPAGE);
  return mapped;
}

}  // namespace flat_buffer_detail

template <class T>
class FlatBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  FlatBuffer() = default;
  FlatBuffer(const FlatBuffer& other) { assign(other); }
  FlatBuffer(FlatBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  FlatBuffer& operator=(const FlatBuffer& other) {
    if (this != &other) {
      size_ = 0;
      assign(other);
    }
    return *this;
  }
  FlatBuffer& operator=(FlatBuffer&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~FlatBuffer() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  const T* data() const { return data_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  const T& operator[](std::size_t index) const { return data_[index]; }
  T& operator[](std::size_t index) { return data_[index]; }

  //! Room for `wanted` values; grows at least to twice the capacity, so that a caller reserving
  //! for each piece it appends does not regrow every time.
  void reserve(std::size_t wanted) {
    if (wanted > capacity_) grow(std::max(wanted, capacity_ * 2));
  }
  void push_back(const T& value) {
    if (size_ == capacity_) grow(std::max<std::size_t>(capacity_ * 2, 16));
    data_[size_++] = value;
  }
  void append(const T* values, std::size_t count) {
    if (count == 0) return;
    reserve(size_ + count);
    std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
  }
  //! `count` more values, left for the caller to set.
  T* extend(std::size_t count) {
    reserve(size_ + count);
    T* added = data_ + size_;
    size_ += count;
    return added;
  }
  //! Only shrinks.
  void resize(std::size_t size) { size_ = std::min(size, size_); }

  //! The bytes as text (for a buffer of chars).
  std::string_view view() const requires std::is_same_v<T, char> { return {data_, size_}; }

 private:
  void assign(const FlatBuffer& other) {
    reserve(other.size_);
    if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
    size_ = other.size_;
  }
  static bool mapped(std::size_t capacity) { return capacity * sizeof(T) >= flat_buffer_detail::MAPPED; }
  static std::size_t mapped_bytes(std::size_t capacity) {
    using flat_buffer_detail::HUGE_PAGE;
    return (capacity * sizeof(T) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  }

  void grow(std::size_t capacity) {
    using namespace flat_buffer_detail;
    if (!mapped(capacity)) {
      void* grown = std::realloc(data_, capacity * sizeof(T));
      if (grown == nullptr) throw std::bad_alloc();
      data_ = static_cast<T*>(grown);
      capacity_ = capacity;
      return;
    }
    const std::size_t bytes = mapped_bytes(capacity);
    void* grown = nullptr;
    if (mapped(capacity_)) {
      grown = map_aligned(data_, mapped_bytes(capacity_), bytes);
    } else {
      grown = map_aligned(nullptr, 0, bytes);
      if (grown != nullptr && size_ != 0) std::memcpy(grown, data_, size_ * sizeof(T));
      if (grown != nullptr) std::free(data_);
    }
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = bytes / sizeof(T);
  }
  void release() {
    if (mapped(capacity_))
      ::munmap(data_, mapped_bytes(capacity_));
    else
      std::free(data_);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tessaline::database
