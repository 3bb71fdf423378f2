/*
 * Clears old and surplus previews out of one folder in two passes over a single list. The list is
 * read once, sorted from oldest to newest, and its sizes are summed into a running total. The
 * expiry pass removes files by age, then the size pass goes through the same order again while the
 * total is too high. Both passes book a removal through the same lambda, so the total that the
 * second one tests already reflects what the first one deleted. A file that cannot be removed is
 * logged and stays in the total, and the call still succeeds.
 */
#include "services/video_server/temp_video_cleanup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/quoted_path.hpp"

namespace tessaline::services::video_server {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::services::video_server";
constexpr double BYTES_PER_MB = 1'048'576.0;

struct TempVideo {
  std::filesystem::path path;
  std::chrono::system_clock::time_point modified;
  std::uint64_t size;
};

utils::Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(utils::Error(std::system_category().message(errno)));
  return {};
}

std::vector<TempVideo> list_temp_videos(const std::filesystem::path& folder) {
  std::vector<TempVideo> videos;
  std::error_code error;
  // An error while opening or advancing ends the walk quietly, and the videos found up to then are
  // returned.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    struct stat info {};
    // Follows links; sub-folders and links to nothing are not previews.
    if (::stat(entry->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    auto modified =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    videos.push_back({entry->path(), modified, static_cast<std::uint64_t>(info.st_size)});
  }
  return videos;
}

// Whole seconds are compared, and strictly: an age of 86400.9 s floors to 86400 and stays, while
// 86401 s goes.
bool is_expired(const TempVideo& video, std::chrono::system_clock::time_point now) {
  // A modification time in the future never expires.
  return now >= video.modified && std::chrono::floor<std::chrono::seconds>(now - video.modified) > TEMP_VIDEO_MAX_AGE;
}

}  // namespace

utils::Status cleanup_temp_video_files(const utils::Result<std::filesystem::path>& local_data_dir,
                                       std::chrono::system_clock::time_point now) {
  if (!local_data_dir)
    return std::unexpected(utils::Error("Failed to get cache directory", local_data_dir.error())
                               .quiet_causes()
                               .with_key("cache_folder_unknown"));

  auto folder = *local_data_dir / "video_previews";
  struct stat folder_info {};
  if (::stat(folder.c_str(), &folder_info) != 0) {
    TESSALINE_LOG_INFO("Video previews directory does not exist, nothing to clean");
    return {};
  }

  auto videos = list_temp_videos(folder);
  std::uint64_t total = 0;
  for (const auto& video : videos) total += video.size;
  // Oldest first, which the size pass relies on; the stable sort leaves equal times in listing
  // order.
  std::stable_sort(videos.begin(), videos.end(),
                   [](const TempVideo& a, const TempVideo& b) { return a.modified < b.modified; });

  std::size_t deleted = 0;
  std::uint64_t freed = 0;
  // Called only after a successful unlink, so that total goes on counting files that could not be
  // removed.
  auto count_removed = [&](const TempVideo& video) {
    ++deleted;
    freed += video.size;
    total -= video.size;
  };

  for (const auto& video : videos) {
    if (!is_expired(video, now)) continue;
    if (auto removed = remove_file(video.path); removed) {
      TESSALINE_LOG_INFO("Removed expired temp file: {}", utils::quoted_path(video.path));
      count_removed(video);
    } else {
      TESSALINE_LOG_WARN("Failed to remove expired temp file {}: {}", utils::quoted_path(video.path), removed.error());
    }
  }

  if (total > TEMP_VIDEO_SIZE_LIMIT) {
    // Six recent previews of 90 MiB make 540 MiB, over the limit: the first removal leaves 450 and
    // the second 360, which is under the target, so four stay.
    for (const auto& video : videos) {
      if (total <= TEMP_VIDEO_SIZE_TARGET) break;
      struct stat info {};
      if (::stat(video.path.c_str(), &info) != 0) continue;  // removed by the expiry pass
      if (auto removed = remove_file(video.path); removed) {
        TESSALINE_LOG_INFO("Removed temp file to free space: {}", utils::quoted_path(video.path));
        count_removed(video);
      } else {
        TESSALINE_LOG_WARN("Failed to remove temp file {}: {}", utils::quoted_path(video.path), removed.error());
      }
    }
  }

  if (deleted > 0) {
    TESSALINE_LOG_INFO("Cleaned up {} temp video files, freed {:.2f}MB, remaining {:.2f}MB", deleted,
                       static_cast<double>(freed) / BYTES_PER_MB, static_cast<double>(total) / BYTES_PER_MB);
  } else {
    TESSALINE_LOG_INFO("No temp video files need cleanup, current size: {:.2f}MB",
                       static_cast<double>(total) / BYTES_PER_MB);
  }
  return {};
}

}  // namespace tessaline::services::video_server
