/*
 * Tracks temporary files in two maps of slots, one for downloads and one for uploads, each slot
 * owning one token-named folder with its file inside. One mutex guards both maps; the private
 * helpers that read or change them expect it held already. A download goes from new_download to
 * take_download, which claims it, and then to finished, which deletes it or opens a refetch
 * window. An upload passes through receive, which reserves its space under the lock, copies the
 * body without it, then locks again to settle the slot.
 */
#include "shell/browser_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "ipc/body_pipe.hpp"
#include "shell/invoke_key.hpp"
#include "utils/file_ops.hpp"

namespace tessaline::shell {

namespace fs = std::filesystem;

namespace {

constexpr auto LIFETIME = std::chrono::hours(24);
constexpr std::size_t NAME_LIMIT = 200;

// Deletes the parent folder, so a slot's path must lie directly inside its own token folder.
// Errors are dropped, and callers forget the slot either way.
void remove_folder_of(const fs::path& file) {
  std::error_code ignored;
  fs::remove_all(file.parent_path(), ignored);
}

//! The bytes of the files in a slot's folder (the file and a part written beside it).
std::uint64_t folder_bytes(const fs::path& file) {
  std::uint64_t total = 0;
  std::error_code error;
  // A folder that cannot be opened counts as 0; an error midway ends the loop with the sum so far.
  for (fs::directory_iterator entry(file.parent_path(), error), end; !error && entry != end; entry.increment(error)) {
    std::error_code ignored;
    if (entry->is_regular_file(ignored)) total += entry->file_size(ignored);
  }
  return total;
}

std::string size_text(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t{1} << 30)) return fmt::format("{:.1f} GiB", static_cast<double>(bytes) / (1 << 30));
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1 << 20));
}

}  // namespace

BrowserFiles::BrowserFiles(fs::path root, std::uint64_t space_bound)
    : root_(std::move(root)), space_bound_(space_bound) {
  // The root itself goes too; new_folder creates it again when first needed.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string BrowserFiles::safe_name(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (char character : name) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall below 0x20, so
    // they would be dropped.
    auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7f) continue;
    out.push_back(character);
  }
  if (out.size() > NAME_LIMIT) {
    // Cut at a character's first byte, not inside one.
    std::size_t end = NAME_LIMIT;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    // With 67 three-byte characters (201 bytes), bytes 200 and 199 are continuation bytes, so the
    // cut falls at 198 and 66 whole characters stay.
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
  // Unlike create_directories, mkdir fails if the folder exists, so two slots can never share one.
  if (::mkdir(folder.c_str(), 0700) != 0)
    return std::unexpected(
        utils::Error::io("无法创建临时文件夹", utils::os_cause(errno)).with_key("temporary_folder_failed"));
  return folder;
}

std::uint64_t BrowserFiles::space_used_locked() const {
  std::uint64_t total = 0;
  // An arriving upload counts at its announced size, however little is on disk; everything else is
  // measured on disk at each call, as a download grows while it is written.
  for (const auto* slots : {&downloads_, &uploads_})
    for (const auto& [token, slot] : *slots) total += slot.arriving > 0 ? slot.arriving : folder_bytes(slot.path);
  return total;
}

std::uint64_t BrowserFiles::space_used() const {
  std::lock_guard lock(mutex_);
  return space_used_locked();
}

// Zero stands for a size not known yet, as in new_download, and selects the message without a file
// size.
utils::Error BrowserFiles::over_bound(std::uint64_t adding) const {
  const auto used = space_used_locked();
  if (adding == 0)
    return utils::Error(fmt::format("浏览器模式暂存的文件已占满 {} 的上限（已用 {}）: 请先完成或取消其他下载和导入",
                                    size_text(space_bound_), size_text(used)),
                        utils::ErrorKind::Refused)
        .with_key("browser_files_full", {size_text(space_bound_), size_text(used)});
  return utils::Error(fmt::format("所选文件（{}）放不下: 浏览器模式暂存的文件共计最多 {}，已用 {}", size_text(adding),
                                  size_text(space_bound_), size_text(used)),
                      utils::ErrorKind::Refused)
      .with_key("chosen_file_over_bound", {size_text(adding), size_text(space_bound_), size_text(used)});
}

utils::Result<std::pair<fs::path, std::string>> BrowserFiles::new_download(std::string_view name) {
  std::lock_guard lock(mutex_);
  sweep_locked();
  // The size of a download is unknown here, so only a bound already reached refuses it.
  if (space_used_locked() >= space_bound_) return std::unexpected(over_bound(0));
  auto token = new_invoke_key();
  TESSALINE_ASSIGN_OR_RETURN(auto folder, new_folder("downloads", token));
  auto file_name = safe_name(name);
  auto path = folder / file_name;
  downloads_[token] = Slot{.path = path, .name = file_name, .created = Clock::now()};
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
  sweep_locked();
  auto found = downloads_.find(token);
  if (found == downloads_.end() || found->second.sending) return std::nullopt;
  // The claim keeps sweep_locked and page_gone off the file until finished is called, so each
  // successful take needs that call.
  found->second.sending = true;
  found->second.until.reset();
  return Download{found->second.path, found->second.name, found->first};
}

