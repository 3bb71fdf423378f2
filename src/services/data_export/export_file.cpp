// An export's file, written beside its target and renamed over it when whole, and the exports
// that are running, which a stop reaches by their ids.
#include "services/data_export/export_writers.hpp"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "services/data_export/export_failures.hpp"

namespace tessaline::services::data_export {

namespace fs = std::filesystem;
using namespace detail;

ExportFile::ExportFile(fs::path target, fs::path part, int fd)
    : target_(std::move(target)), part_(std::move(part)), fd_(fd) {
  buffer_.reserve(BUFFER_BYTES);
}

// The source is left with fd_ at -1, so its destructor neither closes the descriptor nor unlinks
// the part file, which now belong to this object.
ExportFile::ExportFile(ExportFile&& other) noexcept
    : target_(std::move(other.target_)),
      part_(std::move(other.part_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)),
      offset_(other.offset_) {}

ExportFile::~ExportFile() { discard(); }

// A non-negative fd_ means the part file is still this object's to remove. commit and the move
// constructor set fd_ to -1, which keeps a finished or moved-from export out of reach here.
void ExportFile::discard() {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  ::unlink(part_.c_str());
}

utils::Result<ExportFile> ExportFile::create(const fs::path& target, std::string_view failure, std::string_view key) {
  struct stat existing {};
  // lstat does not follow links, so a symbolic link is refused instead of being replaced by the
  // rename in commit. A target that does not exist yet passes.
  if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
    return std::unexpected(fail(failure, key,
                                utils::Error(fmt::format("{} 不是普通文件", target.string()), utils::ErrorKind::Io)
                                    .with_key("export_target_not_regular", {target.string()})));
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // The part file sits in the target's own folder because rename cannot cross file systems. For
  // data/out.csv the pattern is data/.out.csv.XXXXXX.part, and the 5 given to mkstemps is the
  // length of ".part".
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX.part")).string();
  int fd = ::mkstemps(pattern.data(), 5);
  if (fd < 0) return std::unexpected(fail(failure, key, system_text(errno)));
  // mkstemp makes the file private; an export gets the mode a newly created file would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return ExportFile(target, fs::path(pattern), fd);
}

bool ExportFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  // Counts the bytes accepted, including those still in the buffer, so it runs ahead of the file's
  // size on disk until the next flush.
  offset_ += bytes.size();
  return buffer_.size() < BUFFER_BYTES || flush();
}

bool ExportFile::flush() {
  if (auto failed = write_all(fd_, buffer_)) {
    error_ = *failed;
    return false;
  }
  buffer_.clear();
  return true;
}

utils::Result<std::uint64_t> ExportFile::commit() {
  if (!flush()) return std::unexpected(fail("刷新缓冲区失败", "export_flush_failed", error_));
  // The data is synced and measured before the rename, so a failure in these steps leaves the old
  // target as it was. fd_ is still open then, and the destructor removes the part file.
  if (::fsync(fd_) != 0) return std::unexpected(fail("刷新缓冲区失败", "export_flush_failed", system_text(errno)));
  struct stat done {};
  if (::fstat(fd_, &done) != 0)
    return std::unexpected(fail("获取文件信息失败", "export_stat_failed", system_text(errno)));
  if (::rename(part_.c_str(), target_.c_str()) != 0)
    return std::unexpected(fail("写入文件失败", "export_write_failed", system_text(errno)));
  ::close(fd_);
  fd_ = -1;
  return static_cast<std::uint64_t>(done.st_size);
}

std::shared_ptr<std::atomic<bool>> ExportJobs::start(const std::string& id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (id.empty()) return flag;
  std::lock_guard lock(mutex_);
  // A stop that came before the start is used up here: the export begins with its flag already
  // set, and the id is forgotten.
  if (auto early = std::ranges::find(early_cancels_, id); early != early_cancels_.end()) {
    early_cancels_.erase(early);
    flag->store(true);
  }
  running_[id] = flag;
  return flag;
}

void ExportJobs::finish(const std::string& id, const std::shared_ptr<std::atomic<bool>>& flag) {
  if (id.empty()) return;
  std::lock_guard lock(mutex_);
  // The flag is compared as well as the id, because a second start under the same id replaces the
  // entry. The first export's finish must not remove the second's.
  if (auto found = running_.find(id); found != running_.end() && found->second == flag) running_.erase(found);
}

bool ExportJobs::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = running_.find(id);
  if (found == running_.end()) {
    // Stop pressed before the export got this far (its query and checks come first).
    if (!id.empty() && std::ranges::find(early_cancels_, id) == early_cancels_.end()) {
      // The list is bounded, so ids that never start cannot pile up; the oldest makes room.
      if (early_cancels_.size() == KEPT_CANCELS) early_cancels_.pop_front();
      early_cancels_.push_back(id);
    }
    return false;
  }
  found->second->store(true);
  return true;
}

ExportJobs& running_exports() {
  static ExportJobs jobs;
  return jobs;
}

// start reads id_, so id_ has to be declared before flag_ in the class. control_ holds only a
// plain pointer to the flag, which flag_ keeps alive.
RunningExport::RunningExport(std::string id, std::function<void(std::string_view, std::uint64_t)> progress)
    : id_(std::move(id)), flag_(running_exports().start(id_)) {
  control_.cancelled = flag_.get();
  control_.progress = std::move(progress);
}

RunningExport::~RunningExport() { running_exports().finish(id_, flag_); }

}  // namespace tessaline::services::data_export
