/*
 * Registers two async commands over the video server: one reports its port, the other starts it.
 * Asking for the port answers null when there is none, while a failed start becomes a command
 * error.
 */
#include "commands/register.hpp"

#include <string>

#include "ipc/command.hpp"
#include "services/video_server/video_server.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::system";

void register_system_video_commands(ipc::CommandTable& table) {
  table.add_async("get_video_server_port", [] {
    TESSALINE_LOG_DEBUG("获取视频服务器端口");
    auto port = services::video_server::video_server_port();
    return port ? utils::Json(*port) : utils::Json(nullptr);
  });
  table.add_async("start_video_server", []() -> ipc::CommandResult {
    TESSALINE_LOG_DEBUG("启动视频服务器");
    auto port = services::video_server::start_video_service();
    if (!port) {
      // The text is built once so that the log and the command error agree; it is moved only after
      // logging.
      auto text = fmt::format("启动视频服务器失败: {}", port.error());
      TESSALINE_LOG_ERROR("{}", text);
      return std::unexpected(ipc::CommandError(std::move(text)));
    }
    return utils::Json(*port);
  });
}

}  // namespace tessaline::commands