void BrowserFiles::finished(const Download& download, bool whole) {
  std::lock_guard lock(mutex_);
  auto found = downloads_.find(download.token);
  // remove_all may have dropped the slot while it was being sent.
  if (found == downloads_.end()) return;
  if (!whole) {
    found->second.sending = false;
    found->second.until = Clock::now() + REFETCH_WINDOW;
    return;
  }
  remove_folder_of(found->second.path);
  downloads_.erase(found);
}

utils::Result<fs::path> BrowserFiles::receive(std::string_view name, ipc::BodyPipe& body) {
  std::string token;
  fs::path path;
  {
    std::lock_guard lock(mutex_);
    sweep_locked();
    // With a bound of 10 GiB and 7 GiB used, a body of exactly 3 GiB is accepted and one byte more
    // is refused.
    if (space_used_locked() + body.size() > space_bound_) {
      body.abandon();
      return std::unexpected(over_bound(body.size()));
    }
    token = new_invoke_key();
    auto folder = new_folder("uploads", token);
    if (!folder) {
      body.abandon();
      return std::unexpected(std::move(folder).error());
    }
    // The slot's arriving is at least 1 even for an empty body, because 0 means the file is
    // complete.
    path = *folder / safe_name(name);
    // Its space is held from now, so that files arriving side by side cannot pass the bound.
    uploads_[token] = Slot{.path = path,
                           .name = path.filename().string(),
                           .created = Clock::now(),
                           .arriving = std::max<std::uint64_t>(body.size(), 1)};
  }
  // Takes the mutex itself, so it must be called without the lock held, and after the descriptor
  // is closed.
  auto failed = [&](utils::Error error) -> utils::Result<fs::path> {
    body.abandon();
    std::lock_guard lock(mutex_);
    remove_folder_of(path);
    uploads_.erase(token);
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
    // A write may take only part: if 600 of 1000 bytes go out, the next one starts at offset 600
    // with 400 left.
    while (written < *got) {
      auto step = ::write(fd, buffer.data() + written, *got - written);
      if (step < 0 && errno == EINTR) continue;
      if (step < 0) {
        // Saved first, since close may overwrite errno.
        int error = errno;
        ::close(fd);
        return failed(utils::Error::io("无法保存所选文件", utils::os_cause(error)).with_key("chosen_file_unsaved"));
      }
      written += static_cast<std::size_t>(step);
    }
  }
  // Some write errors surface only at close, so the file counts as kept only once this succeeds.
  if (::close(fd) != 0)
    return failed(utils::Error::io("无法保存所选文件", utils::os_cause(errno)).with_key("chosen_file_unsaved"));

  std::lock_guard lock(mutex_);
  auto kept = uploads_.find(token);
  // Gone meanwhile: only remove_all takes a file still arriving (the program is ending).
  if (kept == uploads_.end()) {
    remove_folder_of(path);
    return std::unexpected(utils::Error::io("无法保存所选文件", "程序正在退出").with_key("chosen_file_unsaved"));
  }
  // From here the file is measured on disk, and release, page_gone and the sweep may delete it.
  kept->second.arriving = 0;
  return path;
}

void BrowserFiles::release(const fs::path& path) {
  std::lock_guard lock(mutex_);
  const auto normal = path.lexically_normal();
  for (auto slot = uploads_.begin(); slot != uploads_.end(); ++slot) {
    // A path that matches no finished upload is left alone, downloads included.
    if (slot->second.path != normal || slot->second.arriving > 0) continue;
    remove_folder_of(slot->second.path);
    uploads_.erase(slot);
    return;
  }
}

void BrowserFiles::page_gone() {
  std::lock_guard lock(mutex_);
  for (auto slot = uploads_.begin(); slot != uploads_.end();) {
    // One still arriving belongs to a page that is still sending it; it goes when it ends.
    if (slot->second.arriving > 0) {
      ++slot;
      continue;
    }
    remove_folder_of(slot->second.path);
    slot = uploads_.erase(slot);
  }
  for (auto slot = downloads_.begin(); slot != downloads_.end();) {
    if (slot->second.sending) {
      ++slot;
      continue;
    }
    remove_folder_of(slot->second.path);
    slot = downloads_.erase(slot);
  }
}

void BrowserFiles::remove_all() {
  std::lock_guard lock(mutex_);
  // Emptying the maps is how a receive still copying learns that its slot is gone.
  uploads_.clear();
  downloads_.clear();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void BrowserFiles::sweep() {
  std::lock_guard lock(mutex_);
  sweep_locked();
}

void BrowserFiles::sweep_locked() {
  const auto now = Clock::now();
  for (auto* slots : {&downloads_, &uploads_}) {
    for (auto slot = slots->begin(); slot != slots->end();) {
      const auto& kept = slot->second;
      // Either limit suffices: a download broken off an hour after creation goes at 1 h 5 min, one
      // broken off after 24 hours at the next sweep. Uploads never set until, so only age applies
      // to them.
      const bool expired =
          !kept.sending && kept.arriving == 0 && (now - kept.created >= LIFETIME || (kept.until && now >= *kept.until));
      if (!expired) {
        ++slot;
        continue;
      }
      // Must precede the erase, which destroys the path.
      remove_folder_of(slot->second.path);
      slot = slots->erase(slot);
    }
  }
}

}  // namespace tessaline::shell
