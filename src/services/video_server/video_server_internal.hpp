#pragma once
// For tests: ends the process-wide video server as if its task had ended on its own.
namespace tessaline::services::video_server {

//! Fires the running server's stop signal and waits until it has ended and cleared its slots.
void stop_video_service();

}  // namespace tessaline::services::video_server
