#pragma once
// Temporary video previews live in "video_previews" under the local application data folder,
// which the video server serves. Before the server starts, old and excess previews are removed.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "utils/error.hpp"

namespace tessaline::services::video_server {

inline constexpr std::chrono::seconds TEMP_VIDEO_MAX_AGE{86'400};
inline constexpr std::uint64_t TEMP_VIDEO_SIZE_LIMIT = 524'288'000;   // 500 MiB starts the size pass
inline constexpr std::uint64_t TEMP_VIDEO_SIZE_TARGET = 419'430'400;  // 400 MiB ends it

//! Deletes previews older than a day, then the oldest until at most 400 MiB remain when more
//! than 500 MiB are left. Fails only when the local data folder is unknown.
utils::Status cleanup_temp_video_files(const utils::Result<std::filesystem::path>& local_data_dir,
                                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tessaline::services::video_server
