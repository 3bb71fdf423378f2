#pragma once
// The local video server: plays preview videos that the page wrote into the cache folder's
// "video_previews" to its media elements, over HTTP on 127.0.0.1 with byte ranges. Only regular
// files below that folder are served, reached without following any symbolic link.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::services::video_server {

inline constexpr std::uint16_t FIRST_PORT = 14280;
inline constexpr std::uint16_t LAST_PORT = 14300;
inline constexpr std::string_view PREVIEWS_FOLDER = "video_previews";

struct VideoServerOptions {
  //! The folder served: the cache folder's "video_previews". It may not exist yet.
  std::filesystem::path previews_dir;
  //! Tried in ascending order; the first that binds is served. 0 lets the system pick.
  std::uint16_t first_port = FIRST_PORT;
  std::uint16_t last_port = LAST_PORT;
  //! Origins whose scripts may read the answers (the page's own).
  std::vector<std::string> page_origins = {"tessaline://localhost"};
  //! Each answer reads its file on one of these, so a slow read holds up only its own.
  std::size_t threads = 4;
};

//! A running server.
struct VideoServerState {
  //! Sent, or released unsent: the server stops accepting, lets open answers finish and ends.
  std::promise<void> stop;
  std::uint16_t port = 0;
  //! Ready once the server has ended, on its own or after `stop`.
  std::shared_future<void> ended;
};

//! Binds the first free port of the range and serves on threads of its own; `on_end` runs when
//! the server ends. Fails with "No available port found in range {}-{}".
utils::Result<VideoServerState> serve_video_files(VideoServerOptions options, std::function<void()> on_end = {});

//! Starts the process-wide server on 14280-14300 over the cache folder, or answers the port of
//! the one running. A server that ended is started anew. Fails with "Failed to get cache
//! directory" or the port range's text.
utils::Result<std::uint16_t> start_video_service();
//! The running process-wide server's port.
std::optional<std::uint16_t> video_server_port();

}  // namespace tessaline::services::video_server
