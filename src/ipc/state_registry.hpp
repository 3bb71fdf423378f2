#pragma once
// Shared state objects handed to commands, one per type. The parameter key only names an object
// in messages, so one key may name objects of different types.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tessaline::ipc {

class StateRegistry {
 public:
  //! A second registration of the same type keeps the first object.
  template <class T>
  void manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    objects_.try_emplace(std::type_index(typeid(T)), std::move(object));
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto found = objects_.find(std::type_index(typeid(T)));
    if (found == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace tessaline::ipc
