/*
 * Turns the callback-based show() into a blocking call by way of a promise.
 */
#include "ipc/file_dialogs.hpp"

#include <future>
#include <memory>

namespace tessaline::ipc {

FileDialogAnswer FileDialogs::ask(FileDialogRequest request, std::string window_label) {
  // Shared because std::function needs a copyable callable and a promise is move-only.
  auto answer = std::make_shared<std::promise<FileDialogAnswer>>();
  auto future = answer->get_future();
  show(std::move(request), std::move(window_label),
       [answer](FileDialogAnswer chosen) { answer->set_value(std::move(chosen)); });
  return future.get();
}

}  // namespace tessaline::ipc
