#include "shell/browser_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "ipc/body_pipe.hpp"
#include "shell/invoke_key.hpp"
#include "utils/file_ops.hpp"

namespace tessaline::shell {

namespace fs = std::filesystem;

namespace {

constexpr auto LIFETIME = std::chrono::hours(24);
constexpr std::size_t NAME_LIMIT = 200;

void remove_folder_of(const fs::path& file) {
  std::error_code ignored;
  fs::remove_all(file.parent_path(), ignored);
}

}  // namespace

BrowserFiles::BrowserFiles(fs::path root) : root_(std::move(root)) {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string BrowserFiles::safe_name(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (char character : name) {
    auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7f) continue;
    out.push_back(character);
  }
  if (out.size() > NAME_LIMIT) {
    // Cut at a character's first byte, not inside one.
    std::size_t end = NAME_LIMIT;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out.resize(end);
  }
  if (out.empty() || out == "." || out == "..") return "download";
  return out;
}

utils::Result<fs::path> BrowserFiles::new_folder(std::string_view kind, const std::string& token) {
  auto folder = root_ / std::string(kind) / token;
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (error)
    return std::unexpected(utils::Error::io("无法创建临时文件夹", error.message()).with_key("temporary_folder_failed"));
  if (::mkdir(folder.c_str(), 0700) != 0)
    return std::unexpected(
        utils::Error::io("无法创建临时文件夹", utils::os_cause(errno)).with_key("temporary_folder_failed"));
  return folder;
}

utils::Result<std::pair<fs::path, std::string>> BrowserFiles::new_download(std::string_view name) {
  std::lock_guard lock(mutex_);
  sweep_locked();
  auto token = new_invoke_key();
  TESSALINE_ASSIGN_OR_RETURN(auto folder, new_folder("downloads", token));
  auto file_name = safe_name(name);
  auto path = folder / file_name;
  downloads_[token] = Slot{path, file_name, std::chrono::steady_clock::now()};
  return std::pair{path, token};
}

std::optional<std::string> BrowserFiles::token_of(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& [token, slot] : downloads_)
    if (slot.path == path) return token;
  return std::nullopt;
}

std::optional<BrowserFiles::Download> BrowserFiles::take_download(std::string_view token) {
  std::lock_guard lock(mutex_);
  auto found = downloads_.find(token);
  if (found == downloads_.end()) return std::nullopt;
  Download download{found->second.path, found->second.name};
  downloads_.erase(found);
  return download;
}

void BrowserFiles::finished(const Download& download) { remove_folder_of(download.path); }

utils::Result<fs::path> BrowserFiles::receive(std::string_view name, ipc::BodyPipe& body) {
  std::string token;
  fs::path path;
  {
    std::lock_guard lock(mutex_);
    sweep_locked();
    token = new_invoke_key();
    TESSALINE_ASSIGN_OR_RETURN(auto folder, new_folder("uploads", token));
    path = folder / safe_name(name);
  }
  auto failed = [&](utils::Error error) -> utils::Result<fs::path> {
    body.abandon();
    remove_folder_of(path);
    return std::unexpected(std::move(error));
  };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return failed(utils::Error::io("无法保存所选文件", utils::os_cause(errno)).with_key("chosen_file_unsaved"));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    auto got = body.read(buffer);
    if (!got) {
      ::close(fd);
      return failed(utils::Error("所选文件未能完整发送", std::move(got).error()).with_key("chosen_file_incomplete"));
    }
    if (*got == 0) break;
    std::size_t written = 0;
    while (written < *got) {
      auto step = ::write(fd, buffer.data() + written, *got - written);
      if (step < 0 && errno == EINTR) continue;
      if (step < 0) {
        int error = errno;
        ::close(fd);
        return failed(utils::Error::io("无法保存所选文件", utils::os_cause(error)).with_key("chosen_file_unsaved"));
      }
      written += static_cast<std::size_t>(step);
    }
  }
  if (::close(fd) != 0)
    return failed(utils::Error::io("无法保存所选文件", utils::os_cause(errno)).with_key("chosen_file_unsaved"));

  std::lock_guard lock(mutex_);
  uploads_[token] = Slot{path, path.filename().string(), std::chrono::steady_clock::now()};
  return path;
}

void BrowserFiles::sweep_locked() {
  const auto now = std::chrono::steady_clock::now();
  for (auto* slots : {&downloads_, &uploads_}) {
    for (auto slot = slots->begin(); slot != slots->end();) {
      if (now - slot->second.created < LIFETIME) {
        ++slot;
        continue;
      }
      remove_folder_of(slot->second.path);
      slot = slots->erase(slot);
    }
  }
}

}  // namespace tessaline::shell
