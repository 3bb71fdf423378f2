#pragma once
// A growable array of trivially copyable values that grows with realloc. A large block is mapped
// by the allocator, and growing it remaps its pages instead of copying them into a second block:
// a vector's growth keeps the old and the new block resident at once, which for the rows of a
// large answer is twice their size at the moment of the last growth.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tessaline::database {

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
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~FlatBuffer() { std::free(data_); }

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
  void grow(std::size_t capacity) {
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tessaline::database
